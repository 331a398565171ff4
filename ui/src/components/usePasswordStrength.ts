import { useEffect, useState } from "react";
import { ui_backend_client } from "../backend/client";
import type { StrengthClass } from "../backend/types";

/**
 * The application's rating of a password: none for an empty one or after a failed request; the
 * reply for a password that has changed again meanwhile is dropped.
 */
export function usePasswordStrength(password: string): [number, StrengthClass] | null {
  const [strength, setStrength] = useState<[number, StrengthClass] | null>(null);
  useEffect(() => {
    if (password === "") {
      setStrength(null);
      return;
    }
    let current = true;
    ui_backend_client.strength(password).then(
      (answer) => current && setStrength(answer),
      () => current && setStrength(null),
    );
    return () => {
      current = false;
    };
  }, [password]);
  return strength;
}
