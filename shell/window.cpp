#include "shell/window.h"

#include "app/clipboard.h"
#include "app/shell_services.h"
#include "app/state.h"
#include "core/unicode.h"
#include "kdbx/secure_string.h"
#include "shell/byte_values.h"
#include "shell/held_elements.h"
#include "shell/ipc.h"
#include "shell/main_handoff.h"
#include "shell/navigation.h"
#include "shell/page_restarts.h"
#include "shell/picker_folder.h"
#include "shell/private_dir.h"
#include "shell/render_node.h"
#include "shell/save_name.h"
#include "shell/script_interface.h"
#include "shell/serve.h"

#include <botan/hex.h>
#include <botan/mem_ops.h>
#include <botan/system_rng.h>
#include <fmt/format.h>
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <future>
#include <memory>
#include <thread>

#include <unistd.h>

namespace shell {
namespace {

constexpr const char* kHandlerName = "quillmar";
// Runs in the page with the arguments `page`, `call`, `index` and `text` of one reply piece.
constexpr const char* kPieceHookCall = "window.__QUILLMAR_SHELL_PIECE__?.(page, call, index, text);";
// The first piece of a list the page asked to have its first elements of: `ask` names the call
// as the page numbered it, and `first` is the list of those elements.
constexpr const char* kFirstPieceHookCall = "window.__QUILLMAR_SHELL_PIECE__?.(page, call, index, text, ask, first);";
// The first elements of such a list: some hundred entries' rows, more than a window shows.
constexpr std::size_t kFirstElementsBytes = 32 * 1024;
// Lists up to this size go with their first elements. The page's frame with them comes only once
// it has taken in every piece, and the whole list's parse waits for that frame: at 15.5 MB the
// whole list came 8 to 25 ms later and the first rows 40 to 60 ms sooner, at 31 MB the whole
// list 82 ms later.
constexpr std::size_t kFirstElementsListBytes = 16 * 1024 * 1024;
constexpr auto kMainThreadWait = std::chrono::seconds(5);

using Task = MainTask;

// Runs the task on the GTK main thread at its next turn. Nothing thrown leaves the callback.
void post_main(Task task) {
    g_idle_add_full(
        G_PRIORITY_DEFAULT,
        [](gpointer data) -> gboolean {
            try {
                (*static_cast<Task*>(data))();
            } catch (...) {
            }
            return G_SOURCE_REMOVE;
        },
        new Task(std::move(task)), [](gpointer data) { delete static_cast<Task*>(data); });
}

bool on_main_thread() { return g_main_context_is_owner(g_main_context_default()); }

// Runs `work` on the main thread and waits for its result; nothing when the main thread does
// not take it up in time (the window is closing), and then it never runs.
template <class T>
std::optional<T> on_main_and_wait(std::move_only_function<void(std::shared_ptr<std::promise<T>>)> work) {
    return run_on_main_and_wait<T>(post_main, std::move(work), kMainThreadWait);
}

std::string utf8_path(const char* filename) { return core::utf8_lossy(filename ? filename : ""); }

std::string case_insensitive_glob(std::string_view extension) {
    if (extension == "*") return "*";
    std::string pattern = "*.";
    for (const char c : extension) {
        const char lower = static_cast<char>(g_ascii_tolower(c));
        const char upper = static_cast<char>(g_ascii_toupper(c));
        if (lower == upper) {
            if (c == '[' || c == ']' || c == '*' || c == '?') pattern += '\\';
            pattern += c;
        } else {
            pattern += fmt::format("[{}{}]", lower, upper);
        }
    }
    return pattern;
}

// The page process's extensions: PREFIX/lib/quillmar/web-extensions beside PREFIX/bin/quillmar,
// installed or in the build folder alike.
std::string page_extensions_dir() {
    std::error_code ec;
    const auto program = std::filesystem::read_symlink("/proc/self/exe", ec);
    return (program.parent_path().parent_path() / "lib/quillmar/web-extensions").string();
}

void add_filters(GtkFileChooser* chooser, const std::vector<DialogFilter>& filters) {
    for (const auto& f : filters) {
        GtkFileFilter* filter = gtk_file_filter_new();
        gtk_file_filter_set_name(filter, f.name.c_str());
        for (const auto& e : f.extensions) gtk_file_filter_add_pattern(filter, case_insensitive_glob(e).c_str());
        gtk_file_chooser_add_filter(chooser, filter);
    }
}

// A picker's pending answer, owned by its response handler.
struct PickerCall {
    ServiceReply reply;
    bool multiple = false;
};

void picker_response(GtkNativeDialog* dialog, gint response, gpointer data) try {
    std::unique_ptr<PickerCall> call(static_cast<PickerCall*>(data));
    Json answer = nullptr;
    if (response == GTK_RESPONSE_ACCEPT) {
        GSList* names = gtk_file_chooser_get_filenames(GTK_FILE_CHOOSER(dialog));
        Json paths = Json::array();
        for (GSList* n = names; n; n = n->next) paths.push_back(utf8_path(static_cast<char*>(n->data)));
        g_slist_free_full(names, g_free);
        if (call->multiple) {
            answer = std::move(paths);
        } else if (!paths.empty()) {
            answer = std::move(paths.front());
        }
    }
    g_object_unref(dialog);
    call->reply(std::move(answer));
} catch (...) {
}

struct MessageCall {
    ServiceReply reply;
    std::vector<std::string> buttons;
};

void message_response(GtkDialog* dialog, gint response, gpointer data) try {
    std::unique_ptr<MessageCall> call(static_cast<MessageCall*>(data));
    gtk_widget_destroy(GTK_WIDGET(dialog));
    // Closing the dialog counts as the cancelling button.
    const bool ok = response == GTK_RESPONSE_OK || call->buttons.size() == 1;
    call->reply(Json(ok ? call->buttons[0] : call->buttons[1]));
} catch (...) {
}

// Beside the text targets: the hint that tells clipboard managers to keep the text out of their
// history. Everything this program copies is a secret (or the empty text that clears one).
constexpr const char* kSecretHintTarget = "x-kde-passwordManagerHint";
constexpr guint kTextTarget = 0, kSecretHintInfo = 1;

// The clipboard's text while we own it; wiped when another owner takes over.
void clipboard_get(GtkClipboard*, GtkSelectionData* selection, guint info, gpointer data) {
    if (info == kSecretHintInfo) {
        constexpr std::string_view hint = "secret";
        gtk_selection_data_set(selection, gtk_selection_data_get_target(selection), 8,
                               reinterpret_cast<const guchar*>(hint.data()), static_cast<gint>(hint.size()));
        return;
    }
    const auto* text = static_cast<kdbx::SecureString*>(data);
    gtk_selection_data_set_text(selection, text->view().data(), static_cast<gint>(text->view().size()));
}

void clipboard_clear(GtkClipboard*, gpointer data) { delete static_cast<kdbx::SecureString*>(data); }

class DesktopWindow final : public app::AppHandle, public ShellServices {
public:
    DesktopWindow(ShellContext context, WindowOptions options)
        : context_(std::move(context)),
          options_(options),
          pool_(std::max(2u, std::min(8u, std::thread::hardware_concurrency()))),
          command_thread_(1),
          app_shell_(*this, pool_),
          ipc_(context_.access, app_shell_, *this, command_thread_, post_main,
               [this](const std::string& script) { run_script(script); }, ipc_key_) {}

