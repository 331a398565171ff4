#include "core/errors.h"

#include <fmt/format.h>
#include <unicode/unistr.h>

#include <atomic>

namespace core {
namespace {

std::atomic<std::uint8_t> language_flag{0};

std::string unicode_lower(std::string_view text) {
    std::string out;
    icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<int32_t>(text.size())))
        .toLower()
        .toUTF8String(out);
    return out;
}

}  // namespace

bool is_portuguese() { return language_flag.load(std::memory_order_relaxed) == 1; }

void set_language_flag(bool portuguese) {
    language_flag.store(portuguese ? 1 : 0, std::memory_order_relaxed);
}

bool lang_selects_portuguese(std::string_view lang) {
    auto is_space = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; };
    while (!lang.empty() && is_space(lang.front())) lang.remove_prefix(1);
    while (!lang.empty() && is_space(lang.back())) lang.remove_suffix(1);
    if (lang.size() < 2) return false;
    auto lower = [](char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; };
    return lower(lang[0]) == 'p' && lower(lang[1]) == 't';
}

std::string core_error_display(const CoreError& e) {
    const bool pt = is_portuguese();
    switch (e.kind) {
    case ErrorKind::NotKeePass:
        return pt ? "não é um ficheiro KeePass" : "not a KeePass file";
    case ErrorKind::Kdb1Unsupported:
        return pt ? "ficheiro KeePass 1.x (KDB) não é suportado; converte-o primeiro no KeePass 2.x"
                  : "KeePass 1.x (KDB) files are not supported; convert it in KeePass 2.x first";
    case ErrorKind::UnsupportedVersion:
        return pt ? fmt::format("versão KDBX {}.{} não suportada", e.major, e.minor)
                  : fmt::format("unsupported KDBX version {}.{}", e.major, e.minor);
    case ErrorKind::NoCredentials:
        return pt ? "indica uma password mestra, um key file ou ambos"
                  : "enter a master password, a key file or both";
    case ErrorKind::WrongCredentials:
        return pt ? "password mestra ou key file incorretos" : "wrong master password or key file";
    case ErrorKind::InvalidKeyFile:
        return pt ? "o key file não é válido" : "the key file is not valid";
    case ErrorKind::Damaged:
        return fmt::format(fmt::runtime(pt ? "o ficheiro está danificado ou incompleto: {}" : "the file is damaged or incomplete: {}"), e.detail);
    case ErrorKind::Save:
        return fmt::format(fmt::runtime(pt ? "não foi possível gravar o cofre: {}" : "could not save the vault: {}"),
                           e.detail);
    case ErrorKind::Io:
        return fmt::format(fmt::runtime(pt ? "erro de leitura/escrita: {}" : "read/write error: {}"), e.io.message());
    case ErrorKind::GroupNotFound:
        return pt ? "grupo não encontrado" : "group not found";
    case ErrorKind::EntryNotFound:
        return pt ? "entrada não encontrada" : "entry not found";
    case ErrorKind::InvalidOperation:
        return fmt::format(fmt::runtime(pt ? "operação inválida: {}" : "invalid operation: {}"), e.detail);
    case ErrorKind::Merge:
        return fmt::format(fmt::runtime(pt ? "os cofres não puderam ser fundidos: {}" : "the vaults could not be merged: {}"), e.detail);
    case ErrorKind::Import:
        return fmt::format(fmt::runtime(pt ? "não foi possível importar: {}" : "could not import: {}"), e.detail);
    }
    return {};
}

CoreError from_key_error(const kdbx::Error& error) {
    const std::string lower = unicode_lower(error.detail);
    if (lower.find("keyfile") != std::string::npos || lower.find("key file") != std::string::npos)
        return CoreError::of(ErrorKind::InvalidKeyFile);
    if (lower.find("empty") != std::string::npos) return CoreError::of(ErrorKind::NoCredentials);
    return CoreError::of(ErrorKind::WrongCredentials);
}

CoreError from_read_error(const kdbx::Error& error) {
    switch (error.code) {
    case kdbx::Errc::Io:
        return CoreError::io_error(error.io);
    case kdbx::Errc::UnsupportedVersion:
        return CoreError::version(error.major, error.minor);
    case kdbx::Errc::Key:
        return from_key_error(error);
    case kdbx::Errc::Crypto:
        return CoreError::of(ErrorKind::WrongCredentials);
    case kdbx::Errc::Damaged:
    case kdbx::Errc::Write:
    case kdbx::Errc::Resources:
        break;
    }
    return CoreError::with_detail(ErrorKind::Damaged, error.detail);
}

CoreError from_write_error(const kdbx::Error& error) {
    if (error.code == kdbx::Errc::Io) return CoreError::io_error(error.io);
    if (error.code == kdbx::Errc::Key) return from_key_error(error);
    return CoreError::with_detail(ErrorKind::Save, error.detail);
}

}  // namespace core
