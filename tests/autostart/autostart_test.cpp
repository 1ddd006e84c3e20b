/*
 * Exercises enabling, querying, disabling and reconciling of autostart entries on two kinds of
 * store, then once through the command line. The RunKey tests use a registry store that they fill,
 * clear and deny writes to, with an entry made of a Run value plus an approval value, under one of
 * two roots. The Xdg tests write a desktop entry into a temporary folder and read it back as a
 * desktop session would. The last test starts the executable with its configuration folder
 * redirected, so state passes from one run to the next through the entry's file alone.
 */
#include "autostart/autostart.hpp"

#include <filesystem>
#include <map>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "support/testing.hpp"
#include "util/atomic.hpp"
#include "winsys/registry.hpp"

namespace sorvik::autostart {
namespace {

using winsys::RegRoot;
// Nothing in this path needs escaping, so the expected command is simply the path in double quotes
// followed by the arguments.
const std::string kProgram = "/opt/sorvik/sorvik";

// Gives an optional, so a bare truth check asks whether the value exists, and a comparison with a
// string checks presence and content at once.
std::optional<std::string> run_value(RegRoot root, std::string_view name) {
    return winsys::reg_get_string(root, kRunKey, name);
}

// The registry store is reached through free functions and outlives a single test, so it is
// cleared at both ends. Tests also call SetUp() themselves to begin a table row or a second
// scenario from an empty registry, so it has to stay repeatable.
struct RunKey : ::testing::Test {
    std::unique_ptr<StartupStore> store = run_key_store();
    void SetUp() override {
        winsys::registry_store_clear_all();
        // Only the approval key is created up front, and under both roots, because which root
        // enable() writes to depends on the write permissions a test sets.
        for (RegRoot root : {RegRoot::LocalMachine, RegRoot::CurrentUser}) winsys::registry_store_create_key(root, kApprovedKey);
    }
    void TearDown() override { winsys::registry_store_clear_all(); }
};

// The permission to write decides the root: with all-users writes denied the entry goes to the
// current user, otherwise to all users. The approval value has to land under the same root as the
// Run value.
TEST_F(RunKey, EnableWritesWhereAllowedAndApproves) {
    struct Case {
        bool elevated;
        RegRoot written, untouched;
    };
    for (const Case c : {Case{false, RegRoot::CurrentUser, RegRoot::LocalMachine},
                         Case{true, RegRoot::LocalMachine, RegRoot::CurrentUser}}) {
        SetUp();
        // Set in both rows, so the elevated row does not depend on SetUp() lifting the denial of
        // the row before it.
        winsys::registry_store_deny_writes(RegRoot::LocalMachine, !c.elevated);
        ASSERT_TRUE(enable(*store, kProgram));
        EXPECT_EQ(run_value(c.written, "Sorvik"), "\"/opt/sorvik/sorvik\" app --hidden");
        // One call writes one entry. A value under the other root as well would be a second entry,
        // which disable() would then have to remove too.
        EXPECT_FALSE(run_value(c.untouched, "Sorvik"));
        auto approval = winsys::reg_read_value(c.written, kApprovedKey, "Sorvik");
        ASSERT_TRUE(approval);
        // An approval is twelve bytes, a 2 followed by eleven zeros. In the rows further down, a
        // value of the same length that begins with 3 reads as disabled.
        EXPECT_EQ(approval->bytes, (std::vector<std::uint8_t>{2, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}));
        EXPECT_TRUE(is_enabled(*store, kProgram));
    }
}

// A Run value of string type is what makes an entry count as enabled; the approval value can only
// veto it, and a missing or short one does not. The command text is not compared with the program:
// "x" in the value still counts as enabled for kProgram.
TEST_F(RunKey, QueryRules) {
    struct Case {
        const char* name;
        // A plain function pointer, which takes only lambdas without captures. That is enough
        // because the registry is reached through free functions.
        void (*setup)();
        bool enabled;
    };
    const Case cases[] = {
        {"nothing", [] {}, false},
        {"run value only, no approval value",
         [] { winsys::registry_store_set(RegRoot::CurrentUser, kRunKey, "Sorvik", "\"x\" app --hidden"); }, true},
        {"disabled in the task manager",
         [] {
             winsys::registry_store_set(RegRoot::CurrentUser, kRunKey, "Sorvik", "\"x\" app --hidden");
             (void)winsys::reg_set_binary(RegRoot::CurrentUser, kApprovedKey, "Sorvik", {3, 0, 0, 0, 1, 2, 3, 4, 5, 6, 7, 8});
         },
         false},
        {"short approval value",
         [] {
             // Three bytes beginning with 3: looking at the first byte alone would call this
             // disabled, but a value of the wrong length is disregarded and the entry stays
             // enabled.
             winsys::registry_store_set(RegRoot::CurrentUser, kRunKey, "Sorvik", "\"x\" app --hidden");
             (void)winsys::reg_set_binary(RegRoot::CurrentUser, kApprovedKey, "Sorvik", {3, 1, 1});
         },
         true},
        {"run value of another type",
         [] { winsys::registry_store_set(RegRoot::CurrentUser, kRunKey, "Sorvik", "1", winsys::RegType::Dword); },
         false},
    };
    for (const Case& c : cases) {
        // Without a fresh registry, the approval value written by one row would still be there to
        // influence the next.
        SetUp();
        c.setup();
        EXPECT_EQ(is_enabled(*store, kProgram), c.enabled) << c.name;
    }
}

// Writes are not denied here, so enable() puts the entry under LocalMachine, and the disabling
// bytes have to go to that root to take effect.
TEST_F(RunKey, EnableApprovesADisabledEntryAgain) {
    ASSERT_TRUE(enable(*store, kProgram));
    (void)winsys::reg_set_binary(RegRoot::LocalMachine, kApprovedKey, "Sorvik", {3, 0, 0, 0, 9, 9, 9, 9, 9, 9, 9, 9});
    EXPECT_FALSE(is_enabled(*store, kProgram));
    EXPECT_FALSE(reconcile(*store, kProgram));  // a disabled entry is not refreshed
    // Asked again because the false from reconcile() only says that nothing was migrated; this
    // shows that it left the approval value disabled as well.
    EXPECT_FALSE(is_enabled(*store, kProgram));
    // An explicit enable() does overwrite the disabled approval, unlike reconcile().
    ASSERT_TRUE(enable(*store, kProgram));
    EXPECT_TRUE(is_enabled(*store, kProgram));
}

TEST_F(RunKey, DisableNeverReportsSuccessWhileAnEntryRemains) {
    // Success means that no entry is left, not that one was removed, so an empty registry
    // succeeds.
    EXPECT_TRUE(disable(*store, kProgram));  // nothing there
    ASSERT_TRUE(enable(*store, kProgram));   // all users (elevated)
    // A second entry under the other root, so that disable() has two to deal with and can reach
    // only one of them.
    winsys::registry_store_set(RegRoot::CurrentUser, kRunKey, "Sorvik", "\"y\" app --hidden");
    // Denied only now, after enable() has written the all-users entry. Denied earlier, enable()
    // would have chosen the current user and nothing would be out of reach.
    winsys::registry_store_deny_writes(RegRoot::LocalMachine, true);
    auto r = disable(*store, kProgram);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().full(), "disabling autostart: Access is denied.");
    // The all-users entry alone keeps autostart on, which is why the call above has to report
    // failure whatever became of the current user's entry.
    EXPECT_TRUE(is_enabled(*store, kProgram));
    winsys::registry_store_deny_writes(RegRoot::LocalMachine, false);
    // A retry after a partial failure has to work, and has to clear both roots.
    ASSERT_TRUE(disable(*store, kProgram));
    EXPECT_FALSE(is_enabled(*store, kProgram));
    EXPECT_FALSE(run_value(RegRoot::CurrentUser, "Sorvik"));
    // Denied for all users with no all-users entry: the current user's entry goes, success.
    winsys::registry_store_set(RegRoot::CurrentUser, kRunKey, "Sorvik", "\"y\" app --hidden");
    winsys::registry_store_deny_writes(RegRoot::LocalMachine, true);
    EXPECT_TRUE(disable(*store, kProgram));
    EXPECT_FALSE(is_enabled(*store, kProgram));
}

// The result of reconcile() tells whether an entry under the former name was moved to the current
// one; a refreshed path alone gives false. Programs inside a build tree change nothing.
TEST_F(RunKey, ReconcileMigratesRefreshesAndSparesDevelopmentBuilds) {
    auto former = [] {
        winsys::registry_store_set(RegRoot::CurrentUser, kRunKey, "Taldrim", "\"old\" app --hidden");
    };
    // Keeps the migrated entry under the current user, the root that the checks below read.
    winsys::registry_store_deny_writes(RegRoot::LocalMachine, true);
    former();
    // One path lies in a target/release folder and one in a build folder. Were they not spared,
    // the login entry would be moved to a binary in a build tree.
    EXPECT_FALSE(reconcile(*store, "/home/u/rust/target/release/sorvik"));
    EXPECT_FALSE(reconcile(*store, "/home/u/sorvik/build/sorvik"));
    EXPECT_TRUE(run_value(RegRoot::CurrentUser, "Taldrim"));

    // The old value is removed and the new one holds the running program's path, not the "old"
    // path copied over.
    EXPECT_TRUE(reconcile(*store, kProgram));
    EXPECT_FALSE(run_value(RegRoot::CurrentUser, "Taldrim"));
    EXPECT_EQ(run_value(RegRoot::CurrentUser, "Sorvik"), "\"/opt/sorvik/sorvik\" app --hidden");

    // A moved copy refreshes the path of an enabled entry and reports no migration.
    EXPECT_FALSE(reconcile(*store, "/usr/local/bin/sorvik"));
    EXPECT_EQ(run_value(RegRoot::CurrentUser, "Sorvik"), "\"/usr/local/bin/sorvik\" app --hidden");

    // A former entry disabled in the task manager stays.
    SetUp();
    former();
    (void)winsys::reg_set_binary(RegRoot::CurrentUser, kApprovedKey, "Taldrim", {3, 0, 0, 0, 1, 1, 1, 1, 1, 1, 1, 1});
    EXPECT_FALSE(reconcile(*store, kProgram));
    EXPECT_TRUE(run_value(RegRoot::CurrentUser, "Taldrim"));
    // No entry under the new name either: creating one would switch on again what was switched off
    // under the former name.
    EXPECT_FALSE(run_value(RegRoot::CurrentUser, "Sorvik"));
}

// The store's folder does not exist at first, so the query has to cope with its absence and
// enable() has to create it.
TEST(Xdg, EnableQueryDisable) {
    testing::TempDir dir;
    auto store = xdg_store(dir.path() / "autostart");
    // Holds a blank, double quotes, a dollar sign and a percent sign, so that both layers of
    // escaping are needed.
    const std::string program = "/opt/my \"odd\" $dir/sorvik%1";
    EXPECT_FALSE(is_enabled(*store, program));
    ASSERT_TRUE(enable(*store, program));
    auto text = util::read_file(dir.path() / "autostart" / "sorvik.desktop");
    ASSERT_TRUE(text);
    // Two layers show here. Quoting the argument turns a double quote into backslash and quote;
    // storing that as a key file string doubles the backslash, so the file holds two backslashes
    // before the quote, and likewise before the dollar sign. The percent sign is doubled instead,
    // giving %%1.
    EXPECT_NE(text->find("Exec=\"/opt/my \\\\\"odd\\\\\" \\\\$dir/sorvik%%1\" app --hidden\n"), std::string::npos) << *text;
    EXPECT_TRUE(is_enabled(*store, program));
    ASSERT_TRUE(disable(*store, program));
    EXPECT_FALSE(is_enabled(*store, program));
    EXPECT_TRUE(disable(*store, program));

    // Switched off in the desktop's settings: not enabled, and enabling switches it on again.
    ASSERT_TRUE(util::write_atomic(dir.path() / "autostart" / "sorvik.desktop",
                                   "[Desktop Entry]\nExec=sorvik app --hidden\nX-GNOME-Autostart-enabled=false\n"));
    EXPECT_FALSE(is_enabled(*store, program));
    ASSERT_TRUE(enable(*store, program));
    EXPECT_TRUE(is_enabled(*store, program));
    // A path with a line break is refused instead of being written to the line-based entry.
    EXPECT_FALSE(enable(*store, "/a\nb"));
}

// The Exec line of an entry read back the way a desktop session reads it: the value is a string of
// the key file ("\s", "\n", "\t", "\r" and "\\" escapes), then split into arguments at blanks
// outside double quotes; inside them a backslash takes the next character ('"', '`', '$' or
// '\') literally; "%%" is a percent sign.
std::vector<std::string> exec_arguments(const std::string& entry) {
    // The leading newline makes the key match only at the start of a line, so a key such as
    // TryExec is not taken for it.
    const auto at = entry.find("\nExec=");
    if (at == std::string::npos) return {};
    // Skips the six characters of the newline and "Exec=". If no newline follows, the count comes
    // out huge and substr() cuts it off at the end of the text.
    const std::string raw = entry.substr(at + 6, entry.find('\n', at + 6) - at - 6);
    std::string value;
    for (std::size_t i = 0; i < raw.size(); ++i) {
        // A backslash as the very last character has nothing to escape and is kept.
        if (raw[i] != '\\' || i + 1 == raw.size()) {
            value += raw[i];
            continue;
        }
        const char next = raw[++i];
        // Any other character stands for itself, which is how a doubled backslash becomes one. So
        // two backslashes and a dollar sign in the file leave one backslash and the dollar sign
        // for the second pass.
        value += next == 's' ? ' ' : next == 'n' ? '\n' : next == 't' ? '\t' : next == 'r' ? '\r' : next;
    }
    std::vector<std::string> args;
    std::string current;
    // Notes that quotes were seen in the current argument, so that an empty pair of quotes yields
    // an empty argument while a run of blanks yields none.
    bool quoted = false, any = false;
    for (std::size_t i = 0; i < value.size(); ++i) {
        const char c = value[i];
        // Tested before the quote branch, or an escaped double quote would end the quoted part.
        if (quoted && c == '\\' && i + 1 < value.size() && std::string_view("\"`$\\").find(value[i + 1]) != std::string_view::npos) {
            current += value[++i];
        } else if (c == '"') {
            quoted = !quoted;
            any = true;
        } else if (c == ' ' && !quoted) {
            if (any || !current.empty()) args.push_back(current);
            current.clear();
            any = false;
        } else if (c == '%' && i + 1 < value.size() && value[i + 1] == '%') {
            // A pair collapses to one sign, inside quotes and outside: 50%%done gives 50%done.
            current += '%';
            ++i;
        } else {
            current += c;
        }
    }
    // The last argument has no blank after it to push it.
    if (any || !current.empty()) args.push_back(current);
    return args;
}

// Whatever the program's path holds, the entry passes the desktop's own validator and names that
// very file, which then starts.
TEST(Xdg, TheEntryIsValidAndNamesAnyProgramPath) {
    // Each name is a single folder name, so none holds a slash. They cover characters that need an
    // escape in one layer or the other, and words such as %f, $HOME and `id` that a desktop
    // session or a shell might expand.
    const std::vector<std::string> odd_names = {
        "plain", "with space", "back\\slash", "quote\"d", "it's", "50%done", "%f", "$HOME", "`id`", "tab\there",
        "all \\ \" ' % $ ` of them",
    };
    testing::TempDir dir;
    for (const std::string& name : odd_names) {
        SCOPED_TRACE(name);
        const std::filesystem::path folder = dir.path() / name;
        std::filesystem::create_directories(folder);
        const std::filesystem::path program = folder / "sorvik";
        // A link gives the real executable an odd path without copying it, so the entry can be
        // started for real below.
        std::filesystem::create_symlink(testing::sorvik_exe(), program);
        // All names share one entry file, so from the second name on enable() has to replace an
        // entry that names another program.
        auto store = xdg_store(dir.path() / "autostart");
        ASSERT_TRUE(enable(*store, program.string()));
        const std::filesystem::path file = dir.path() / "autostart" / "sorvik.desktop";
        const std::string entry = testing::read_file(file);
        // Comparing the whole list also catches a path split at a blank, which would give more
        // than three arguments.
        EXPECT_EQ(exec_arguments(entry), (std::vector<std::string>{program.string(), "app", "--hidden"})) << entry;

        // Needs the validator installed at this path. It can print warnings and still exit with 0,
        // hence the separate check for empty output.
        const auto validated = testing::run_program({"/usr/bin/desktop-file-validate", file.string()});
        EXPECT_EQ(validated.exit_code, 0) << "desktop-file-validate (package desktop-file-utils) "
                                          << validated.out << validated.err << "\n" << entry;
        EXPECT_EQ(validated.out, "") << entry;

        // Starts the path decoded from the entry, not the known one, so the entry itself has to
        // lead to the file. at() throws if no argument was read, which fails the test instead of
        // reading past the end.
        const auto started = testing::run_program({exec_arguments(entry).at(0), "--version"});
        EXPECT_EQ(started.exit_code, 0) << started.err;
        EXPECT_TRUE(started.out.starts_with("sorvik ")) << started.out;
    }
}

TEST(Xdg, DisableFailsWhenTheEntryCannotBeRemoved) {
    testing::TempDir dir;
    auto store = xdg_store(dir.path() / "autostart");
    ASSERT_TRUE(enable(*store, kProgram));
    // A folder where the entry should be cannot be removed as a file.
    std::filesystem::remove(dir.path() / "autostart" / "sorvik.desktop");
    // The inner folder matters: std::filesystem::remove() deletes an empty folder, but not one
    // with something in it.
    std::filesystem::create_directories(dir.path() / "autostart" / "sorvik.desktop" / "x");
    auto r = disable(*store, kProgram);
    ASSERT_FALSE(r);
    // Only the prefix is compared, since the rest depends on the temporary path and the system's
    // message.
    EXPECT_TRUE(r.error().full().starts_with("disabling autostart: removing ")) << r.error().full();
}

}  // namespace
}  // namespace sorvik::autostart

