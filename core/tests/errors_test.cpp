/*
 * Checks how core errors are classified and worded in English and Portuguese. Library errors are
 * built by hand, passed through from_read_error, from_write_error or from_key_error, and the
 * resulting kind, detail or displayed text is compared. The language is one flag shared by the
 * whole process, so the tests set it before the step they check and put it back to English
 * afterwards. What matters throughout is when a text is fixed: at creation or at display.
 */
#include "core/errors.h"

#include <gtest/gtest.h>

namespace core {
namespace {

// Puts the flag back to English when a test ends, even if an assertion returns early. It sets
// nothing on construction, so a test that uses it relies on the flag already being off.
struct LanguageGuard {
    ~LanguageGuard() { set_language_flag(false); }
};

// The rule is a prefix match that skips surrounding blanks and ignores case: "  pt-BR \t" passes,
// and so does "ptx", since nothing after the two letters counts. "p" is too short, and "Português"
// begins with "Po".
TEST(Language, SetLanguageRule) {
    const std::pair<const char*, bool> cases[] = {
        {"pt-PT", true}, {"pt", true}, {"PT", true}, {"  pt-BR \t", true}, {"ptx", true},
        {"en-US", false}, {"", false}, {"p", false}, {"fr", false}, {"Português", false},
    };
    for (const auto& [lang, pt] : cases) EXPECT_EQ(lang_selects_portuguese(lang), pt) << lang;
}

TEST(CoreErrorText, BothLanguagesAtRenderTime) {
    LanguageGuard guard;
    EXPECT_FALSE(is_portuguese());
    // A version error stores the numbers 5 and 0, not a sentence, so the same object reads in
    // either language as the flag changes.
    const CoreError version = CoreError::version(5, 0);
    EXPECT_EQ(core_error_display(version), "unsupported KDBX version 5.0");
    set_language_flag(true);
    EXPECT_EQ(core_error_display(version), "versão KDBX 5.0 não suportada");

    // The flag must be English at the moment the next error is made, because its detail text is
    // picked there.
    set_language_flag(false);
    const CoreError invalid = CoreError::invalid(texts::path_without_file_name);
    set_language_flag(true);
    // The detail keeps the language it was made in; the frame follows the flag.
    EXPECT_EQ(core_error_display(invalid), "operação inválida: path has no file name");

    // Made while the flag is Portuguese, yet the system's part of the message reads the same in
    // both checks; only the frame around it changes.
    const CoreError io = CoreError::io_error(std::make_error_code(std::errc::no_such_file_or_directory));
    EXPECT_EQ(core_error_display(io), "erro de leitura/escrita: No such file or directory");
    set_language_flag(false);
    EXPECT_EQ(core_error_display(io), "read/write error: No such file or directory");
}

// The format library's codes decide the kind; the detail's words never do.
TEST(CoreErrorText, ReadFailureClassification) {
    const std::pair<kdbx::Errc, ErrorKind> cases[] = {
        {kdbx::Errc::NotKdbx, ErrorKind::NotKeePass},          {kdbx::Errc::Kdb1, ErrorKind::Kdb1Unsupported},
        {kdbx::Errc::NoKey, ErrorKind::NoCredentials},         {kdbx::Errc::BadKeyFile, ErrorKind::InvalidKeyFile},
        {kdbx::Errc::WrongKey, ErrorKind::WrongCredentials},   {kdbx::Errc::Crypto, ErrorKind::WrongCredentials},
        {kdbx::Errc::Damaged, ErrorKind::Damaged},             {kdbx::Errc::Resources, ErrorKind::Damaged},
        {kdbx::Errc::NoMemory, ErrorKind::OutOfMemory},
    };
    // Pairs the codes with details that often contradict them, such as NotKdbx with "block hash
    // mismatch". A classifier that looked at the words would fail some of these 27 combinations.
    for (const auto& [code, kind] : cases)
        for (const char* detail : {"key file is empty", "invalid credentials", "block hash mismatch"})
            EXPECT_EQ(from_read_error(kdbx::Error{code, detail, 0, 0, {}, {}}).kind, kind) << detail;
    const CoreError damaged = from_read_error(kdbx::Error{kdbx::Errc::Damaged, "block hash mismatch", 0, 0, {}, {}});
    EXPECT_EQ(core_error_display(damaged), "the file is damaged or incomplete: block hash mismatch");
    // The write path keeps a key file problem as its own kind, while a failure of the writing
    // itself becomes Save.
    EXPECT_EQ(from_write_error(kdbx::Error{kdbx::Errc::BadKeyFile, "x", 0, 0, {}, {}}).kind, ErrorKind::InvalidKeyFile);
    EXPECT_EQ(from_write_error(kdbx::Error{kdbx::Errc::Write, "gzip", 0, 0, {}, {}}).kind, ErrorKind::Save);
    // Running out of memory is said so, never as damage or as the library's words.
    const kdbx::Error memory{kdbx::Errc::NoMemory, "gzip: not enough memory to inflate", 0, 0, {}, {}};
    for (const CoreError& e : {from_read_error(memory), from_write_error(memory), from_key_error(memory)}) {
        // Built anew in each round, so the next error again starts in English after the Portuguese
        // check.
        LanguageGuard guard;
        EXPECT_EQ(core_error_display(e), "the computer ran out of memory");
        set_language_flag(true);
        EXPECT_EQ(core_error_display(e), "o computador ficou sem memória");
    }
}

// Refused KDF settings and inflate bombs are told in the language of the moment.
TEST(CoreErrorText, ResourceRefusalsInBothLanguages) {
    using kdbx::KdfSetting;
    // One refusal and its full sentence in both languages. The refusal holds the setting, its
    // requested value and the estimated seconds.
    struct Case {
        kdbx::Errc code;
        kdbx::KdfRefusal refusal;
        const char* en;
        const char* pt;
    };
    // Times are shown in one rounded unit: 3 * 3600 + 5 seconds reads "3 hours", and 24 * 3600
    // reads "1 day" in the singular. Memory is given in bytes and shown in GiB, so 1 << 50 becomes
    // 1 << 20, or 1048576. That row has 0 seconds, and its sentence mentions no time.
    const Case cases[] = {
        {kdbx::Errc::KdfTooSlow, {KdfSetting::AesRounds, 1ull << 62, 90ull * 365 * 24 * 3600},
         "the key derivation with 4611686018427387904 AES-KDF rounds would take about 90 years on this computer "
         "(the limit is 10 minutes)",
         "a derivação da chave com 4611686018427387904 rondas AES-KDF levaria cerca de 90 anos neste computador "
         "(o limite é 10 minutos)"},
        {kdbx::Errc::KdfTooSlow, {KdfSetting::Argon2Iterations, 4294967295, 3 * 3600 + 5},
         "the key derivation with 4294967295 Argon2 iterations would take about 3 hours on this computer "
         "(the limit is 10 minutes)",
         "a derivação da chave com 4294967295 iterações Argon2 levaria cerca de 3 horas neste computador "
         "(o limite é 10 minutos)"},
        {kdbx::Errc::KdfTooSlow, {KdfSetting::Argon2Parallelism, 1000000, 24 * 3600},
         "the key derivation with Argon2 parallelism 1000000 would take about 1 day on this computer "
         "(the limit is 10 minutes)",
         "a derivação da chave com paralelismo Argon2 1000000 levaria cerca de 1 dia neste computador "
         "(o limite é 10 minutos)"},
        {kdbx::Errc::Resources, {KdfSetting::Argon2Memory, 1ull << 50, 0},
         "the key derivation asks for 1048576 GiB of Argon2 memory, more than this computer has",
         "a derivação da chave pede 1048576 GiB de memória Argon2, mais do que este computador tem"},
    };
    // Carries no KDF refusal, so the sentence comes from the code alone; the "gzip" detail does
    // not reach the user.
    const kdbx::Error bomb{kdbx::Errc::TooLarge, "gzip", 0, 0, {}, {}};
    EXPECT_EQ(core_error_display(from_read_error(bomb)),
              "the file is damaged or incomplete: its content would be larger than 2 GiB once uncompressed");
    set_language_flag(true);
    EXPECT_EQ(core_error_display(from_read_error(bomb)),
              "o ficheiro está danificado ou incompleto: o seu conteúdo passaria de 2 GiB depois de descomprimido");
    set_language_flag(false);
    for (const auto& c : cases) {
        kdbx::Error e{c.code, "KDF parameters", 0, 0, {}, c.refusal};
        for (const bool pt : {false, true}) {
            // Has to come before the conversions below: they write the sentence into detail at
            // once, and detail is compared directly, without going through core_error_display.
            set_language_flag(pt);
            const CoreError read = from_read_error(e);
            EXPECT_EQ(read.kind, ErrorKind::Damaged);
            EXPECT_EQ(read.detail, pt ? c.pt : c.en);
            EXPECT_EQ(from_write_error(e).detail, pt ? c.pt : c.en);
        }
        set_language_flag(false);
    }
}

}  // namespace
}  // namespace core
