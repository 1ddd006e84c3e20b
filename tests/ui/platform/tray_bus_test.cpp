// The Linux tray on a session bus of the test's own, with a status-notifier watcher played by the
// test: the icon registers itself, exports its menu, reports clicks on the entries and follows
// the window's changes of texts, states, hover text and picture.
#include <gio/gio.h>

#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <thread>

#include "support/testing.hpp"
#include "support/xserver.hpp"
#include "ui/platform/linux.hpp"

namespace sorvik::ui::platform {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using sorvik::testing::eventually;

// GDBus checks calls against this description before passing them on: the handlers below see only
// the methods and properties declared here, with arguments of the declared types.
constexpr const char* kWatcherXml = R"(<node>
  <interface name="org.kde.StatusNotifierWatcher">
    <method name="RegisterStatusNotifierItem"><arg type="s" direction="in"/></method>
    <method name="RegisterStatusNotifierHost"><arg type="s" direction="in"/></method>
    <property name="RegisteredStatusNotifierItems" type="as" access="read"/>
    <property name="IsStatusNotifierHostRegistered" type="b" access="read"/>
    <property name="ProtocolVersion" type="i" access="read"/>
  </interface>
</node>)";

// The watcher a desktop's panel runs, on a thread and main context of its own.
class Watcher {
public:
    // The thread starts in the body, when all members, including those declared after thread_, are
    // initialised. The wait's result is dropped; after a timeout ready() is still false, which the
    // test asserts on.
    explicit Watcher(std::string address) : address_(std::move(address)) {
        thread_ = std::thread([this] { run(); });
        eventually([this] { return ready_.load(); }, 10s);
    }
    // loop_ is null when the connection failed and run() has already returned. The join is needed
    // in either case: destroying a std::thread that is still joinable ends the program.
    ~Watcher() {
        if (loop_) g_main_loop_quit(loop_);
        thread_.join();
    }
    bool ready() const { return ready_.load(); }
    // The bus name and object path of the item that registered, once one did.
    std::optional<std::pair<std::string, std::string>> item() {
        // on_call writes item_ on the watcher's thread, so the test's thread takes the lock and
        // gets a copy.
        std::lock_guard lock(mutex_);
        return item_;
    }

private:
    void run() {
        GMainContext* context = g_main_context_new();
        // Must come before the object is registered: GDBus delivers an object's calls to the
        // context that is the thread's default at registration. Without this they would go to the
        // global context, which this thread does not run.
        g_main_context_push_thread_default(context);
        // Opens a connection of its own instead of the process's shared one, so the watcher is a
        // separate client from the tray it serves. The message-bus flag has GDBus say hello to the
        // daemon and so get a unique name.
        GDBusConnection* bus = g_dbus_connection_new_for_address_sync(
            address_.c_str(),
            static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                              G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
            nullptr, nullptr, nullptr);
        if (bus) {
            GDBusNodeInfo* info = g_dbus_node_info_new_for_xml(kWatcherXml, nullptr);
            static const GDBusInterfaceVTable vtable{on_call, on_property, nullptr, {}};
            // The object is exported before the name is requested, so a client that sees the name
            // can already call it.
            g_dbus_connection_register_object(bus, "/StatusNotifierWatcher", info->interfaces[0], &vtable, this, nullptr,
                                              nullptr);
            GVariant* owned = g_dbus_connection_call_sync(
                bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "RequestName",
                g_variant_new("(su)", "org.kde.StatusNotifierWatcher", 0u), nullptr, G_DBUS_CALL_FLAGS_NONE, 5000,
                nullptr, nullptr);
            if (owned) g_variant_unref(owned);
            // loop_ is stored before ready_, so a thread that has seen ready_ as true can also
            // read loop_.
            loop_ = g_main_loop_new(context, FALSE);
            ready_ = owned != nullptr;
            // Blocks here, answering calls, until the destructor quits the loop. What was created
            // above is then released on this same thread.
            g_main_loop_run(loop_);
            g_main_loop_unref(loop_);
            g_dbus_node_info_unref(info);
            g_object_unref(bus);
        } else {
            ready_ = true;
        }
        g_main_context_pop_thread_default(context);
        g_main_context_unref(context);
    }

