// fmt's formatting core, compiled into the command runner so that it loads neither libfmt nor,
// through it, libstdc++: the definitions that fmt's shared library would give, and the two
// locale lookups the number formatting asks of it.
#include <fmt/format-inl.h>

namespace fmt::detail {
template auto thousands_sep_impl<char>(locale_ref) -> thousands_sep_result<char>;
template auto decimal_point_impl<char>(locale_ref) -> char;
}  // namespace fmt::detail
