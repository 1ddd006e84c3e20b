#include "ui/platform/platform.hpp"

#include <gtest/gtest.h>

#include <fnmatch.h>

#include <cstdlib>
#include <sstream>

#include <nlohmann/json.hpp>

#include "support/session_bus.hpp"
#include "support/testing.hpp"
#include "ui/platform/fake.hpp"
#include "ui/platform/linux.hpp"

namespace sorvik::ui::platform {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using sorvik::testing::EnvGuard;
using sorvik::testing::TempDir;

TEST(PlatformTest, OnlyWebAndMailLinksAreOpened) {
    struct Case {
        std::string_view url;
        bool ok;
    };
    const Case cases[] = {
        {"https://example.org/help", true}, {"HTTP://example.org", true}, {"mailto:team@example.org", true},
        {"https://", false},                {"file:///etc/passwd", false}, {"javascript:alert(1)", false},
        {"--help", false},                  {"https://a.org/x y", false},  {"https://a.org/\n", false},
        {"", false},                        {"/home/user/notes.md", false},
    };
    for (const Case& c : cases) EXPECT_EQ(is_openable_link(c.url), c.ok) << c.url;
}

// The portal's number is the desktop's colour scheme setting: 1 prefers dark, 2 prefers light and
// 0 has no preference. It counts only while GTK_THEME is unset, so plain "Adwaita" with 1 stays
// light. With neither source the answer is light.
TEST(PlatformTest, LightOrDark) {
    struct Case {
        std::optional<std::string> gtk_theme;
        std::optional<std::uint32_t> portal;
        bool dark;
    };
    const Case cases[] = {
        {std::nullopt, std::nullopt, false}, {std::nullopt, 1u, true},         {std::nullopt, 2u, false},
        {std::nullopt, 0u, false},           {"Adwaita:dark", std::nullopt, true}, {"Adwaita:DARK", 2u, true},
        {"Adwaita", 1u, false},  // GTK_THEME decides when it is set
    };
    for (const Case& c : cases) EXPECT_EQ(dark_from(c.gtk_theme, c.portal), c.dark) << c.gtk_theme.value_or("-");
}

// The window id goes to zenity in decimal: 0x2a00007 is 42 * 1048576 + 7 = 44040199. The folder
// gets a closing slash, which makes zenity open it instead of proposing "Music" as a name. The
// line break as separator replaces zenity's own "|", which may occur in a file name.
TEST(PlatformTest, ZenityArguments) {
    const OpenFileRequest open{.title = "Import a recording",
                               .filters = {{"Audio and video", {"*.wav", "*.mp4"}}},
                               .multiple = true,
                               .folder = fs::path("/home/u/Music")};
    // Modal and attached to the window; the patterns match UPPER.MP3 and Phone.M4A too.
    EXPECT_EQ(zenity_open_arguments(open, 0x2a00007),
              (std::vector<std::string>{"--file-selection", "--title=Import a recording", "--modal", "--attach=44040199",
                                        "--multiple", "--separator=\n", "--filename=/home/u/Music/",
                                        "--file-filter=Audio and video | *.[wW][aA][vV] *.[mM][pP]4"}));
    // No window is passed here, so --attach is left out while --modal stays.
    const SaveFileRequest save{.title = "Export notes", .file_name = "-notes.md", .folder = fs::path("/tmp/out")};
    // Every value rides in its own "--name=value" argument: a file name cannot become an option.
    EXPECT_EQ(zenity_save_arguments(save), (std::vector<std::string>{"--file-selection", "--save", "--confirm-overwrite",
                                                                     "--title=Export notes", "--modal",
                                                                     "--filename=/tmp/out/-notes.md"}));
}

// Each letter becomes a pair in brackets, lower case first, whichever case it had; digits, dots
// and stars stay. Text already in brackets is kept, so a pattern converted twice equals one
// converted once.
TEST(PlatformTest, PatternsMatchEitherLetterCase) {
    const std::pair<std::string_view, std::string_view> cases[] = {
        {"*.mp3", "*.[mM][pP]3"}, {"*.M4A", "*.[mM]4[aA]"}, {"*.tar.gz", "*.[tT][aA][rR].[gG][zZ]"},
        {"*", "*"},               {"*.[mM][pP]3", "*.[mM][pP]3"}, {"*.wav", "*.[wW][aA][vV]"},
    };
    for (const auto& [pattern, expected] : cases) EXPECT_EQ(case_insensitive_pattern(pattern), expected) << pattern;
    // What the pattern stands for, as a file chooser matches it.
    for (const char* name : {"UPPER.MP3", "Phone.M4A", "ZOOM0001.WAV", "call.wav"}) {
        // fnmatch with flags 0 tells upper from lower case, so a match for UPPER.MP3 can come only
        // from the bracket pairs.
        bool matched = false;
        for (const char* p : {"*.mp3", "*.m4a", "*.wav"})
            matched = matched || ::fnmatch(case_insensitive_pattern(p).c_str(), name, 0) == 0;
        EXPECT_TRUE(matched) << name;
    }
}

// Programs on PATH that stand in for zenity and xdg-open: they write what they were given. No
// session bus, so no desktop portal either.
class DesktopPrograms : public ::testing::Test {
protected:
    // Declared before the guards, because no_user_bus_ builds its value from it. Members are
    // destroyed in reverse order, so the environment is restored before the directory goes.
    TempDir tmp_;
    // The scripts' folder stands first and hides an installed zenity or xdg-open. The system
    // folders stay on PATH for the commands the scripts themselves call, such as touch.
    void SetUp() override {
        fs::create_directories(bin());
        path_ = std::make_unique<EnvGuard>("PATH", bin().string() + ":/usr/bin:/bin");
    }
    // Both variables matter: with no bus address set, GLib still looks for a socket named "bus" in
    // XDG_RUNTIME_DIR. The runtime folder named here is never created, so that search finds
    // nothing.
    EnvGuard no_bus_{"DBUS_SESSION_BUS_ADDRESS", std::nullopt};
    EnvGuard no_user_bus_{"XDG_RUNTIME_DIR", (tmp_ / "runtime").string()};
    fs::path bin() const { return tmp_ / "bin"; }
    // Writes an executable shell script; a second call with the same name replaces the first,
    // which lets one test change zenity's answer halfway.
    void program(const std::string& name, const std::string& body) {
        sorvik::testing::write_file(bin() / name, "#!/bin/sh\n" + body + "\n");
        fs::permissions(bin() / name, fs::perms::owner_all);
    }
    std::unique_ptr<EnvGuard> path_;
};

TEST_F(DesktopPrograms, ZenityAnswersAndCancels) {
    const fs::path record = tmp_ / "zenity-args.txt";
    // One argument goes on each line of the record. The second path answered holds a blank, so the
    // output has to be split at line breaks alone.
    program("zenity", "printf '%s\\n' \"$@\" > '" + record.string() + "'; printf '/home/u/a.wav\\n/home/u/b c.mp4\\n'");
    auto dialogs = linux_services().dialogs;
    // The parent is kept outside the dialogs object: it is set after that was made and still
    // reaches the call. It goes back to 0 so that later tests get no --attach.
    set_dialog_parent(4242);
    auto chosen = dialogs->open_files({.title = "Import", .filters = {{"Audio", {"*.mp3"}}}, .multiple = true});
    set_dialog_parent(0);
    ASSERT_TRUE(chosen) << chosen.error().full();
    EXPECT_EQ(*chosen, (std::vector<fs::path>{"/home/u/a.wav", "/home/u/b c.mp4"}));
    const std::string args = sorvik::testing::read_file(record);
    EXPECT_NE(args.find("--modal\n--attach=4242\n"), std::string::npos) << args;
    EXPECT_NE(args.find("--file-filter=Audio | *.[mM][pP]3\n"), std::string::npos) << args;
    // Exit status 1 is zenity's cancel: the call succeeds with an empty path. The message on
    // stderr must not turn it into an error.
    program("zenity", "echo 'Gtk-Message: no transient parent' >&2; exit 1");
    auto cancelled = dialogs->save_file({.title = "Export"});
    ASSERT_TRUE(cancelled);
    EXPECT_FALSE(*cancelled);
}

TEST_F(DesktopPrograms, TheOpenerHandsLinksAndFilesToXdgOpen) {
    const fs::path record = tmp_ / "opened.txt";
    // Appends with >>, since two separate runs of the script write to the same record.
    program("xdg-open", "printf '%s\\n' \"$1\" >> '" + record.string() + "'");
    auto opener = linux_services().opener;
    ASSERT_TRUE(opener->open_link("https://example.org/help"));
    // The three refusals are a scheme that is not allowed, a relative path and a file that does
    // not exist. None may reach xdg-open: a further line in the record would break the exact
    // comparison below.
    EXPECT_FALSE(opener->open_link("file:///etc/passwd"));
    EXPECT_FALSE(opener->open_path("relative/notes.md"));
    EXPECT_FALSE(opener->open_path(tmp_ / "missing.md"));
    sorvik::testing::write_file(tmp_ / "notes.md", "x");
    // The folder is what xdg-open gets, not the file in it; hence the expected second line is the
    // temporary directory.
    ASSERT_TRUE(opener->reveal(tmp_ / "notes.md"));
    // Each opener runs on its own, so the two may finish in either order.
    const std::string link = "https://example.org/help\n", folder = tmp_.path().string() + "\n";
    ASSERT_TRUE(sorvik::testing::eventually([&] {
        const std::string got = sorvik::testing::read_file(record);
        return got == link + folder || got == folder + link;
    }, 10s)) << sorvik::testing::read_file(record);
}

// A downloaded installer is never run here; a detached program is, with its environment, and
// outlives the launch.
TEST_F(DesktopPrograms, TheLauncherStartsProgramsButNeverAnInstaller) {
    // The script would leave this file behind if it ran. Its absence is checked at the end, once
    // the detached program has finished its own writing.
    const fs::path ran = tmp_ / "installer-ran";
    program("installer.exe", "touch '" + ran.string() + "'");
    auto launcher = linux_services().launcher;
    const ProgramLaunch installer{.program = bin() / "installer.exe", .args = {"/SILENT"}};
    auto refused = launcher->run_installer(installer);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().full(), installer_refusal(bin() / "installer.exe"));
    const fs::path started = tmp_ / "started.txt";
    // Joins the first argument and the variable, so "app 1" proves that both arrived. The whole
    // text is compared while polling, as the file exists before it is filled.
    program("restart", "printf '%s %s' \"$1\" \"$SORVIK_GPU_RESTART\" > '" + started.string() + "'");
    ASSERT_TRUE(launcher->start_detached({.program = bin() / "restart", .args = {"app"}, .env = {{"SORVIK_GPU_RESTART", "1"}}}));
    EXPECT_TRUE(sorvik::testing::eventually([&] { return sorvik::testing::read_file(started) == "app 1"; }, 10s));
    EXPECT_FALSE(fs::exists(ran));
}

