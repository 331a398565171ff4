#include "core/errors.h"

#include <gtest/gtest.h>

namespace core {
namespace {

struct LanguageGuard {
    ~LanguageGuard() { set_language_flag(false); }
};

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
    const CoreError version = CoreError::version(5, 0);
    EXPECT_EQ(core_error_display(version), "unsupported KDBX version 5.0");
    set_language_flag(true);
    EXPECT_EQ(core_error_display(version), "versão KDBX 5.0 não suportada");

    set_language_flag(false);
    const CoreError invalid = CoreError::invalid("path has no file name", "caminho sem nome de ficheiro");
    set_language_flag(true);
    // The detail keeps the language it was made in; the frame follows the flag.
    EXPECT_EQ(core_error_display(invalid), "operação inválida: path has no file name");

    const CoreError io = CoreError::io_error(std::make_error_code(std::errc::no_such_file_or_directory));
    EXPECT_EQ(core_error_display(io), "erro de leitura/escrita: No such file or directory");
    set_language_flag(false);
    EXPECT_EQ(core_error_display(io), "read/write error: No such file or directory");
}

TEST(CoreErrorText, KeyFailureClassification) {
    const std::pair<const char*, ErrorKind> cases[] = {
        {"Key file: bad XML", ErrorKind::InvalidKeyFile},
        {"invalid KEYFILE hash", ErrorKind::InvalidKeyFile},
        {"composite key is EMPTY", ErrorKind::NoCredentials},
        {"invalid credentials", ErrorKind::WrongCredentials},
    };
    for (const auto& [detail, kind] : cases)
        EXPECT_EQ(from_read_error(kdbx::Error{kdbx::Errc::Key, detail, 0, 0, {}}).kind, kind) << detail;
    EXPECT_EQ(from_read_error(kdbx::Error{kdbx::Errc::Crypto, "padding", 0, 0, {}}).kind,
              ErrorKind::WrongCredentials);
    const CoreError damaged = from_read_error(kdbx::Error{kdbx::Errc::Damaged, "block hash mismatch", 0, 0, {}});
    EXPECT_EQ(core_error_display(damaged), "the file is damaged or incomplete: block hash mismatch");
}

}  // namespace
}  // namespace core
