#include "shell/context.h"

#include "shell/navigation.h"

#include <fmt/format.h>
#include <gdk-pixbuf/gdk-pixbuf.h>
#include <glib.h>

#include <charconv>

namespace shell {
namespace {

constexpr std::string_view kVersion = "0.2.0";
constexpr std::string_view kDevServer = "http://localhost:1420";

WindowConfig main_window() {
    WindowConfig w;
    w.label = "main";
    w.url = "index.html";
    w.title = "Quillmar";
    w.width = 1280;
    w.height = 800;
    w.min_width = 900;
    w.min_height = 600;
    return w;
}

std::optional<std::string> parse_dev_server(std::string_view text) {
    GError* error = nullptr;
    GUri* uri = g_uri_parse(std::string(text).c_str(), G_URI_FLAGS_NONE, &error);
    if (!uri) {
        g_clear_error(&error);
        return std::nullopt;
    }
    char* written = g_uri_to_string(uri);
    std::string out = written;
    g_free(written);
    g_uri_unref(uri);
    if (!out.ends_with('/')) out += '/';
    return out;
}

}  // namespace

std::optional<SemanticVersion> parse_semantic_version(std::string_view text) {
    SemanticVersion v;
    std::uint64_t* parts[] = {&v.major, &v.minor, &v.patch};
    const char* at = text.data();
    const char* end = text.data() + text.size();
    for (std::size_t i = 0; i < 3; ++i) {
        if (i > 0) {
            if (at == end || *at != '.') return std::nullopt;
            ++at;
        }
        // No leading zeros, as semantic versions require.
        if (at != end && *at == '0' && at + 1 != end && *(at + 1) != '.') return std::nullopt;
        const auto [next, ec] = std::from_chars(at, end, *parts[i]);
        if (ec != std::errc{} || next == at) return std::nullopt;
        at = next;
    }
    if (at != end) return std::nullopt;
    return v;
}

std::optional<RgbaImage> load_default_window_icon(int size) {
    if (size < 1) size = 32;
    const auto png = window_icon_png();
    GdkPixbufLoader* loader = gdk_pixbuf_loader_new_with_type("png", nullptr);
    if (!loader) return std::nullopt;
    gdk_pixbuf_loader_set_size(loader, size, size);
    const bool written = gdk_pixbuf_loader_write(loader, png.data(), png.size(), nullptr);
    const bool closed = gdk_pixbuf_loader_close(loader, nullptr);
    GdkPixbuf* pixbuf = written && closed ? gdk_pixbuf_loader_get_pixbuf(loader) : nullptr;
    std::optional<RgbaImage> out;
    if (pixbuf && gdk_pixbuf_get_bits_per_sample(pixbuf) == 8 && gdk_pixbuf_get_colorspace(pixbuf) == GDK_COLORSPACE_RGB) {
        GdkPixbuf* rgba = gdk_pixbuf_get_has_alpha(pixbuf) ? g_object_ref(pixbuf) : gdk_pixbuf_add_alpha(pixbuf, false, 0, 0, 0);
        RgbaImage image;
        image.width = gdk_pixbuf_get_width(rgba);
        image.height = gdk_pixbuf_get_height(rgba);
        const int stride = gdk_pixbuf_get_rowstride(rgba);
        const guint8* pixels = gdk_pixbuf_read_pixels(rgba);
        image.pixels.reserve(static_cast<std::size_t>(image.width) * image.height * 4);
        for (int y = 0; y < image.height; ++y) {
            const guint8* row = pixels + static_cast<std::ptrdiff_t>(y) * stride;
            image.pixels.insert(image.pixels.end(), row, row + image.width * 4);
        }
        g_object_unref(rgba);
        out = std::move(image);
    }
    g_object_unref(loader);
    return out;
}

std::expected<ShellContext, std::string> build_generated_context(EmbeddedAssetTable assets) {
    ShellConfig config;
    config.windows.push_back(main_window());
    config.security.content_security_policy = fmt::format(
        "default-src 'self'; style-src 'self' 'unsafe-inline'; img-src 'self' data:; connect-src ipc: {}", kIpcOrigin);
    auto dev_server = parse_dev_server(kDevServer);
    if (!dev_server) return std::unexpected("the development server address does not parse");
    config.dev_server_url = std::move(*dev_server);
    config.frontend_dir = "../dist";
    config.bundle_icons = {"icons/32x32.png", "icons/128x128.png", "icons/128x128@2x.png", "icons/icon.icns",
                           "icons/icon.ico"};
    config.product_name = "Quillmar";
    config.version = std::string(kVersion);
    config.identifier = "app.quillmar";

    auto window_icon = load_default_window_icon(kLargeIconSize);

    const auto version = parse_semantic_version(kVersion);
    if (!version) return std::unexpected("the version does not parse");
    PackageMetadata package{"Quillmar", *version, "", "App Quillmar (desktop e mobile)", "quillmar-app"};

    return ShellContext{std::move(config), std::move(package), std::move(window_icon), interface_access_tables(),
                        std::move(assets)};
}

}  // namespace shell