namespace sorvik::autostart {
namespace {

TEST(AutostartCommand, WorksFromATerminal) {
    testing::TempDir dir;
    // Both variables lead to the temporary folder, so the runs leave the user's own autostart
    // entry alone.
    const std::map<std::string, std::optional<std::string>> env{{"XDG_CONFIG_HOME", dir.path().string()},
                                                                {"HOME", dir.path().string()}};
    auto run = [&](const char* sub) { return testing::run_program({testing::sorvik_exe(), "autostart", sub}, env); };
    auto status = run("status");
    // Being disabled is not an error: the answer is in the output and the exit code stays 0.
    EXPECT_EQ(status.exit_code, 0) << status.err;
    EXPECT_EQ(status.out, "disabled\n");
    auto on = run("enable");
    EXPECT_EQ(on.exit_code, 0) << on.err;
    EXPECT_EQ(on.out, "Sorvik will start at login.\n");
    const std::string entry = testing::read_file(dir.path() / "autostart" / "sorvik.desktop");
    // The entry names the executable with links resolved. The expected text is built without
    // escaping, so it fits build paths that need none.
    EXPECT_NE(entry.find("Exec=\"" + std::filesystem::canonical(testing::sorvik_exe()).string() + "\" app --hidden"),
              std::string::npos)
        << entry;
    EXPECT_EQ(run("status").out, "enabled\n");
    auto off = run("disable");
    EXPECT_EQ(off.exit_code, 0) << off.err;
    EXPECT_EQ(off.out, "Autostart disabled.\n");
    EXPECT_EQ(run("status").out, "disabled\n");
}

}  // namespace
}  // namespace sorvik::autostart
