#include "app/replies.h"

#include "app/entry_records.h"

#include <fmt/format.h>

#include <array>
#include <chrono>
#include <cstring>

namespace app {
namespace {

void write_text(JsonOut& out, const std::optional<std::string>& s) {
    if (s) {
        out.string(*s);
    } else {
        out.null();
    }
}

// 8-4-4-4-12 lower-case hex digits, two digits a byte from a table.
void write_id(JsonOut& out, const kdbx::Uuid& id) {
    static constexpr auto kDigits = [] {
        constexpr char hex[] = "0123456789abcdef";
        std::array<char, 512> digits{};
        for (std::size_t b = 0; b < 256; ++b) {
            digits[2 * b] = hex[b >> 4];
            digits[2 * b + 1] = hex[b & 0xF];
        }
        return digits;
    }();
    char text[36];
    char* at = text;
    for (std::size_t i = 0; i < id.bytes.size(); ++i) {
        if (i == 4 || i == 6 || i == 8 || i == 10) *at++ = '-';
        std::memcpy(at, &kDigits[2 * std::size_t{id.bytes[i]}], 2);
        at += 2;
    }
    out.plain_string(std::string_view(text, sizeof text));
}

void write_time(JsonOut& out, kdbx::Time time) {
    using namespace std::chrono;
    const auto day = floor<days>(time);
    const year_month_day ymd{day};
    const int y = static_cast<int>(ymd.year());
    if (y < 0 || y > 9999) {
        out.string(time_text(time));
        return;
    }
    const hh_mm_ss hms{time - day};
    const auto two = [](char* at, long v) {
        at[0] = static_cast<char>('0' + v / 10);
        at[1] = static_cast<char>('0' + v % 10);
    };
    char text[20];
    two(text, y / 100);
    two(text + 2, y % 100);
    text[4] = '-';
    two(text + 5, static_cast<unsigned>(ymd.month()));
    text[7] = '-';
    two(text + 8, static_cast<unsigned>(ymd.day()));
    text[10] = 'T';
    two(text + 11, hms.hours().count());
    text[13] = ':';
    two(text + 14, hms.minutes().count());
    text[16] = ':';
    two(text + 17, hms.seconds().count());
    text[19] = 'Z';
    out.plain_string(std::string_view(text, sizeof text));
}

void write_secret(JsonOut& out, const kdbx::SecureString& s) { out.string(s.view()); }

// Every node's total (its entries and those of every group below it), in the order of a walk
// that visits a node before its children.
std::uint64_t group_totals(const core::GroupNode& node, std::vector<std::uint64_t>& totals) {
    const std::size_t at = totals.size();
    totals.push_back(0);
    std::uint64_t total = node.entry_count;
    for (const auto& child : node.children) total += group_totals(child, totals);
    totals[at] = total;
    return total;
}

void write_group(JsonOut& out, const core::GroupNode& r, const std::vector<std::uint64_t>& totals, std::size_t& next) {
    out.begin_object();
    write_id(out.key("id"), r.id);
    out.key("name").string(r.name);
    out.key("entryCount").number(std::uint64_t{r.entry_count});
    out.key("totalCount").number(totals[next++]);
    out.key("isRecycleBin").boolean(r.is_recycle_bin);
    out.key("children").begin_array();
    for (const auto& child : r.children) write_group(out, child, totals, next);
    out.end_array();
    out.end_object();
}

void write_health_item(JsonOut& out, const core::HealthItem& r) {
    out.begin_object();
    write_json(out.key("entry"), r.entry);
    out.key("issues").begin_array();
    for (const auto issue : r.issues) out.string(core::health_issue_name(issue));
    out.end_array();
    out.key("strength").string(core::strength_class_name(r.strength));
    out.key("bits").number(round_bits(r.bits));
    out.key("reusedWith").number(std::uint64_t{r.reused_with});
    out.end_object();
}

}  // namespace

std::string time_text(kdbx::Time time) {
    using namespace std::chrono;
    const auto day = floor<days>(time);
    const year_month_day ymd{day};
    const hh_mm_ss hms{time - day};
    return fmt::format("{:04}-{:02}-{:02}T{:02}:{:02}:{:02}Z", static_cast<int>(ymd.year()),
                       static_cast<unsigned>(ymd.month()), static_cast<unsigned>(ymd.day()), hms.hours().count(),
                       hms.minutes().count(), hms.seconds().count());
}

void write_json(JsonOut& out, std::string_view text) { out.string(text); }

void write_json(JsonOut& out, const std::optional<kdbx::Time>& time) {
    if (time) {
        write_time(out, *time);
    } else {
        out.null();
    }
}

void write_json(JsonOut& out, const VaultInfo& r) {
    out.begin_object();
    write_text(out.key("name"), r.name);
    out.key("format").string(r.format);
    out.key("savesAs").string(r.saves_as);
    out.key("formatChangesOnSave").boolean(r.format_changes_on_save);
    out.key("kdf").string(r.kdf);
    out.key("kdfWeak").boolean(r.kdf_weak);
    out.key("cipher").string(r.cipher);
    out.key("groups").number(r.groups);
    out.key("entries").number(r.entries);
    out.key("entriesInRecycleBin").number(r.entries_in_recycle_bin);
    out.key("entriesWithTotp").number(r.entries_with_totp);
    out.key("attachments").number(r.attachments);
    out.end_object();
}

void write_json(JsonOut& out, const VaultStatus& r) {
    out.begin_object();
    out.key("unlocked").boolean(r.unlocked);
    write_text(out.key("path"), r.path);
    if (r.info) {
        write_json(out.key("info"), *r.info);
    } else {
        out.key("info").null();
    }
    out.key("unsaved").boolean(r.unsaved);
    out.end_object();
}

void write_json(JsonOut& out, const core::GroupNode& r) {
    std::vector<std::uint64_t> totals;
    group_totals(r, totals);
    std::size_t next = 0;
    write_group(out, r, totals, next);
}

SummaryView summary_view(const core::EntrySummary& r) {
    return SummaryView{r.id,       r.group_id, r.group_path, r.title,  r.username,         r.url,
                       &r.tags,    {},         r.has_otp,    r.attachment_count, r.modified, r.in_recycle_bin};
}

void write_summary(JsonOut& out, const SummaryView& r) {
    out.begin_object();
    write_id(out.key("id"), r.id);
    write_id(out.key("groupId"), r.group_id);
    write_json(out.key("groupPath"), r.group_path);
    out.key("title").string(r.title);
    out.key("username").string(r.username);
    out.key("url").string(r.url);
    out.key("tags").begin_array();
    if (r.tags) {
        for (const auto& tag : *r.tags) out.string(tag);
    } else {
        core::for_each_tag(r.stored_tags, [&](std::string_view tag) { out.string(tag); });
    }
    out.end_array();
    out.key("hasTotp").boolean(r.has_otp);
    out.key("attachmentCount").number(std::uint64_t{r.attachment_count});
    write_json(out.key("modified"), r.modified);
    out.key("inRecycleBin").boolean(r.in_recycle_bin);
    out.end_object();
}

std::size_t summary_text_bytes(const SummaryView& r) {
    // 212 bytes of keys, ids, punctuation and the comma; the flags, the count's digits and the
    // time; then the strings, each with its quotes and comma.
    std::size_t bytes = 212 + (r.has_otp ? 4 : 5) + (r.in_recycle_bin ? 4 : 5) + (r.modified ? 22 : 4);
    for (std::size_t n = r.attachment_count; n >= 10; n /= 10) ++bytes;
    bytes += 1 + r.title.size() + r.username.size() + r.url.size();
    for (const auto& name : r.group_path) bytes += name.size() + 3;
    if (r.tags) {
        for (const auto& tag : *r.tags) bytes += tag.size() + 3;
    } else {
        bytes += r.stored_tags.size() * 3 + 3;
    }
    return bytes;
}

void write_json(JsonOut& out, const core::EntrySummary& r) { write_summary(out, summary_view(r)); }

void write_json(JsonOut& out, const std::vector<core::EntrySummary>& list) {
    std::size_t bytes = 2;
    for (const auto& e : list) bytes += summary_text_bytes(summary_view(e));
    out.reserve(bytes);
    out.begin_array();
    for (const auto& e : list) write_json(out, e);
    out.end_array();
}

void write_json(JsonOut& out, const EntryDetail& r) {
    out.begin_object();
    write_json(out.key("summary"), r.summary);
    out.key("hasPassword").boolean(r.has_password);
    out.key("passwordBits").number(r.password_bits);
    out.key("passwordStrength").string(r.password_strength);
    out.key("notes").string(r.notes);
    out.key("customFields").begin_array();
    for (const auto& f : r.custom_fields) {
        out.begin_object();
        out.key("key").string(f.key);
        if (f.value) {
            write_secret(out.key("value"), *f.value);
        } else {
            out.key("value").null();
        }
        out.key("protected").boolean(f.protect);
        out.end_object();
    }
    out.end_array();
    out.key("attachments").begin_array();
    for (const auto& a : r.attachments) {
        out.begin_object();
        out.key("name").string(a.name);
        out.key("size").number(std::uint64_t{a.size});
        out.end_object();
    }
    out.end_array();
    out.key("historyCount").number(r.history_count);
    write_json(out.key("created"), r.created);
    write_json(out.key("expires"), r.expires);
    out.end_object();
}

void write_json(JsonOut& out, const EntryEdit& r) {
    out.begin_object();
    out.key("title").string(r.title);
    out.key("username").string(r.username);
    write_secret(out.key("password"), r.password);
    out.key("url").string(r.url);
    out.key("notes").string(r.notes);
    write_json(out.key("tags"), r.tags);
    if (r.otp) {
        write_secret(out.key("otp"), *r.otp);
    } else {
        out.key("otp").null();
    }
    out.key("customFields").begin_array();
    for (const auto& f : r.custom_fields) {
        out.begin_object();
        out.key("key").string(f.key);
        write_secret(out.key("value"), f.value);
        out.key("protected").boolean(f.protect);
        out.end_object();
    }
    out.end_array();
    out.end_object();
}

void write_json(JsonOut& out, const HistoryItem& r) {
    out.begin_object();
    write_json(out.key("modified"), r.modified);
    out.key("title").string(r.title);
    out.key("username").string(r.username);
    out.key("url").string(r.url);
    out.end_object();
}

void write_json(JsonOut& out, const TotpCode& r) {
    out.begin_object();
    out.key("code").string(r.code);
    out.key("remaining").number(r.remaining);
    out.key("period").number(r.period);
    out.end_object();
}

void write_json(JsonOut& out, const MergeReport& r) {
    out.begin_object();
    out.key("merged").boolean(r.merged);
    out.key("created").number(r.created);
    out.key("updated").number(r.updated);
    out.key("moved").number(r.moved);
    out.key("deleted").number(r.deleted);
    out.key("groups").number(r.groups);
    out.key("entries").number(r.entries);
    out.key("attachments").number(r.attachments);
    write_text(out.key("format"), r.format);
    out.end_object();
}

void write_json(JsonOut& out, const OtpCandidate& r) {
    out.begin_object();
    out.key("key").number(r.key);
    out.key("issuer").string(r.issuer);
    out.key("name").string(r.name);
    out.key("supported").boolean(r.supported);
    if (r.suggested) {
        write_id(out.key("suggested"), *r.suggested);
    } else {
        out.key("suggested").null();
    }
    out.key("already").boolean(r.already);
    write_json(out.key("candidates"), r.candidates);
    out.end_object();
}

void write_json(JsonOut& out, const OtpScanReport& r) {
    out.begin_object();
    out.key("added").number(r.added);
    if (r.batch) {
        out.key("batch").begin_array();
        out.number(std::uint64_t{(*r.batch)[0]});
        out.number(std::uint64_t{(*r.batch)[1]});
        out.end_array();
    } else {
        out.key("batch").null();
    }
    write_json(out.key("items"), r.items);
    out.end_object();
}

void write_json(JsonOut& out, const OtpApplyReport& r) {
    out.begin_object();
    out.key("linked").number(r.linked);
    out.key("created").number(r.created);
    out.key("skipped").number(r.skipped);
    out.end_object();
}

void write_json(JsonOut& out, const GeneratedPassword& r) {
    out.begin_object();
    write_secret(out.key("value"), r.value);
    out.key("bits").number(r.bits);
    out.key("strength").string(r.strength);
    out.end_object();
}

void write_json(JsonOut& out, const core::HealthReport& r) {
    out.begin_object();
    out.key("total").number(std::uint64_t{r.total});
    out.key("weak").number(std::uint64_t{r.weak});
    out.key("reused").number(std::uint64_t{r.reused});
    out.key("old").number(std::uint64_t{r.old});
    out.key("expired").number(std::uint64_t{r.expired});
    out.key("empty").number(std::uint64_t{r.empty});
    out.key("score").number(std::uint64_t{r.score});
    out.key("items").begin_array();
    for (const auto& item : r.items) write_health_item(out, item);
    out.end_array();
    out.end_object();
}

void write_json(JsonOut& out, const QuickUnlockInfo& r) {
    out.begin_object();
    out.key("supported").boolean(r.supported);
    write_text(out.key("path"), r.path);
    out.end_object();
}

void write_json(JsonOut& out, const BridgeBrowser& r) {
    out.begin_object();
    out.key("browser").string(r.browser);
    out.key("linked").boolean(r.linked);
    out.end_object();
}

void write_json(JsonOut& out, const ClientInfo& r) {
    out.begin_object();
    out.key("id").string(r.id);
    out.key("name").string(r.name);
    out.key("created").string(r.created);
    write_text(out.key("lastUsed"), r.last_used);
    out.end_object();
}

void write_json(JsonOut& out, const PendingPairingInfo& r) {
    out.begin_object();
    out.key("clientId").string(r.client_id);
    out.key("name").string(r.name);
    out.key("code").string(r.code);
    out.end_object();
}

void write_json(JsonOut& out, const BridgeInfo& r) {
    out.begin_object();
    write_json(out.key("browsers"), r.browsers);
    write_json(out.key("clients"), r.clients);
    out.key("chromeExtensionId").string(r.chrome_extension_id);
    out.key("supported").boolean(r.supported);
    out.end_object();
}

OJson strength_reply(double bits, std::string_view strength) { return OJson::array({bits, strength}); }

std::string sorted_keys(std::string_view text) {
    // `Json` keeps an object's members ordered by key.
    Json value = Json::parse(text, nullptr, false);
    if (value.is_discarded()) return "null";
    std::string sorted;
    try {
        sorted = value.dump();
    } catch (const std::exception&) {
        sorted = "null";
    }
    scrub_json(value);
    return sorted;
}

}  // namespace app
