// The other KDBX programs that serve as test peers: whether one is installed, and a database
// made by keepassxc-cli.
#pragma once

#include "core/tests/temp_files.h"
#include "tests/support/run_program.h"

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

namespace peer {

inline bool on_path(const std::string& program) {
    const char* path = std::getenv("PATH");
    if (!path) return false;
    std::string dirs = path;
    std::size_t start = 0;
    while (start <= dirs.size()) {
        std::size_t end = dirs.find(':', start);
        if (end == std::string::npos) end = dirs.size();
        const std::filesystem::path candidate = std::filesystem::path(dirs.substr(start, end - start)) / program;
        if (access(candidate.c_str(), X_OK) == 0) return true;
        start = end + 1;
    }
    return false;
}

using TempDir = core::test::TempDir;

inline void write_file(const std::filesystem::path& path, const std::string& text) {
    std::ofstream(path, std::ios::binary) << text;
}

// A KeePass XML document with one root group named "Root" holding `body`, turned into a
// database with password "pw" by keepassxc-cli.
inline bool keepassxc_import(const TempDir& dir, const std::string& body, std::filesystem::path& database) {
    const auto xml = dir.path / "in.xml";
    database = dir.path / "peer.kdbx";
    write_file(xml, "<?xml version=\"1.0\" encoding=\"utf-8\" standalone=\"yes\"?>\n<KeePassFile><Meta>"
                    "<Generator>test</Generator></Meta><Root><Group><UUID>AAAAAAAAAAAAAAAAAAAAAA==</UUID>"
                    "<Name>Root</Name>" + body + "</Group></Root></KeePassFile>\n");
    const auto done = test_support::run_program({"keepassxc-cli", "import", "-q", "-p", xml.string(), database.string()},
                                                "pw\npw\n");
    return done.status == 0;
}

}  // namespace peer
