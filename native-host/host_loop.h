// The executable's second role: the native-messaging host that a browser starts for the
// program's extension. On this platform the host serves no request: every framed message is
// answered with the error "unsupported-platform", carrying back the request's `id`.
#pragma once

#include "native-host/request_scan.h"

#include <cstdint>
#include <span>
#include <string>

namespace native_host {

// Largest request accepted; a longer announced length ends the conversation unanswered.
inline constexpr std::uint32_t kMaxRequestBytes = 4 * 1024 * 1024;

// True when a browser started the process as its host: an argument after the program path
// that is an extension origin, the Firefox extension identifier, or a host manifest's path.
bool is_native_messaging_launch(std::span<const std::string> args);

// Serves standard input and output until the browser closes them; the exit code, always 0.
// Ignores SIGPIPE so that a browser that went away ends the loop instead of the process.
int run_native_host(std::span<const std::string> args);

// The host loop over two descriptors: reads frames (4-byte little-endian length, then that
// many bytes of JSON) and writes one reply frame for each, until the input ends, a length is
// too large, or a write fails. Writes nothing but reply frames.
void serve_native_messaging(int in_fd, int out_fd);

// The compact reply text to one request's bytes:
// {"code":"unsupported-platform","id":<the request's top-level id, or null>,"type":"error"}.
std::string reply_text(std::span<const std::uint8_t> request);

}  // namespace native_host