    app::Shell& app_shell() { return app_shell_; }

    // The web context and view, with the page's load begun: WebKit starts the page's process
    // now, and it starts up while the rest of the window is made.
    std::expected<void, std::string> start_page();
    // The window around the view, shown.
    void show_window();

    // AppHandle
    std::expected<void, std::string> clipboard_write(std::string_view text) override;
    std::optional<kdbx::SecureString> clipboard_read() override;
    void emit(std::string_view event, const app::OJson& payload) override {
        ipc_.emit(event, Json::parse(payload.dump(-1, ' ', false, app::OJson::error_handler_t::replace)));
        if (event == "vault-locked") {
            std::string reason = payload.is_string() ? payload.get<std::string>() : std::string();
            post_main([this, reason = std::move(reason)] { renew_page(reason); });
        }
    }

    // ShellServices
    void dialog_open(OpenOptions options, ServiceReply reply) override;
    void dialog_save(SaveOptions options, ServiceReply reply) override;
    void dialog_message(MessageOptions options, ServiceReply reply) override;
    std::expected<void, std::string> open_url(const std::string& url) override;

private:
    static void serve(WebKitURISchemeRequest* request, gpointer self);
    static gboolean on_message(WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* reply, gpointer self);
    // Answers a call of `page`: a long reply in pieces, any other as `reply_value` makes it.
    // `ask`, when not 0, is the page's own number of a call whose list's first elements it wants
    // ahead of the rest.
    void answer(JSCContext* js, WebKitScriptMessageReply* reply, std::string_view page, std::uint32_t ask,
                std::string_view envelope);
    static gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                                     gpointer);
    static gboolean on_permission(WebKitWebView* view, WebKitPermissionRequest* request, gpointer);
    static void on_automation(WebKitWebContext*, WebKitAutomationSession* session, gpointer self);
    static void on_page_ended(WebKitWebView*, WebKitWebProcessTerminationReason reason, gpointer self);
    void run_script(const std::string& script);
    void renew_page(std::string_view lock_reason);
    void picker(GtkFileChooserAction action, const std::optional<std::string>& title,
                const std::function<void(GtkFileChooser*)>& prepare, bool multiple, ServiceReply reply);

    // Only the script injected into our top frame knows it; other frames' calls lack it. The bytes
    // are drawn on the stack and wiped there: the first locked buffer would set up Botan's locked
    // pool (some milliseconds), which need not happen before the page's process is started.
    static std::string new_page_key() {
        std::array<std::uint8_t, 32> bytes{};
        Botan::system_rng().randomize(bytes.data(), bytes.size());
        std::string key = Botan::hex_encode(bytes.data(), bytes.size());
        Botan::secure_scrub_memory(bytes.data(), bytes.size());
        return key;
    }

