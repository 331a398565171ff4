// Pure functions on the group tree that the `groups` command answers, and the group orders that
// the workspace's placement gestures send to `group_place`.
import type { GroupNode } from "../backend/types";

/** The node with that id: the node itself, else the first match depth-first. */
export function findGroup(node: GroupNode, id: string): GroupNode | null {
  if (node.id === id) return node;
  for (const child of node.children) {
    const found = findGroup(child, id);
    if (found) return found;
  }
  return null;
}

/** The first node (depth-first, from `node`) one of whose direct children has that id. */
export function findParent(node: GroupNode, id: string): GroupNode | null {
  if (node.children.some((c) => c.id === id)) return node;
  for (const child of node.children) {
    const found = findParent(child, id);
    if (found) return found;
  }
  return null;
}

/** The children shown in the side bar: all but the recycle bin, in order. */
export function visibleChildren(node: GroupNode): GroupNode[] {
  return node.children.filter((c) => !c.isRecycleBin);
}

/** A group as the side bar's tree shows it: at its depth, with a twisty when it has subgroups. */
export interface ShownGroup {
  node: GroupNode;
  depth: number;
  hasChildren: boolean;
}

/**
 * The tree's rows in order: the root's shown children, each followed by its subgroups unless it
 * is collapsed, then the recycle bin at depth 0, whose subgroups are never shown.
 */
export function shownGroupRows(root: GroupNode, collapsed: ReadonlySet<string>): ShownGroup[] {
  const out: ShownGroup[] = [];
  const walk = (node: GroupNode, depth: number) => {
    out.push({ node, depth, hasChildren: node.children.length > 0 });
    if (collapsed.has(node.id)) return;
    for (const child of visibleChildren(node)) walk(child, depth + 1);
  };
  for (const child of visibleChildren(root)) walk(child, 0);
  const bin = recycleBinOf(root);
  if (bin) out.push({ node: bin, depth: 0, hasChildren: false });
  return out;
}

/** The recycle bin among the root's direct children, if any. */
export function recycleBinOf(root: GroupNode): GroupNode | null {
  return root.children.find((c) => c.isRecycleBin) ?? null;
}

/** Whether the group is the recycle bin or lies anywhere below it. */
export function insideRecycleBin(root: GroupNode, id: string): boolean {
  const bin = recycleBinOf(root);
  return bin !== null && findGroup(bin, id) !== null;
}

/** A place among the parent's children: just before that sibling, or at the end for null. */
export interface GroupPosition {
  before: string | null;
}

/** The parent's visible children in their new order, with `id` put before `position.before`. */
export function placementOrder(parent: GroupNode, id: string, position: GroupPosition): string[] {
  const order = visibleChildren(parent)
    .map((c) => c.id)
    .filter((c) => c !== id);
  const at = position.before === null ? -1 : order.indexOf(position.before);
  order.splice(at < 0 ? order.length : at, 0, id);
  return order;
}

export interface Placement {
  parent: string;
  position?: GroupPosition;
}

/** Where the move-up (-1) or move-down (+1) button puts a group, or null when it cannot move. */
export function stepPlacement(root: GroupNode, id: string, delta: -1 | 1): Placement | null {
  const parent = findParent(root, id);
  if (!parent) return null;
  const siblings = visibleChildren(parent);
  const index = siblings.findIndex((c) => c.id === id);
  const k = index + delta;
  if (index < 0 || k < 0 || k >= siblings.length) return null;
  const before = delta === -1 ? siblings[k].id : (siblings[k + 1]?.id ?? null);
  return { parent: parent.id, position: { before } };
}

export type DropZone = "before" | "after" | "inside";

export interface DropTarget {
  id: string;
  zone: DropZone;
}

/** The zone for a pointer at fraction r of a row's height from its top. */
export function dropZone(r: number): DropZone {
  return r < 0.28 ? "before" : r > 0.72 ? "after" : "inside";
}

/** Whether a dragged group may be dropped on the target group. */
export function validDropTarget(root: GroupNode, dragged: string, target: string): boolean {
  const draggedNode = findGroup(root, dragged);
  const targetNode = findGroup(root, target);
  return draggedNode !== null && targetNode !== null && !targetNode.isRecycleBin && findGroup(draggedNode, target) === null;
}

/** Where a drop puts the dragged group, or null when the drop does nothing. */
export function dropPlacement(root: GroupNode, dragged: string, drop: DropTarget): Placement | null {
  if (drop.zone === "inside") return { parent: drop.id };
  const parent = findParent(root, drop.id);
  if (!parent) return null;
  const siblings = visibleChildren(parent).filter((c) => c.id !== dragged);
  let before: string | null = drop.id;
  if (drop.zone === "after") {
    const at = siblings.findIndex((c) => c.id === drop.id);
    before = siblings[at + 1]?.id ?? null;
  }
  return { parent: parent.id, position: { before } };
}

export interface MoveChoice {
  id: string;
  label: string;
}

/**
 * The groups a group may be moved into, depth-first: every group except the recycle bin, the
 * group itself and everything inside either, each indented with one em space per level.
 */
export function moveChoices(root: GroupNode, moving: string, topLabel: string): MoveChoice[] {
  const choices: MoveChoice[] = [{ id: root.id, label: topLabel }];
  const walk = (node: GroupNode, depth: number) => {
    for (const child of node.children) {
      if (child.isRecycleBin || child.id === moving) continue;
      choices.push({ id: child.id, label: "\u2003".repeat(depth) + child.name });
      walk(child, depth + 1);
    }
  };
  walk(root, 0);
  return choices;
}
