// The keyboard inside dialogs: the top-most open dialog takes the focus, keeps Tab and Shift+Tab
// within itself, makes everything behind it inert, and gives the focus back when it closes.

interface OpenDialog {
  dialog: HTMLElement;
  /** Where the focus goes back to, first that is still there: the opener, then its dialog's openers. */
  openers: HTMLElement[];
}

const open: OpenDialog[] = [];

/** The attribute of the control that takes the focus when a dialog's opener has gone. */
const FOCUS_HOME = "data-focus-home";

const CANDIDATES = "a[href], button, input, select, textarea, [tabindex]";
const FIELDS = new Set(["INPUT", "SELECT", "TEXTAREA"]);

export function isTopDialog(dialog: HTMLElement | null): boolean {
  return dialog !== null && open.length > 0 && open[open.length - 1].dialog === dialog;
}

/**
 * The openers to remember for a dialog opened now: the focused element and, when that lies in
 * another dialog (which a dialog may replace), that dialog's own openers after it.
 */
export function openersOf(active: Element | null): HTMLElement[] {
  if (!(active instanceof HTMLElement) || active === document.body) return [];
  const outer = open.find((d) => d.dialog.contains(active));
  return [active, ...(outer?.openers ?? [])];
}

/** The elements that Tab reaches in `root`, in order; of a group of radio buttons only the one Tab stops at. */
export function tabbables(root: HTMLElement): HTMLElement[] {
  // Where nothing has a layout (no rendering engine) every element counts as shown.
  const laidOut = root.getClientRects().length > 0;
  const found = [...root.querySelectorAll<HTMLElement>(CANDIDATES)].filter(
    (el) =>
      el.tabIndex >= 0 &&
      !(el as HTMLButtonElement).disabled &&
      !(el instanceof HTMLInputElement && el.type === "hidden") &&
      el.closest("[inert]") === null &&
      (!laidOut || el.getClientRects().length > 0),
  );
  return found.filter((el) => {
    if (!(el instanceof HTMLInputElement) || el.type !== "radio" || el.name === "") return true;
    const group = found.filter((o): o is HTMLInputElement => o instanceof HTMLInputElement && o.type === "radio" && o.name === el.name);
    const checked = group.find((r) => r.checked);
    return el === (checked ?? group[0]);
  });
}

/** Where a dialog's focus starts: an element already focused inside it, else its first field, else itself. */
function focusStart(dialog: HTMLElement) {
  if (dialog.contains(document.activeElement)) return;
  const field = tabbables(dialog).find((el) => FIELDS.has(el.tagName));
  (field ?? dialog).focus();
}

/** Marks inert every element beside the path from `from` up to the body, except live regions and what already is. */
function makeInertAround(from: HTMLElement): HTMLElement[] {
  const marked: HTMLElement[] = [];
  for (let node: HTMLElement | null = from; node && node !== document.body; node = node.parentElement) {
    for (const sibling of node.parentElement?.children ?? []) {
      if (sibling === node || !(sibling instanceof HTMLElement) || sibling.hasAttribute("inert")) continue;
      // Notices stay heard while a dialog is open.
      if (sibling.matches("[aria-live], [role=status], [role=alert]")) continue;
      sibling.setAttribute("inert", "");
      marked.push(sibling);
    }
  }
  return marked;
}

/**
 * Opens `dialog` (inside its backdrop `scrim`) for the keyboard; the returned function undoes it
 * when the dialog closes.
 */
export function holdFocus(dialog: HTMLElement, scrim: HTMLElement, openers: HTMLElement[]): () => void {
  const entry: OpenDialog = { dialog, openers };
  open.push(entry);
  const marked = makeInertAround(scrim);
  focusStart(dialog);

  const onKey = (e: KeyboardEvent) => {
    if (e.key !== "Tab" || !isTopDialog(dialog)) return;
    const stops = tabbables(dialog);
    const active = document.activeElement as HTMLElement | null;
    const inside = active !== null && dialog.contains(active) && active !== dialog;
    const first = stops[0];
    const last = stops[stops.length - 1];
    let next: HTMLElement | undefined;
    if (!first) next = dialog;
    else if (e.shiftKey && (!inside || active === first)) next = last;
    else if (!e.shiftKey && (!inside || active === last)) next = first;
    if (next) {
      e.preventDefault();
      next.focus();
    }
  };
  document.addEventListener("keydown", onKey);

  // A part of the dialog that held the focus may be replaced (a step of a dialog, a removed row):
  // the focus, left on the page's body, starts again inside the dialog.
  const watch = new MutationObserver(() => {
    if (isTopDialog(dialog) && (document.activeElement === null || document.activeElement === document.body)) focusStart(dialog);
  });
  watch.observe(dialog, { childList: true, subtree: true });

  return () => {
    watch.disconnect();
    document.removeEventListener("keydown", onKey);
    open.splice(open.indexOf(entry), 1);
    for (const el of marked) el.removeAttribute("inert");
    // The focus goes back only when nothing else took it (a new screen focuses its own field).
    const active = document.activeElement;
    if (active !== null && active !== document.body && !dialog.contains(active)) return;
    const back =
      openers.find((el) => el.isConnected && el.closest("[inert]") === null) ??
      document.querySelector<HTMLElement>(`[${FOCUS_HOME}]`);
    back?.focus();
  };
}
