#include "core/errors.h"

#include "kdbx/gzip.h"
#include "kdbx/kdf.h"

#include <fmt/format.h>

#include <atomic>

namespace core {
namespace {

std::atomic<std::uint8_t> language_flag{0};

// "about 3 hours": the largest unit that the time reaches, rounded down.
std::string duration_text(std::uint64_t seconds, bool pt) {
    struct Unit {
        std::uint64_t seconds;
        const char* en_one;
        const char* en_many;
        const char* pt_one;
        const char* pt_many;
    };
    static constexpr Unit units[] = {
        {365ull * 24 * 3600, "year", "years", "ano", "anos"}, {24 * 3600, "day", "days", "dia", "dias"},
        {3600, "hour", "hours", "hora", "horas"},            {60, "minute", "minutes", "minuto", "minutos"},
        {1, "second", "seconds", "segundo", "segundos"},
    };
    for (const Unit& u : units) {
        const std::uint64_t n = seconds / u.seconds;
        if (n == 0 && u.seconds != 1) continue;
        const char* name = pt ? (n == 1 ? u.pt_one : u.pt_many) : (n == 1 ? u.en_one : u.en_many);
        return fmt::format("{} {} {}", pt ? "cerca de" : "about", n, name);
    }
    return {};
}

std::string memory_text(std::uint64_t bytes) {
    if (bytes >= (1ull << 30) && bytes % (1ull << 30) == 0) return fmt::format("{} GiB", bytes >> 30);
    if (bytes >= (1ull << 20)) return fmt::format("{} MiB", bytes >> 20);
    return fmt::format("{} KiB", bytes >> 10);
}

// Names the refused KDF setting, in the language of the moment.
std::string kdf_refusal_text(const kdbx::KdfRefusal& r) {
    const bool pt = is_portuguese();
    std::string setting;
    switch (r.setting) {
    case kdbx::KdfSetting::AesRounds:
        setting = fmt::format(fmt::runtime(pt ? "{} rondas AES-KDF" : "{} AES-KDF rounds"), r.value);
        break;
    case kdbx::KdfSetting::Argon2Iterations:
        setting = fmt::format(fmt::runtime(pt ? "{} iterações Argon2" : "{} Argon2 iterations"), r.value);
        break;
    case kdbx::KdfSetting::Argon2Memory:
        setting = fmt::format(fmt::runtime(pt ? "{} de memória Argon2" : "{} of Argon2 memory"), memory_text(r.value));
        break;
    case kdbx::KdfSetting::Argon2Parallelism:
        setting = fmt::format(fmt::runtime(pt ? "paralelismo Argon2 {}" : "Argon2 parallelism {}"), r.value);
        break;
    }
    if (r.seconds == 0)
        return fmt::format(fmt::runtime(pt ? "a derivação da chave pede {}, mais do que este computador tem"
                              : "the key derivation asks for {}, more than this computer has"),
                           setting);
    const std::uint64_t limit_minutes = kdbx::kKdfTimeLimitSeconds / 60;
    return fmt::format(fmt::runtime(pt ? "a derivação da chave com {} levaria {} neste computador (o limite é {} minutos)"
                          : "the key derivation with {} would take {} on this computer (the limit is {} minutes)"),
                       setting, duration_text(r.seconds, pt), limit_minutes);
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
    case ErrorKind::OutOfMemory:
        return pt ? "o computador ficou sem memória" : "the computer ran out of memory";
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
    case kdbx::Errc::Crypto:
        return CoreError::of(ErrorKind::WrongCredentials);
    case kdbx::Errc::KdfTooSlow:
    case kdbx::Errc::Resources:
        if (error.kdf) return CoreError::with_detail(ErrorKind::Damaged, kdf_refusal_text(*error.kdf));
        break;
    case kdbx::Errc::TooLarge:
        return CoreError::with_detail(
            ErrorKind::Damaged,
            fmt::format(fmt::runtime(tr("its content would be larger than {} GiB once uncompressed",
                                        "o seu conteúdo passaria de {} GiB depois de descomprimido")),
                        kdbx::kDefaultInflateLimit >> 30));
    case kdbx::Errc::NoMemory:
        return out_of_memory();
    case kdbx::Errc::Damaged:
    case kdbx::Errc::Write:
        break;
    }
    return CoreError::with_detail(ErrorKind::Damaged, error.detail);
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
    if (error.kdf) return CoreError::with_detail(ErrorKind::Save, kdf_refusal_text(*error.kdf));
    return CoreError::with_detail(ErrorKind::Save, error.detail);
}

}  // namespace core
