import { Fragment, type ReactNode } from "react";

/** The pieces of a rich lookup (translateRich) as one node, each piece keyed by its place. */
export function Rich({ pieces }: { pieces: (string | ReactNode)[] }) {
  return (
    <>
      {pieces.map((piece, i) => (
        <Fragment key={i}>{piece}</Fragment>
      ))}
    </>
  );
}
