// ICU's character properties, case mappings and decompositions, loaded from libicuuc when
// first used: most runs need none of them, and each would pay for loading ICU and its data.
#pragma once

#include <unicode/uchar.h>
#include <unicode/unorm2.h>
#include <unicode/ustring.h>

namespace core {

struct IcuApi {
    decltype(&u_hasBinaryProperty) has_binary_property;
    decltype(&u_charType) char_type;
    decltype(&u_tolower) to_lower;
    decltype(&u_isUWhiteSpace) is_white_space;
    decltype(&u_strToLower) str_to_lower;
    decltype(&u_strToUpper) str_to_upper;
    decltype(&u_strFromUTF8WithSub) str_from_utf8;
    decltype(&u_strToUTF8WithSub) str_to_utf8;
    decltype(&unorm2_getNFDInstance) nfd_instance;
    decltype(&unorm2_getDecomposition) decomposition;
};

// The functions, loaded once for the life of the process; null when the library cannot be
// loaded, which is said once on standard error. Callers then treat text as ASCII.
const IcuApi* icu_api();

}  // namespace core