    // Runs on the watcher's thread inside the main loop; self is the Watcher given at
    // registration.
    static void on_call(GDBusConnection*, const gchar* sender, const gchar*, const gchar*, const gchar* method,
                        GVariant* parameters, GDBusMethodInvocation* invocation, gpointer self) {
        if (g_strcmp0(method, "RegisterStatusNotifierItem") == 0) {
            // The "&s" format borrows the text from the parameters, so it is copied into strings
            // before the invocation is answered.
            const gchar* service = nullptr;
            g_variant_get(parameters, "(&s)", &service);
            auto* w = static_cast<Watcher*>(self);
            std::lock_guard lock(w->mutex_);
            // The item names either its object path (its bus name is then the sender) or a bus name.
            if (service && service[0] == '/')
                w->item_ = std::pair(std::string(sender), std::string(service));
            else
                w->item_ = std::pair(std::string(service ? service : ""), std::string("/StatusNotifierItem"));
        }
        // Both methods get an empty reply. It is needed even where nothing was stored, since the
        // caller would otherwise wait for its timeout; it also hands the invocation back to GDBus.
        g_dbus_method_invocation_return_value(invocation, nullptr);
    }

    static GVariant* on_property(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* name,
                                 GError**, gpointer) {
        // Claims that a panel is there to show icons; the test relies on this for the tray to be
        // made.
        if (g_strcmp0(name, "IsStatusNotifierHostRegistered") == 0) return g_variant_new_boolean(TRUE);
        if (g_strcmp0(name, "ProtocolVersion") == 0) return g_variant_new_int32(0);
        // What remains of the declared properties is the list of items, given as empty: registered
        // items are reported by item() alone.
        return g_variant_new_strv(nullptr, 0);
    }

    std::string address_;
    std::thread thread_;
    GMainLoop* loop_ = nullptr;
    std::atomic<bool> ready_{false};
    std::mutex mutex_;
    // The latest registration, as each one overwrites the last. Guarded by mutex_.
    std::optional<std::pair<std::string, std::string>> item_;
};

// A client of the test's bus for looking at the item as a panel does.
class Panel {
public:
    explicit Panel(const std::string& address) {
        // Takes the address directly and connects separately, so its questions travel over the bus
        // as a panel's would, even though the tray lives in the same process.
        bus_ = g_dbus_connection_new_for_address_sync(
            address.c_str(),
            static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                              G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
            nullptr, nullptr, nullptr);
    }
    ~Panel() {
        if (bus_) g_object_unref(bus_);
    }

    // Returns an empty text when the call fails or the value is no text, so a caller can simply
    // poll until the expected value appears.
    std::string property(const std::pair<std::string, std::string>& item, const char* name) {
        GVariant* reply = g_dbus_connection_call_sync(bus_, item.first.c_str(), item.second.c_str(),
                                                      "org.freedesktop.DBus.Properties", "Get",
                                                      g_variant_new("(ss)", "org.kde.StatusNotifierItem", name),
                                                      G_VARIANT_TYPE("(v)"), G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, nullptr);
        if (!reply) return {};
        GVariant* value = nullptr;
        g_variant_get(reply, "(v)", &value);
        std::string text;
        // Both types are accepted because the item's menu is given as an object path, while its
        // title and icon name are strings.
        if (g_variant_is_of_type(value, G_VARIANT_TYPE_STRING) || g_variant_is_of_type(value, G_VARIANT_TYPE_OBJECT_PATH))
            text = g_variant_get_string(value, nullptr);
        g_variant_unref(value);
        g_variant_unref(reply);
        return text;
    }

