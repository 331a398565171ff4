// The workspace's keyboard shortcuts, listened for on the window: Ctrl (or Command) with K or F,
// N, L, E, C and B. None acts while a modal is open.
import { useEffect, useRef } from "react";

export interface ShortcutActions {
  focusSearch: () => void;
  newEntry: () => void;
  lock: () => void;
  /** The selected entry, for E, C and B. */
  selectedEntry: string | null;
  edit: (id: string) => void;
  copy: (id: string, field: "password" | "username") => void;
}

/** Whether the keyboard focus is in a text control, where Ctrl+C and Ctrl+B keep their meaning. */
function focusInTextControl(): boolean {
  const el = document.activeElement;
  return el instanceof HTMLInputElement || el instanceof HTMLTextAreaElement || el instanceof HTMLSelectElement;
}

function pageHasSelection(): boolean {
  const s = window.getSelection?.();
  return !!s && !s.isCollapsed && s.toString() !== "";
}

export function useWorkspaceShortcuts(actions: ShortcutActions) {
  // Read through a reference, so that the one listener sees the current state.
  const latest = useRef(actions);
  latest.current = actions;
  useEffect(() => {
    const onKey = (e: KeyboardEvent) => {
      if (!(e.ctrlKey || e.metaKey) || document.querySelector(".scrim")) return;
      const a = latest.current;
      const selected = a.selectedEntry;
      const key = e.key.toLowerCase();
      if (key === "k" || key === "f") {
        a.focusSearch();
      } else if (key === "n") {
        a.newEntry();
      } else if (key === "l") {
        a.lock();
      } else if (key === "e" && selected !== null) {
        a.edit(selected);
      } else if ((key === "c" || key === "b") && selected !== null && !focusInTextControl() && !pageHasSelection()) {
        a.copy(selected, key === "c" ? "password" : "username");
      } else {
        return;
      }
      e.preventDefault();
    };
    window.addEventListener("keydown", onKey);
    return () => window.removeEventListener("keydown", onKey);
  }, []);
}
