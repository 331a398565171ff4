// The keys that move the selection in a list of rows.

/**
 * The row that `key` moves the selection to, from row `index` (-1 for none) of `count` rows with
 * `page` rows in view; -1 when there are no rows, null for a key that does not move it.
 */
export function listKeyTarget(key: string, index: number, count: number, page: number): number | null {
  let next: number;
  switch (key) {
    case "ArrowDown":
      next = index + 1;
      break;
    case "ArrowUp":
      next = index - 1;
      break;
    case "PageDown":
      next = index + Math.max(1, page);
      break;
    case "PageUp":
      next = index - Math.max(1, page);
      break;
    case "Home":
      next = 0;
      break;
    case "End":
      next = count - 1;
      break;
    default:
      return null;
  }
  return count === 0 ? -1 : Math.max(0, Math.min(count - 1, next));
}
