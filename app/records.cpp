/*
 * Turns the reply records into JSON values, with one to_json overload for each record type. Nested
 * records go through the same overloads: a single one directly, a vector through list_json, which
 * picks the overload by element type. A few helpers cover the shared cases, such as missing texts
 * and times written as null and secrets copied out as strings. The functions keep no state and
 * build their result from their arguments alone. The keys come out in the order they are assigned,
 * except in sorted_keys, which rebuilds a finished value in key order.
 */
#include "app/records.h"

#include <fmt/format.h>

#include <algorithm>
#include <chrono>

namespace app {
namespace {

// A missing text becomes null while an empty one stays an empty string, so the reader can tell the
// two apart.
OJson opt_text(const std::optional<std::string>& s) { return s ? OJson(*s) : OJson(nullptr); }

// Keeps order and duplicates; an empty list gives an empty array, not null.
OJson texts(const std::vector<std::string>& list) {
    OJson out = OJson::array();
    out.get_ref<OJson::array_t&>().reserve(list.size());
    for (const auto& s : list) out.push_back(s);
    return out;
}

// The text is copied out of the SecureString into an ordinary JSON string, so the reply holds it
// in the clear from here on.
OJson secret(const kdbx::SecureString& s) { return OJson(std::string(s.view())); }

// An empty object with room for `members`, so that filling it does not move its members.
OJson object_of(std::size_t members) {
    // The count is a hint and not a limit: a key beyond it is still added, at the price of moving
    // the members. It should grow with each key added to a to_json below.
    OJson o = OJson::object();
    o.get_ref<OJson::object_t&>().reserve(members);
    return o;
}

}  // namespace

std::string time_text(kdbx::Time time) {
    using namespace std::chrono;
    // floor rounds towards the past, so times before 1970 work too: one second before the epoch
    // falls on 1969-12-31 and leaves 23:59:59. Truncation would pick 1970-01-01 and leave a
    // negative time of day.
    const auto day = floor<days>(time);
    const year_month_day ymd{day};
    const hh_mm_ss hms{time - day};
    // Fields are padded with zeros, so the year 987 is written 0987. The Z is a literal: no time
    // zone is converted here.
    return fmt::format("{:04}-{:02}-{:02}T{:02}:{:02}:{:02}Z", static_cast<int>(ymd.year()),
                       static_cast<unsigned>(ymd.month()), static_cast<unsigned>(ymd.day()), hms.hours().count(),
                       hms.minutes().count(), hms.seconds().count());
}

OJson time_json(const std::optional<kdbx::Time>& time) { return time ? OJson(time_text(*time)) : OJson(nullptr); }

// The order of the assignments is the order of the keys in the reply, here and in the overloads
// below, so moving a line changes the text that is sent.
OJson to_json(const VaultInfo& r) {
    OJson o = object_of(12);
    o["name"] = opt_text(r.name);
    o["format"] = r.format;
    o["savesAs"] = r.saves_as;
    o["formatChangesOnSave"] = r.format_changes_on_save;
    o["kdf"] = r.kdf;
    o["kdfWeak"] = r.kdf_weak;
    o["cipher"] = r.cipher;
    o["groups"] = r.groups;
    o["entries"] = r.entries;
    o["entriesInRecycleBin"] = r.entries_in_recycle_bin;
    o["entriesWithTotp"] = r.entries_with_totp;
    o["attachments"] = r.attachments;
    return o;
}

OJson to_json(const VaultStatus& r) {
    OJson o = object_of(4);
    o["unlocked"] = r.unlocked;
    o["path"] = opt_text(r.path);
    // Null rather than an object of defaults when there is no info, so a reader must test it
    // before using its keys.
    o["info"] = r.info ? to_json(*r.info) : OJson(nullptr);
    o["unsaved"] = r.unsaved;
    return o;
}

OJson to_json(const GroupNode& r) {
    OJson o = object_of(6);
    o["id"] = r.id.to_string();
    o["name"] = r.name;
    o["entryCount"] = r.entry_count;
    o["totalCount"] = r.total_count;
    o["isRecycleBin"] = r.is_recycle_bin;
    // Recurses through list_json, as deep as the groups are nested. A group without children gets
    // an empty array, which ends the recursion.
    o["children"] = list_json(r.children);
    return o;
}

OJson to_json(const EntrySummary& r) {
    OJson o = object_of(11);
    o["id"] = r.id.to_string();
    o["groupId"] = r.group_id.to_string();
    // Sent as a list of names, not one joined text, so a name that contains a separator stays
    // whole.
    o["groupPath"] = texts(r.group_path);
    o["title"] = r.title;
    o["username"] = r.username;
    o["url"] = r.url;
    o["tags"] = texts(r.tags);
    o["hasTotp"] = r.has_totp;
    o["attachmentCount"] = r.attachment_count;
    o["modified"] = time_json(r.modified);
    o["inRecycleBin"] = r.in_recycle_bin;
    return o;
}

// The form for viewing: the password appears only as a flag, its bits and its strength. The
// password itself is written by the EntryEdit overload.
OJson to_json(const EntryDetail& r) {
    OJson fields = OJson::array();
    for (const auto& f : r.custom_fields) {
        OJson field = OJson::object();
        field["key"] = f.key;
        // A withheld value is null with "protected" true, which differs from an empty unprotected
        // value: an empty string with "protected" false.
        field["value"] = f.value ? secret(*f.value) : OJson(nullptr);
        field["protected"] = f.protect;
        fields.push_back(std::move(field));
    }
    OJson attachments = OJson::array();
    for (const auto& a : r.attachments) {
        OJson item = OJson::object();
        item["name"] = a.name;
        item["size"] = a.size;
        attachments.push_back(std::move(item));
    }
    OJson o = object_of(10);
    o["summary"] = to_json(r.summary);
    o["hasPassword"] = r.has_password;
    o["passwordBits"] = r.password_bits;
    o["passwordStrength"] = r.password_strength;
    o["notes"] = r.notes;
    o["customFields"] = std::move(fields);
    o["attachments"] = std::move(attachments);
    o["historyCount"] = r.history_count;
    o["created"] = time_json(r.created);
    o["expires"] = time_json(r.expires);
    return o;
}

// The form for editing: the password, the one-time-code secret and protected field values are
// written in the clear, since the interface sends them back with the edited entry.
OJson to_json(const EntryEdit& r) {
    OJson fields = OJson::array();
    for (const auto& f : r.custom_fields) {
        OJson field = OJson::object();
        field["key"] = f.key;
        field["value"] = secret(f.value);
        field["protected"] = f.protect;
        fields.push_back(std::move(field));
    }
    OJson o = object_of(8);
    o["title"] = r.title;
    o["username"] = r.username;
    o["password"] = secret(r.password);
    o["url"] = r.url;
    o["notes"] = r.notes;
    o["tags"] = texts(r.tags);
    // Null means that the entry has no such secret, as opposed to an empty one.
    o["otp"] = r.otp ? secret(*r.otp) : OJson(nullptr);
    o["customFields"] = std::move(fields);
    return o;
}

OJson to_json(const HistoryItem& r) {
    OJson o = object_of(4);
    o["modified"] = time_json(r.modified);
    o["title"] = r.title;
    o["username"] = r.username;
    o["url"] = r.url;
    return o;
}

OJson to_json(const TotpCode& r) {
    OJson o = object_of(3);
    o["code"] = r.code;
    o["remaining"] = r.remaining;
    o["period"] = r.period;
    return o;
}

OJson to_json(const MergeReport& r) {
    OJson o = object_of(9);
    o["merged"] = r.merged;
    o["created"] = r.created;
    o["updated"] = r.updated;
    o["moved"] = r.moved;
    o["deleted"] = r.deleted;
    o["groups"] = r.groups;
    o["entries"] = r.entries;
    o["attachments"] = r.attachments;
    o["format"] = opt_text(r.format);
    return o;
}

OJson to_json(const OtpCandidate& r) {
    OJson o = object_of(7);
    o["key"] = r.key;
    o["issuer"] = r.issuer;
    o["name"] = r.name;
    o["supported"] = r.supported;
    // Written in the same form as the "id" of the candidates, so the suggested entry can be found
    // among them by comparing texts.
    o["suggested"] = r.suggested ? OJson(r.suggested->to_string()) : OJson(nullptr);
    o["already"] = r.already;
    o["candidates"] = list_json(r.candidates);
    return o;
}

OJson to_json(const OtpScanReport& r) {
    OJson o = object_of(3);
    o["added"] = r.added;
    // The pair becomes an array of two numbers, so the second code of three gives [2,3]. A scan
    // without a batch gives null.
    o["batch"] = r.batch ? OJson::array({(*r.batch)[0], (*r.batch)[1]}) : OJson(nullptr);
    o["items"] = list_json(r.items);
    return o;
}

OJson to_json(const OtpApplyReport& r) {
    OJson o = object_of(3);
    o["linked"] = r.linked;
    o["created"] = r.created;
    o["skipped"] = r.skipped;
    return o;
}

OJson to_json(const GeneratedPassword& r) {
    OJson o = object_of(3);
    o["value"] = secret(r.value);
    o["bits"] = r.bits;
    o["strength"] = r.strength;
    return o;
}

OJson to_json(const HealthItem& r) {
    OJson o = object_of(5);
    o["entry"] = to_json(r.entry);
    o["issues"] = texts(r.issues);
    o["strength"] = r.strength;
    o["bits"] = r.bits;
    o["reusedWith"] = r.reused_with;
    return o;
}

OJson to_json(const HealthReport& r) {
    OJson o = object_of(8);
    o["total"] = r.total;
    o["weak"] = r.weak;
    o["reused"] = r.reused;
    o["old"] = r.old;
    o["expired"] = r.expired;
    o["empty"] = r.empty;
    o["score"] = r.score;
    o["items"] = list_json(r.items);
    return o;
}

OJson to_json(const QuickUnlockInfo& r) {
    OJson o = object_of(2);
    o["supported"] = r.supported;
    o["path"] = opt_text(r.path);
    return o;
}

OJson to_json(const BridgeBrowser& r) {
    OJson o = object_of(2);
    o["browser"] = r.browser;
    o["linked"] = r.linked;
    return o;
}

OJson to_json(const ClientInfo& r) {
    OJson o = object_of(4);
    o["id"] = r.id;
    o["name"] = r.name;
    o["created"] = r.created;
    o["lastUsed"] = opt_text(r.last_used);
    return o;
}

OJson to_json(const PendingPairingInfo& r) {
    OJson o = object_of(3);
    o["clientId"] = r.client_id;
    o["name"] = r.name;
    o["code"] = r.code;
    return o;
}

OJson to_json(const BridgeInfo& r) {
    OJson o = object_of(4);
    o["browsers"] = list_json(r.browsers);
    o["clients"] = list_json(r.clients);
    o["chromeExtensionId"] = r.chrome_extension_id;
    o["supported"] = r.supported;
    return o;
}

// OJson::array makes the pair an array outright; with a bare braced list the library itself
// chooses between array and object.
OJson strength_reply(double bits, std::string_view strength) { return OJson::array({bits, strength}); }

// Works from the outside in: arrays keep the order of their items but have each item sorted
// within, objects are rebuilt, and other values are returned as they are.
OJson sorted_keys(const OJson& value) {
    if (value.is_array()) {
        OJson out = OJson::array();
        for (const auto& item : value) out.push_back(sorted_keys(item));
        return out;
    }
    if (!value.is_object()) return value;
    std::vector<std::string> keys;
    for (auto it = value.begin(); it != value.end(); ++it) keys.push_back(it.key());
    // std::string compares bytes as unsigned values, so "Z" sorts before "a" and non-ASCII text
    // after both.
    std::sort(keys.begin(), keys.end());
    OJson out = OJson::object();
    // The object keeps the order of insertion, so adding the keys in sorted order is what sorts
    // it. An object with b and then a comes out with a first, and the objects inside them are
    // treated likewise.
    for (const auto& k : keys) out[k] = sorted_keys(value.at(k));
    return out;
}

}  // namespace app