    // The defaults are what dbusmenu means by a property left out: an entry is enabled, has no
    // special type, and -1 stands for no check mark. The protocol lets an exporter omit such
    // values.
    struct Entry {
        int id = 0;
        std::string label;
        bool enabled = true;
        std::string type;
        int toggle_state = -1;
    };
    // The menu's entries as dbusmenu exports them.
    std::vector<Entry> menu(const std::string& name, const std::string& path) {
        std::vector<Entry> out;
        // Asks from entry 0, the root, with depth -1 for the whole tree; the null string list
        // becomes an empty one, which requests every property.
        GVariant* reply = g_dbus_connection_call_sync(bus_, name.c_str(), path.c_str(), "com.canonical.dbusmenu", "GetLayout",
                                                      g_variant_new("(iias)", 0, -1, nullptr), nullptr,
                                                      G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, nullptr);
        if (!reply) return out;
        // The reply is a revision number followed by the root entry, and an entry is its id, its
        // properties and its children. Hence child 1 of the reply, then child 2 of that.
        GVariant* layout = g_variant_get_child_value(reply, 1);
        GVariant* children = g_variant_get_child_value(layout, 2);
        for (gsize i = 0; i < g_variant_n_children(children); ++i) {
            // Each child entry is wrapped in a variant and has to be unwrapped first. Both steps
            // give a reference of their own, released at the end of the round.
            GVariant* boxed = g_variant_get_child_value(children, i);
            GVariant* child = g_variant_get_variant(boxed);
            Entry e;
            g_variant_get_child(child, 0, "i", &e.id);
            GVariant* props = g_variant_get_child_value(child, 1);
            // The looked-up text belongs to props, so it is copied into the entry before props is
            // released. A missing property leaves the entry's default.
            const gchar* text = nullptr;
            if (g_variant_lookup(props, "label", "&s", &text)) e.label = text;
            // GLib writes a gboolean, which is as wide as an int; the address of the entry's bool
            // could not take it.
            gboolean enabled = TRUE;
            if (g_variant_lookup(props, "enabled", "b", &enabled)) e.enabled = enabled;
            const gchar* type = nullptr;
            if (g_variant_lookup(props, "type", "&s", &type)) e.type = type;
            gint32 toggle = -1;
            if (g_variant_lookup(props, "toggle-state", "i", &toggle)) e.toggle_state = toggle;
            // The order of the layout is kept, so an index here equals the entry's place in the
            // menu given to the tray.
            out.push_back(e);
            g_variant_unref(props);
            g_variant_unref(child);
            g_variant_unref(boxed);
        }
        g_variant_unref(children);
        g_variant_unref(layout);
        g_variant_unref(reply);
        return out;
    }

    // Takes the id from the layout, not the place in the menu. The data and the time stamp sent
    // along are zero. The reply says that the event arrived; the handler may still run later, so
    // the test polls for it.
    void click(const std::string& name, const std::string& path, int id) {
        GVariant* reply = g_dbus_connection_call_sync(
            bus_, name.c_str(), path.c_str(), "com.canonical.dbusmenu", "Event",
            g_variant_new("(isvu)", id, "clicked", g_variant_new_int32(0), 0u), nullptr, G_DBUS_CALL_FLAGS_NONE, 5000,
            nullptr, nullptr);
        if (reply) g_variant_unref(reply);
    }

    bool connected() const { return bus_ != nullptr; }

private:
    GDBusConnection* bus_ = nullptr;
};

