/*
 * Brings the desktop application up in order and turns a failure into a message and an exit code.
 * run builds the context on a thread of its own, then hands it to run_window together with a hook
 * that calls app_setup. That hook prepares the data folder, registers the shared state and starts
 * the auto-lock watcher last.
 */
#include "shell/startup.h"

#include "app/bridge.h"
#include "app/shell_services.h"
#include "app/state.h"
#include "native-host/migration.h"
#include "shell/auto_lock.h"
#include "shell/private_dir.h"
#include "shell/window.h"

#include <fmt/format.h>
#include <glib.h>
#include <pthread.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <system_error>
#include <thread>

namespace shell {
namespace {

constexpr std::size_t kContextStack = 8 * 1024 * 1024;

// Shared by the starting thread and the builder: `assets` goes in, `result` comes out. An empty
// `result` means that the builder stored nothing.
struct ContextJob {
    std::optional<EmbeddedAssetTable> assets;
    std::optional<std::expected<ShellContext, std::string>> result;
};

// No exception may leave a thread's start function, as that would terminate the process; a failure
// travels back as text in `result`.
void* generated_context_thread_shim(void* data) {
    auto* job = static_cast<ContextJob*>(data);
    try {
        job->result = build_generated_context(std::move(*job->assets));
    } catch (const std::exception& e) {
        job->result = std::unexpected(std::string(e.what()));
    } catch (...) {
        job->result = std::unexpected(std::string("unknown failure"));
    }
    return nullptr;
}

}  // namespace

// Uses pthreads because std::thread cannot be given a stack size. `job` lives on this function's
// stack, so the thread must be joined before returning.
std::expected<ShellContext, std::string> build_context_on_large_stack(EmbeddedAssetTable assets) {
    ContextJob job;
    job.assets = std::move(assets);
    pthread_attr_t attr;
    pthread_attr_init(&attr);
    pthread_attr_setstacksize(&attr, kContextStack);
    pthread_t thread;
    // pthread_create returns its error number and does not set errno, hence strerror(created)
    // below.
    const int created = pthread_create(&thread, &attr, &generated_context_thread_shim, &job);
    pthread_attr_destroy(&attr);
    if (created != 0) {
        return std::unexpected(fmt::format("unable to create thread with 8MiB stack: {}", std::strerror(created)));
    }
    // Linux limits a thread name to 15 characters; this one has 13.
    pthread_setname_np(thread, "context-build");
    pthread_join(thread, nullptr);
    if (!job.result) return std::unexpected(std::string("the generated context failed during creation"));
    if (!*job.result) {
        return std::unexpected(fmt::format("the generated context failed during creation: {}", job.result->error()));
    }
    // The first star opens the optional, the second the expected; both were checked above.
    return std::move(**job.result);
}

std::optional<std::filesystem::path> app_data_dir(std::string_view identifier) {
    const char* base = g_get_user_config_dir();
    if (!base || !*base) return std::nullopt;
    const std::filesystem::path dir = std::filesystem::path(base) / identifier;
    if (!make_private_dir(dir)) return std::nullopt;
    return dir;
}

// A failed migration is reported and start-up goes on; a watcher that cannot be started makes the
// setup fail.
std::expected<void, std::string> app_setup(app::Shell& shell, app::AppHandle& handle, std::string_view identifier) {
    const auto dir = app_data_dir(identifier);
    if (dir) {
        if (auto copied = native_host::migrate_legacy_app_data(*dir); !copied) {
            std::fprintf(stderr, "não foi possível trazer as definições antigas: %s\n", copied.error().c_str());
        }
    }
    // Without a data folder both paths stay empty, and the two states are still created.
    std::optional<std::filesystem::path> settings_path;
    std::optional<std::filesystem::path> bridge_path;
    if (dir) {
        settings_path = *dir / "settings.json";
        bridge_path = *dir / "bridge.json";
    }
    // Both states are registered before the watcher receives the shell, so it cannot run ahead of
    // them.
    shell.manage(std::make_shared<app::AppState>(settings_path));
    shell.manage(app::bridge_state_load(bridge_path));
    try {
        // The detached thread holds references, so `shell` and `handle` must stay alive for as
        // long as it uses them.
        std::thread(auto_lock_watcher, std::ref(shell), std::ref(handle)).detach();
    } catch (const std::system_error& e) {
        return std::unexpected(fmt::format("failed to spawn thread: {}", e.what()));
    }
    return {};
}

// The function-level try also covers the context build and the window. Failures caught or reported
// here give exit code 101.
int run(std::span<const std::string> args) try {
    WindowOptions options;
    for (std::size_t i = 1; i < args.size(); ++i) options.automation = options.automation || args[i] == "--automation";
    auto context = build_context_on_large_stack(embedded_asset_table());
    if (!context) {
        std::fprintf(stderr, "%s\n", context.error().c_str());
        return 101;
    }
    // Copied out because the context is moved into run_window on the next line, while the hook
    // still needs the identifier.
    const std::string identifier = context->config.identifier;
    auto ran = run_window(std::move(*context), options, [&identifier](app::Shell& shell, app::AppHandle& handle) {
        return app_setup(shell, handle, identifier);
    });
    if (!ran) {
        std::fprintf(stderr, "erro ao iniciar a app Quillmar: %s\n", ran.error().c_str());
        return 101;
    }
    return *ran;
} catch (const std::exception& e) {
    // A thread of the shell that could not be created, or memory that ran out.
    std::fprintf(stderr, "erro ao iniciar a app Quillmar: %s\n", e.what());
    return 101;
}

}  // namespace shell
