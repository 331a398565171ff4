export const avatarTints = ["--tint-1", "--tint-2", "--tint-3", "--tint-4", "--tint-5", "--tint-6"];

/** The tint index and the upper-case initial of a title; the same title always gets the same. */
export function avatarLook(title: string): { tint: string; letter: string } {
  const text = title.trim() || "?";
  // One step per character, with its first UTF-16 code unit.
  let hash = 0;
  for (const ch of text) hash = (Math.imul(hash, 31) + ch.charCodeAt(0)) >>> 0;
  const first = String.fromCodePoint(text.codePointAt(0) ?? 63);
  return { tint: avatarTints[hash % 6], letter: first.toUpperCase() };
}

export function Avatar({ title, large }: { title: string; large?: boolean }) {
  const { tint, letter } = avatarLook(title ?? "");
  return (
    <div className={large ? "avatar lg" : "avatar"} aria-hidden="true" style={{ background: `var(${tint})` }}>
      {letter}
    </div>
  );
}
