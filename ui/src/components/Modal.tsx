import { useId, useLayoutEffect, useRef, useState, type ReactNode } from "react";
import { useTranslate } from "../i18n/LanguageProvider";
import { Icon } from "./Icon";
import { holdFocus, isTopDialog, openersOf } from "./modalFocus";

export interface ModalProps {
  title: ReactNode;
  onClose: () => void;
  children?: ReactNode;
  footer?: ReactNode;
  wide?: boolean;
}

export function Modal({ title, onClose, children, footer, wide }: ModalProps) {
  const t = useTranslate();
  const titleId = useId();
  const close = useRef(onClose);
  close.current = onClose;
  const scrimRef = useRef<HTMLDivElement>(null);
  const dialogRef = useRef<HTMLDivElement>(null);
  // Read while drawing, before a field of the dialog takes the focus.
  const [openers] = useState(() => openersOf(document.activeElement));
  // Before the browser takes the next key: a field that focuses itself as it is drawn must not
  // leave a moment in which Tab or Escape reaches the page behind the dialog.
  useLayoutEffect(() => {
    const release = holdFocus(dialogRef.current!, scrimRef.current!, openers);
    const onKey = (e: KeyboardEvent) => {
      // Escape closes the top-most dialog only.
      if (e.key === "Escape" && isTopDialog(dialogRef.current)) close.current();
    };
    window.addEventListener("keydown", onKey);
    return () => {
      window.removeEventListener("keydown", onKey);
      release();
    };
  }, [openers]);
  return (
    <div
      ref={scrimRef}
      className="scrim"
      onMouseDown={(e) => {
        // Only a press that starts on the backdrop itself closes; a drag out of the dialog does not.
        if (e.target === e.currentTarget) onClose();
      }}
    >
      <div
        ref={dialogRef}
        className={wide ? "modal wide" : "modal"}
        role="dialog"
        aria-modal="true"
        aria-labelledby={titleId}
        tabIndex={-1}
      >
        <header>
          <h2 id={titleId}>{title}</h2>
          <button type="button" className="ib ghost" aria-label={t("common.close")} onClick={onClose}>
            <Icon name="x" />
          </button>
        </header>
        <div className="body">{children}</div>
        {footer !== undefined && <footer>{footer}</footer>}
      </div>
    </div>
  );
}
