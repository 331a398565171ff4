import { createContext, useCallback, useContext, useRef, useState, type ReactNode } from "react";
import { Icon } from "./Icon";

interface Toast {
  id: number;
  text: string;
  err: boolean;
}

type ToastFn = (text: string, isError?: boolean) => void;

const ToastContext = createContext<ToastFn>(() => {});

export const TOAST_MS = 3000;
export const ERROR_TOAST_MS = 6000;

export function ToastHost({ children }: { children?: ReactNode }) {
  const [toasts, setToasts] = useState<Toast[]>([]);
  const nextId = useRef(0);
  const toast = useCallback<ToastFn>((text, isError = false) => {
    const id = ++nextId.current;
    setToasts((list) => [...list, { id, text, err: isError }]);
    setTimeout(() => setToasts((list) => list.filter((x) => x.id !== id)), isError ? ERROR_TOAST_MS : TOAST_MS);
  }, []);
  return (
    <ToastContext.Provider value={toast}>
      {children}
      <div className="toasts" role="status" aria-live="polite">
        {toasts.map((x) => (
          <div key={x.id} className={x.err ? "toast err" : "toast"}>
            <Icon name={x.err ? "warn" : "check"} />
            <span>{x.text}</span>
          </div>
        ))}
      </div>
    </ToastContext.Provider>
  );
}

/** The toast function of the nearest host; outside any host it does nothing. */
export function useToast(): ToastFn {
  return useContext(ToastContext);
}
