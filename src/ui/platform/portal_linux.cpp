// File dialogs through the desktop portal's file chooser (org.freedesktop.portal.FileChooser on
// the session bus): the desktop's own dialog, attached to the window, in GNOME, KDE and sandboxed
// sessions alike. A call asks for a dialog and returns a request object; the answer comes later
// as that object's Response signal. Each dialog runs on the calling (job) thread, with a bus
// connection and a GLib main context of its own, so it touches nothing of the desktop thread.
#include <gio/gio.h>

#include <atomic>
#include <chrono>

#include <fmt/format.h>

#include "ui/platform/detail/linux_parts.hpp"
#include "ui/platform/linux.hpp"
#include "util/log.hpp"

namespace sorvik::ui::platform::detail {

namespace fs = std::filesystem;

namespace {

auto logger() { return util::log::get("sorvik::ui"); }

constexpr const char* kPortal = "org.freedesktop.portal.Desktop";
constexpr const char* kPortalPath = "/org/freedesktop/portal/desktop";
constexpr const char* kChooser = "org.freedesktop.portal.FileChooser";
// How long the bus may take to start the portal and answer a call (not the person's choice).
constexpr int kCallTimeoutMs = 25'000;
// A dialog waits for the person in front of it; the limit only ends one that was forgotten.
constexpr std::chrono::hours kDialogLimit{24};

GVariant* filters_variant(const std::vector<FileFilter>& filters) {
    GVariantBuilder list;
    g_variant_builder_init(&list, G_VARIANT_TYPE("a(sa(us))"));
    for (const FileFilter& f : filters) {
        GVariantBuilder patterns;
        g_variant_builder_init(&patterns, G_VARIANT_TYPE("a(us)"));
        for (const std::string& p : f.patterns)
            g_variant_builder_add(&patterns, "(us)", 0u, case_insensitive_pattern(p).c_str());
        g_variant_builder_add(&list, "(s@a(us))", f.name.c_str(), g_variant_builder_end(&patterns));
    }
    return g_variant_builder_end(&list);
}

struct Answer {
    GMainLoop* loop = nullptr;
    std::optional<std::uint32_t> response;
    std::vector<fs::path> paths;
};

void on_response(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar*, GVariant* parameters,
                 gpointer data) {
    auto* answer = static_cast<Answer*>(data);
    guint32 code = 2;
    GVariant* results = nullptr;
    g_variant_get(parameters, "(u@a{sv})", &code, &results);
    answer->response = code;
    if (GVariant* uris = results ? g_variant_lookup_value(results, "uris", G_VARIANT_TYPE_STRING_ARRAY) : nullptr) {
        gsize n = 0;
        const gchar** list = g_variant_get_strv(uris, &n);
        for (gsize i = 0; i < n; ++i) {
            if (gchar* file = g_filename_from_uri(list[i], nullptr, nullptr)) {
                answer->paths.emplace_back(file);
                g_free(file);
            }
        }
        g_free(list);
        g_variant_unref(uris);
    }
    if (results) g_variant_unref(results);
    g_main_loop_quit(answer->loop);
}

gboolean on_forgotten(gpointer loop) {
    g_main_loop_quit(static_cast<GMainLoop*>(loop));
    return G_SOURCE_REMOVE;
}

// The object path the portal gives a request with `token` from the connection `unique_name`.
std::string request_path(std::string_view unique_name, std::string_view token) {
    std::string sender(unique_name.starts_with(':') ? unique_name.substr(1) : unique_name);
    for (char& c : sender)
        if (c == '.') c = '_';
    return fmt::format("{}/request/{}/{}", kPortalPath, sender, token);
}

// One dialog: `method` ("OpenFile", "SaveFile") with `options` (floating, consumed). Nothing when
// the session has no portal with a file chooser, or it refused the dialog; else the chosen
// paths, empty when cancelled.
std::optional<std::vector<fs::path>> ask(const char* method, const std::string& title, GVariant* options) {
    g_variant_ref_sink(options);
    struct Cleanup {
        GVariant* options;
        GMainContext* context = nullptr;
        GDBusConnection* bus = nullptr;
        ~Cleanup() {
            g_variant_unref(options);
            if (bus) {
                g_dbus_connection_close_sync(bus, nullptr, nullptr);
                g_object_unref(bus);
            }
            if (context) {
                while (g_main_context_iteration(context, FALSE)) {
                }
                g_main_context_pop_thread_default(context);
                g_main_context_unref(context);
            }
        }
    } held{options};
    if (!session_bus_known()) return std::nullopt;
    held.context = g_main_context_new();
    g_main_context_push_thread_default(held.context);
    GError* error = nullptr;
    gchar* address = g_dbus_address_get_for_bus_sync(G_BUS_TYPE_SESSION, nullptr, &error);
    if (address) {
        // A connection of this dialog's own: the shared one would end the process should the bus
        // go away, and would deliver the answer to another thread's context.
        held.bus = g_dbus_connection_new_for_address_sync(
            address,
            GDBusConnectionFlags(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT | G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
            nullptr, nullptr, &error);
        g_free(address);
    }
    if (!held.bus) {
        logger()->debug("file dialog: no session bus ({})", error ? error->message : "");
        g_clear_error(&error);
        return std::nullopt;
    }
    // Whether the session has a portal with a file chooser (the bus starts it when it can).
    GVariant* version = g_dbus_connection_call_sync(held.bus, kPortal, kPortalPath, "org.freedesktop.DBus.Properties", "Get",
                                                    g_variant_new("(ss)", kChooser, "version"), G_VARIANT_TYPE("(v)"),
                                                    G_DBUS_CALL_FLAGS_NONE, kCallTimeoutMs, nullptr, &error);
    if (!version) {
        logger()->debug("file dialog: no desktop portal ({})", error ? error->message : "");
        g_clear_error(&error);
        return std::nullopt;
    }
    g_variant_unref(version);

    static std::atomic<unsigned> counter{0};
    const std::string token = fmt::format("sorvik{}", counter.fetch_add(1) + 1);
    Answer answer;
    GMainLoop* loop = g_main_loop_new(held.context, FALSE);
    answer.loop = loop;
    // Subscribed before the call: the answer may come before the call's reply is read.
    const auto subscribe = [&](const std::string& path) {
        return g_dbus_connection_signal_subscribe(held.bus, nullptr, "org.freedesktop.portal.Request", "Response",
                                                  path.c_str(), nullptr, G_DBUS_SIGNAL_FLAGS_NONE, &on_response,
                                                  &answer, nullptr);
    };
    const std::string expected = request_path(g_dbus_connection_get_unique_name(held.bus), token);
    guint subscription = subscribe(expected);

    GVariantBuilder all;
    g_variant_builder_init(&all, G_VARIANT_TYPE("a{sv}"));
    g_variant_builder_add(&all, "{sv}", "handle_token", g_variant_new_string(token.c_str()));
    g_variant_builder_add(&all, "{sv}", "modal", g_variant_new_boolean(TRUE));
    GVariantIter iter;
    g_variant_iter_init(&iter, options);
    const gchar* key = nullptr;
    GVariant* value = nullptr;
    while (g_variant_iter_next(&iter, "{&sv}", &key, &value)) {
        g_variant_builder_add(&all, "{sv}", key, value);
        g_variant_unref(value);
    }
    const std::uint64_t parent = dialog_parent();
    const std::string parent_text = parent ? fmt::format("x11:{:x}", parent) : std::string();
    GVariant* reply = g_dbus_connection_call_sync(
        held.bus, kPortal, kPortalPath, kChooser, method,
        g_variant_new("(ss@a{sv})", parent_text.c_str(), title.c_str(), g_variant_builder_end(&all)), G_VARIANT_TYPE("(o)"),
        G_DBUS_CALL_FLAGS_NONE, kCallTimeoutMs, nullptr, &error);
    if (!reply) {
        g_dbus_connection_signal_unsubscribe(held.bus, subscription);
        g_main_loop_unref(loop);
        logger()->warn("file dialog: the desktop portal refused it ({}); using zenity", error ? error->message : "");
        g_clear_error(&error);
        return std::nullopt;
    }
    const gchar* handle = nullptr;
    g_variant_get(reply, "(&o)", &handle);
    // Portals older than the handle token choose the path themselves.
    if (handle && expected != handle) {
        g_dbus_connection_signal_unsubscribe(held.bus, subscription);
        subscription = subscribe(handle);
    }
    g_variant_unref(reply);
    GSource* limit = g_timeout_source_new_seconds(static_cast<guint>(std::chrono::seconds(kDialogLimit).count()));
    g_source_set_callback(limit, &on_forgotten, loop, nullptr);
    g_source_attach(limit, held.context);
    if (!answer.response) g_main_loop_run(loop);
    g_source_destroy(limit);
    g_source_unref(limit);
    g_dbus_connection_signal_unsubscribe(held.bus, subscription);
    g_main_loop_unref(loop);
    // 0: chosen; 1: cancelled; 2: ended another way (the dialog closed with its parent).
    if (answer.response.value_or(2) != 0) return std::vector<fs::path>{};
    return std::move(answer.paths);
}

GVariant* folder_bytes(const fs::path& folder) { return g_variant_new_bytestring(folder.c_str()); }

}  // namespace


std::optional<std::vector<fs::path>> portal_open_files(const OpenFileRequest& request) {
    GVariantBuilder options;
    g_variant_builder_init(&options, G_VARIANT_TYPE("a{sv}"));
    g_variant_builder_add(&options, "{sv}", "multiple", g_variant_new_boolean(request.multiple));
    if (!request.filters.empty()) g_variant_builder_add(&options, "{sv}", "filters", filters_variant(request.filters));
    if (request.folder) g_variant_builder_add(&options, "{sv}", "current_folder", folder_bytes(*request.folder));
    return ask("OpenFile", request.title, g_variant_builder_end(&options));
}

namespace {
std::optional<std::optional<fs::path>> first_of(std::optional<std::vector<fs::path>> chosen) {
    if (!chosen) return std::nullopt;
    if (chosen->empty()) return std::optional<fs::path>();
    return std::optional<fs::path>(chosen->front());
}
}  // namespace

std::optional<std::optional<fs::path>> portal_save_file(const SaveFileRequest& request) {
    GVariantBuilder options;
    g_variant_builder_init(&options, G_VARIANT_TYPE("a{sv}"));
    if (!request.file_name.empty())
        g_variant_builder_add(&options, "{sv}", "current_name", g_variant_new_string(request.file_name.c_str()));
    if (!request.filters.empty()) g_variant_builder_add(&options, "{sv}", "filters", filters_variant(request.filters));
    if (request.folder) g_variant_builder_add(&options, "{sv}", "current_folder", folder_bytes(*request.folder));
    return first_of(ask("SaveFile", request.title, g_variant_builder_end(&options)));
}

std::optional<std::optional<fs::path>> portal_pick_folder(const std::string& title) {
    GVariantBuilder options;
    g_variant_builder_init(&options, G_VARIANT_TYPE("a{sv}"));
    g_variant_builder_add(&options, "{sv}", "directory", g_variant_new_boolean(TRUE));
    return first_of(ask("OpenFile", title, g_variant_builder_end(&options)));
}

}  // namespace sorvik::ui::platform::detail
