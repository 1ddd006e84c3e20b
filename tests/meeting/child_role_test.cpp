// This program re-run as a child: the second process of the cross-process tests. Outside such a
// run the test below is skipped.
#include <cstdlib>
#include <fstream>

#include <unistd.h>

#include "fixture.hpp"
#include "meeting/update.hpp"

namespace sorvik::meeting::test {

// Runs this test binary again as a second process and defines what that process does. The parent
// puts a role and its inputs into environment variables, and the gtest filter leaves only
// ChildRole.Run, which picks the branch for that role. Results come back through the exit code
// and, for most roles, a text file the parent reads afterwards.
testing::ProgramRun run_child(const std::string& role, const std::map<std::string, std::optional<std::string>>& env) {
    auto e = env;
    e["SORVIK_TEST_ROLE"] = role;
    return testing::run_program({"/proc/self/exe", "--gtest_filter=ChildRole.Run", "--gtest_brief=1"}, e);
}

Status edit_every_kind(MeetingEntry& m, const std::string& tag, int round) {
    const std::string key = fmt::format("{}-{}", tag, round);
    // The title must start as a number: "41" becomes "42", while std::stoi throws on text without
    // one.
    SORVIK_TRY_VOID(update_with(m, [](model::MeetingMeta& meta) { meta.title = std::to_string(std::stoi(meta.title) + 1); }));
    SORVIK_TRY_VOID(update_done_item(m, key, true));
    SORVIK_TRY_VOID(update_with(m, [&](model::MeetingMeta& meta) { meta.speaker_names[key] = "name " + key; }));
    return update_with(m, [&](model::MeetingMeta& meta) { meta.participants.push_back(key); });
}

namespace {

std::string var(const char* name) {
    const char* v = std::getenv(name);
    return v ? v : "";
}

TEST(ChildRole, Run) {
    const std::string role = var("SORVIK_TEST_ROLE");
    if (role.empty()) GTEST_SKIP() << "only run as a child";
    config::Config config;
    config.storage_dir = var("SORVIK_TEST_ROOT");
    const std::filesystem::path dir = var("SORVIK_TEST_DIR");
    // Append mode keeps the lines of earlier or parallel children that share one output file.
    std::ofstream out(var("SORVIK_TEST_OUT"), std::ios::app);

    if (role == "create") {
        // Many meetings with the same name in the same second as the parent.
        const auto now = at(var("SORVIK_TEST_TIME"));
        for (int i = 0; i < 25; ++i) {
            auto m = create_at(config, "Standup", model::Recorded{}, "", now);
            ASSERT_TRUE(m.has_value()) << m.error().full();
            out << m->meta.id << "\n";
        }
    } else if (role == "lock-and-crash") {
        auto lock = try_lock(MeetingEntry{.dir = dir, .meta = {}});
        // std::endl has to flush here, since std::_Exit below skips the stream's destructor.
        out << (lock && *lock ? "locked" : "busy") << std::endl;
        std::_Exit(0);  // leaves ".lock" behind, as a crash would
    } else if (role == "lock-and-hold") {
        auto lock = try_lock(MeetingEntry{.dir = dir, .meta = {}});
        const bool got = lock && *lock;
        // Flushed at once, so the parent can read the outcome while the lock is still held.
        out << (got ? "locked" : "busy") << std::endl;
        // The lock lives until this branch ends, so the winner keeps it until the parent creates
        // "release"; a busy child leaves immediately.
        if (got) ASSERT_TRUE(testing::eventually([&] { return std::filesystem::exists(dir / "release"); }));
    } else if (role == "edits") {
        auto m = load(dir);
        ASSERT_TRUE(m.has_value());
        for (int i = 0; i < kEditRounds; ++i) {
            auto done = edit_every_kind(*m, var("SORVIK_TEST_TAG"), i);
            ASSERT_TRUE(done.has_value()) << done.error().full();
        }
    }
}

}  // namespace
}  // namespace sorvik::meeting::test
