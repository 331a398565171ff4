// What the bridge commands tell the browsers about this program.
#pragma once

#include "app/results.h"

#include <filesystem>

namespace app {

// The executable that `running` (the target of /proc/self/exe) stands for: the file now at its
// place when it was replaced while running.
AppResult<std::filesystem::path> installed_executable(std::filesystem::path running);

}  // namespace app
