// The field names that `entry_reveal` and `entry_copy` take. The entry's own fields have fixed
// names; a custom field goes by its key behind the "custom:" prefix, so that a custom field keyed
// "password" or "recovery:0" is never taken for the entry's own field of that name.
export const customFieldPrefix = "custom:";

export function customField(key: string): string {
  return customFieldPrefix + key;
}
