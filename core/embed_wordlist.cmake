# Writes the C++ source of the passphrase word list from wordlist.txt.
#   cmake -DWORDS=wordlist.txt -DOUT=wordlist.cpp -P embed_wordlist.cmake
# wordlist.txt is the EFF large word list for five dice (Electronic Frontier Foundation, CC BY 3.0
# US): one word a line in alphabetical order, after its dice code and a tab. A line of any other
# shape stops the build with its number.
file(STRINGS ${WORDS} lines ENCODING UTF-8)
set(rows "")
set(count 0)
foreach(line IN LISTS lines)
  math(EXPR count "${count} + 1")
  if(NOT line MATCHES "^([1-6][1-6][1-6][1-6][1-6])\t([a-z-]+)$")
    message(FATAL_ERROR "${WORDS}:${count}: expected a dice code, a tab and a lower-case word")
  endif()
  string(APPEND rows "    {${CMAKE_MATCH_1}, \"${CMAKE_MATCH_2}\"},\n")
endforeach()
file(WRITE ${OUT}.tmp "// Generated from core/wordlist.txt; do not edit.
#include \"core/generator.h\"

#include <array>

namespace core {
namespace {

constexpr std::array<WordListEntry, ${count}> kWords{{
${rows}}};

}  // namespace

std::span<const WordListEntry> eff_word_list() { return kWords; }

}  // namespace core
")
file(COPY_FILE ${OUT}.tmp ${OUT} ONLY_IF_DIFFERENT)
file(REMOVE ${OUT}.tmp)
