// Finding the tools' programs and explaining their failures, on fixture folders standing in for
// the user's profile, application data and search path.
#include <gtest/gtest.h>

#include <filesystem>

#include "llm/cli.hpp"
#include "winsys/registry.hpp"
#include "support/testing.hpp"

namespace sorvik::llm::cli {
namespace {

namespace fs = std::filesystem;
using testing::EnvGuard;
using testing::TempDir;
using testing::write_file;

// A profile, a data folder and a search path of their own, so nothing of this machine is found.
struct Home {
    // Declared first because the members below are built from it. Members are destroyed in
    // reverse, so the guards end before the folder does.
    TempDir dir;
    fs::path bin = dir / "bin";
    fs::path data = dir / "data";
    EnvGuard home{"HOME", (dir / "home").string()};
    EnvGuard xdg{"XDG_DATA_HOME", data.string()};
    // The search path holds this one folder, so a tool is on it only once a test has put it there.
    EnvGuard path{"PATH", bin.string()};

    // The data folder is not made here; put creates it when a test first places something below
    // it.
    Home() {
        fs::create_directories(bin);
        fs::create_directories(dir / "home");
    }
    // Creates missing parent folders, so tests can name deep paths directly, and gives the owner
    // all rights by default so the file can pass as a program. The path is returned for use as the
    // expected result.
    fs::path put(const fs::path& p, const std::string& bytes, bool exec = true) {
        fs::create_directories(p.parent_path());
        write_file(p, bytes);
        if (exec) fs::permissions(p, fs::perms::owner_all);
        return p;
    }
};

// The smallest header that counts as a complete x64 program.
std::string pe_header() {
    // The byte at 60 is the low byte of the offset at which the PE signature starts, here 64. The
    // machine type follows the four signature bytes, at 68 and 69, low byte first: 64 86 reads as
    // 0x8664, x64.
    std::string b(128, '\0');
    b[0] = 'M';
    b[1] = 'Z';
    b[60] = 64;
    // The length is given because the literal holds zero bytes. Without it the string would end
    // after "PE", and replacing four bytes by two would shorten the header.
    b.replace(64, 4, std::string("PE\0\0", 4));
    b[68] = static_cast<char>(0x64);
    b[69] = static_cast<char>(0x86);
    return b;
}

// Once a path is configured, the working `claude` on the search path is not used instead, whether
// the configured path is a folder, a damaged program or missing.
TEST(Locate, ConfiguredPathDecidesAlone) {
    Home h;
    h.put(h.bin / "claude", "#!/bin/sh\n");
    config::LlmConfig llm;
    llm.claude_path = (h.dir / "home").string();  // a folder
    // The folder does exist, but only a file counts as a program, so it is reported like a missing
    // path.
    EXPECT_EQ(locate(ProviderKind::ClaudeCli, llm).error().full(),
              fmt::format("configured path {} does not exist", (h.dir / "home").string()));

    h.put(h.dir / "home" / "tools" / "claude", "#!/bin/sh\n");
    // Surrounding blanks are dropped and the tilde is replaced by HOME, which the fixture points
    // at its own home folder.
    llm.claude_path = "  ~/tools/claude ";
    EXPECT_EQ(locate(ProviderKind::ClaudeCli, llm).value(), h.dir / "home" / "tools" / "claude");

    // An empty .exe is present but has no header, so the reason is Broken and the advice is to
    // reinstall, not to correct the path.
    h.put(h.dir / "home" / "tools" / "claude.exe", "");
    llm.claude_path = "~/tools/claude.exe";
    EXPECT_EQ(locate(ProviderKind::ClaudeCli, llm).error().full(),
              fmt::format("Claude Code CLI (subscription) is installed but broken ({} is not a complete program): an "
                          "install or update did not finish. Reinstall it: {}",
                          (h.dir / "home" / "tools" / "claude.exe").string(), install_hint(ProviderKind::ClaudeCli)));
    EXPECT_EQ(find_program(ProviderKind::ClaudeCli, llm).error().why, NoProgram::Broken);
    llm.claude_path = "~/tools/gone";
    EXPECT_EQ(find_program(ProviderKind::ClaudeCli, llm).error().why, NoProgram::SetPathMissing);
    // The configured path belongs to Claude alone; Gemini has none and is nowhere on the search
    // path, so its reason differs.
    EXPECT_EQ(find_program(ProviderKind::GeminiCli, llm).error().why, NoProgram::NotInstalled);
}

TEST(Locate, WrappersPointingAtATruncatedProgramAreBroken) {
    Home h;
    // A wrapper is judged by the program it quotes. %dp0% means the wrapper's own folder, so the
    // path leads to the empty codex.exe put below bin on the next line.
    const fs::path wrapper = h.put(h.bin / "codex.cmd", "@ECHO off\r\n\"%dp0%\\node_modules\\@openai\\codex\\codex.exe\" %*\r\n");
    h.put(h.bin / "node_modules" / "@openai" / "codex" / "codex.exe", "");
    const auto broken = check_program(wrapper);
    ASSERT_TRUE(broken);
    // The message names the program and not the wrapper, with the backslashes of the quoted path
    // turned into slashes.
    EXPECT_EQ(*broken, fmt::format("{} is not a complete program", (h.bin / "node_modules/@openai/codex/codex.exe").string()));
    // A wrapper whose quoted text is not an .exe, or that has no marker, passes; so does a bare name.
    EXPECT_EQ(check_program(h.put(h.dir / "a.cmd", "\"%~dp0\\node_modules\\x\\cli.js\" %*\n")), std::nullopt);
    EXPECT_EQ(check_program(h.put(h.dir / "b.bat", "node cli.js\n")), std::nullopt);
    EXPECT_EQ(check_program(h.put(h.dir / "codex", "")), std::nullopt);

    config::LlmConfig llm;
    // A configured wrapper goes through the same check, so locate refuses it before anything is
    // started.
    llm.codex_path = wrapper.string();
    EXPECT_NE(locate(ProviderKind::CodexCli, llm).error().full().find("is not a complete program"), std::string::npos);

    // The damaged codex.cmd still lies in bin, yet without a configured path the search goes on to
    // the complete program in the data folder.
    const fs::path desktop = h.put(h.data / "Programs" / "OpenAI" / "Codex" / "bin" / "codex.exe", pe_header());
    EXPECT_EQ(locate(ProviderKind::CodexCli, config::LlmConfig{}).value(), desktop);
    EXPECT_EQ(install_flavour(desktop), "Codex");
    // No plain `codex` is on the search path, so the user is given the full path, quoted because
    // it may contain blanks.
    EXPECT_EQ(login_command(ProviderKind::CodexCli, config::LlmConfig{}, false), fmt::format("\"{}\" login", desktop.string()));
}

TEST(Locate, NewestStandaloneReleaseAndClaudeBundleDepth) {
    Home h;
    const fs::path releases = h.dir / "home" / ".codex" / "packages" / "standalone" / "releases";
    h.put(releases / "1.2.9" / "bin" / "codex.exe", pe_header());
    const fs::path newest = h.put(releases / "1.2.10" / "bin" / "codex.exe", pe_header());
    h.put(releases / "1.3.0" / "bin" / "codex.exe", "MZ");  // newest, but cut short
    // 1.2.10 beats 1.2.9 because the parts are compared as numbers; as text it would lose. The
    // damaged 1.3.0 is passed over instead of ending the search with an error.
    EXPECT_EQ(locate(ProviderKind::CodexCli, config::LlmConfig{}).value(), newest);

    const fs::path base = h.data / "Claude" / "claude-code" / "2.1.0";
    h.put(base / "a" / "b" / "c" / "d" / "e" / "claude.exe", pe_header());  // five below: not found
    EXPECT_EQ(locate(ProviderKind::ClaudeCli, config::LlmConfig{}).error().full(),
              fmt::format("`claude` not found: {}", install_hint(ProviderKind::ClaudeCli)));
    // Four folders below the version folder, a to d, is the deepest place searched; the copy one
    // level further down stays unseen.
    const fs::path four = h.put(base / "a" / "b" / "c" / "d" / "claude.exe", pe_header());
    EXPECT_EQ(locate(ProviderKind::ClaudeCli, config::LlmConfig{}).value(), four);
    EXPECT_EQ(install_flavour(four), "Claude");
    EXPECT_EQ(login_command(ProviderKind::ClaudeCli, config::LlmConfig{}, false), fmt::format("\"{}\" auth login", four.string()));

    // With `claude` on the search path the bare name is enough, so the same call now gives a
    // shorter command than the quoted path above.
    h.put(h.bin / "claude", "#!/bin/sh\n");
    EXPECT_EQ(login_command(ProviderKind::ClaudeCli, config::LlmConfig{}, false), "claude auth login");
    // The last argument selects the command that sets up a token instead of the ordinary login.
    EXPECT_EQ(login_command(ProviderKind::ClaudeCli, config::LlmConfig{}, true), "claude setup-token");
    h.put(h.bin / "copilot", "#!/bin/sh\n");
    EXPECT_EQ(login_command(ProviderKind::CopilotCli, config::LlmConfig{}, false), "copilot");
    // No gemini was put anywhere, so the bare name is also the answer when no program can be
    // located.
    EXPECT_EQ(login_command(ProviderKind::GeminiCli, config::LlmConfig{}, false), "gemini");
}

TEST(Locate, StorePackagesAndVersionNames) {
    Home h;
    h.put(h.data / "Packages" / "OpenAI.Codex_b" / "x", "");
    h.put(h.data / "Packages" / "OpenAI.Codex_a" / "x", "");
    h.put(h.data / "Packages" / "OpenAI.Codex_file", "");
    // The folders come back sorted although b was made first, and the plain file is left out
    // although its name has the prefix.
    EXPECT_EQ(store_package_folders("OpenAI.Codex_"),
              (std::vector<fs::path>{h.data / "Packages" / "OpenAI.Codex_a", h.data / "Packages" / "OpenAI.Codex_b"}));
    // Package a comes first but holds no program, so the search must go on to b.
    const fs::path store = h.put(h.data / "Packages" / "OpenAI.Codex_b" / "LocalCache" / "Local" / "OpenAI" / "Codex" / "bin" / "codex.exe", pe_header());
    EXPECT_EQ(locate(ProviderKind::CodexCli, config::LlmConfig{}).value(), store);

    using V = std::vector<std::uint64_t>;
    // Text after the dash is dropped and at most three numbers are kept. A shorter version stays
    // short, and a part that is not a number makes the whole name no version.
    EXPECT_EQ(version_of_name("2.0.0-beta"), (V{2, 0, 0}));
    EXPECT_EQ(version_of_name("1.2.3.4"), (V{1, 2, 3}));
    EXPECT_EQ(version_of_name("1.0"), (V{1, 0}));
    EXPECT_EQ(version_of_name("version2"), std::nullopt);
    EXPECT_EQ(version_of_name("1.x"), std::nullopt);
    for (auto name : {"1.0", "1.0.1", "version2", "0.9"}) fs::create_directories(h.dir / "v" / name);
    // Newest first: 1.0.1 comes before 1.0 because it has a further part after an equal start. The
    // folder version2 is skipped, not sorted last.
    EXPECT_EQ(version_folders(h.dir / "v"), (std::vector<fs::path>{h.dir / "v" / "1.0.1", h.dir / "v" / "1.0", h.dir / "v" / "0.9"}));
    EXPECT_TRUE(version_folders(h.dir / "missing").empty());
}

TEST(Locate, RegisteredStorePackagesNewestFirst) {
    Home h;
    const std::string key =
        "Software\\Classes\\Local Settings\\Software\\Microsoft\\Windows\\CurrentVersion\\AppModel\\Repository\\Packages";
    // Registers a package in the form locate reads: a key named after the full package, whose
    // PackageRootFolder value holds the install folder.
    auto add = [&](const std::string& name, const fs::path& root) {
        winsys::registry_store_set(winsys::RegRoot::CurrentUser, key + "\\" + name, "PackageRootFolder", root.string());
    };
    add("OpenAI.Codex_1.2.9.0_x64__abc", h.dir / "old");
    add("OpenAI.Codex_1.2.10.0_x64__abc", h.dir / "new");
    add("Other.App_1.0_x64", h.dir / "other");
    h.put(h.dir / "old" / "app" / "resources" / "codex.exe", pe_header());
    h.put(h.dir / "other" / "app" / "resources" / "codex.exe", pe_header());
    // The newer package is registered, but its program is not there yet, so the older one is
    // taken. Other.App does hold a codex.exe, but its name rules it out.
    EXPECT_EQ(locate(ProviderKind::CodexCli, config::LlmConfig{}).value(), h.dir / "old" / "app" / "resources" / "codex.exe");
    const fs::path newest = h.put(h.dir / "new" / "app" / "resources" / "codex.exe", pe_header());
    EXPECT_EQ(locate(ProviderKind::CodexCli, config::LlmConfig{}).value(), newest);
    // The entries are not part of the fixture's folder, so they are cleared here; left in place,
    // they could turn up in a later test's search.
    winsys::registry_store_clear_all();
}

TEST(Locate, ExecutableHeaderChecks) {
    Home h;
    EXPECT_EQ(check_executable(h.put(h.dir / "ok.exe", pe_header())), std::nullopt);
    // The file has 2 + 4094 = 4096 bytes, zero after MZ except for the two offset bytes, read low
    // byte first as 0x0FF0. No PE signature stands at that place.
    std::string far = std::string("MZ") + std::string(4094, '\0');
    far[60] = static_cast<char>(0xF0);
    far[61] = static_cast<char>(0x0F);  // 4080: the 6 bytes after it lie beyond what is read
    EXPECT_TRUE(check_executable(h.put(h.dir / "far.exe", far)));
    std::string arm = pe_header();
    // The machine type becomes 0xAA64, ARM64, which is accepted beside x64. Changing only the high
    // byte below gives 0x1264, which is refused, so both bytes count.
    arm[68] = static_cast<char>(0x64);
    arm[69] = static_cast<char>(0xAA);
    EXPECT_EQ(check_executable(h.put(h.dir / "arm.exe", arm)), std::nullopt);
    arm[69] = 0x12;
    EXPECT_TRUE(check_executable(h.put(h.dir / "odd.exe", arm)));
    // A file that cannot be read is reported with its name in front, not passed as sound.
    EXPECT_NE(check_executable(h.dir / "none.exe").value().find("none.exe: "), std::string::npos);
}

TEST(Locate, MissingEverywhere) {
    Home h;
    // The hint is written out here instead of taken from install_hint, so a change to its wording
    // is noticed.
    EXPECT_EQ(locate(ProviderKind::CopilotCli, config::LlmConfig{}).error().full(),
              "`copilot` not found: install the Copilot CLI (`npm i -g @github/copilot`) or set llm.copilot_path");
}

// A recognised text becomes advice for the user; any other gives nothing. The last texts hold 429
// inside 14290 and 401 inside 84012, which must not be taken for status codes.
TEST(Failures, Classification) {
    struct Case {
        ProviderKind kind;
        std::string text;
        std::string want;
    };
    // Letter case is ignored, as "Command Not Found" shows. Where a text fits two kinds, the login
    // comes first: "quota exceeded; Unauthorized" is reported as not logged in, not as a limit.
    const std::vector<Case> cases = {
        {ProviderKind::GeminiCli, "HTTP 401 from server",
         "Gemini CLI is not logged in: run `gemini` once in a terminal and sign in (or set GEMINI_API_KEY)"},
        {ProviderKind::ClaudeCli, "OAuth token has expired",
         "Claude Code CLI (subscription): your login has expired (the provider signed you out) \u2014 run `claude` once "
         "in a terminal and log in (/login)"},
        {ProviderKind::CodexCli, "quota exceeded; Unauthorized",
         "Codex CLI (ChatGPT subscription) is not logged in: run `codex login` in a terminal"},
        {ProviderKind::CopilotCli, "sh: copilot: Command Not Found",
         "GitHub Copilot CLI (subscription) is installed but broken (an update did not finish) \u2014 reinstall it, then "
         "log in again"},
        {ProviderKind::GeminiCli, "status 429", "Gemini CLI: usage/rate limit reached, try again later or switch provider"},
        {ProviderKind::CodexCli, "The model is not supported when using Codex with a ChatGPT account",
         "Codex CLI (ChatGPT subscription): the model set as Codex's default isn't available with a ChatGPT login \u2014 "
         "choose another model in the Codex app (or in ~/.codex/config.toml), or set one for Sorvik in AI & models"},
    };
    for (const auto& c : cases) EXPECT_EQ(classify_error(c.kind, c.text), c.want) << c.text;
    // Status codes count only as whole numbers.
    for (const char* text : {"something else", "wrote 14290 bytes", "request id 84012 failed"})
        EXPECT_EQ(classify_error(ProviderKind::GeminiCli, text), std::nullopt) << text;
}

TEST(Failures, TailAndFailureMessage) {
    // Of these 1000 characters the last 800 are exactly the b's. The ellipsis is added on top of
    // the 800, and a text of just 800 is returned unmarked.
    const std::string long_text = std::string(200, 'a') + std::string(800, 'b');
    EXPECT_EQ(tail_chars(long_text, 800), "\u2026" + std::string(800, 'b'));
    EXPECT_EQ(tail_chars(std::string(800, 'c'), 800), std::string(800, 'c'));
    // The text is trimmed first, then counted in characters: each é takes two bytes in UTF-8, so a
    // limit in bytes would keep only one.
    EXPECT_EQ(tail_chars("  \u00e9\u00e9\u00e9 \n", 2), "\u2026\u00e9\u00e9");

    EXPECT_EQ(failure_message(ProviderKind::CopilotCli, "failed", "", "").full(), "GitHub Copilot CLI (subscription) failed: ");
    // Error output comes before standard output, each trimmed and on a line of its own.
    EXPECT_EQ(failure_message(ProviderKind::CodexCli, "failed", " out \n", " err ").full(),
              "Codex CLI (ChatGPT subscription) failed: err\nout");
    // When the text is recognised, the advice replaces the "failed" wording and the tool's own
    // words follow below it.
    EXPECT_EQ(failure_message(ProviderKind::CodexCli, "failed", "", "not logged in").full(),
              "Codex CLI (ChatGPT subscription) is not logged in: run `codex login` in a terminal\nnot logged in");
}

}  // namespace
}  // namespace sorvik::llm::cli