    ShellContext context_;
    WindowOptions options_;
    std::string ipc_key_ = new_page_key();
    app::WorkerPool pool_;
    app::WorkerPool command_thread_;  // one thread: synchronous commands keep their order
    app::Shell app_shell_;
    Ipc ipc_;
    GtkWidget* window_ = nullptr;
    WebKitWebView* view_ = nullptr;
    std::uint64_t next_call_ = 1;  // numbers the replies sent in pieces; main thread only
    PageRestarts restarts_;        // main thread only
    HeldElements held_;            // what the page holds of long lists; main thread only
};

void DesktopWindow::serve(WebKitURISchemeRequest* request, gpointer self) {
    try {
        auto* w = static_cast<DesktopWindow*>(self);
        const AssetResponse answer = resolve_asset(w->context_.assets, w->context_.config.security.content_security_policy,
                                                   webkit_uri_scheme_request_get_uri(request));
        GBytes* bytes = g_bytes_new(answer.body.data(), answer.body.size());
        GInputStream* stream = g_memory_input_stream_new_from_bytes(bytes);
        WebKitURISchemeResponse* response =
            webkit_uri_scheme_response_new(stream, static_cast<gint64>(answer.body.size()));
        webkit_uri_scheme_response_set_status(response, static_cast<guint>(answer.status), nullptr);
        webkit_uri_scheme_response_set_content_type(response, answer.content_type.c_str());
        SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
        soup_message_headers_append(headers, "Content-Type", answer.content_type.c_str());
        soup_message_headers_append(headers, "Access-Control-Allow-Origin", answer.allow_origin.c_str());
        if (!answer.policy.empty()) soup_message_headers_append(headers, "Content-Security-Policy", answer.policy.c_str());
        webkit_uri_scheme_response_set_http_headers(response, headers);  // takes the headers
        webkit_uri_scheme_request_finish_with_response(request, response);
        g_object_unref(response);
        g_object_unref(stream);
        g_bytes_unref(bytes);
    } catch (const std::exception& e) {
        GError* error = g_error_new_literal(G_IO_ERROR, G_IO_ERROR_FAILED, e.what());
        webkit_uri_scheme_request_finish_error(request, error);
        g_error_free(error);
    }
}

// A JavaScript string as UTF-8, wiped from the copy that JavaScriptCore handed out.
std::string take_string(JSCValue* value) {
    char* raw = jsc_value_to_string(value);
    std::string out = raw ? raw : "";
    if (raw) {
        Botan::secure_scrub_memory(raw, std::strlen(raw));
        g_free(raw);
    }
    return out;
}

// A call text sent as a list of byte values, or as a string when it is a large one.
std::optional<std::string> take_call_text(JSCValue* value) {
    if (jsc_value_is_string(value)) return take_string(value);
    if (!jsc_value_is_array(value)) return std::nullopt;
    char* list = jsc_value_to_json(value, 0);
    if (!list) return std::nullopt;
    const std::size_t size = std::strlen(list);
    auto text = bytes_from_values(std::string_view(list, size));
    Botan::secure_scrub_memory(list, size);
    g_free(list);
    return text;
}

// The reply as the page takes it: a list of byte values up to the limit, else a string.
JSCValue* reply_value(JSCContext* js, std::string_view envelope) {
    if (envelope.size() <= kReplyBytesLimit) {
        if (JSCValue* values = jsc_value_new_from_json(js, values_from_bytes(envelope).data())) return values;
    }
    GBytes* bytes = g_bytes_new_static(envelope.data(), envelope.size());
    JSCValue* text = jsc_value_new_string_from_bytes(js, bytes);
    g_bytes_unref(bytes);
    return text;
}

// A piece's text as a string for the page, NUL-terminated as a string's data is, in wiping
// memory that the value releases.
GVariant* piece_text(std::string_view piece) {
    auto* text = new Botan::secure_vector<char>(piece.size() + 1);
    std::copy(piece.begin(), piece.end(), text->begin());
    return g_variant_new_from_data(G_VARIANT_TYPE_STRING, text->data(), text->size(), TRUE,
                                   [](gpointer data) { delete static_cast<Botan::secure_vector<char>*>(data); }, text);
}

// Sets a member of an answer object, letting go of the value.
void set_member(JSCValue* object, const char* name, JSCValue* value) {
    jsc_value_object_set_property(object, name, value);
    g_object_unref(value);
}

JSCValue* string_value(JSCContext* js, std::string_view text) {
    GBytes* bytes = g_bytes_new_static(text.data(), text.size());
    JSCValue* value = jsc_value_new_string_from_bytes(js, bytes);
    g_bytes_unref(bytes);
    return value;
}

void DesktopWindow::answer(JSCContext* js, WebKitScriptMessageReply* reply, std::string_view page, std::uint32_t ask,
                           std::string_view envelope) {
    const char* uri = webkit_web_view_get_uri(view_);
    const bool page_id = page.size() == kPageIdSize && std::ranges::all_of(page, [](char c) { return g_ascii_isxdigit(c); });
    const bool ours = page_id && is_own_origin(uri ? uri : "");
    // A long list names the elements that the page holds already and carries only the others.
    const auto list = ours ? ok_reply(envelope) : std::nullopt;
    auto plan = list ? held_.plan(page, *list) : std::nullopt;
    const std::string_view text = plan ? plan->fresh : envelope;
    const auto ends = reply_piece_ends(text);
    JSCValue* answer = nullptr;
    if (ours && (ends.size() > 1 || plan)) {
        // All pieces but the last go to the page's piece hook, in order on the same channel as the
        // reply, which carries the last piece and how many there are.
        const auto call = static_cast<guint32>(next_call_++);
        const std::string to(page);
        std::size_t at = 0;
        for (std::size_t k = 0; k + 1 < ends.size(); ++k) {
            GVariantBuilder args;
            g_variant_builder_init(&args, G_VARIANT_TYPE_VARDICT);
            g_variant_builder_add(&args, "{sv}", "page", g_variant_new_string(to.c_str()));
            g_variant_builder_add(&args, "{sv}", "call", g_variant_new_uint32(call));
            g_variant_builder_add(&args, "{sv}", "index", g_variant_new_uint32(static_cast<guint32>(k)));
            g_variant_builder_add(&args, "{sv}", "text", piece_text(text.substr(at, ends[k] - at)));
            // A fresh list's first elements go with its first piece, for the page to draw.
            const auto first = k == 0 && ask != 0 && plan && plan->runs.empty() && text.size() <= kFirstElementsListBytes
                                   ? first_elements(text, kFirstElementsBytes)
                                   : std::nullopt;
            if (first) {
                g_variant_builder_add(&args, "{sv}", "ask", g_variant_new_uint32(ask));
                g_variant_builder_add(&args, "{sv}", "first", piece_text(std::string_view(first->data(), first->size())));
            }
            webkit_web_view_call_async_javascript_function(view_, first ? kFirstPieceHookCall : kPieceHookCall, -1,
                                                           g_variant_builder_end(&args), nullptr,
                                                           std::string(kEntryUrl).c_str(), nullptr, nullptr, nullptr);
            at = ends[k];
        }
        answer = jsc_value_new_object(js, nullptr, nullptr);
        set_member(answer, "call", jsc_value_new_number(js, call));
        set_member(answer, "pieces", jsc_value_new_number(js, static_cast<double>(ends.size())));
        set_member(answer, "last", string_value(js, text.substr(at)));
        if (plan) {
            // The text is the list of fresh elements; these say how the page builds the reply.
            set_member(answer, "held", jsc_value_new_number(js, static_cast<double>(plan->held)));
            set_member(answer, "reset", jsc_value_new_boolean(js, plan->reset));
            if (!plan->runs.empty()) set_member(answer, "runs", string_value(js, plan->runs));
        }
    } else {
        answer = reply_value(js, envelope);
    }
    webkit_script_message_reply_return_value(reply, answer);
    g_object_unref(answer);
    if (plan) held_.sent(*plan, *list);
}

gboolean DesktopWindow::on_message(WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* reply, gpointer self) {
    try {
        auto* w = static_cast<DesktopWindow*>(self);
        const char* uri = webkit_web_view_get_uri(w->view_);
        const std::string page = uri ? uri : "";
        // [credentials, call text] or [credentials, call text, ask], as the injected script posts
        // them; `ask` is the page's number of a call whose list's first elements it wants first.
        JSCValue* first = jsc_value_is_array(value) ? jsc_value_object_get_property_at_index(value, 0) : nullptr;
        JSCValue* second = jsc_value_is_array(value) ? jsc_value_object_get_property_at_index(value, 1) : nullptr;
        JSCValue* third = jsc_value_is_array(value) ? jsc_value_object_get_property_at_index(value, 2) : nullptr;
        auto text = first && second && jsc_value_is_string(first) ? take_call_text(second) : std::nullopt;
        const std::string credentials = text ? take_string(first) : std::string();
        std::string message = text ? std::move(*text) : std::string();
        const double asked = third && jsc_value_is_number(third) ? jsc_value_to_double(third) : 0;
        const std::uint32_t ask = asked >= 1 && asked <= UINT32_MAX && asked == std::floor(asked) ? static_cast<std::uint32_t>(asked) : 0;
        if (first) g_object_unref(first);
        if (second) g_object_unref(second);
        if (third) g_object_unref(third);
        JSCContext* js = JSC_CONTEXT(g_object_ref(jsc_value_get_context(value)));
        webkit_script_message_reply_ref(reply);
        // The calling page's id, as the credentials end with it; the gate checks them.
        std::string caller = credentials.size() > w->ipc_key_.size() ? credentials.substr(w->ipc_key_.size()) : std::string();
        w->ipc_.handle(credentials, message, Caller{"main", "main", page},
                       [w, js, reply, ask, caller = std::move(caller)](std::string_view envelope) {
                           w->answer(js, reply, caller, ask, envelope);
                           webkit_script_message_reply_unref(reply);
                           g_object_unref(js);
                       });
    } catch (const std::exception& e) {
        webkit_script_message_reply_return_error_message(reply, e.what());
    }
    return TRUE;
}

gboolean DesktopWindow::on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                                  gpointer) {
    switch (type) {
        case WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION:
        case WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION: {
            WebKitNavigationAction* action =
                webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
            const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
            const auto kind = type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION ? NavigationKind::NewWindow
                                                                                    : NavigationKind::Page;
            if (allow_navigation(kind, uri ? uri : "")) {
                webkit_policy_decision_use(decision);
            } else {
                webkit_policy_decision_ignore(decision);
            }
            return TRUE;
        }
        case WEBKIT_POLICY_DECISION_TYPE_RESPONSE:
            // Anything the view cannot show would become a download.
            if (webkit_response_policy_decision_is_mime_type_supported(WEBKIT_RESPONSE_POLICY_DECISION(decision))) {
                webkit_policy_decision_use(decision);
            } else {
                webkit_policy_decision_ignore(decision);
            }
            return TRUE;
        default:
            webkit_policy_decision_ignore(decision);
            return TRUE;
    }
}