// The desktop portal's file chooser of the test's own on a private session bus: writes each call
// (method, parent window, title, options) as a JSON line to the file given, and answers with the
// response and the links given.
constexpr std::string_view kPortal = R"PY(#!/usr/bin/python3
import json, signal, sys
from gi.repository import Gio, GLib
XML = """<node><interface name="org.freedesktop.portal.FileChooser">
<method name="OpenFile"><arg type="s" direction="in"/><arg type="s" direction="in"/><arg type="a{sv}" direction="in"/><arg type="o" direction="out"/></method>
<method name="SaveFile"><arg type="s" direction="in"/><arg type="s" direction="in"/><arg type="a{sv}" direction="in"/><arg type="o" direction="out"/></method>
<property name="version" type="u" access="read"/>
</interface></node>"""
record, response, uris = sys.argv[1], int(sys.argv[2]), sys.argv[3:]
def plain(v):
    if isinstance(v, list) and v and all(type(x) is int for x in v):
        v = bytes(v)
    if isinstance(v, bytes):
        return v.rstrip(b"\0").decode()
    return v
def on_call(conn, sender, path, iface, method, params, invocation):
    parent, title, options = params.unpack()
    handle = "/org/freedesktop/portal/desktop/request/%s/%s" % (sender[1:].replace(".", "_"), options["handle_token"])
    with open(record, "a") as f:
        f.write(json.dumps({"method": method, "parent": parent, "title": title,
                            "options": {k: plain(v) for k, v in options.items()}}) + "\n")
    invocation.return_value(GLib.Variant("(o)", (handle,)))
    def respond():
        conn.emit_signal(sender, handle, "org.freedesktop.portal.Request", "Response",
                         GLib.Variant("(ua{sv})", (response, {"uris": GLib.Variant("as", uris)})))
        return False
    GLib.idle_add(respond)
