#include "notify/notify.hpp"

#include <sys/stat.h>

#include <cstdlib>
#include <mutex>

#include <libnotify/notify.h>

#include "util/text.hpp"

namespace sorvik::notify {

namespace {

// libnotify keeps one global connection and proxy, and GLib's session bus connection ends the
// process when the bus goes away, unless told otherwise. This module owns the bus connection:
// it is taken before libnotify uses it (so it can be told not to end the process), and dropped,
// with libnotify's proxy, when it has closed or the session bus address has changed, so the next
// call connects afresh.
struct State {
    std::mutex mutex;
    GDBusConnection* bus = nullptr;
    std::string address;
    std::string app_name;
};

State& state() {
    static State s;
    return s;
}

std::string bus_address() {
    if (const char* address = std::getenv("DBUS_SESSION_BUS_ADDRESS"); address && *address) return address;
    // The systemd user session's bus, which GLib finds by itself when the variable is unset.
    if (const char* runtime = std::getenv("XDG_RUNTIME_DIR"); runtime && *runtime) {
        const std::string socket = std::string(runtime) + "/bus";
        struct stat st {};
        if (::stat(socket.c_str(), &st) == 0 && S_ISSOCK(st.st_mode)) return "unix:path=" + socket;
    }
    return {};
}

// libnotify and the bus connection leave their callbacks (signals of shown notifications, the
// release of a dropped connection) on GLib's default main context, which nothing else in this
// program runs: they are run here, so they neither pile up nor keep a dropped connection alive.
void run_pending_callbacks() {
    while (g_main_context_iteration(nullptr, FALSE)) {
    }
}

void drop_connection(State& s) {
    if (notify_is_initted()) notify_uninit();
    if (s.bus) {
        if (!g_dbus_connection_is_closed(s.bus)) g_dbus_connection_close_sync(s.bus, nullptr, nullptr);
        g_object_unref(s.bus);
    }
    run_pending_callbacks();
    s.bus = nullptr;
    s.address.clear();
    s.app_name.clear();
}

// Connected and initialised for `app_name`; false when there is no session bus. Under the lock.
bool connect(State& s, std::string_view app_name) {
    // First what the bus said since the last call (a notification service that went or came):
    // libnotify's proxy learns the name's new owner from it.
    run_pending_callbacks();
    const std::string address = bus_address();
    if (s.bus && (address != s.address || g_dbus_connection_is_closed(s.bus))) drop_connection(s);
    // Without an address GLib would try to start a bus of its own (X11 autolaunch): never here.
    if (address.empty()) return false;
    if (!s.bus) {
        GError* error = nullptr;
        s.bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error);
        if (!s.bus) {
            g_clear_error(&error);
            return false;
        }
        g_dbus_connection_set_exit_on_close(s.bus, FALSE);
        s.address = address;
    }
    if (!notify_is_initted() || s.app_name != app_name) {
        if (notify_is_initted()) notify_uninit();
        s.app_name = std::string(app_name);
        if (!notify_init(s.app_name.c_str())) return false;
    }
    return true;
}

std::optional<ServiceInfo> ask_server();

// The service's own description; nothing when no service answers. Under the lock, connected.
// libnotify's proxy remembers the owner it last saw: when that one is gone, a fresh proxy asks
// the bus for the name's current owner once.
std::optional<ServiceInfo> server_info(const State& s) {
    if (auto info = ask_server()) return info;
    notify_uninit();
    if (!notify_init(s.app_name.c_str())) return std::nullopt;
    return ask_server();
}

std::optional<ServiceInfo> ask_server() {
    char* name = nullptr;
    char* vendor = nullptr;
    char* version = nullptr;
    char* protocol_version = nullptr;
    if (!notify_get_server_info(&name, &vendor, &version, &protocol_version)) return std::nullopt;
    ServiceInfo info{name ? name : "", vendor ? vendor : "", version ? version : ""};
    g_free(name);
    g_free(vendor);
    g_free(version);
    g_free(protocol_version);
    return info;
}

}  // namespace

std::optional<ServiceInfo> find_service() {
    State& s = state();
    std::lock_guard lock(s.mutex);
    if (!connect(s, s.app_name.empty() ? "Sorvik" : s.app_name)) return std::nullopt;
    auto info = server_info(s);
    run_pending_callbacks();
    return info;
}

Result<bool> show(std::string_view app_name, std::string_view title, std::string_view body) {
    State& s = state();
    std::lock_guard lock(s.mutex);
    if (!connect(s, app_name)) return false;
    // Asking first tells a bus without a notification service from a service that refuses.
    if (!server_info(s)) {
        run_pending_callbacks();
        return false;
    }
    const std::string summary(title);
    // Notification services read a body as markup.
    const std::string text = util::escape_markup(body);
    const std::string icon(kIconName);
    NotifyNotification* n = notify_notification_new(summary.c_str(), text.empty() ? nullptr : text.c_str(), icon.c_str());
    notify_notification_set_app_name(n, s.app_name.c_str());
    notify_notification_set_hint_string(n, "desktop-entry", std::string(kDesktopEntry).c_str());
    GError* error = nullptr;
    const bool shown = notify_notification_show(n, &error);
    g_object_unref(n);
    run_pending_callbacks();
    if (shown) return true;
    std::string message = error && error->message ? error->message : "the notification service refused it";
    g_clear_error(&error);
    return fail(ErrorChain::msg(std::move(message)));
}

}  // namespace sorvik::notify