// The camera, for scanning QR codes, for our own pages; every other request is denied.
gboolean DesktopWindow::on_permission(WebKitWebView* view, WebKitPermissionRequest* request, gpointer) {
    const char* uri = webkit_web_view_get_uri(view);
    if (WEBKIT_IS_USER_MEDIA_PERMISSION_REQUEST(request) && is_own_origin(uri ? uri : "")) {
        auto* media = WEBKIT_USER_MEDIA_PERMISSION_REQUEST(request);
        if (webkit_user_media_permission_is_for_video_device(media) &&
            !webkit_user_media_permission_is_for_audio_device(media)) {
            webkit_permission_request_allow(request);
            return TRUE;
        }
    }
    webkit_permission_request_deny(request);
    return TRUE;
}

void DesktopWindow::on_automation(WebKitWebContext*, WebKitAutomationSession* session, gpointer self) {
    auto* w = static_cast<DesktopWindow*>(self);
    WebKitApplicationInfo* info = webkit_application_info_new();
    webkit_application_info_set_name(info, w->context_.config.product_name.c_str());
    const auto& v = w->context_.package.version;
    webkit_application_info_set_version(info, static_cast<guint64>(v.major), static_cast<guint64>(v.minor),
                                        static_cast<guint64>(v.patch));
    webkit_automation_session_set_application_info(session, info);
    webkit_application_info_unref(info);
    g_signal_connect(session, "create-web-view",
                     G_CALLBACK(+[](WebKitAutomationSession*, gpointer data) -> WebKitWebView* {
                         return static_cast<DesktopWindow*>(data)->view_;
                     }),
                     w);
}

