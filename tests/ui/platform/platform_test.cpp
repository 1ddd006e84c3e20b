#include "ui/platform/platform.hpp"

#include <gtest/gtest.h>

#include <cstdlib>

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

TEST(PlatformTest, ZenityArguments) {
    const OpenFileRequest open{.title = "Import a recording",
                               .filters = {{"Audio and video", {"*.wav", "*.mp4"}}},
                               .multiple = true,
                               .folder = fs::path("/home/u/Music")};
    EXPECT_EQ(zenity_open_arguments(open),
              (std::vector<std::string>{"--file-selection", "--title=Import a recording", "--multiple", "--separator=\n",
                                        "--filename=/home/u/Music/", "--file-filter=Audio and video | *.wav *.mp4"}));
    const SaveFileRequest save{.title = "Export notes", .file_name = "-notes.md", .folder = fs::path("/tmp/out")};
    // Every value rides in its own "--name=value" argument: a file name cannot become an option.
    EXPECT_EQ(zenity_save_arguments(save), (std::vector<std::string>{"--file-selection", "--save", "--confirm-overwrite",
                                                                     "--title=Export notes", "--filename=/tmp/out/-notes.md"}));
}

// Programs on PATH that stand in for zenity and xdg-open: they write what they were given.
class DesktopPrograms : public ::testing::Test {
protected:
    void SetUp() override {
        fs::create_directories(bin());
        path_ = std::make_unique<EnvGuard>("PATH", bin().string() + ":/usr/bin:/bin");
    }
    fs::path bin() const { return tmp_ / "bin"; }
    void program(const std::string& name, const std::string& body) {
        sorvik::testing::write_file(bin() / name, "#!/bin/sh\n" + body + "\n");
        fs::permissions(bin() / name, fs::perms::owner_all);
    }
    TempDir tmp_;
    std::unique_ptr<EnvGuard> path_;
};

TEST_F(DesktopPrograms, ZenityAnswersAndCancels) {
    program("zenity", "printf '/home/u/a.wav\\n/home/u/b c.mp4\\n'");
    auto dialogs = linux_services().dialogs;
    auto chosen = dialogs->open_files({.title = "Import", .multiple = true});
    ASSERT_TRUE(chosen) << chosen.error().full();
    EXPECT_EQ(*chosen, (std::vector<fs::path>{"/home/u/a.wav", "/home/u/b c.mp4"}));
    program("zenity", "echo 'Gtk-Message: no transient parent' >&2; exit 1");
    auto cancelled = dialogs->save_file({.title = "Export"});
    ASSERT_TRUE(cancelled);
    EXPECT_FALSE(*cancelled);
}

TEST_F(DesktopPrograms, TheOpenerHandsLinksAndFilesToXdgOpen) {
    const fs::path record = tmp_ / "opened.txt";
    program("xdg-open", "printf '%s\\n' \"$1\" >> '" + record.string() + "'");
    auto opener = linux_services().opener;
    ASSERT_TRUE(opener->open_link("https://example.org/help"));
    EXPECT_FALSE(opener->open_link("file:///etc/passwd"));
    EXPECT_FALSE(opener->open_path("relative/notes.md"));
    EXPECT_FALSE(opener->open_path(tmp_ / "missing.md"));
    sorvik::testing::write_file(tmp_ / "notes.md", "x");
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
    const fs::path ran = tmp_ / "installer-ran";
    program("installer.exe", "touch '" + ran.string() + "'");
    auto launcher = linux_services().launcher;
    const ProgramLaunch installer{.program = bin() / "installer.exe", .args = {"/SILENT"}};
    auto refused = launcher->run_installer(installer);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().full(), installer_refusal(bin() / "installer.exe"));
    const fs::path started = tmp_ / "started.txt";
    program("restart", "printf '%s %s' \"$1\" \"$SORVIK_GPU_RESTART\" > '" + started.string() + "'");
    ASSERT_TRUE(launcher->start_detached({.program = bin() / "restart", .args = {"app"}, .env = {{"SORVIK_GPU_RESTART", "1"}}}));
    EXPECT_TRUE(sorvik::testing::eventually([&] { return sorvik::testing::read_file(started) == "app 1"; }, 10s));
    EXPECT_FALSE(fs::exists(ran));
}

// Without a session bus there is no tray, and nothing is started to find one.
TEST(PlatformTest, NoTrayWithoutASessionBus) {
    TempDir runtime;
    EnvGuard bus("DBUS_SESSION_BUS_ADDRESS", std::nullopt);
    EnvGuard dir("XDG_RUNTIME_DIR", runtime.path().string());
    auto tray = linux_services().tray;
    auto icon = tray->create({{TrayMenuEntry::Kind::Item, "Sorvik"}}, "Sorvik", theme::render_tray_icon(false, false), {});
    ASSERT_TRUE(icon) << icon.error().full();
    EXPECT_FALSE(*icon);
}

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