bus = Gio.bus_get_sync(Gio.BusType.SESSION, None)
bus.register_object("/org/freedesktop/portal/desktop", Gio.DBusNodeInfo.new_for_xml(XML).interfaces[0], on_call,
                    lambda *a: GLib.Variant("u", 3), None)
loop = GLib.MainLoop()
Gio.bus_own_name_on_connection(bus, "org.freedesktop.portal.Desktop", Gio.BusNameOwnerFlags.NONE,
                               lambda c, n: open(record + ".owned", "w").close(), lambda c, n: loop.quit())
GLib.unix_signal_add(GLib.PRIORITY_DEFAULT, signal.SIGTERM, loop.quit)
loop.run()
)PY";

// Where the session has a desktop portal, the dialogs are its file chooser's: attached to the
// window, modal, with patterns of any letter case, and the chosen links read back as paths.
TEST(PlatformTest, TheDesktopPortalsFileChooserComesFirst) {
    if (!sorvik::testing::have_dbus_daemon() ||
        std::system("/usr/bin/python3 -c 'from gi.repository import Gio' >/dev/null 2>&1") != 0)
        GTEST_SKIP() << "dbus-daemon or python3-gi is not installed";
    TempDir tmp;
    // Made before the portal is started and the dialogs are used, as both connect to it.
    sorvik::testing::SessionBus bus;
    ASSERT_TRUE(bus.started());
    sorvik::testing::write_file(tmp / "portal.py", std::string(kPortal));
    const fs::path record = tmp / "calls.jsonl";
    // Starts the script with its fixed answer and returns the running child, which the caller must
    // keep and stop. The wait for ".owned" is needed because the script writes that file only once
    // it owns the portal's bus name; a dialog opened earlier would find no portal and go to
    // zenity.
    const auto portal = [&](int response, std::vector<std::string> uris) {
        std::vector<std::string> argv{"/usr/bin/python3", (tmp / "portal.py").string(), record.string(),
                                      std::to_string(response)};
        argv.insert(argv.end(), uris.begin(), uris.end());
        auto child = std::make_unique<sorvik::testing::Child>(argv);
        EXPECT_TRUE(sorvik::testing::eventually([&] { return fs::exists(record.string() + ".owned"); }));
        return child;
    };
    // zenity answers something else: the answers below are the portal's.
    fs::create_directories(tmp / "bin");
    sorvik::testing::write_file(tmp / "bin" / "zenity", "#!/bin/sh\necho /from/zenity\n");
    fs::permissions(tmp / "bin" / "zenity", fs::perms::owner_all);
    EnvGuard path("PATH", (tmp / "bin").string() + ":/usr/bin:/bin");
    // Reads the record afresh on every call. The script appends, so the calls to a later portal
    // process follow those to the first.
    const auto calls = [&] {
        std::vector<nlohmann::json> out;
        std::istringstream in(sorvik::testing::read_file(record));
        for (std::string line; std::getline(in, line);) out.push_back(nlohmann::json::parse(line));
        return out;
    };

    // The second link has an escaped blank: "call%20notes.wav" must come back as "call notes.wav".
    auto chooser = portal(0, {"file:///home/u/UPPER.MP3", "file:///home/u/call%20notes.wav"});
    auto dialogs = linux_services().dialogs;
    set_dialog_parent(0x2a00007);
    auto chosen = dialogs->open_files({.title = "Import a recording",
                                       .filters = {{"Audio/Video", {"*.mp3", "*.wav"}}},
                                       .multiple = true,
                                       .folder = fs::path("/home/u")});
    ASSERT_TRUE(chosen) << chosen.error().full();
    EXPECT_EQ(*chosen, (std::vector<fs::path>{"/home/u/UPPER.MP3", "/home/u/call notes.wav"}));
    // This portal gives the same two links to every call; a save takes the first.
    auto saved = dialogs->save_file({.title = "Export notes", .file_name = "notes.md", .folder = fs::path("/tmp")});
    ASSERT_TRUE(saved) << saved.error().full();
    EXPECT_EQ(saved->value_or(""), fs::path("/home/u/UPPER.MP3"));
    set_dialog_parent(0);
    const auto seen = calls();
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_EQ(seen[0]["method"], "OpenFile");
    // The portal wants the window id in hexadecimal behind "x11:", unlike zenity's decimal number.
    EXPECT_EQ(seen[0]["parent"], "x11:2a00007");
    EXPECT_EQ(seen[0]["title"], "Import a recording");
    EXPECT_EQ(seen[0]["options"]["modal"], true);
    EXPECT_EQ(seen[0]["options"]["multiple"], true);
    EXPECT_EQ(seen[0]["options"]["current_folder"], "/home/u");
    // The 0 in front of each pattern marks it as a glob; the portal uses 1 for a MIME type.
    EXPECT_EQ(seen[0]["options"]["filters"],
              nlohmann::json::parse(R"([["Audio/Video", [[0, "*.[mM][pP]3"], [0, "*.[wW][aA][vV]"]]]])"));
    EXPECT_EQ(seen[1]["method"], "SaveFile");
    EXPECT_EQ(seen[1]["options"]["current_name"], "notes.md");
    // Ends the first portal so that its bus name is free for the next one. Status 0 is the script
    // leaving its main loop normally.
    EXPECT_EQ(chooser->stop(), 0);

    // Cancelled in the portal: an empty answer, not zenity's.
    fs::remove(record.string() + ".owned");
    // The marker has to be removed before this start, or the wait would be met at once by the
    // first portal's file. Response 1 is the portal's code for a cancel by the user.
    auto cancelling = portal(1, {});
    auto folder = dialogs->pick_folder("Choose a folder");
    ASSERT_TRUE(folder) << folder.error().full();
    EXPECT_FALSE(*folder);
    // Folders are chosen through the file chooser too, told apart by this option. The last line of
    // the record is the newest call.
    EXPECT_EQ(calls().back()["options"]["directory"], true);
    EXPECT_EQ(cancelling->stop(), 0);

    // Without a portal on the bus: zenity.
    auto fallback = dialogs->open_files({.title = "Import"});
    // The same dialogs object used the portal a moment ago, so its presence must be looked up for
    // each call and not remembered.
    ASSERT_TRUE(fallback) << fallback.error().full();
    EXPECT_EQ(*fallback, std::vector<fs::path>{"/from/zenity"});
}