// The page's process ended without our asking (our own ends, when the vault locks, load their
// page themselves): the session lives here, not in the page, so a new process loads the page at
// once and the page finds the session as it was. Ending again and again locks the vault first.
void DesktopWindow::on_page_ended(WebKitWebView*, WebKitWebProcessTerminationReason reason, gpointer self) {
    if (reason == WEBKIT_WEB_PROCESS_TERMINATED_BY_API) return;
    auto* w = static_cast<DesktopWindow*>(self);
    const auto answer = w->restarts_.on_end(std::chrono::steady_clock::now());
    const std::string address = PageRestarts::address(answer);
    if (answer == PageRestarts::Answer::Reload) {
        webkit_web_view_load_uri(w->view_, address.c_str());
        return;
    }
    // Off the main thread: a long command may hold the session lock.
    w->pool_.submit([w, address] {
        if (const auto state = w->app_shell_.state()) state->lock();
        app::clear_copied_secret(*w);
        post_main([w, address] { webkit_web_view_load_uri(w->view_, address.c_str()); });
    });
}

// Once the vault locks, the page's process goes with everything it held (typed passwords,
// revealed values, replies): a new one loads the page afresh, which tells the lock screen why the
// vault locked. A window driven by WebDriver loads the page afresh in the same process instead:
// the driver's session would end with the process.
void DesktopWindow::renew_page(std::string_view lock_reason) {
    if (!view_) return;
    auto* url = new std::string(kEntryUrl);
    if (lock_reason == "inactivity" || lock_reason == "extension") *url += fmt::format("?locked={}", lock_reason);
    // After one more script has run in the page: what was sent to it before (the lock's reply, the
    // "vault-locked" event) has reached it first.
    webkit_web_view_evaluate_javascript(
        view_, "0", 1, nullptr, std::string(kEntryUrl).c_str(), nullptr,
        [](GObject* source, GAsyncResult* result, gpointer data) {
            std::unique_ptr<std::string> address(static_cast<std::string*>(data));
            auto* view = WEBKIT_WEB_VIEW(source);
            if (JSCValue* value = webkit_web_view_evaluate_javascript_finish(view, result, nullptr)) g_object_unref(value);
            if (!webkit_web_view_is_controlled_by_automation(view)) webkit_web_view_terminate_web_process(view);
            webkit_web_view_load_uri(view, address->c_str());
        },
        url);
}

void DesktopWindow::run_script(const std::string& script) {
    const char* uri = webkit_web_view_get_uri(view_);
    if (!view_ || !is_own_origin(uri ? uri : "")) return;
    webkit_web_view_evaluate_javascript(view_, script.c_str(), static_cast<gssize>(script.size()), nullptr,
                                        std::string(kEntryUrl).c_str(), nullptr, nullptr, nullptr);
}

