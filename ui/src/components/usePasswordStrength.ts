import { useEffect, useState } from "react";
import { backendClient } from "../backend/client";
import type { StrengthClass } from "../backend/types";
import { useFreshReply } from "../backend/useFreshReply";

/**
 * The application's rating of a password: none for an empty one; a failed request keeps the
 * rating shown before, and the reply for a password that has changed again meanwhile is dropped.
 */
export function usePasswordStrength(password: string): [number, StrengthClass] | null {
  const [strength, setStrength] = useState<[number, StrengthClass] | null>(null);
  const rating = useFreshReply(password);
  useEffect(() => {
    if (password === "") setStrength(null);
    else rating.read(() => backendClient.strength(password), setStrength);
  }, [password, rating]);
  return strength;
}
