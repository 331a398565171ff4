/** A button's text, after a spinner while its action runs. */
export function BusyLabel({ busy, text }: { busy: boolean; text: string }) {
  return (
    <>
      {busy && <span className="spin" aria-hidden="true" />}
      {text}
    </>
  );
}