std::expected<void, std::string> DesktopWindow::start_page() {
    const auto& config = context_.config;
    const std::string data_dir = fmt::format("{}/{}", g_get_user_data_dir(), config.identifier);
    const std::string cache_dir = fmt::format("{}/{}", g_get_user_cache_dir(), config.identifier);
    // The page's storage and cache are the user's alone; WebKit would create them 0755.
    (void)make_private_dir(data_dir);
    (void)make_private_dir(cache_dir);
    WebKitWebsiteDataManager* data = webkit_website_data_manager_new("base-data-directory", data_dir.c_str(),
                                                                     "base-cache-directory", cache_dir.c_str(), nullptr);
    WebKitWebContext* web = webkit_web_context_new_with_website_data_manager(data);
    g_object_unref(data);
    // Each page process makes itself undumpable as it starts, before any page is loaded in it.
    webkit_web_context_set_web_extensions_directory(web, page_extensions_dir().c_str());
    WebKitSecurityManager* security = webkit_web_context_get_security_manager(web);
    const std::string scheme(kScheme);
    webkit_security_manager_register_uri_scheme_as_secure(security, scheme.c_str());
    webkit_security_manager_register_uri_scheme_as_cors_enabled(security, scheme.c_str());
    webkit_web_context_register_uri_scheme(web, scheme.c_str(), &DesktopWindow::serve, this, nullptr);
    g_signal_connect(web, "download-started",
                     G_CALLBACK(+[](WebKitWebContext*, WebKitDownload* download, gpointer) { webkit_download_cancel(download); }),
                     nullptr);
    if (options_.automation) {
        webkit_web_context_set_automation_allowed(web, TRUE);
        g_signal_connect(web, "automation-started", G_CALLBACK(&DesktopWindow::on_automation), this);
    }

    // The script interface, in our pages only.
    WebKitUserContentManager* content = webkit_user_content_manager_new();
    const std::string allow = fmt::format("{}/*", kLocalOrigin);
    const char* allow_list[] = {allow.c_str(), nullptr};
    const auto source = page_script_interface(script_interface_source(), kHandlerName, ipc_key_);
    if (!source) return std::unexpected(source.error());
    WebKitUserScript* script = webkit_user_script_new(source->c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                                      WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, allow_list, nullptr);
    webkit_user_content_manager_add_script(content, script);
    webkit_user_script_unref(script);
    g_signal_connect(content, "script-message-with-reply-received::quillmar", G_CALLBACK(&DesktopWindow::on_message), this);
    if (!webkit_user_content_manager_register_script_message_handler_with_reply(content, kHandlerName, nullptr)) {
        return std::unexpected("the script message handler could not be registered");
    }

    WebKitSettings* settings = webkit_settings_new_with_settings(
        "enable-developer-extras", static_cast<gboolean>(QUILLMAR_DEVTOOLS), "javascript-can-open-windows-automatically",
        FALSE, "allow-file-access-from-file-urls", FALSE, "allow-universal-access-from-file-urls", FALSE,
        "enable-media-stream", TRUE, "enable-back-forward-navigation-gestures", FALSE, nullptr);
    if (!gpu_render_node_present()) {
        webkit_settings_set_hardware_acceleration_policy(settings, WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
    }
    view_ = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", web, "user-content-manager", content,
                                         "settings", settings, "is-controlled-by-automation",
                                         static_cast<gboolean>(options_.automation), nullptr));
    g_object_unref(settings);
    g_object_unref(content);
    g_signal_connect(view_, "decide-policy", G_CALLBACK(&DesktopWindow::on_decide_policy), nullptr);
    g_signal_connect(view_, "permission-request", G_CALLBACK(&DesktopWindow::on_permission), nullptr);
    g_signal_connect(view_, "web-process-terminated", G_CALLBACK(&DesktopWindow::on_page_ended), this);
    // Each page load numbers its listeners afresh and holds no list elements yet: the previous
    // page's go with it.
    g_signal_connect(view_, "load-changed", G_CALLBACK(+[](WebKitWebView*, WebKitLoadEvent event, gpointer self) {
                         if (event != WEBKIT_LOAD_COMMITTED) return;
                         auto* w = static_cast<DesktopWindow*>(self);
                         w->ipc_.page_replaced();
                         w->held_.forget();
                     }),
                     this);
    g_signal_connect(view_, "create", G_CALLBACK(+[](WebKitWebView*, WebKitNavigationAction*, gpointer) -> GtkWidget* {
                         return nullptr;
                     }),
                     nullptr);

    ipc_.on_vault_locked([this] { renew_page({}); });
    webkit_web_view_load_uri(view_, std::string(kEntryUrl).c_str());
    return {};
}

void DesktopWindow::show_window() {
    const WindowConfig& wc = context_.config.windows.front();
    window_ = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_title(GTK_WINDOW(window_), wc.title.c_str());
    gtk_window_set_default_size(GTK_WINDOW(window_), wc.width, wc.height);
    GdkGeometry hints{};
    hints.min_width = wc.min_width;
    hints.min_height = wc.min_height;
    gtk_window_set_geometry_hints(GTK_WINDOW(window_), nullptr, &hints, GDK_HINT_MIN_SIZE);
    gtk_window_set_resizable(GTK_WINDOW(window_), wc.resizable);
    // The themed icon that the installed desktop entry names; the pixels below take precedence, so
    // the window keeps its own icon where the theme has none (a run from the build folder).
    gtk_window_set_icon_name(GTK_WINDOW(window_), context_.config.identifier.c_str());
    if (const auto& icon = context_.window_icon) {
        GdkPixbuf* pixbuf = gdk_pixbuf_new_from_bytes(g_bytes_new(icon->pixels.data(), icon->pixels.size()),
                                                      GDK_COLORSPACE_RGB, TRUE, 8, icon->width, icon->height,
                                                      icon->width * 4);
        gtk_window_set_icon(GTK_WINDOW(window_), pixbuf);
        gtk_window_set_default_icon(pixbuf);
        g_object_unref(pixbuf);
    }
    g_signal_connect(window_, "destroy", G_CALLBACK(+[](GtkWidget*, gpointer) { gtk_main_quit(); }), nullptr);
    // A close asked of the view (by a WebDriver session ending) closes the window.
    g_signal_connect(view_, "close", G_CALLBACK(+[](WebKitWebView*, gpointer window) { gtk_widget_destroy(GTK_WIDGET(window)); }),
                     window_);
    gtk_container_add(GTK_CONTAINER(window_), GTK_WIDGET(view_));
    if (wc.visible) gtk_widget_show_all(window_);
}

