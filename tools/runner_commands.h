// The command runner's two halves. quillmar-cmd reads the lines and answers the commands that
// need nothing set up (app/light_commands.h); the first line that asks for any other command
// sets up the application's command table.
#pragma once

#include <nlohmann/json.hpp>

#include <filesystem>
#include <functional>
#include <string>

namespace runner {

// The runner's output, which the commands write their answers and events to.
struct Output {
    // One line as it stands.
    std::function<void(const std::string& line)> line;
    // {"ok": JSON} or {"err": JSON}.
    std::function<void(bool ok, const std::string& json)> answer;
};

class Commands {
public:
    virtual ~Commands() = default;
    // Runs the command and answers it once through the output, perhaps from another thread,
    // then calls `done`; a name the table does not know is answered as the shell answers it.
    virtual void run(const std::string& name, nlohmann::json args, std::function<void()> done) = 0;
};

// The commands of the application whose settings.json and bridge.json are in `data_dir`,
// writing to `output`, which outlives them; null when they cannot be set up.
Commands* open_commands(const std::filesystem::path& data_dir, const Output& output);

}  // namespace runner
