// The group order of the workspace: the sort switch, the move buttons, dragging groups in the
// side bar with the pointer, and the one placement that each of them ends in (`group_place`).
import { useCallback, useEffect, useRef, useState, type PointerEvent as ReactPointerEvent } from "react";
import { errorText, backendClient } from "../backend/client";
import type { GroupNode, GroupSort } from "../backend/types";
import { translate } from "../i18n/i18n";
import {
  dropPlacement,
  dropZone,
  findGroup,
  placementOrder,
  stepPlacement,
  validDropTarget,
  type DropTarget,
  type GroupPosition,
} from "./groupTree";

/** A pointer must travel this far (in CSS pixels) before a press on a row becomes a drag. */
export const DRAG_THRESHOLD = 6;

interface PendingDrag {
  id: string;
  x: number;
  y: number;
  active: boolean;
}

export interface GroupOrderHost {
  tree: GroupNode | null;
  groupSort: GroupSort;
  setGroupSort: (sort: GroupSort) => void;
  /** Shows a group's subgroups again. */
  expand: (id: string) => void;
  reload: () => void;
  toast: (text: string, isError?: boolean) => void;
}

export function useGroupOrder(host: GroupOrderHost) {
  const latest = useRef(host);
  latest.current = host;
  const pending = useRef<PendingDrag | null>(null);
  const drop = useRef<DropTarget | null>(null);
  const justDragged = useRef(false);
  const [dragged, setDragged] = useState<string | null>(null);
  const [dropTarget, setDropTargetState] = useState<DropTarget | null>(null);

  const setDropTarget = (next: DropTarget | null) => {
    const prev = drop.current;
    if (prev?.id === next?.id && prev?.zone === next?.zone) return;
    drop.current = next;
    setDropTargetState(next);
  };

  const placeGroupAt = useCallback((id: string, parent: string, position?: GroupPosition) => {
    const { tree } = latest.current;
    const parentNode = tree ? findGroup(tree, parent) : null;
    if (!parentNode) return;
    const order = position ? placementOrder(parentNode, id, position) : [];
    backendClient.placeGroup(id, parent, order).then(
      (sort) => {
        const h = latest.current;
        if (sort !== h.groupSort) {
          h.setGroupSort(sort);
          if (sort === "manual") h.toast(translate("vault.sortManualToast"));
        }
        if (!position) h.expand(parent);
        h.reload();
      },
      (err) => latest.current.toast(errorText(err), true),
    );
  }, []);

  const moveGroupBy = useCallback(
    (id: string, delta: -1 | 1) => {
      const { tree } = latest.current;
      const placement = tree ? stepPlacement(tree, id, delta) : null;
      if (placement) placeGroupAt(id, placement.parent, placement.position);
    },
    [placeGroupAt],
  );

  const switchSort = useCallback(() => {
    const next: GroupSort = latest.current.groupSort === "name" ? "manual" : "name";
    backendClient
      .settings()
      .then((s) => backendClient.setSettings({ ...s, groupSort: next }))
      .then(
        (s) => {
          const h = latest.current;
          h.setGroupSort(s.groupSort);
          h.toast(translate(next === "name" ? "vault.sortedByName" : "vault.sortedManual"));
          h.reload();
        },
        (err) => latest.current.toast(errorText(err), true),
      );
  }, []);

  /** Pointer down on a tree row: the main button on any group but the recycle bin. */
  const pressRow = useCallback((e: ReactPointerEvent, node: GroupNode) => {
    if (e.button !== 0 || node.isRecycleBin) return;
    pending.current = { id: node.id, x: e.clientX, y: e.clientY, active: false };
  }, []);

  /** True when this click ends a drag, which must not select a group. */
  const clickEndsDrag = useCallback(() => justDragged.current, []);

  useEffect(() => {
    const onMove = (e: PointerEvent) => {
      const p = pending.current;
      const { tree } = latest.current;
      if (!p || !tree) return;
      if (!p.active) {
        if (Math.hypot(e.clientX - p.x, e.clientY - p.y) < DRAG_THRESHOLD) return;
        p.active = true;
        setDragged(p.id);
      }
      const under = document.elementFromPoint(e.clientX, e.clientY);
      const row = under?.closest("[data-gid]") ?? null;
      const target = row?.getAttribute("data-gid") ?? null;
      if (!row || target === null || !validDropTarget(tree, p.id, target)) {
        setDropTarget(null);
        return;
      }
      const box = row.getBoundingClientRect();
      setDropTarget({ id: target, zone: dropZone(box.height > 0 ? (e.clientY - box.top) / box.height : 0.5) });
    };
    const finish = (place: boolean) => {
      const p = pending.current;
      pending.current = null;
      if (!p || !p.active) return;
      justDragged.current = true;
      setTimeout(() => {
        justDragged.current = false;
      }, 0);
      const target = drop.current;
      setDragged(null);
      setDropTarget(null);
      const { tree } = latest.current;
      if (!place || !target || !tree) return;
      const placement = dropPlacement(tree, p.id, target);
      if (placement) placeGroupAt(p.id, placement.parent, placement.position);
    };
    const onUp = () => finish(true);
    // A cancelled pointer (the browser took the gesture, e.g. to scroll) ends the drag unplaced.
    const onCancel = () => finish(false);
    window.addEventListener("pointermove", onMove);
    window.addEventListener("pointerup", onUp);
    window.addEventListener("pointercancel", onCancel);
    return () => {
      window.removeEventListener("pointermove", onMove);
      window.removeEventListener("pointerup", onUp);
      window.removeEventListener("pointercancel", onCancel);
    };
  }, [placeGroupAt]);

  return { placeGroupAt, moveGroupBy, switchSort, pressRow, clickEndsDrag, dragged, dropTarget };
}
