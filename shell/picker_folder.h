// The folder every file picker starts in.
#pragma once

#include <string>

namespace shell {

// The first of these that is a folder: `documents` (the desktop's documents folder, null when it
// names none), `home`/Documents, and `home` itself. Never the process's working folder, which is
// wherever the program happened to be started from.
std::string picker_start_folder(const char* documents, const std::string& home);

// The same for this desktop's documents folder and home.
std::string picker_start_folder();

}  // namespace shell
