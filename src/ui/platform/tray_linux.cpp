// The tray on Linux: a StatusNotifierItem made by libayatana-appindicator, with a GTK menu that
// the library exports over the session bus; it is made whenever a session bus is there, and the
// status-notifier watcher's owner is followed to tell whether a panel shows it. Everything GTK
// and GLib runs on the desktop thread.
#include <gtk/gtk.h>
#include <libayatana-appindicator/app-indicator.h>
#include <unistd.h>

#include <atomic>
#include <mutex>

#include <fmt/format.h>

#include "ui/platform/detail/linux_parts.hpp"
#include "ui/theme/image_file.hpp"
#include "util/atomic.hpp"
#include "util/log.hpp"
#include "winsys/folders.hpp"

namespace sorvik::ui::platform::detail {

namespace fs = std::filesystem;

namespace {

auto logger() { return util::log::get("sorvik::ui::tray"); }

// Whether a status-notifier host is registered: the watcher's name has an owner and says so.
bool status_notifier_host(GDBusConnection* bus) {
    bool host = false;
    GVariant* owner = g_dbus_connection_call_sync(
        bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "NameHasOwner",
        g_variant_new("(s)", "org.kde.StatusNotifierWatcher"), G_VARIANT_TYPE("(b)"), G_DBUS_CALL_FLAGS_NONE, 1000,
        nullptr, nullptr);
    gboolean has_owner = FALSE;
    if (owner) {
        g_variant_get(owner, "(b)", &has_owner);
        g_variant_unref(owner);
    }
    if (has_owner) {
        GVariant* reply = g_dbus_connection_call_sync(
            bus, "org.kde.StatusNotifierWatcher", "/StatusNotifierWatcher", "org.freedesktop.DBus.Properties", "Get",
            g_variant_new("(ss)", "org.kde.StatusNotifierWatcher", "IsStatusNotifierHostRegistered"),
            G_VARIANT_TYPE("(v)"), G_DBUS_CALL_FLAGS_NONE, 1000, nullptr, nullptr);
        if (reply) {
            GVariant* value = nullptr;
            g_variant_get(reply, "(v)", &value);
            host = value && g_variant_is_of_type(value, G_VARIANT_TYPE_BOOLEAN) && g_variant_get_boolean(value);
            if (value) g_variant_unref(value);
            g_variant_unref(reply);
        }
    }
    return host;
}

// Whether a desktop's panel shows the icon, followed on the desktop thread: the watcher's name
// gaining and losing its owner, and hosts registering with it. The indicator itself registers
// with each watcher that appears.
struct HostWatch {
    std::atomic<bool> shown{false};
    GDBusConnection* bus = nullptr;
    guint name_watch = 0;
    guint host_signal = 0;

    void update(bool now) {
        if (shown.exchange(now) == now) return;
        if (now)
            logger()->info("tray icon: a status-notifier host shows it");
        else
            logger()->info("tray icon: no status-notifier host shows it");
    }
    static void on_appeared(GDBusConnection* bus, const gchar*, const gchar*, gpointer data) {
        static_cast<HostWatch*>(data)->update(status_notifier_host(bus));
    }
    static void on_vanished(GDBusConnection*, const gchar*, gpointer data) { static_cast<HostWatch*>(data)->update(false); }
    static void on_host_signal(GDBusConnection* bus, const gchar*, const gchar*, const gchar*, const gchar*, GVariant*,
                               gpointer data) {
        static_cast<HostWatch*>(data)->update(status_notifier_host(bus));
    }

