// @vitest-environment happy-dom
import { afterEach, describe, expect, it, vi } from "vitest";
import { GroupNameDialog, type GroupDialogRequest } from "../src/screens/GroupNameDialog";
import { MoveGroupDialog } from "../src/screens/MoveGroupDialog";
import { $, $$, click, fakeShell, flush, group, mount, named, toasts, type, unmount } from "./ui-workspace-harness";

afterEach(unmount);

const tree = group("root", "Root", [
  group("w", "Work", [group("s", "Servers", [group("d", "Disks")])]),
  group("p", "Personal", [group("m", "Mail")]),
  group("bin", "Recycle Bin", [group("old", "Old")], 0, true),
]);

const buttons = () => $$(".modal footer button") as HTMLButtonElement[];

describe("move dialog", () => {
  it("starts at the current parent with Move disabled, and offers neither the group's own branch nor the bin", () => {
    const onMove = vi.fn();
    mount(<MoveGroupDialog tree={tree} group={tree.children[0]} onClose={() => {}} onMove={onMove} />);
    const select = $("#move-to") as HTMLSelectElement;
    expect($("h2")!.textContent).toBe('Move "Work"');
    expect([...select.options].map((o) => [o.value, o.textContent])).toEqual([
      ["root", "Top level (no parent group)"],
      ["p", "Personal"],
      ["m", "\u2003Mail"],
    ]);
    expect(select.value).toBe("root");
    expect(buttons()[1].disabled).toBe(true);
    type(select, "m");
    expect(buttons()[1].disabled).toBe(false);
    click(buttons()[1]);
    expect(onMove).toHaveBeenCalledWith("m");
  });

  it("a nested group starts at its parent and can go to the top level", () => {
    const onMove = vi.fn();
    mount(<MoveGroupDialog tree={tree} group={tree.children[0].children[0]} onClose={() => {}} onMove={onMove} />);
    const select = $("#move-to") as HTMLSelectElement;
    expect(select.value).toBe("w");
    expect([...select.options].map((o) => o.value)).toEqual(["root", "w", "p", "m"]);
    type(select, "root");
    click(buttons()[1]);
    expect(onMove).toHaveBeenCalledWith("root");
  });
});

describe("group name dialog", () => {
  function show(dialog: GroupDialogRequest, answer: (cmd: string) => unknown = () => "new-id") {
    const onDone = vi.fn();
    const onClose = vi.fn();
    const calls = fakeShell(({ cmd }) => answer(cmd));
    mount(<GroupNameDialog dialog={dialog} onClose={onClose} onDone={onDone} />);
    return { onDone, onClose, calls, input: $("input[aria-label='Group name']") as HTMLInputElement };
  }

  it("a blank name keeps Save disabled and Enter sends nothing", async () => {
    const { input, calls } = show({ mode: "add", parent: "p" });
    expect($("h2")!.textContent).toBe("New group");
    expect(document.activeElement).toBe(input);
    type(input, "   ");
    expect(buttons()[1].disabled).toBe(true);
    input.form!.requestSubmit();
    await flush();
    expect(calls).toEqual([]);
  });

  it("adds under the parent with the name as typed and reports the new id", async () => {
    const { input, calls, onDone } = show({ mode: "add", parent: "p" });
    type(input, " Travel ");
    input.form!.requestSubmit();
    await flush();
    expect(named(calls, "group_add").map((c) => c.args)).toEqual([{ parent: "p", name: " Travel " }]);
    expect(onDone).toHaveBeenCalledWith("new-id");
  });

  it("renames with the current name filled in, also when unchanged", async () => {
    const { input, calls, onDone } = show({ mode: "rename", id: "m", name: "Mail" }, () => null);
    expect($("h2")!.textContent).toBe("Rename group");
    expect(input.value).toBe("Mail");
    click(buttons()[1]);
    await flush();
    expect(named(calls, "group_rename").map((c) => c.args)).toEqual([{ id: "m", name: "Mail" }]);
    expect(onDone).toHaveBeenCalledWith(undefined);
  });

  it("a refusal is an error toast and the dialog stays with the typed name", async () => {
    const { input, onDone } = show({ mode: "add", parent: "p" }, () => {
      throw new Error("a name is required");
    });
    type(input, "Trips");
    click(buttons()[1]);
    await flush();
    expect(toasts()).toEqual(["a name is required"]);
    expect($(".toast.err")).not.toBeNull();
    expect(onDone).not.toHaveBeenCalled();
    expect(input.value).toBe("Trips");
    expect(buttons()[1].disabled).toBe(false);
  });

  it("one request at a time: a second press while the first runs sends nothing", async () => {
    const { input, calls } = show({ mode: "add", parent: "p" });
    type(input, "Trips");
    click(buttons()[1]);
    click(buttons()[1]);
    await flush();
    expect(named(calls, "group_add")).toHaveLength(1);
  });
});
