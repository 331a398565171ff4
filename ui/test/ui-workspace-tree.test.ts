import { describe, expect, it } from "vitest";
import type { GroupNode } from "../src/backend/types";
import { deleteGroupQuestion } from "../src/screens/deleteGroup";
import {
  dropPlacement,
  dropZone,
  findGroup,
  findParent,
  moveChoices,
  placementOrder,
  stepPlacement,
  validDropTarget,
  visibleChildren,
  type DropTarget,
} from "../src/screens/groupTree";
import { applyLanguage } from "../src/i18n/i18n";
import { group } from "./ui-workspace-harness";

const g = (id: string, children: GroupNode[] = [], entryCount = 0, isRecycleBin = false) => group(id, id, children, entryCount, isRecycleBin);

// R ─ A ─ A1 ─ A1x
//   │   └ A2
//   ├ B
//   ├ Bin ─ Bx        (the recycle bin)
//   └ C
const tree = g("R", [g("A", [g("A1", [g("A1x")]), g("A2")]), g("B", [], 1), g("Bin", [g("Bx", [], 2)], 0, true), g("C")]);

describe("tree lookups", () => {
  it("find groups and parents depth-first; the root and unknown ids have no parent", () => {
    expect(findGroup(tree, "A1x")?.id).toBe("A1x");
    expect(findGroup(tree, "Bx")?.id).toBe("Bx");
    expect(findGroup(tree, "nope")).toBeNull();
    expect(findParent(tree, "A1x")?.id).toBe("A1");
    expect(findParent(tree, "C")?.id).toBe("R");
    expect(findParent(tree, "R")).toBeNull();
    expect(findParent(tree, "nope")).toBeNull();
    expect(visibleChildren(tree).map((c) => c.id)).toEqual(["A", "B", "C"]);
  });
});

describe("group orders sent to group_place", () => {
  it.each<[string, string, string | null, string[]]>([
    ["before a sibling", "C", "A", ["C", "A", "B"]],
    ["at the end", "A", null, ["B", "C", "A"]],
    ["before an id not among the children: at the end", "B", "Bx", ["A", "C", "B"]],
    ["a group coming from elsewhere", "A1", "B", ["A", "A1", "B", "C"]],
  ])("%s", (_, id, before, order) => {
    expect(placementOrder(tree, id, { before })).toEqual(order);
  });

  it.each<[string, -1 | 1, ReturnType<typeof stepPlacement>]>([
    ["B", -1, { parent: "R", position: { before: "A" } }],
    ["B", 1, { parent: "R", position: { before: null } }],
    ["A", 1, { parent: "R", position: { before: "C" } }],
    ["A", -1, null],
    ["C", 1, null],
    ["A1", 1, { parent: "A", position: { before: null } }],
    ["A1x", -1, null],
    ["A1x", 1, null],
    ["Bin", 1, null],
    ["R", -1, null],
  ])("moving %s by %d", (id, delta, placement) => {
    expect(stepPlacement(tree, id, delta)).toEqual(placement);
  });

  it("a step down then yields the order with the group one place later", () => {
    const step = stepPlacement(tree, "A", 1)!;
    expect(placementOrder(findGroup(tree, step.parent)!, "A", step.position!)).toEqual(["B", "A", "C"]);
  });
});

describe("dragging", () => {
  it.each<[number, string]>([
    [-0.1, "before"],
    [0.27, "before"],
    [0.28, "inside"],
    [0.72, "inside"],
    [0.73, "after"],
    [1.2, "after"],
  ])("a pointer at %f of the row's height is %s", (r, zone) => {
    expect(dropZone(r)).toBe(zone);
  });

  it.each<[string, string, boolean]>([
    ["A", "B", true],
    ["A1x", "A", true],
    ["A", "A", false],
    ["A", "A1x", false],
    ["A", "Bin", false],
    ["A", "nope", false],
    ["nope", "A", false],
  ])("dropping %s on %s is allowed: %s", (dragged, target, ok) => {
    expect(validDropTarget(tree, dragged, target)).toBe(ok);
  });

  it.each<[string, DropTarget, ReturnType<typeof dropPlacement>]>([
    ["C", { id: "B", zone: "inside" }, { parent: "B" }],
    ["C", { id: "B", zone: "before" }, { parent: "R", position: { before: "B" } }],
    ["A", { id: "B", zone: "after" }, { parent: "R", position: { before: "C" } }],
    ["A", { id: "C", zone: "after" }, { parent: "R", position: { before: null } }],
    ["B", { id: "A2", zone: "before" }, { parent: "A", position: { before: "A2" } }],
    ["C", { id: "nope", zone: "after" }, null],
  ])("dropping %s on %o", (dragged, drop, placement) => {
    expect(dropPlacement(tree, dragged, drop)).toEqual(placement);
  });
});

describe("move dialog choices", () => {
  it("leave out the group, its subgroups and the bin, and indent one em space per level", () => {
    expect(moveChoices(tree, "A1", "Top")).toEqual([
      { id: "R", label: "Top" },
      { id: "A", label: "A" },
      { id: "A2", label: "\u2003A2" },
      { id: "B", label: "B" },
      { id: "C", label: "C" },
    ]);
    expect(moveChoices(tree, "C", "Top").map((c) => c.label)).toEqual(["Top", "A", "\u2003A1", "\u2003\u2003A1x", "\u2003A2", "B"]);
  });
});

describe("delete question", () => {
  it.each<[string, string]>([
    ["C", 'Move the group "C" (0 entries) to the recycle bin?'],
    ["B", 'Move the group "B" (1 entry) to the recycle bin?'],
    ["Bx", 'Delete the group "Bx" and its 2 entries forever? This can\'t be undone.'],
  ])("for %s", (id, text) => {
    applyLanguage("en");
    expect(deleteGroupQuestion(tree, findGroup(tree, id)!)).toBe(text);
  });
});