TEST(TrayBusTest, TheIconRegistersExportsItsMenuAndReportsClicks) {
    if (!sorvik::testing::have_xvfb() || !fs::exists("/usr/bin/dbus-daemon")) SORVIK_SKIP_WITHOUT_TOOL("Xvfb or dbus-daemon missing");
    sorvik::testing::XServer x;  // GTK's menus need a display
    ASSERT_TRUE(x.started());
    sorvik::testing::TempDir tmp;
    const std::string socket = (tmp / "bus").string();
    // --nofork keeps the daemon as the test's own child, and --print-address makes it write its
    // address to the file read below.
    sorvik::testing::Child daemon({"/usr/bin/dbus-daemon", "--session", "--nofork", "--nopidfile", "--print-address",
                                   "--address=unix:path=" + socket},
                                  {}, tmp / "dbus.txt");
    std::string address;
    // The line break shows that the address was written completely; a text without one may be cut
    // short.
    ASSERT_TRUE(eventually([&] {
        address = sorvik::testing::read_file(tmp / "dbus.txt");
        return address.find('\n') != std::string::npos;
    }, 10s)) << "the session bus did not start";
    address.erase(address.find('\n'));
    // The tray finds its bus through the environment, unlike Watcher and Panel, so this has to be
    // set before it is created.
    sorvik::testing::EnvGuard bus_env("DBUS_SESSION_BUS_ADDRESS", address);
    sorvik::testing::EnvGuard runtime("XDG_RUNTIME_DIR", tmp.path().string());

    // Has to be up before the tray is created, which needs a registered host.
    Watcher watcher(address);
    ASSERT_TRUE(watcher.ready());
    // Guards chosen, since clicks may be reported on another thread than the test's. Both are
    // declared before the icon and so outlive the handler that refers to them.
    std::mutex mutex;
    std::vector<std::size_t> chosen;
    TrayHandlers handlers;
    handlers.on_menu = [&](std::size_t entry) {
        std::lock_guard lock(mutex);
        chosen.push_back(entry);
    };
    using K = TrayMenuEntry::Kind;
    // Separators take a place too: "Record now" is 3 and "Pause auto-record" is 5, the numbers
    // expected from the clicks.
    std::vector<TrayMenuEntry> menu{{K::Item, "Sorvik", false}, {K::Separator, ""},
                                    {K::Item, "Open Sorvik"},   {K::Item, "Record now"},
                                    {K::Item, "Stop recording", false}, {K::Check, "Pause auto-record"},
                                    {K::Separator, ""},         {K::Item, "Quit Sorvik"}};
    auto tray = linux_services().tray;
    auto icon = tray->create(menu, "Sorvik", theme::render_tray_icon(false, false), handlers);
    ASSERT_TRUE(icon) << icon.error().full();
    ASSERT_TRUE(*icon) << "a host is registered: the tray is made";

    // Registration happens on its own after create() returns, so the test waits for it before
    // asking the item anything.
    ASSERT_TRUE(eventually([&] { return watcher.item().has_value(); }, 10s));
    const auto item = *watcher.item();
    Panel panel(address);
    ASSERT_TRUE(panel.connected());
    EXPECT_EQ(panel.property(item, "Title"), "Sorvik");
    EXPECT_EQ(panel.property(item, "IconName"), "sorvik-tray-1");
    // The picture is handed over as a file: this folder plus the icon name gives
    // sorvik-tray-1.png.
    const fs::path pictures = panel.property(item, "IconThemePath");
    EXPECT_TRUE(fs::exists(pictures / "sorvik-tray-1.png"));
    const std::string menu_path = panel.property(item, "Menu");
    ASSERT_FALSE(menu_path.empty());

    std::vector<Panel::Entry> entries;
    // The menu may be exported later than the item. A failed call gives an empty list, so the loop
    // just asks again.
    ASSERT_TRUE(eventually([&] {
        entries = panel.menu(item.first, menu_path);
        return entries.size() == 8;
    }, 10s));
    EXPECT_EQ(entries[0].label, "Sorvik");
    EXPECT_FALSE(entries[0].enabled);
    EXPECT_EQ(entries[1].type, "separator");
    EXPECT_EQ(entries[3].label, "Record now");
    EXPECT_FALSE(entries[4].enabled);
    // 0 is a check mark that is off; a plain entry would give -1.
    EXPECT_EQ(entries[5].toggle_state, 0);

    // Clicks reach the handlers, by the entry's place in the menu; the check mark does not flip
    // by itself.
    panel.click(item.first, menu_path, entries[3].id);
    panel.click(item.first, menu_path, entries[5].id);
    ASSERT_TRUE(eventually([&] {
        std::lock_guard lock(mutex);
        return chosen.size() == 2;
    }, 10s));
    EXPECT_EQ(chosen, (std::vector<std::size_t>{3, 5}));
    // Read once both clicks have been reported, so the 0 is no leftover from before the click: the
    // mark changes only through set_item_checked.
    EXPECT_EQ(panel.menu(item.first, menu_path)[5].toggle_state, 0);

    // The window's changes.
    ASSERT_TRUE((*icon)->set_item_text(0, "Listening for meetings"));
    ASSERT_TRUE((*icon)->set_item_enabled(4, true));
    ASSERT_TRUE((*icon)->set_item_checked(5, true));
    ASSERT_TRUE((*icon)->set_tooltip("Sorvik — Listening for meetings"));
    ASSERT_TRUE((*icon)->set_icon(theme::render_tray_icon(true, false)));
    EXPECT_TRUE(eventually([&] {
        const auto now = panel.menu(item.first, menu_path);
        // The size is tested first, as a failed call returns an empty list and the indexes would
        // then run past its end.
        return now.size() == 8 && now[0].label == "Listening for meetings" && now[4].enabled && now[5].toggle_state == 1;
    }, 10s));
    // The hover text is exported as the item's title, and the new picture shows up under the next
    // number.
    EXPECT_TRUE(eventually([&] { return panel.property(item, "Title") == "Sorvik — Listening for meetings"; }, 10s));
    EXPECT_TRUE(eventually([&] { return panel.property(item, "IconName") == "sorvik-tray-2"; }, 10s));
    EXPECT_TRUE(fs::exists(pictures / "sorvik-tray-2.png"));
    {
        // GTK signals an activation also when a check mark is set from code, so set_item_checked
        // could be mistaken for a click; the count must stay at 2.
        std::lock_guard lock(mutex);
        EXPECT_EQ(chosen.size(), 2u) << "the window's own changes are no clicks";
    }
    // Resets the pointer inside the result, which destroys the icon while the bus is still
    // running.
    icon->reset();
    EXPECT_FALSE(fs::exists(pictures)) << "the pictures go with the icon";
}

}  // namespace
}  // namespace sorvik::ui::platform
