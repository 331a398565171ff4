// The group and recycle-bin commands.
#include "app/change_and_save.h"
#include "app/command_rows.h"
#include "app/entry_records.h"
#include "core/unicode.h"
#include "core/groups.h"

namespace app {

namespace {

std::string enter_a_name() { return core::tr(core::texts::enter_a_name); }

// Sorts the tree built for this reply by name if that is the chosen order. The order stored in the
// vault stays as it is; group_place is what writes a name order back.
AppResult<core::GroupNode> groups(AppState& app) {
    app.touch();
    const GroupSort sort = app.group_sort();
    return app.vault().read([&](Session& s) -> AppResult<core::GroupNode> {
        core::GroupNode tree = core::group_tree(s.database);
        if (sort == GroupSort::Name) core::group_sort_recursive(tree);
        return tree;
    });
}

AppResult<std::string> group_add(AppState& app, std::string parent, std::string name) {
    // A view into `name`, which the lambda below uses too, so `name` must stay unchanged until the
    // change has run.
    const std::string_view trimmed = core::trim_unicode(name);
    // Checked before the id, so a blank name is what gets reported when both are wrong.
    if (trimmed.empty()) return app_fail(enter_a_name());
    auto parent_id = parse_id(parent);
    // Ids are parsed before change_and_save, so a malformed one is refused without starting a
    // change.
    if (!parent_id) return std::unexpected(parent_id.error());
    return change_and_save(app, [&](Session& s) -> AppResult<std::string> {
        auto added = core::group_add_raw(s.database, *parent_id, trimmed);
        if (!added) return core_fail(added);
        return added->to_string();
    });
}

AppResult<void> group_rename(AppState& app, std::string id, std::string name) {
    const std::string_view trimmed = core::trim_unicode(name);
    if (trimmed.empty()) return app_fail(enter_a_name());
    auto group = parse_id(id);
    if (!group) return std::unexpected(group.error());
    return change_and_save(app, [&](Session& s) -> AppResult<void> {
        auto renamed = core::group_set_name(s.database, *group, trimmed);
        if (!renamed) return core_fail(renamed);
        return {};
    });
}

AppResult<std::string> group_delete(AppState& app, std::string id) {
    auto group = parse_id(id);
    if (!group) return std::unexpected(group.error());
    return change_and_save(app, [&](Session& s) -> AppResult<std::string> {
        auto removed = core::group_discard(s.database, *group);
        if (!removed) return core_fail(removed);
        // True means the group is gone for good, false that it went to the recycle bin; the caller
        // is told which.
        return std::string(*removed ? "deleted" : "recycled");
    });
}

AppResult<void> group_move(AppState& app, std::string id, std::string parent) {
    auto group = parse_id(id);
    if (!group) return std::unexpected(group.error());
    auto parent_id = parse_id(parent);
    // With two malformed ids the group's error is the one reported.
    if (!parent_id) return std::unexpected(parent_id.error());
    return change_and_save(app, [&](Session& s) -> AppResult<void> {
        auto moved = core::group_set_parent(s.database, *group, *parent_id);
        if (!moved) return core_fail(moved);
        return {};
    });
}

// Puts a group under `parent` and arranges the children by `order`, in up to three steps within
// one change: store the name order, move the group, arrange. Answers with the sort mode in force
// afterwards.
AppResult<GroupSort> group_place(AppState& app, std::string id, std::string parent, std::vector<std::string> order) {
    auto group = parse_id(id);
    if (!group) return std::unexpected(group.error());
    auto parent_id = parse_id(parent);
    if (!parent_id) return std::unexpected(parent_id.error());
    std::vector<kdbx::Uuid> order_ids;
    order_ids.reserve(order.size());
    for (const auto& text : order) {
        auto parsed = parse_id(text);
        // One malformed id refuses the whole placement while the vault is still untouched.
        if (!parsed) return std::unexpected(parsed.error());
        order_ids.push_back(*parsed);
    }
    const GroupSort sort = app.group_sort();
    // Fewer than two ids express no order. Moving a group with a one-item `order` therefore keeps
    // the name sort, while two ids switch to the manual one.
    const bool arranged = order_ids.size() >= 2;
    auto placed = change_and_save(app, [&](Session& s) -> AppResult<void> {
        // A step that fails after an earlier one changed the vault leaves it marked unsaved.
        auto failed = [&](const core::CoreError& error) {
            return std::unexpected(core_error_to_string(error));
        };
        if (sort == GroupSort::Name && arranged) {
            // The name order shown so far becomes the stored order the placement starts from.
            if (auto sorted = core::group_sort_apply(s.database); !sorted) return failed(sorted.error());
            s.unsaved = true;
        }
        auto current = core::group_parent_of(s.database, *group);
        if (!current) return failed(current.error());
        // An empty inner value means the group has no parent and counts as a different one,
        // leaving group_set_parent to accept or refuse. When the parent is already right, the move
        // is skipped.
        if (!*current || **current != *parent_id) {
            if (auto moved = core::group_set_parent(s.database, *group, *parent_id); !moved) return failed(moved.error());
            s.unsaved = true;
        }
        // Comes after the move because the order is applied to the children of `parent_id`, and
        // the placed group has to be among them by then.
        if (auto r = core::group_arrange_children(s.database, *parent_id, order_ids); !r) return failed(r.error());
        return {};
    });
    if (!placed) return std::unexpected(placed.error());
    // Set only once the change has succeeded: after a failure the groups are still shown in the
    // order chosen before.
    if (arranged) app.group_sort_set(GroupSort::Manual);
    return app.group_sort();
}

AppResult<std::uint64_t> recycle_empty(AppState& app) {
    return change_and_save(app, [&](Session& s) -> AppResult<std::uint64_t> {
        return core::recycle_bin_empty(s.database);
    });
}

// The argument readers stand in the order of each handler's parameters. Where two parameters are
// both strings, as `id` and `parent` are, the compiler would not notice them swapped.
constexpr Command kRows[] = {
    {"groups", S, declared<&groups, State>},
    {"group_add", A, declared<&group_add, State, Text<"parent">, Text<"name">>},
    {"group_rename", A, declared<&group_rename, State, Text<"id">, Text<"name">>},
    {"group_delete", A, declared<&group_delete, State, Text<"id">>},
    {"group_move", A, declared<&group_move, State, Text<"id">, Text<"parent">>},
    {"group_place", A, declared<&group_place, State, Text<"id">, Text<"parent">, TextList<"order">>},
    {"recycle_empty", A, declared<&recycle_empty, State>},
};

}  // namespace

std::span<const Command> group_commands() { return kRows; }

}  // namespace app
