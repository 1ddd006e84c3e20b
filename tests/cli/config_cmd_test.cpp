// The `config` family through the real program: what it prints, its exit codes, and what it
// leaves in the settings file.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include "support/testing.hpp"

namespace sorvik {
namespace {

using testing::run_program;
using testing::sorvik_exe;

class ConfigCommand : public ::testing::Test {
protected:
    testing::TempDir dir;
    std::map<std::string, std::optional<std::string>> env() const {
        return {{"SORVIK_HOME", (dir / "data").string()},
                {"SORVIK_SECRET_KEY_FILE", (dir / "key" / "secret.key").string()},
                {"TALDRIM_HOME", std::nullopt},
                {"VISUAL", std::nullopt},
                {"EDITOR", std::nullopt}};
    }
    testing::ProgramRun sorvik(std::vector<std::string> args,
                               std::map<std::string, std::optional<std::string>> extra = {}) const {
        auto e = env();
        for (auto& [k, v] : extra) e[k] = v;
        args.insert(args.begin(), sorvik_exe());
        return run_program(args, e);
    }
    std::string settings() const { return testing::read_file(dir / "data" / "config.toml"); }
};

TEST_F(ConfigCommand, PathNeitherReadsNorCreates) {
    auto run = sorvik({"config", "path"});
    EXPECT_EQ(run.exit_code, 0);
    EXPECT_EQ(run.out, (dir / "data" / "config.toml").string() + "\n");
    EXPECT_FALSE(std::filesystem::exists(dir / "data" / "config.toml"));
}

TEST_F(ConfigCommand, SetEachKindThenShow) {
    struct Case {
        std::string key, value, in_file;
    };
    const std::vector<Case> cases = {
        {"recording.poll_interval_ms", "500", "poll_interval_ms = 500"},
        {"user_name", "42", "user_name = \"42\""},
        {"llm.provider", "claude", "provider = \"claude\""},
        {"recording.trigger_apps", "[\"zoom\", \"teams\"]", "\"zoom\""},
        {"check_updates", "false", "check_updates = false"},
        {"recording.start_delay_secs", "2.5", "start_delay_secs = 2.5"},
    };
    for (const auto& c : cases) {
        auto run = sorvik({"config", "set", c.key, c.value});
        EXPECT_EQ(run.exit_code, 0) << c.key << ": " << run.err;
        EXPECT_EQ(run.out, c.key + " updated\n");
        EXPECT_NE(settings().find(c.in_file), std::string::npos) << c.key;
    }
    struct stat st{};
    ASSERT_EQ(::stat((dir / "data" / "config.toml").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);

    auto show = sorvik({"config"});
    EXPECT_EQ(show.exit_code, 0);
    EXPECT_EQ(show.out.rfind("# " + (dir / "data" / "config.toml").string() + "\n", 0), 0u);
    EXPECT_NE(show.out.find("poll_interval_ms = 500"), std::string::npos);
}

TEST_F(ConfigCommand, FailuresSaveNothing) {
    ASSERT_EQ(sorvik({"config", "show"}).exit_code, 0);
    const std::string before = settings();
    struct Case {
        std::vector<std::string> args;
        int exit_code;
        std::string err_start;
    };
    const std::vector<Case> cases = {
        {{"config", "set", "nosuch.key", "1"}, 1, "error: unknown setting 'nosuch.key'\n"},
        {{"config", "set", "recording.nosuch", "1"}, 1, "error: unknown setting 'recording.nosuch'\n"},
        {{"config", "set", "llm.timeout_secs", "abc"}, 1, "error: invalid value for that setting: "},
        {{"config", "set", "recording.start_delay_secs", "abc"}, 1, "error: invalid value for that setting: "},
        {{"config", "set", "llm.provider"}, 2, "error: "},
    };
    for (const auto& c : cases) {
        auto run = sorvik(c.args);
        EXPECT_EQ(run.exit_code, c.exit_code) << c.args[2];
        EXPECT_EQ(run.err.rfind(c.err_start, 0), 0u) << run.err;
        EXPECT_EQ(run.out, "");
        EXPECT_EQ(settings(), before);
    }
}

TEST_F(ConfigCommand, SecretIsProtectedOnDiskAndMaskedInShow) {
    const std::string key = "sk-test-0123456789abcdefWXYZ";
    ASSERT_EQ(sorvik({"config", "set", "llm.openai_api_key", key}).exit_code, 0);
    EXPECT_EQ(settings().find(key), std::string::npos);
    auto show = sorvik({"config", "show"});
    EXPECT_EQ(show.out.find(key), std::string::npos);
    EXPECT_NE(show.out.find("openai_api_key = \"…WXYZ\""), std::string::npos) << show.out;

    // A password inside an address was shown as it stood.
    ASSERT_EQ(sorvik({"config", "set", "llm.compatible_base_url", "https://me:hunter2@llm.example/v1?api_key=k3y"}).exit_code, 0);
    show = sorvik({"config", "show"});
    EXPECT_EQ(show.out.find("hunter2"), std::string::npos) << show.out;
    EXPECT_EQ(show.out.find("k3y"), std::string::npos) << show.out;
    EXPECT_NE(show.out.find("compatible_base_url = \"https://llm.example/v1?api_key=***\""), std::string::npos) << show.out;
}

TEST_F(ConfigCommand, EditRunsTheEditorOnTheFile) {
    auto script = dir / "editor.sh";
    testing::write_file(script, "#!/bin/sh\necho \"edited $1\" > \"" + (dir / "seen").string() + "\"\nexit 3\n");
    std::filesystem::permissions(script, std::filesystem::perms::owner_all);
    auto run = sorvik({"config", "edit"}, {{"EDITOR", script.string()}});
    EXPECT_EQ(run.exit_code, 0) << run.err;
    EXPECT_EQ(testing::read_file(dir / "seen"), "edited " + (dir / "data" / "config.toml").string() + "\n");

    auto missing = sorvik({"config", "edit"}, {{"VISUAL", (dir / "no-such-editor").string()}});
    EXPECT_EQ(missing.exit_code, 1);
    EXPECT_EQ(missing.err.rfind("error: spawning ", 0), 0u) << missing.err;
}

}  // namespace
}  // namespace sorvik