// Without a session bus there is no tray, and nothing is started to find one.
TEST(PlatformTest, NoTrayWithoutASessionBus) {
    // An empty runtime folder has no bus socket, which closes GLib's second way to a session bus.
    TempDir runtime;
    EnvGuard bus("DBUS_SESSION_BUS_ADDRESS", std::nullopt);
    EnvGuard dir("XDG_RUNTIME_DIR", runtime.path().string());
    auto tray = linux_services().tray;
    auto icon = tray->create({{TrayMenuEntry::Kind::Item, "Sorvik"}}, "Sorvik", theme::render_tray_icon(false, false), {});
    ASSERT_TRUE(icon) << icon.error().full();
    // No tray is a success holding a null icon, not an error, so a caller has to test both levels.
    EXPECT_FALSE(*icon);
}

// Answers are used up: the one queued serves the first dialog, and the second counts as cancelled,
// yet both requests are recorded. The fake opener applies the link rule as well, so the refused
// ftp link leaves no trace in its list.
TEST(PlatformTest, FakesRecord) {
    FakeServices fakes;
    fakes.dialogs->answer({"/tmp/a.wav"});
    EXPECT_EQ(*fakes.dialogs->open_files({.title = "Import"}), (std::vector<fs::path>{"/tmp/a.wav"}));
    EXPECT_TRUE(fakes.dialogs->open_files({.title = "Import"})->empty()) << "no answer: cancelled";
    EXPECT_EQ(fakes.dialogs->requests(), (std::vector<std::string>{"open: Import", "open: Import"}));
    EXPECT_FALSE(fakes.opener->open_link("ftp://x"));
    ASSERT_TRUE(fakes.opener->open_link("https://x.org"));
    EXPECT_EQ(fakes.opener->opened(), (std::vector<std::string>{"link: https://x.org"}));
    ASSERT_TRUE(fakes.clipboard->set_text("copied"));
    EXPECT_EQ(*fakes.clipboard->text(), "copied");
}

}  // namespace
}  // namespace sorvik::ui::platform
