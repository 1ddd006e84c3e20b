/*
 * Runs a real dbus-daemon as a child process on a socket in a temporary folder, and answers
 * desktop notification calls on it from a GLib main loop in a second thread. The bus has to be up
 * first, because the notification service connects to its address while being constructed. A
 * Notify call arrives on the service's thread, is copied into a list under a mutex, and is read
 * from the test's thread as a copy of that list. Neither constructor throws when its bus or name
 * is unavailable; started() then stays false.
 */
#include "support/session_bus.hpp"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <future>

#include <gio/gio.h>

extern char** environ;

namespace sorvik::testing {

namespace {

// GDBus checks incoming calls against this description before the handler sees them, so on_call
// can pick arguments by position without testing their types.
constexpr const char* kIntrospection = R"(<node>
  <interface name="org.freedesktop.Notifications">
    <method name="Notify">
      <arg direction="in" type="s" name="app_name"/>
      <arg direction="in" type="u" name="replaces_id"/>
      <arg direction="in" type="s" name="app_icon"/>
      <arg direction="in" type="s" name="summary"/>
      <arg direction="in" type="s" name="body"/>
      <arg direction="in" type="as" name="actions"/>
      <arg direction="in" type="a{sv}" name="hints"/>
      <arg direction="in" type="i" name="expire_timeout"/>
      <arg direction="out" type="u" name="id"/>
    </method>
    <method name="CloseNotification"><arg direction="in" type="u" name="id"/></method>
    <method name="GetCapabilities"><arg direction="out" type="as" name="capabilities"/></method>
    <method name="GetServerInformation">
      <arg direction="out" type="s" name="name"/>
      <arg direction="out" type="s" name="vendor"/>
      <arg direction="out" type="s" name="version"/>
      <arg direction="out" type="s" name="spec_version"/>
    </method>
  </interface>
</node>)";

}  // namespace

// Looks at the same fixed path that SessionBus spawns; PATH plays no part.
bool have_dbus_daemon() { return std::filesystem::exists("/usr/bin/dbus-daemon"); }

