// Recovery codes live in one protected custom field, one code per line; a used code starts with
// the check mark and a space. The application reads and marks them by the same rule.
export const recoveryFieldName = "Códigos de recuperação";
export const usedCodePrefix = "✓ ";

export interface RecoveryCode {
  code: string;
  used: boolean;
}

/** A trimmed line as a code: used when it starts with the prefix; every leading prefix removed. */
export function recoveryCode(line: string): RecoveryCode {
  let code = line.trim();
  const used = code.startsWith(usedCodePrefix);
  while (code.startsWith(usedCodePrefix)) code = code.slice(usedCodePrefix.length);
  return { code: code.trim(), used };
}

/** The codes of the field: its non-empty lines, each trimmed. */
export function parseRecoveryCodes(value: string): RecoveryCode[] {
  return value
    .split("\n")
    .filter((line) => line.trim() !== "")
    .map(recoveryCode);
}

/** The field with code `index` marked used or unused; other lines stay as they are. Null without such a code. */
export function markRecoveryCode(value: string, index: number, used: boolean): string | null {
  let number = -1;
  let found = false;
  const lines = value.split("\n").map((line) => {
    if (line.trim() === "" || ++number !== index) return line;
    found = true;
    const { code } = recoveryCode(line);
    return used ? usedCodePrefix + code : code;
  });
  return found ? lines.join("\n") : null;
}
