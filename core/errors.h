// The vault core's errors; their texts are in the catalogue (core/texts.h).
#pragma once

#include "core/texts.h"
#include "kdbx/error.h"

#include <cstdint>
#include <expected>
#include <string>
#include <string_view>
#include <system_error>

namespace core {

enum class ErrorKind : std::uint16_t {
    NotKeePass,
    Kdb1Unsupported,
    UnsupportedVersion,
    NoCredentials,
    WrongCredentials,
    InvalidKeyFile,
    Damaged,
    Save,
    Io,
    GroupNotFound,
    EntryNotFound,
    InvalidOperation,
    Merge,
    Import,
    OutOfMemory,  // an allocation or a thread failed while opening or saving
};

struct CoreError {
    ErrorKind kind = ErrorKind::InvalidOperation;
    std::string detail;           // Damaged, Save, InvalidOperation, Merge, Import
    std::uint16_t major = 0;      // UnsupportedVersion
    std::uint16_t minor = 0;
    std::error_code io;           // Io

    static CoreError of(ErrorKind kind) { return CoreError{kind, {}, 0, 0, {}}; }
    static CoreError with_detail(ErrorKind kind, std::string detail) {
        return CoreError{kind, std::move(detail), 0, 0, {}};
    }
    static CoreError version(std::uint16_t major, std::uint16_t minor) {
        return CoreError{ErrorKind::UnsupportedVersion, {}, major, minor, {}};
    }
    static CoreError io_error(std::error_code ec) { return CoreError{ErrorKind::Io, {}, 0, 0, ec}; }
    // An invalid operation whose detail is given in both languages and chosen now.
    static CoreError invalid(const Text& detail) {
        return with_detail(ErrorKind::InvalidOperation, tr(detail));
    }
};

template <class T>
using CoreResult = std::expected<T, CoreError>;

inline std::unexpected<CoreError> fail(CoreError e) { return std::unexpected(std::move(e)); }

// The error's text in the language selected at the moment of the call.
std::string core_error_display(const CoreError& error);

// Reading-side classification of the format library's failures.
CoreError from_read_error(const kdbx::Error& error);
// Key-building classification: key-file failures are InvalidKeyFile.
CoreError from_key_error(const kdbx::Error& error);
// Writing-side classification: writer failures are Save, file failures Io.
CoreError from_write_error(const kdbx::Error& error);
// Running out of memory (std::bad_alloc, a thread that could not start) anywhere: OutOfMemory.
CoreError out_of_memory();

}  // namespace core
