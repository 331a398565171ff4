// The list of browser checks; run.mjs and the screen check modules it imports register into it.
export const checks = [];
export const check = (name, run) => checks.push({ name, run });
