// Deleting a group after asking: outside the recycle bin the group goes into it, inside the bin
// it is deleted for good, and the question says which.
import { confirmDialog, errorText, backendClient } from "../backend/client";
import type { GroupNode } from "../backend/types";
import { translate, translatePlural } from "../i18n/i18n";
import { insideRecycleBin } from "./groupTree";

export function deleteGroupQuestion(tree: GroupNode, group: GroupNode): string {
  const key = insideRecycleBin(tree, group.id) ? "vault.deleteGroupForever" : "vault.recycleGroup";
  return translatePlural(key, group.totalCount, { name: group.name });
}

/** Asks, deletes and tells; resolves to true when the group was deleted or recycled. */
export async function deleteGroupAsked(
  tree: GroupNode,
  group: GroupNode,
  toast: (text: string, isError?: boolean) => void,
): Promise<boolean> {
  const inBin = insideRecycleBin(tree, group.id);
  const yes = await confirmDialog(deleteGroupQuestion(tree, group), translate("vault.deleteGroupTitle"), translate("common.delete"));
  if (!yes) return false;
  try {
    await backendClient.deleteGroup(group.id);
  } catch (err) {
    toast(errorText(err), true);
    return false;
  }
  toast(translate(inBin ? "vault.groupDeleted" : "vault.groupRecycled"));
  return true;
}