std::expected<void, std::string> DesktopWindow::clipboard_write(std::string_view text) {
    auto write = [](const kdbx::SecureString& value) -> bool {
        GtkTargetList* list = gtk_target_list_new(nullptr, 0);
        gtk_target_list_add_text_targets(list, kTextTarget);
        gtk_target_list_add(list, gdk_atom_intern_static_string(kSecretHintTarget), 0, kSecretHintInfo);
        gint count = 0;
        GtkTargetEntry* targets = gtk_target_table_new_from_list(list, &count);
        auto* owned = new kdbx::SecureString(value);
        const bool ok = gtk_clipboard_set_with_data(gtk_clipboard_get(GDK_SELECTION_CLIPBOARD), targets,
                                                    static_cast<guint>(count), clipboard_get, clipboard_clear, owned);
        if (!ok) delete owned;
        gtk_target_table_free(targets, count);
        gtk_target_list_unref(list);
        return ok;
    };
    constexpr std::string_view failure = "the clipboard could not be written";
    if (on_main_thread()) {
        if (!write(kdbx::SecureString(text))) return std::unexpected(std::string(failure));
        return {};
    }
    auto value = std::make_shared<kdbx::SecureString>(text);
    const auto ok = on_main_and_wait<bool>([value, write](auto promise) { promise->set_value(write(*value)); });
    if (!ok || !*ok) return std::unexpected(std::string(failure));
    return {};
}

std::optional<kdbx::SecureString> DesktopWindow::clipboard_read() {
    using Text = std::optional<kdbx::SecureString>;
    if (on_main_thread()) {
        char* text = gtk_clipboard_wait_for_text(gtk_clipboard_get(GDK_SELECTION_CLIPBOARD));
        if (!text) return std::nullopt;
        Text out = kdbx::SecureString(text);
        Botan::secure_scrub_memory(text, std::strlen(text));
        g_free(text);
        return out;
    }
    auto answer = on_main_and_wait<Text>([](std::shared_ptr<std::promise<Text>> promise) {
        gtk_clipboard_request_text(
            gtk_clipboard_get(GDK_SELECTION_CLIPBOARD),
            [](GtkClipboard*, const gchar* text, gpointer data) {
                auto* p = static_cast<std::shared_ptr<std::promise<Text>>*>(data);
                (*p)->set_value(text ? Text(kdbx::SecureString(text)) : std::nullopt);
                delete p;
            },
            new std::shared_ptr<std::promise<Text>>(std::move(promise)));
    });
    if (!answer) return std::nullopt;
    return std::move(*answer);
}

void DesktopWindow::picker(GtkFileChooserAction action, const std::optional<std::string>& title,
                    const std::function<void(GtkFileChooser*)>& prepare, bool multiple, ServiceReply reply) {
    GtkFileChooserNative* native =
        gtk_file_chooser_native_new(title ? title->c_str() : nullptr, GTK_WINDOW(window_), action, nullptr, nullptr);
    gtk_native_dialog_set_modal(GTK_NATIVE_DIALOG(native), TRUE);
    // Every picker starts there; a path that the call names, set by `prepare`, takes it elsewhere.
    gtk_file_chooser_set_current_folder(GTK_FILE_CHOOSER(native), picker_start_folder().c_str());
    prepare(GTK_FILE_CHOOSER(native));
    auto* call = new PickerCall{std::move(reply), multiple};
    g_signal_connect(native, "response", G_CALLBACK(&picker_response), call);
    gtk_native_dialog_show(GTK_NATIVE_DIALOG(native));
}

void DesktopWindow::dialog_open(OpenOptions options, ServiceReply reply) {
    const auto action = options.directory ? GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER : GTK_FILE_CHOOSER_ACTION_OPEN;
    picker(action, options.title,
           [&](GtkFileChooser* chooser) {
               gtk_file_chooser_set_select_multiple(chooser, options.multiple);
               add_filters(chooser, options.filters);
               if (options.default_path) gtk_file_chooser_set_filename(chooser, options.default_path->c_str());
           },
           options.multiple, std::move(reply));
}

