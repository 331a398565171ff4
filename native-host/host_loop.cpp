#include "native-host/host_loop.h"

#include "native-host/fd_io.h"
#include "native-host/manifests.h"
#include "native-host/request_scan.h"

#include <botan/secmem.h>
#include <nlohmann/json.hpp>

#include <csignal>
#include <cstring>
#include <string_view>

#include <unistd.h>

namespace native_host {
namespace {

using Json = nlohmann::json;  // objects keep their keys in byte order, as the reply wants them

bool names_host_launch(std::string_view arg) {
    if (arg.size() < 5) return false;
    return arg.starts_with("chrome-extension://") || arg.starts_with("moz-extension://") ||
           arg == bridge::kFirefoxExtensionId ||
           (arg.ends_with(".json") && (arg.find("NativeMessagingHosts") != std::string_view::npos ||
                                       arg.find("native-messaging-hosts") != std::string_view::npos));
}

Json request_id(std::span<const std::uint8_t> request) {
    const auto scan = scan_request(request);
    if (!scan || !scan->id) return nullptr;
    // The `id` text alone is copied out of the wiping buffer: it is sent back anyway.
    Json id = Json::parse(scan->id->begin(), scan->id->end(), nullptr, false);
    return id.is_discarded() ? Json(nullptr) : id;
}

// Standard input read through a buffer; the buffer may hold request bytes, so it is wiped.
class FdReader {
public:
    explicit FdReader(int fd) : fd_(fd), buffer_(64 * 1024) {}

    // Fills `out` whole; false when the input ends or fails first.
    bool read_exact(std::span<std::uint8_t> out) {
        std::size_t done = 0;
        while (done < out.size()) {
            if (pos_ == end_) {
                const std::size_t left = out.size() - done;
                if (left >= buffer_.size()) {  // a long request goes straight to its own buffer
                    const auto n = read_some(fd_, out.data() + done, left);
                    if (n == 0) return false;
                    done += n;
                    continue;
                }
                end_ = read_some(fd_, buffer_.data(), buffer_.size());
                pos_ = 0;
                if (end_ == 0) return false;
            }
            const std::size_t take = std::min(end_ - pos_, out.size() - done);
            std::memcpy(out.data() + done, buffer_.data() + pos_, take);
            pos_ += take;
            done += take;
        }
        return true;
    }

private:
    int fd_;
    Botan::secure_vector<std::uint8_t> buffer_;
    std::size_t pos_ = 0;
    std::size_t end_ = 0;
};

std::uint32_t little_endian_u32(const std::uint8_t (&b)[4]) {
    return std::uint32_t{b[0]} | std::uint32_t{b[1]} << 8 | std::uint32_t{b[2]} << 16 | std::uint32_t{b[3]} << 24;
}

// One request read and answered; false when the conversation is over.
bool serve_one(FdReader& in, int out_fd) {
    std::uint8_t length_bytes[4];
    if (!in.read_exact(length_bytes)) return false;
    const std::uint32_t length = little_endian_u32(length_bytes);
    if (length > kMaxRequestBytes) return false;  // "message too large": not read, not answered

    std::string frame;
    {
        Botan::secure_vector<std::uint8_t> request(length);  // zero-filled, wiped when released
        if (!in.read_exact(request)) return false;
        frame = reply_text(request);
    }
    if (frame.size() > UINT32_MAX) return false;
    const auto size = static_cast<std::uint32_t>(frame.size());
    const char prefix[4] = {static_cast<char>(size & 0xFF), static_cast<char>(size >> 8 & 0xFF),
                            static_cast<char>(size >> 16 & 0xFF), static_cast<char>(size >> 24 & 0xFF)};
    frame.insert(0, prefix, 4);
    return write_all(out_fd, frame);  // unbuffered: on its way before the next request is read
}

}  // namespace

bool is_native_messaging_launch(std::span<const std::string> args) {
    if (args.size() < 2) return false;
    for (const std::string& arg : args.subspan(1)) {
        if (names_host_launch(arg)) return true;
    }
    return false;
}

std::string reply_text(std::span<const std::uint8_t> request) {
    Json reply = Json::object();
    reply["code"] = "unsupported-platform";
    reply["id"] = request_id(request);
    reply["type"] = "error";
    return reply.dump(-1, ' ', false, Json::error_handler_t::replace);
}

void serve_native_messaging(int in_fd, int out_fd) {
    try {
        FdReader in(in_fd);
        while (serve_one(in, out_fd)) {
        }
    } catch (...) {
        // Out of memory for a request: the conversation ends like any other failure.
    }
}

int run_native_host(std::span<const std::string>) {
    std::signal(SIGPIPE, SIG_IGN);
    serve_native_messaging(STDIN_FILENO, STDOUT_FILENO);
    return 0;
}

}  // namespace native_host
