// Where in file text a record reader found its fault. The readers work on the parsed value;
// while a `FaultNote` is alive, the innermost failing reader of an `OJson` value notes which
// node failed, and `fault_offset` finds that node again in the text.
#pragma once

#include "app/json/value.h"

#include <cstddef>
#include <optional>
#include <string_view>

namespace app {

struct FaultAt {
    const OJson* node = nullptr;          // the value that failed
    std::optional<std::size_t> member;    // or the key of this member of that object
};

class FaultNote {
public:
    explicit FaultNote(FaultAt& fault);
    ~FaultNote();
    FaultNote(const FaultNote&) = delete;
    FaultNote& operator=(const FaultNote&) = delete;

private:
    FaultAt* outer_;
};

// Notes the fault unless a reader nested deeper has noted one already; without a live note it
// does nothing.
void note_fault(const OJson& node, std::optional<std::size_t> member = std::nullopt);

// The offset just past the noted value (or key) in `text`, which `root` was parsed from without
// fault; past `root` itself when nothing was noted.
std::size_t fault_offset(std::string_view text, const OJson& root, const FaultAt& fault);

// The offset just past the bracket that opens a level deeper than `max_depth`, or the end of
// the text.
std::size_t too_deep_offset(std::string_view text, std::size_t max_depth);

}  // namespace app
