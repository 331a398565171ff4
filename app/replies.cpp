/*
 * Writes the JSON text of the replies that are built by hand: group trees, ids, times, secrets,
 * entry summaries and lists of them. A group tree takes two walks in the same order, the first
 * collecting totals and the second using them up. An entry summary goes through a borrowed
 * `SummaryView`, which `summary_text_bytes` measures and `write_summary` writes, so a key renamed
 * or added in one must be accounted for in the other. No state is kept between calls.
 */
#include "app/replies.h"

#include "app/entry_records.h"

#include <fmt/format.h>

#include <array>
#include <chrono>
#include <cstring>

namespace app {
namespace {

// Every node's total (its entries and those of every group below it), in the order of a walk
// that visits a node before its children.
std::uint64_t group_totals(const core::GroupNode& node, std::vector<std::uint64_t>& totals) {
    // The slot is taken before the children append theirs, and is kept as an index because a
    // growing vector may move its elements. A group with 2 entries and two childless children
    // holding 3 and 1 gives {6, 3, 1}.
    const std::size_t at = totals.size();
    totals.push_back(0);
    std::uint64_t total = node.entry_count;
    for (const auto& child : node.children) total += group_totals(child, totals);
    totals[at] = total;
    return total;
}

void write_group(JsonOut& out, const core::GroupNode& r, const std::vector<std::uint64_t>& totals, std::size_t& next) {
    out.begin_object();
    write_json(out.key("id"), r.id);
    out.key("name").string(r.name);
    out.key("entryCount").number(std::uint64_t{r.entry_count});
    // `next` is shared by the whole recursion and moves on before the children are written. This
    // walk must visit nodes in the order of `group_totals`, or totals land on the wrong groups.
    out.key("totalCount").number(totals[next++]);
    out.key("isRecycleBin").boolean(r.is_recycle_bin);
    out.key("children").begin_array();
    for (const auto& child : r.children) write_group(out, child, totals, next);
    out.end_array();
    out.end_object();
}

}  // namespace

// 8-4-4-4-12 lower-case hex digits, two digits a byte from a table.
void write_json(JsonOut& out, const kdbx::Uuid& id) {
    // Built at compile time: the digits of byte b stand at 2 * b, so 0xAF finds "af" at index 350.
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
        // With 16 bytes, the 32 digits and these 4 hyphens fill the 36 characters of `text`
        // exactly.
        if (i == 4 || i == 6 || i == 8 || i == 10) *at++ = '-';
        std::memcpy(at, &kDigits[2 * std::size_t{id.bytes[i]}], 2);
        at += 2;
    }
    out.plain_string(std::string_view(text, sizeof text));
}

void write_json(JsonOut& out, kdbx::Time time) {
    using namespace std::chrono;
    // Rounding down, not towards zero, keeps the time of day from being negative before 1970: one
    // second before the epoch is 1969-12-31 and 23:59:59.
    const auto day = floor<days>(time);
    const year_month_day ymd{day};
    const int y = static_cast<int>(ymd.year());
    // The fixed buffer has room for a year of four digits and no sign; other years take the slower
    // formatted path.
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
    // `two` writes exactly two digits and needs a value from 0 to 99, so the year goes in halves:
    // 2024 as 20 and 24.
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

void write_json(JsonOut& out, const kdbx::SecureString& secret) { out.string(secret.view()); }

std::string time_text(kdbx::Time time) {
    using namespace std::chrono;
    const auto day = floor<days>(time);
    const year_month_day ymd{day};
    const hh_mm_ss hms{time - day};
    return fmt::format("{:04}-{:02}-{:02}T{:02}:{:02}:{:02}Z", static_cast<int>(ymd.year()),
                       static_cast<unsigned>(ymd.month()), static_cast<unsigned>(ymd.day()), hms.hours().count(),
                       hms.minutes().count(), hms.seconds().count());
}

void write_json(JsonOut& out, const core::GroupNode& r) {
    // A node's total is written ahead of its children, so all totals must be known before the
    // first byte goes out.
    std::vector<std::uint64_t> totals;
    group_totals(r, totals);
    std::size_t next = 0;
    write_group(out, r, totals, next);
}

// The view holds references and pointers into `r` and must not outlive it. The tags pointer is
// never null here, so the empty `stored_tags` is not consulted.
SummaryView summary_view(const core::EntrySummary& r) {
    return SummaryView{r.id,       r.group_id, r.group_path, r.title,  r.username,         r.url,
                       &r.tags,    {},         r.has_otp,    r.attachment_count, r.modified, r.in_recycle_bin};
}

void write_summary(JsonOut& out, const SummaryView& r) {
    out.begin_object();
    write_json(out.key("id"), r.id);
    write_json(out.key("groupId"), r.group_id);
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
    // One more byte for each digit after the first, which is counted below: 12 attachments take
    // one step.
    for (std::size_t n = r.attachment_count; n >= 10; n /= 10) ++bytes;
    bytes += 1 + r.title.size() + r.username.size() + r.url.size();
    for (const auto& name : r.group_path) bytes += name.size() + 3;
    if (r.tags) {
        for (const auto& tag : *r.tags) bytes += tag.size() + 3;
    } else {
        // The tags are not cut just to be counted, so this is a generous bound: three stored bytes
        // holding two one-letter tags count as 12, where `"a","b",` takes 8.
        bytes += r.stored_tags.size() * 3 + 3;
    }
    return bytes;
}

void write_json(JsonOut& out, const core::EntrySummary& r) { write_summary(out, summary_view(r)); }

void write_json(JsonOut& out, const std::vector<core::EntrySummary>& list) {
    // The two brackets; each summary's size already includes a comma.
    std::size_t bytes = 2;
    for (const auto& e : list) bytes += summary_text_bytes(summary_view(e));
    out.reserve(bytes);
    out.begin_array();
    for (const auto& e : list) write_json(out, e);
    out.end_array();
}

OJson strength_reply(double bits, std::string_view strength) { return OJson::array({bits, strength}); }

std::string sorted_keys(std::string_view text) {
    // `Json` keeps an object's members ordered by key.
    Json value = Json::parse(text, nullptr, false);
    // Exceptions are off in the parse, so malformed text arrives as a discarded value.
    if (value.is_discarded()) return "null";
    std::string sorted;
    try {
        // Writing can still throw, for instance on a string that is not valid UTF-8. Catching it
        // here also lets `scrub_json` run on the failure path.
        sorted = value.dump();
    } catch (const std::exception&) {
        sorted = "null";
    }
    scrub_json(value);
    return sorted;
}

}  // namespace app
