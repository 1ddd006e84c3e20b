// Light or dark on Linux: GTK_THEME when it is set, else the desktop portal's colour scheme,
// followed through its change signal on the desktop thread.
#include <gio/gio.h>

#include <atomic>

#include "ui/platform/detail/linux_parts.hpp"
#include "ui/platform/linux.hpp"
#include "util/text.hpp"
#include "winsys/languages.hpp"

namespace sorvik::ui::platform {

// A given theme decides alone: "Adwaita:Dark" is lowercased and gives true, while "Adwaita" gives
// false whatever the portal says. Without a theme only scheme 1 means dark; 0, 2 and a missing
// value give false, since an empty optional never equals 1.
bool dark_from(const std::optional<std::string>& gtk_theme, std::optional<std::uint32_t> portal_scheme) {
    if (gtk_theme) {
        const std::string theme = util::lowercase(*gtk_theme);
        return theme.ends_with(":dark");
    }
    return portal_scheme == 1u;
}

namespace detail {

namespace {

constexpr const char* kPortal = "org.freedesktop.portal.Desktop";
constexpr const char* kPortalPath = "/org/freedesktop/portal/desktop";
constexpr const char* kSettings = "org.freedesktop.portal.Settings";

// The colour scheme inside a setting's value (the portal wraps it in one or two variants).
std::optional<std::uint32_t> scheme_of(GVariant* value) {
    // Takes over the caller's reference to value, null included. The inner variant comes with a
    // reference of its own, so the outer one can go before the next round: a 1 wrapped twice takes
    // two rounds and yields 1.
    while (value && g_variant_is_of_type(value, G_VARIANT_TYPE_VARIANT)) {
        GVariant* inner = g_variant_get_variant(value);
        g_variant_unref(value);
        value = inner;
    }
    std::optional<std::uint32_t> scheme;
    // A value of another type yields nothing, which dark_from reads as light.
    if (value && g_variant_is_of_type(value, G_VARIANT_TYPE_UINT32)) scheme = g_variant_get_uint32(value);
    if (value) g_variant_unref(value);
    return scheme;
}

// Keeps one flag current. bus_ and subscription_ are touched only inside loop_->call, thus on the
// desktop thread; dark_ is atomic because dark() may read it from another.
class LinuxAppearance final : public Appearance {
public:
    LinuxAppearance() {
        // With GTK_THEME set there is no loop and no subscription, so the answer stays fixed for
        // the object's life.
        if (auto theme = util::env_nonempty("GTK_THEME")) {
            dark_ = dark_from(theme, std::nullopt);
            return;
        }
        if (!DesktopLoop::session_bus_known()) return;
        auto loop = DesktopLoop::shared();
        if (!loop) return;
        loop_ = *loop;
        loop_->call([this] {
            bus_ = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
            if (!bus_) return 0;
            // Subscribing before the read loses no change in between: the signal waits for the
            // loop, so on_changed runs after this work and the newer value wins.
            subscription_ = g_dbus_connection_signal_subscribe(bus_, kPortal, kSettings, "SettingChanged", kPortalPath,
                                                               nullptr, G_DBUS_SIGNAL_FLAGS_NONE, on_changed, this,
                                                               nullptr);
            // A desktop without a running portal answers at once; none is started for this.
            GVariant* reply = g_dbus_connection_call_sync(
                bus_, kPortal, kPortalPath, kSettings, "Read", g_variant_new("(ss)", "org.freedesktop.appearance", "color-scheme"),
                G_VARIANT_TYPE("(v)"), G_DBUS_CALL_FLAGS_NO_AUTO_START, 500, nullptr, nullptr);
            // On an error or after 500 ms there is no reply, and dark_ stays false until a signal
            // arrives.
            if (reply) {
                GVariant* value = nullptr;
                g_variant_get(reply, "(v)", &value);
                g_variant_unref(reply);
                dark_ = dark_from(std::nullopt, scheme_of(value));
            }
            return 0;
        });
    }

    ~LinuxAppearance() override {
        if (!loop_) return;
        // call waits, so the subscription is gone before the members it points to are destroyed.
        loop_->call([this] {
            if (bus_) {
                if (subscription_) g_dbus_connection_signal_unsubscribe(bus_, subscription_);
                g_object_unref(bus_);
            }
            return 0;
        });
    }

    bool dark() override { return dark_.load(std::memory_order_relaxed); }
    std::vector<std::string> preferred_languages() override { return winsys::preferred_ui_languages(); }

private:
    static void on_changed(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar*,
                           GVariant* parameters, gpointer self) {
        const gchar* space = nullptr;
        const gchar* key = nullptr;
        GVariant* value = nullptr;
        // "&s" borrows the strings from parameters, but "v" hands out a new reference. Both
        // branches must release it; scheme_of does so in the first.
        g_variant_get(parameters, "(&s&sv)", &space, &key, &value);
        if (g_strcmp0(space, "org.freedesktop.appearance") == 0 && g_strcmp0(key, "color-scheme") == 0) {
            static_cast<LinuxAppearance*>(self)->dark_ = dark_from(std::nullopt, scheme_of(value));
        } else if (value) {
            g_variant_unref(value);
        }
    }

    std::atomic<bool> dark_{false};
    std::shared_ptr<DesktopLoop> loop_;
    GDBusConnection* bus_ = nullptr;
    guint subscription_ = 0;
};

}  // namespace

std::shared_ptr<Appearance> linux_appearance() { return std::make_shared<LinuxAppearance>(); }

}  // namespace detail
}  // namespace sorvik::ui::platform