    // On the desktop thread.
    void start(GDBusConnection* connection) {
        bus = connection;
        host_signal = g_dbus_connection_signal_subscribe(bus, "org.kde.StatusNotifierWatcher",
                                                         "org.kde.StatusNotifierWatcher", nullptr,
                                                         "/StatusNotifierWatcher", nullptr, G_DBUS_SIGNAL_FLAGS_NONE,
                                                         &HostWatch::on_host_signal, this, nullptr);
        name_watch = g_bus_watch_name_on_connection(bus, "org.kde.StatusNotifierWatcher", G_BUS_NAME_WATCHER_FLAGS_NONE,
                                                    &HostWatch::on_appeared, &HostWatch::on_vanished, this, nullptr);
    }
    void stop() {
        if (name_watch) g_bus_unwatch_name(name_watch);
        if (host_signal) g_dbus_connection_signal_unsubscribe(bus, host_signal);
        name_watch = host_signal = 0;
    }
};

// What the menu's signal handlers reach: the handlers and each entry's position.
struct Shared {
    TrayHandlers handlers;
    std::vector<GtkWidget*> items;  // one per entry, separators included
    std::vector<std::pair<Shared*, std::size_t>> slots;
};

void on_activate(GtkMenuItem* item, gpointer data) {
    auto* slot = static_cast<std::pair<Shared*, std::size_t>*>(data);
    // The check mark follows the recorder's state, not the click: GTK's own toggle is undone.
    if (GTK_IS_CHECK_MENU_ITEM(item)) {
        g_signal_handlers_block_by_func(item, reinterpret_cast<gpointer>(on_activate), data);
        gtk_check_menu_item_set_active(GTK_CHECK_MENU_ITEM(item),
                                       !gtk_check_menu_item_get_active(GTK_CHECK_MENU_ITEM(item)));
        g_signal_handlers_unblock_by_func(item, reinterpret_cast<gpointer>(on_activate), data);
    }
    if (slot->first->handlers.on_menu) slot->first->handlers.on_menu(slot->second);
}

class LinuxTrayIcon final : public TrayIcon {
public:
    LinuxTrayIcon(std::shared_ptr<DesktopLoop> loop, std::unique_ptr<Shared> shared, AppIndicator* indicator,
                  GtkWidget* menu, GDBusConnection* bus, std::unique_ptr<HostWatch> watch, fs::path folder, int picture)
        : loop_(std::move(loop)), shared_(std::move(shared)), indicator_(indicator), menu_(menu), bus_(bus),
          watch_(std::move(watch)), folder_(std::move(folder)), picture_(picture) {}

    ~LinuxTrayIcon() override {
        loop_->call([this] {
            watch_->stop();
            g_object_unref(indicator_);
            gtk_widget_destroy(menu_);
            g_object_unref(menu_);
            g_object_unref(bus_);
            return 0;
        });
        std::error_code ec;
        fs::remove_all(folder_, ec);
    }

    Status set_item_text(std::size_t entry, const std::string& text) override {
        return on_item(entry, [text](GtkWidget* item) { gtk_menu_item_set_label(GTK_MENU_ITEM(item), text.c_str()); });
    }
    Status set_item_enabled(std::size_t entry, bool enabled) override {
        return on_item(entry, [enabled](GtkWidget* item) { gtk_widget_set_sensitive(item, enabled); });
    }
    Status set_item_checked(std::size_t entry, bool checked) override {
        return on_item(entry, [this, entry, checked](GtkWidget* item) {
            if (!GTK_IS_CHECK_MENU_ITEM(item)) return;
            void* data = &shared_->slots[entry];
            g_signal_handlers_block_by_func(item, reinterpret_cast<gpointer>(on_activate), data);
            gtk_check_menu_item_set_active(GTK_CHECK_MENU_ITEM(item), checked);
            g_signal_handlers_unblock_by_func(item, reinterpret_cast<gpointer>(on_activate), data);
        });
    }
    Status set_icon(const theme::Image& picture) override {
        const int number = picture_.fetch_add(1) + 1;
        auto name = write_picture(folder_, number, picture);
        if (!name) return std::unexpected(std::move(name.error()));
        loop_->post([this, name = *name, number] {
            app_indicator_set_icon_full(indicator_, name.c_str(), "Sorvik");
            // Hosts read the file when the name changes; the one before it is no longer needed.
            std::error_code ec;
            fs::remove(folder_ / fmt::format("sorvik-tray-{}.png", number - 2), ec);
        });
        return {};
    }
    Status set_tooltip(const std::string& text) override {
        // The indicator's title is what status-notifier hosts show on hover.
        loop_->post([this, text] { app_indicator_set_title(indicator_, text.c_str()); });
        return {};
    }

    bool shown() const override { return watch_->shown.load(); }

    static Result<std::string> write_picture(const fs::path& folder, int number, const theme::Image& picture) {
        auto png = theme::encode_png(picture);
        if (!png) return std::unexpected(std::move(png.error()).context("drawing the tray icon"));
        const std::string name = fmt::format("sorvik-tray-{}", number);
        SORVIK_TRY_VOID(util::write_atomic(folder / (name + ".png"), *png));
        return name;
    }

private:
    template <class F>
    Status on_item(std::size_t entry, F change) {
        if (entry >= shared_->items.size()) return fail_fmt("the tray menu has no entry {}", entry);
        loop_->post([item = shared_->items[entry], change] { change(item); });
        return {};
    }

