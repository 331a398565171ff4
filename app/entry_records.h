// Conversions between the vault core's records and the command records: what each reply value
// is computed from, what is hidden on the way out, and how an edited entry is cleaned.
#pragma once

#include "app/json/argument_reader.h"
#include "app/replies.h"
#include "core/entries.h"
#include "core/groups.h"
#include "core/health.h"
#include "core/history.h"

#include <string>
#include <string_view>

namespace app {

// One-time-code attributes ("TimeOtp-" and longer) are shown through `hasTotp` instead.
bool is_otp_attribute(std::string_view key);

// A custom field as shown: protected values are hidden.
FieldDetail field_detail(std::string key, const kdbx::SecureString& value, bool protect);

// The core's records as replies; each takes its input over. Entry summaries, the group tree and
// the health report need none: their replies are written from the core's records.
// `bits` and `strength` are the password's estimate; the password itself is not carried over.
EntryDetail detail_record(core::EntryDetail&& detail, double bits, std::string_view strength);
HistoryItem history_record(const core::HistoryVersion& version);

// The edited entry as it is stored: title, url, tags and field keys trimmed, empty tags and
// fields with blank keys dropped, a blank `otp` removed.
core::EntryInput clean_entry_input(core::EntryInput input);

}  // namespace app
