/*
 * Translates failures of the format library into the core's own errors and puts those into words.
 * The same library code can become a different kind depending on whether a file was being read, a
 * key built or a vault written; key failures take one shared route from both reading and writing.
 * A KDF refusal or an exceeded size limit is worded at classification and stored as detail, so it
 * keeps the language of that moment, while the sentence around it follows the language at display.
 */
#include "core/errors.h"

#include "kdbx/gzip.h"
#include "kdbx/kdf.h"

#include <fmt/format.h>

namespace core {
namespace {

// "about 3 hours": the largest unit that the time reaches, rounded down.
std::string duration_text(std::uint64_t seconds) {
    struct Unit {
        std::uint64_t seconds;
        const Text& one;
        const Text& many;
    };
    // Ordered from largest to smallest, because the loop takes the first unit that fits. A year
    // counts as 365 days.
    static constexpr Unit units[] = {
        {365ull * 24 * 3600, texts::year, texts::years}, {24 * 3600, texts::day, texts::days},
        {3600, texts::hour, texts::hours},              {60, texts::minute, texts::minutes},
        {1, texts::second, texts::seconds},
    };
    for (const Unit& u : units) {
        const std::uint64_t n = seconds / u.seconds;
        // Seconds are accepted even at zero, so the loop always returns: 7199 gives 1 hour, 10800
        // gives 3 hours, and 0 gives 0 with the plural word.
        if (n == 0 && u.seconds != 1) continue;
        return tr(texts::about_duration, n, tr(n == 1 ? u.one : u.many));
    }
    return {};
}

std::string memory_text(std::uint64_t bytes) {
    // GiB is used only for exact multiples, so 1.5 GiB reads "1536 MiB" instead of losing its
    // half. The smaller units round down.
    if (bytes >= (1ull << 30) && bytes % (1ull << 30) == 0) return fmt::format("{} GiB", bytes >> 30);
    if (bytes >= (1ull << 20)) return fmt::format("{} MiB", bytes >> 20);
    return fmt::format("{} KiB", bytes >> 10);
}

// Names the refused KDF setting, in the language of the moment.
std::string kdf_refusal_text(const kdbx::KdfRefusal& r) {
    std::string setting;
    switch (r.setting) {
    case kdbx::KdfSetting::AesRounds:
        setting = tr(texts::kdf_aes_rounds, r.value);
        break;
    case kdbx::KdfSetting::Argon2Iterations:
        setting = tr(texts::kdf_argon2_iterations, r.value);
        break;
    case kdbx::KdfSetting::Argon2Memory:
        setting = tr(texts::kdf_argon2_memory, memory_text(r.value));
        break;
    case kdbx::KdfSetting::Argon2Parallelism:
        setting = tr(texts::kdf_argon2_parallelism, r.value);
        break;
    }
    // Zero seconds means there is no time estimate to quote, so the memory text is used instead.
    if (r.seconds == 0) return tr(texts::kdf_beyond_memory, setting);
    const std::uint64_t limit_minutes = kdbx::kKdfTimeLimitSeconds / 60;
    return tr(texts::kdf_too_slow, setting, duration_text(r.seconds), limit_minutes);
}

}  // namespace

std::string core_error_display(const CoreError& e) {
    // Without a default label, a compiler that warns about switches can point out a kind added
    // without a text. A value outside the enum gives an empty string.
    switch (e.kind) {
    case ErrorKind::NotKeePass:
        return tr(texts::not_keepass);
    case ErrorKind::Kdb1Unsupported:
        return tr(texts::kdb1_unsupported);
    case ErrorKind::UnsupportedVersion:
        return tr(texts::unsupported_version, e.major, e.minor);
    case ErrorKind::NoCredentials:
        return tr(texts::no_credentials);
    case ErrorKind::WrongCredentials:
        return tr(texts::wrong_credentials);
    case ErrorKind::InvalidKeyFile:
        return tr(texts::invalid_key_file);
    case ErrorKind::Damaged:
        return tr(texts::damaged, e.detail);
    case ErrorKind::Save:
        return tr(texts::save_failed, e.detail);
    case ErrorKind::Io:
        return tr(texts::io_failed, e.io.message());
    case ErrorKind::GroupNotFound:
        return tr(texts::group_not_found);
    case ErrorKind::EntryNotFound:
        return tr(texts::entry_not_found);
    case ErrorKind::InvalidOperation:
        return tr(texts::invalid_operation, e.detail);
    case ErrorKind::Merge:
        return tr(texts::merge_failed, e.detail);
    case ErrorKind::Import:
        return tr(texts::import_failed, e.detail);
    case ErrorKind::OutOfMemory:
        return tr(texts::out_of_memory);
    }
    return {};
}

CoreError out_of_memory() { return CoreError::of(ErrorKind::OutOfMemory); }

CoreError from_key_error(const kdbx::Error& error) {
    switch (error.code) {
    case kdbx::Errc::NoMemory:
        return out_of_memory();
    case kdbx::Errc::NoKey:
        return CoreError::of(ErrorKind::NoCredentials);
    case kdbx::Errc::BadKeyFile:
        return CoreError::of(ErrorKind::InvalidKeyFile);
    // Everything else counts as wrong credentials, so callers should pass on only codes that
    // concern the key, as the read and write classifications do.
    default:
        return CoreError::of(ErrorKind::WrongCredentials);
    }
}

CoreError from_read_error(const kdbx::Error& error) {
    switch (error.code) {
    case kdbx::Errc::Io:
        return CoreError::io_error(error.io);
    case kdbx::Errc::NotKdbx:
        return CoreError::of(ErrorKind::NotKeePass);
    case kdbx::Errc::Kdb1:
        return CoreError::of(ErrorKind::Kdb1Unsupported);
    case kdbx::Errc::UnsupportedVersion:
        return CoreError::version(error.major, error.minor);
    case kdbx::Errc::NoKey:
    case kdbx::Errc::BadKeyFile:
    case kdbx::Errc::WrongKey:
        return from_key_error(error);
    // The same code becomes Save in from_write_error; only on reading does it count against the
    // credentials.
    case kdbx::Errc::Crypto:
        return CoreError::of(ErrorKind::WrongCredentials);
    case kdbx::Errc::KdfTooSlow:
    case kdbx::Errc::Resources:
        // Without refusal data the error falls through to the general Damaged text at the end.
        if (error.kdf) return CoreError::with_detail(ErrorKind::Damaged, kdf_refusal_text(*error.kdf));
        break;
    case kdbx::Errc::TooLarge:
        return CoreError::with_detail(
            ErrorKind::Damaged,
            tr(texts::too_large_uncompressed, kdbx::kDefaultInflateLimit >> 30));
    case kdbx::Errc::NoMemory:
        return out_of_memory();
    case kdbx::Errc::Damaged:
    case kdbx::Errc::Write:
        break;
    }
    return CoreError::with_detail(ErrorKind::Damaged, format_detail(error.detail));
}

CoreError from_write_error(const kdbx::Error& error) {
    switch (error.code) {
    case kdbx::Errc::Io:
        return CoreError::io_error(error.io);
    case kdbx::Errc::NoKey:
    case kdbx::Errc::BadKeyFile:
    case kdbx::Errc::WrongKey:
        return from_key_error(error);
    case kdbx::Errc::NoMemory:
        return out_of_memory();
    default:
        break;
    }
    // Checked after the switch, so a refusal is named whatever code came with it, unlike on
    // reading, where only two codes look for it.
    if (error.kdf) return CoreError::with_detail(ErrorKind::Save, kdf_refusal_text(*error.kdf));
    return CoreError::with_detail(ErrorKind::Save, format_detail(error.detail));
}

}  // namespace core
