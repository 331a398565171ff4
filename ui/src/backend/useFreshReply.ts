import { useEffect, useMemo, useRef } from "react";

export interface FreshReplies {
  /**
   * Sends the request and hands its reply to `take` (its failure to `fail`; ignored without one)
   * only if the keys are still those of the moment it was sent and the component is drawn.
   */
  read<T>(request: () => Promise<T>, take: (value: T) => void, fail?: (err: unknown) => void): void;
  /** A test that stays true while the keys are those of now and the component is drawn. */
  stamp(): () => boolean;
}

/**
 * Reads from the backend for what the screen shows now, named by `keys` (an entry's id, a search
 * text): a reply for keys that have changed since, or one that arrives after the component went
 * away, is dropped.
 */
export function useFreshReply(...keys: unknown[]): FreshReplies {
  const current = useRef({ keys, generation: 0 });
  const { keys: before, generation } = current.current;
  if (before.length !== keys.length || keys.some((k, i) => !Object.is(k, before[i]))) {
    current.current = { keys, generation: generation + 1 };
  }
  useEffect(
    () => () => {
      current.current = { ...current.current, generation: current.current.generation + 1 };
    },
    [],
  );
  return useMemo(() => {
    const stamp = () => {
      const at = current.current.generation;
      return () => current.current.generation === at;
    };
    return {
      stamp,
      read: (request, take, fail) => {
        const fresh = stamp();
        request().then(
          (value) => fresh() && take(value),
          (err) => fresh() && fail?.(err),
        );
      },
    };
  }, []);
}
