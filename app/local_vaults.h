// The default home for vault files: the user's documents folder.
#pragma once

#include <expected>
#include <filesystem>
#include <string>
#include <vector>

namespace app {

template <class T>
using TextResult = std::expected<T, std::string>;

// The path as UTF-8 text; bytes that are not valid UTF-8 become U+FFFD.
std::string path_to_text(const std::filesystem::path& path);

// Both paths name the same place as written: components compared exactly (letter case counts),
// repeated separators and "." components left out. Links and ".." are not resolved.
bool same_components(const std::filesystem::path& a, const std::filesystem::path& b);

// The XDG documents folder (else $HOME/Documents), created when missing.
TextResult<std::filesystem::path> local_vaults_dir();
// The folder joined with the name, or "stem N.ext" (N from 2) while that is taken.
std::filesystem::path unique_path(const std::filesystem::path& dir, const std::string& name);

// The bodies of `local_vaults`, `local_path` and `local_import`, on a given folder.
TextResult<std::vector<std::string>> local_vaults_in(const std::filesystem::path& dir);
std::string local_path_in(const std::filesystem::path& dir, std::string name);
TextResult<std::string> local_import_into(const std::filesystem::path& dir, const std::string& src);

// The same on the documents folder.
TextResult<std::vector<std::string>> local_vaults();
TextResult<std::string> local_path(const std::string& name);
TextResult<std::string> local_import(const std::string& src);

}  // namespace app
