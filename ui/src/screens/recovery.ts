// Recovery codes live in one protected custom field, one code per line; a used code starts with
// the check mark and a space.
export const recoveryFieldName = "Códigos de recuperação";
export const usedCodePrefix = "✓ ";

export interface RecoveryCode {
  code: string;
  used: boolean;
}

/** The non-empty lines of the field, each trimmed; the first check mark of a used line removed. */
export function parseRecoveryCodes(value: string): RecoveryCode[] {
  return value
    .split("\n")
    .map((line) => line.trim())
    .filter((line) => line !== "")
    .map((line) => ({ used: line.startsWith("✓"), code: line.replace("✓", "").trim() }));
}