    std::shared_ptr<DesktopLoop> loop_;
    std::unique_ptr<Shared> shared_;
    AppIndicator* indicator_;
    GtkWidget* menu_;
    // The session bus, held while the icon lives: the indicator shares this connection, which
    // would otherwise close and open again under it.
    GDBusConnection* bus_;
    std::unique_ptr<HostWatch> watch_;
    fs::path folder_;
    std::atomic<int> picture_;
};

// A private folder for the icon pictures: the indicator hands hosts a folder and a file name.
Result<fs::path> picture_folder() {
    const fs::path base = winsys::runtime_dir().value_or(fs::temp_directory_path());
    const fs::path folder = base / fmt::format("sorvik-tray-{}", ::getpid());
    std::error_code ec;
    fs::create_directories(folder, ec);
    if (ec) return fail(ErrorChain::os(ec).context(fmt::format("creating {}", folder)));
    fs::permissions(folder, fs::perms::owner_all, ec);
    return folder;
}

}  // namespace

class LinuxTray final : public Tray {
public:
    Result<std::unique_ptr<TrayIcon>> create(std::vector<TrayMenuEntry> menu, const std::string& tooltip,
                                             const theme::Image& picture, TrayHandlers handlers) override {
        if (!DesktopLoop::session_bus_known()) {
            logger()->info("tray icon: no session bus; running without a tray");
            return std::unique_ptr<TrayIcon>();
        }
        if (!loop_) loop_ = SORVIK_TRY(DesktopLoop::shared());
        const fs::path folder = SORVIK_TRY(picture_folder());
        auto first = LinuxTrayIcon::write_picture(folder, 1, picture);
        if (!first) return std::unexpected(std::move(first.error()));
        auto shared = std::make_unique<Shared>();
        shared->handlers = std::move(handlers);
        auto made = loop_->call([&]() -> Result<std::unique_ptr<TrayIcon>> {
            static std::once_flag gtk_once;
            static bool gtk_ready = false;
            std::call_once(gtk_once, [] {
                // GTK would otherwise switch the whole process to the user's locale, and with it
                // how the C library reads and writes numbers.
                gtk_disable_setlocale();
                gtk_ready = gtk_init_check(nullptr, nullptr);
            });
            if (!gtk_ready) return fail_msg("GTK could not reach the display");
            GError* error = nullptr;
            GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error);
            if (!bus) {
                logger()->info("tray icon: no session bus ({}); running without a tray", error ? error->message : "");
                if (error) g_error_free(error);
                return std::unique_ptr<TrayIcon>();
            }
            // Built whether a panel shows it now or not: the session's panel often starts after
            // the programs started at login, and may go and come back.
            auto watch = std::make_unique<HostWatch>();
            watch->shown = status_notifier_host(bus);
            if (!watch->shown) logger()->info("tray icon: no status-notifier host yet");
            GtkWidget* gtk_menu = gtk_menu_new();
            g_object_ref_sink(gtk_menu);
            shared->slots.reserve(menu.size());
            for (std::size_t i = 0; i < menu.size(); ++i) {
                const TrayMenuEntry& e = menu[i];
                GtkWidget* item = nullptr;
                switch (e.kind) {
                    case TrayMenuEntry::Kind::Separator: item = gtk_separator_menu_item_new(); break;
                    case TrayMenuEntry::Kind::Check:
                        item = gtk_check_menu_item_new_with_label(e.text.c_str());
                        gtk_check_menu_item_set_active(GTK_CHECK_MENU_ITEM(item), e.checked);
                        break;
                    case TrayMenuEntry::Kind::Item: item = gtk_menu_item_new_with_label(e.text.c_str()); break;
                }
                gtk_widget_set_sensitive(item, e.enabled);
                shared->slots.emplace_back(shared.get(), i);
                if (e.kind != TrayMenuEntry::Kind::Separator)
                    g_signal_connect(item, "activate", G_CALLBACK(on_activate), &shared->slots.back());
                gtk_menu_shell_append(GTK_MENU_SHELL(gtk_menu), item);
                gtk_widget_show(item);
                shared->items.push_back(item);
            }
            AppIndicator* indicator = app_indicator_new_with_path(
                "sorvik", "sorvik-tray-1", APP_INDICATOR_CATEGORY_APPLICATION_STATUS, folder.c_str());
            app_indicator_set_title(indicator, tooltip.c_str());
            app_indicator_set_menu(indicator, GTK_MENU(gtk_menu));
            if (shared->handlers.middle_click_entry && *shared->handlers.middle_click_entry < shared->items.size())
                app_indicator_set_secondary_activate_target(indicator,
                                                            shared->items[*shared->handlers.middle_click_entry]);
            app_indicator_set_status(indicator, APP_INDICATOR_STATUS_ACTIVE);
            watch->start(bus);
            return std::unique_ptr<TrayIcon>(std::make_unique<LinuxTrayIcon>(loop_, std::move(shared), indicator, gtk_menu,
                                                                             bus, std::move(watch), folder, 1));
        });
        if (!made || !*made) {
            std::error_code ec;
            fs::remove_all(folder, ec);
        }
        return made;
    }

private:
    std::shared_ptr<DesktopLoop> loop_;
};

std::shared_ptr<Tray> linux_tray() { return std::make_shared<LinuxTray>(); }

}  // namespace sorvik::ui::platform::detail
