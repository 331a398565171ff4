import { useEffect, useRef } from "react";

/**
 * A reference that is true while the component is drawn. Screens check it before they take an
 * answer, so a reply that arrives after the screen closed or moved on changes nothing.
 */
export function useAlive() {
  const alive = useRef(true);
  useEffect(() => {
    alive.current = true;
    return () => {
      alive.current = false;
    };
  }, []);
  return alive;
}