void DesktopWindow::dialog_save(SaveOptions options, ServiceReply reply) {
    picker(GTK_FILE_CHOOSER_ACTION_SAVE, options.title,
           [&](GtkFileChooser* chooser) {
               gtk_file_chooser_set_do_overwrite_confirmation(chooser, TRUE);
               add_filters(chooser, options.filters);
               // The proposed name comes from the page (an attachment's or a vault's name): only its
               // last component is proposed, always in the folder every picker starts in.
               if (options.default_path) {
                   gtk_file_chooser_set_current_name(chooser, proposed_save_name(*options.default_path).c_str());
               }
           },
           false, std::move(reply));
}

void DesktopWindow::dialog_message(MessageOptions options, ServiceReply reply) {
    const GtkMessageType type = options.kind == MessageKind::Warning ? GTK_MESSAGE_WARNING
                                : options.kind == MessageKind::Error ? GTK_MESSAGE_ERROR
                                                                     : GTK_MESSAGE_INFO;
    GtkWidget* dialog = gtk_message_dialog_new(GTK_WINDOW(window_),
                                               static_cast<GtkDialogFlags>(GTK_DIALOG_MODAL | GTK_DIALOG_DESTROY_WITH_PARENT),
                                               type, GTK_BUTTONS_NONE, "%s", options.message.c_str());
    if (options.title) gtk_window_set_title(GTK_WINDOW(dialog), options.title->c_str());
    if (options.buttons.size() > 1) gtk_dialog_add_button(GTK_DIALOG(dialog), options.buttons[1].c_str(), GTK_RESPONSE_CANCEL);
    gtk_dialog_add_button(GTK_DIALOG(dialog), options.buttons[0].c_str(), GTK_RESPONSE_OK);
    // Enter takes the safe answer.
    gtk_dialog_set_default_response(GTK_DIALOG(dialog), options.buttons.size() > 1 ? GTK_RESPONSE_CANCEL : GTK_RESPONSE_OK);
    auto* call = new MessageCall{std::move(reply), std::move(options.buttons)};
    g_signal_connect(dialog, "response", G_CALLBACK(&message_response), call);
    gtk_widget_show_all(dialog);
}

std::expected<void, std::string> DesktopWindow::open_url(const std::string& url) {
    // The gate admitted only http and https; the opener refuses anything else on its own too.
    if (!url.starts_with("http://") && !url.starts_with("https://")) {
        return std::unexpected(fmt::format("Not allowed to open url {}", url));
    }
    GError* error = nullptr;
    if (!g_app_info_launch_default_for_uri(url.c_str(), nullptr, &error)) {
        std::string message = error ? error->message : "the address could not be opened";
        g_clear_error(&error);
        return std::unexpected(std::move(message));
    }
    return {};
}

}  // namespace

std::expected<int, std::string> run_window(ShellContext context, WindowOptions options, SetupHook setup) {
    // The page's process inherits this, before any thread that reads the environment starts: it
    // runs its scripts without JavaScriptCore's last optimising tier, unless the user says
    // otherwise. Compiling the interface's hot functions with it took some 160 MB for a moment,
    // the page's largest use of memory, and the interface ran no slower without it.
    g_setenv("JSC_useFTLJIT", "false", FALSE);
    // Its collector sizes the heap it lets grow before a full collection by the machine's memory;
    // taken as no more than 2 GiB, it collects the rows that scrolling a long list leaves sooner:
    // scrolling 50,000 entries peaked at 377 MiB, now 308, with no slower frame.
    const long pages = sysconf(_SC_PHYS_PAGES), page = sysconf(_SC_PAGESIZE);
    constexpr unsigned long long kPageHeapMemory = 2ull << 30;
    if (pages > 0 && page > 0 && static_cast<unsigned long long>(pages) * static_cast<unsigned long long>(page) > kPageHeapMemory)
        g_setenv("JSC_forceRAMSize", fmt::format("{}", kPageHeapMemory).c_str(), FALSE);
    // A heap as small as the page's (some 40 MB live with 50,000 entries listed) is let grow to
    // twice its live size between collections, and scrolling a long list leaves some 3 KB of
    // garbage for each row it draws: growing by half keeps the scroll's peak below the unlock's.
    g_setenv("JSC_smallHeapGrowthFactor", "1.5", FALSE);
    int argc = 0;
    if (!gtk_init_check(&argc, nullptr)) return std::unexpected("no display to open the window on");
    // Lives until the process ends: worker threads and the auto-lock thread may still use it.
    auto* window = new DesktopWindow(std::move(context), options);
    // The page's process takes longer to start than anything below: it goes first. Nothing is
    // served to it, nor any call of its taken, before the event loop runs.
    if (auto started = window->start_page(); !started) return std::unexpected(started.error());
    // Vaults and key files chosen in the pickers stay out of the desktop's recent-files list.
    g_object_set(gtk_settings_get_default(), "gtk-recent-files-enabled", FALSE, nullptr);
    if (auto ready = setup(window->app_shell(), *window); !ready) return std::unexpected(ready.error());
    window->show_window();
    gtk_main();
    // The window stays for the threads that may still use it, but no secret outlives the quit:
    // the session is locked (its buffers wiped) and our copy leaves the clipboard.
    if (const auto state = window->app_shell().state()) state->lock();
    // The loop has ended: the clipboard is reached on this thread, which takes the context back.
    g_main_context_acquire(nullptr);
    app::clear_copied_secret(*window);
    g_main_context_release(nullptr);
    return 0;
}

}  // namespace shell
