#include "core/texts.h"


#include <gtest/gtest.h>

namespace core {
namespace {

struct LanguageGuard {
    ~LanguageGuard() { set_language_flag(false); }
};

std::size_t holes(std::string_view text) {
    std::size_t n = 0;
    for (auto at = text.find("{}"); at != std::string_view::npos; at = text.find("{}", at + 2)) ++n;
    return n;
}

// A translation that drops or adds a "{}" would lose a value or fail to format.
TEST(FormatDetails, EveryPatternKeepsItsHoles) {
    for (const Text& text : kFormatDetails) EXPECT_EQ(holes(text.en), holes(text.pt)) << text.en;
}

TEST(FormatDetails, GivenInTheSelectedLanguage) {
    LanguageGuard guard;
    const std::pair<const char*, const char*> cases[] = {
        {"header SHA-256 mismatch", "o SHA-256 do cabeçalho não corresponde"},
        {"HMAC block 3: integrity check failed", "bloco HMAC 3: a verificação de integridade falhou"},
        {"header field 7: invalid size 12", "campo de cabeçalho 7: tamanho inválido 12"},
        // The more particular pattern is taken before the general one.
        {"XML document: unexpected end at offset 12", "documento XML: fim inesperado na posição 12"},
        {"XML document: an unclosed tag at offset 5", "documento XML: an unclosed tag na posição 5"},
        {"XML document: a comment is not closed at offset 9", "documento XML: um comentário não está fechado na posição 9"},
        // A detail inside a detail is given in the language too.
        {"attachment in XML element Binary: gzip: the compressed data is damaged",
         "anexo no elemento XML Binary: gzip: os dados comprimidos estão danificados"},
        // Unknown words stay as they are.
        {"something the library has never said", "something the library has never said"},
        {"", ""},
    };
    for (const auto& [en, pt] : cases) {
        set_language_flag(false);
        EXPECT_EQ(format_detail(en), en);
        set_language_flag(true);
        EXPECT_EQ(format_detail(en), pt);
    }
}

}  // namespace
}  // namespace core