SessionBus::SessionBus() {
    const auto socket = dir_.path() / "bus";
    const auto config = dir_.path() / "bus.conf";
    // The daemon refuses whatever its policy does not allow, so without the `own` rule the
    // notification name could not be claimed.
    write_file(config, "<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN\"\n"
                       " \"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
                       "<busconfig>\n  <type>session</type>\n  <listen>unix:path=" + socket.string() +
                           "</listen>\n  <auth>EXTERNAL</auth>\n  <policy context=\"default\">\n"
                           "    <allow send_destination=\"*\" eavesdrop=\"true\"/>\n    <allow eavesdrop=\"true\"/>\n"
                           "    <allow own=\"*\"/>\n  </policy>\n</busconfig>\n");
    const std::string config_arg = "--config-file=" + config.string();
    // With --nofork the daemon stays the very process that pid_ names, so the later kill and
    // waitpid reach it. The pointers lead into config_arg, which has to live until the spawn is
    // done.
    std::vector<char*> argv{const_cast<char*>("/usr/bin/dbus-daemon"), const_cast<char*>(config_arg.c_str()),
                            const_cast<char*>("--nofork"), const_cast<char*>("--nopidfile"), nullptr};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    const int rc = ::posix_spawn(&pid_, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    // posix_spawn returns the error number and leaves pid_ unspecified on failure, so it is put
    // back to -1 for started() and the destructor.
    if (rc != 0) {
        pid_ = -1;
        return;
    }
    // The socket file exists a moment before the bus accepts connections on it: ready once one
    // connects.
    const std::string address = "unix:path=" + socket.string();
    // With the message bus flag, connecting includes authentication and the Hello exchange, so
    // success shows that the daemon is answering and not merely listening.
    const auto accepts = [&] {
        if (!std::filesystem::exists(socket)) return false;
        GError* error = nullptr;
        GDBusConnection* probe = g_dbus_connection_new_for_address_sync(
            address.c_str(),
            GDBusConnectionFlags(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                 G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
            nullptr, nullptr, &error);
        g_clear_error(&error);
        if (!probe) return false;
        g_dbus_connection_close_sync(probe, nullptr, nullptr);
        g_object_unref(probe);
        return true;
    };
    // A daemon that is not ready within ten seconds is killed and reaped here. pid_ then goes back
    // to -1, so the destructor does not signal a process that is gone, and the environment is left
    // as it was.
    if (!eventually(accepts, std::chrono::seconds(10))) {
        ::kill(pid_, SIGKILL);
        ::waitpid(pid_, nullptr, 0);
        pid_ = -1;
        return;
    }
    address_ = address;
    env_ = std::make_unique<EnvGuard>("DBUS_SESSION_BUS_ADDRESS", address_);
}

SessionBus::~SessionBus() {
    // The variable is restored before the daemon ends, so it does not name a dead bus. The folder
    // with the socket goes last, as a member destroyed after this body.
    env_.reset();
    if (pid_ <= 0) return;
    ::kill(pid_, SIGTERM);
    ::waitpid(pid_, nullptr, 0);
}

// The GLib objects of the service. The service's thread creates and releases them; the destructor
// only borrows `context` and `loop` to ask that thread to stop.
struct NotificationServer::Loop {
    GMainContext* context = nullptr;
    GMainLoop* loop = nullptr;
    GDBusConnection* connection = nullptr;
    guint object = 0;

    // Runs on the service's thread. Returning a value or an error uses up `invocation`, so each
    // path has to answer exactly once.
    static void on_call(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* method,
                        GVariant* parameters, GDBusMethodInvocation* invocation, gpointer data) {
        auto* server = static_cast<NotificationServer*>(data);
        const std::string name = method;
        if (name == "Notify") {
            // A refused call is answered before record(), so it does not show up in calls().
            if (server->refuse_) {
                g_dbus_method_invocation_return_dbus_error(invocation, "org.freedesktop.Notifications.Error.Refused",
                                                           "notifications are blocked");
                return;
            }
            const gchar *app = nullptr, *icon = nullptr, *summary = nullptr, *body = nullptr;
            guint32 replaces = 0;
            // "&s" lends pointers into `parameters` without copying; the strings of NotifyCall
            // make the copies that outlast this call.
            g_variant_get_child(parameters, 0, "&s", &app);
            g_variant_get_child(parameters, 1, "u", &replaces);
            g_variant_get_child(parameters, 2, "&s", &icon);
            g_variant_get_child(parameters, 3, "&s", &summary);
            g_variant_get_child(parameters, 4, "&s", &body);
            GVariant* hints = g_variant_get_child_value(parameters, 6);
            const gchar* entry = nullptr;
            std::string desktop_entry;
            // `entry` points into `hints`, so it is copied before the unref. A hint that is
            // missing or not a string leaves desktop_entry empty.
            if (g_variant_lookup(hints, "desktop-entry", "&s", &entry)) desktop_entry = entry;
            g_variant_unref(hints);
            server->record({app, summary, body, icon, desktop_entry});
            // The id is the number of calls recorded so far: 1 for the first, 2 for the second,
            // and so not 0. Only this thread adds calls, so the count cannot move between the two
            // steps.
            g_dbus_method_invocation_return_value(invocation, g_variant_new("(u)", guint32(server->calls().size())));
        } else if (name == "GetServerInformation") {
            g_dbus_method_invocation_return_value(invocation,
                                                  g_variant_new("(ssss)", "test-notifier", "Sorvik tests", "1.0", "1.2"));
        } else if (name == "GetCapabilities") {
            const gchar* caps[] = {"body", nullptr};
            g_dbus_method_invocation_return_value(invocation, g_variant_new("(^as)", caps));
        } else {
            // Reached by CloseNotification; a null value sends an empty reply, which still ends
            // the caller's wait.
            g_dbus_method_invocation_return_value(invocation, nullptr);
        }
    }
};

// Blocks until the thread has reported whether it owns the name. `owned` lives on this stack, so
// the thread must not touch it after set_value.
NotificationServer::NotificationServer(const std::string& address, bool refuse)
    : refuse_(refuse), loop_(std::make_unique<Loop>()) {
    std::promise<bool> owned;
    auto ready = owned.get_future();
    thread_ = std::thread([this, address, &owned] {
        Loop& l = *loop_;
        l.context = g_main_context_new();
        // GDBus delivers an object's calls to the context that is the thread's default at
        // registration. Without this push they would go to the global context, which nothing here
        // runs.
        g_main_context_push_thread_default(l.context);
        l.loop = g_main_loop_new(l.context, FALSE);
        GError* error = nullptr;
        l.connection = g_dbus_connection_new_for_address_sync(
            address.c_str(),
            GDBusConnectionFlags(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                 G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
            nullptr, nullptr, &error);
        bool ok = l.connection != nullptr;
        if (ok) {
            GDBusNodeInfo* info = g_dbus_node_info_new_for_xml(kIntrospection, nullptr);
            static const GDBusInterfaceVTable vtable = {&Loop::on_call, nullptr, nullptr, {}};
            // Registered before the name is requested, so a client that finds the name also finds
            // the object behind it.
            l.object = g_dbus_connection_register_object(l.connection, "/org/freedesktop/Notifications",
                                                         info->interfaces[0], &vtable, this, nullptr, nullptr);
            g_dbus_node_info_unref(info);
            GVariant* reply = g_dbus_connection_call_sync(
                l.connection, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "RequestName",
                g_variant_new("(su)", "org.freedesktop.Notifications", 4u /* do not queue */), G_VARIANT_TYPE("(u)"),
                G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, nullptr);
            guint32 result = 0;
            if (reply) {
                g_variant_get(reply, "(u)", &result);
                g_variant_unref(reply);
            }
            // If another service holds the name, the bus answers 3 instead of 1, since the request
            // does not queue. A failed request leaves `result` at 0. Both count as not started.
            ok = l.object != 0 && result == 1;  // the primary owner
        }
        g_clear_error(&error);
        // Releases the constructor before the loop runs; calls that arrive in between wait in the
        // context. On failure the thread goes straight on to the cleanup.
        owned.set_value(ok);
        if (ok) g_main_loop_run(l.loop);
        if (l.connection) {
            if (l.object) g_dbus_connection_unregister_object(l.connection, l.object);
            g_dbus_connection_close_sync(l.connection, nullptr, nullptr);
            g_object_unref(l.connection);
        }
        g_main_loop_unref(l.loop);
        g_main_context_pop_thread_default(l.context);
        g_main_context_unref(l.context);
    });
    started_ = ready.get();
}

NotificationServer::~NotificationServer() {
    // The quit is queued in the loop's own context, because a direct g_main_loop_quit could come
    // before g_main_loop_run and be lost. If the start failed, the thread may already have freed
    // the context, so only the join is left.
    if (started_) {
        g_main_context_invoke(
            loop_->context,
            [](gpointer loop) -> gboolean {
                g_main_loop_quit(static_cast<GMainLoop*>(loop));
                return G_SOURCE_REMOVE;
            },
            loop_->loop);
    }
    thread_.join();
}

void NotificationServer::record(NotifyCall call) {
    std::lock_guard lock(mutex_);
    calls_.push_back(std::move(call));
}

// Returns a copy, so the caller can walk it while further calls arrive.
std::vector<NotifyCall> NotificationServer::calls() const {
    std::lock_guard lock(mutex_);
    return calls_;
}

}  // namespace sorvik::testing
