/*
 * Covers the verdict that process loopback delivers only silence although a captured program can
 * be heard. A session counts when its pid lies in the tree of a target, which in_target_tree finds
 * by walking up the parents. silent_loopback_check adds up the time such sessions are loud and, at
 * two seconds, stores the endpoint in the record and returns true. What it remembers between
 * checks sits in the detector, so the tests can pass made-up instants instead of waiting.
 */
#include "audio/windows/silent.hpp"

#include <gtest/gtest.h>

#include "audio/windows/emulated.hpp"

namespace sorvik::audio::windows::loopback {
namespace {

using namespace std::chrono_literals;

TEST(InTargetTree, RootsChildrenAndLimits) {
    activity::ProcessTable table{{10, {"meet.exe", 1}}, {11, {"helper.exe", 10}}, {12, {"renderer.exe", 11}},
                                 {20, {"other.exe", 1}}, {30, {"loop.exe", 30}}, {40, {"orphan.exe", 0}}};
    // A chain deeper than 64 steps below 100.
    for (std::uint32_t pid = 101; pid <= 170; ++pid) table[pid] = {"deep.exe", pid - 1};
    table[100] = {"root.exe", 1};
    using Targets = std::optional<std::vector<std::uint32_t>>;
    struct Case {
        Targets targets;
        bool with_table;
        std::uint32_t pid;
        bool belongs;
    };
    const Case cases[] = {
        {std::nullopt, true, 20, true},   // no targets: everyone
        {Targets{std::vector<std::uint32_t>{}}, true, 10, false},   // empty list: nobody
        {Targets{{10}}, true, 10, true},  // the root itself
        {Targets{{10}}, true, 12, true},  // a grandchild
        {Targets{{10}}, true, 20, false}, // unrelated
        {Targets{{10}}, false, 12, false},// no table: only the ids themselves
        {Targets{{10}}, false, 10, true},
        {Targets{{99, 20}}, true, 20, true},
        {Targets{{10}}, true, 30, false}, // its own parent ends the walk
        {Targets{{10}}, true, 40, false},
        {Targets{{100}}, true, 164, true},  // 64 steps up reach the root
        {Targets{{100}}, true, 165, false}, // 65 do not
    };
    for (const Case& c : cases) {
        // A missing table is passed as an empty optional, which differs from an empty table: it
        // stands for a process list that could not be had.
        const std::optional<activity::ProcessTable> t = c.with_table ? std::optional(table) : std::nullopt;
        EXPECT_EQ(in_target_tree(c.targets, t, c.pid), c.belongs) << c.pid;
    }
}

struct SilentFixture : ::testing::Test {
    EmulatedEngine engine;
    SilentLoopbackRecord record;
    SilentDetector detector;
    Instant start = Clock::now();

    void SetUp() override {
        engine.add_endpoint({.id = "{speakers}", .direction = Direction::Render, .friendly_name = "Speakers",
                             .mix_format = pcm_format(kFormatFloat, 48000, 2, 32, 4)});
        engine.add_endpoint({.id = "{hdmi}", .direction = Direction::Render, .friendly_name = "HDMI",
                             .mix_format = pcm_format(kFormatFloat, 48000, 2, 32, 4)});
        engine.add_process(10, 1, "meet.exe", std::nullopt);
        engine.add_process(11, 10, "meet-audio.exe", std::nullopt);
        engine.add_process(20, 1, "music.exe", std::nullopt);
        // The first check is due one second after the start; checks_until_verdict counts from the
        // same instant.
        detector.next_check = start + 1s;
        detector.targets = std::vector<std::uint32_t>{10};
        // The enumerator comes from this engine, so a test that switches engines has to replace it
        // in the detector too.
        detector.enumerator = *engine.create_enumerator();
    }

    // Runs checks every 250 ms from the first check time; the number of the check that gave the
    // verdict, or 0.
    int checks_until_verdict(int checks) {
        // The detector keeps its loud time from one call to the next, but the instants here begin
        // again at the first check, so this helper suits one run per detector.
        for (int i = 0; i < checks; ++i)
            if (silent_loopback_check(engine, detector, start + 1s + i * 250ms, record)) return i + 1;
        return 0;
    }
};

TEST_F(SilentFixture, AnAudibleChildOfATargetGivesTheVerdictOnTheEighthCheck) {
    engine.add_session("{speakers}", 20, SessionState::Active, false, 0.9f);  // unrelated, louder
    engine.add_session("{hdmi}", 11, SessionState::Active, false, 0.5f);
    // A call before next_check must not count as loud time: the verdict still takes all eight
    // later checks, 8 x 250 ms = 2 s.
    EXPECT_FALSE(silent_loopback_check(engine, detector, start + 999ms, record));  // before the first check
    EXPECT_EQ(checks_until_verdict(20), 8);
    // The louder session on the speakers is not in the target tree, so the record has to name the
    // endpoint where the child plays.
    EXPECT_EQ(record.get(), (EndpointRef{"{hdmi}", "HDMI"}));
}

TEST_F(SilentFixture, QuietOrExcludedSessionsNeverGiveAVerdict) {
    struct Case {
        std::optional<std::uint32_t> pid;
        bool system_sounds;
        float peak;
        SessionState state;
    };
    const Case cases[] = {
        {10, false, 0.02f, SessionState::Active},   // exactly the threshold is not loud
        {10, true, 0.9f, SessionState::Active},     // system sounds
        {4242, false, 0.9f, SessionState::Active},  // this program
        {0, false, 0.9f, SessionState::Active},
        {10, false, 0.9f, SessionState::Inactive},
        {20, false, 0.9f, SessionState::Active},    // outside the target tree
    };
    // A new engine, detector and record for each case keep loud time or sessions of one case from
    // reaching the next.
    for (const Case& c : cases) {
        EmulatedEngine fresh;
        fresh.add_endpoint({.id = "{speakers}", .direction = Direction::Render, .friendly_name = "Speakers",
                            .mix_format = pcm_format(kFormatFloat, 48000, 2, 32, 4)});
        fresh.add_process(10, 1, "meet.exe", std::nullopt);
        fresh.add_process(20, 1, "music.exe", std::nullopt);
        fresh.add_session("{speakers}", c.pid, c.state, c.system_sounds, c.peak);
        SilentDetector d{start, {}, std::vector<std::uint32_t>{10}, *fresh.create_enumerator()};
        SilentLoopbackRecord r;
        // Forty checks cover ten seconds, five times what a verdict needs, so a session that
        // wrongly counted would show.
        for (int i = 0; i < 40; ++i) EXPECT_FALSE(silent_loopback_check(fresh, d, start + i * 250ms, r));
        EXPECT_FALSE(r.get());
    }
}

TEST_F(SilentFixture, LoudTimeAddsUpAcrossQuietChecksAndWithoutTargetsEveryoneCounts) {
    engine.add_session("{speakers}", 20, SessionState::Active, false, 0.5f);
    // With no target list the unrelated pid 20 counts as well.
    detector.targets.reset();
    // Four loud checks, a pause in which the session is gone, then four more.
    EXPECT_EQ(checks_until_verdict(4), 0);
    // The pause is played on a copy of the detector with the enumerator of an engine that has no
    // sessions, so the checks find nothing loud.
    SilentDetector quiet_copy = detector;
    EmulatedEngine empty;
    quiet_copy.enumerator = *empty.create_enumerator();
    for (int i = 4; i < 10; ++i) EXPECT_FALSE(silent_loopback_check(empty, quiet_copy, start + 1s + i * 250ms, record));
    // Six quiet checks neither raised nor reset the sum.
    EXPECT_EQ(quiet_copy.loud, 1s);
    // The copy goes back because it also carries the time of the next check; only the enumerator
    // is exchanged again.
    detector = quiet_copy;
    detector.enumerator = *engine.create_enumerator();
    int verdict = 0;
    for (int i = 10; i < 20 && verdict == 0; ++i)
        if (silent_loopback_check(engine, detector, start + 1s + i * 250ms, record)) verdict = i;
    // Checks 10, 11, 12 and 13 bring the sum from 1 s to 1.25, 1.5, 1.75 and 2 s, so the verdict
    // falls on 13.
    EXPECT_EQ(verdict, 13);
    EXPECT_EQ(record.get(), (EndpointRef{"{speakers}", "Speakers"}));
}

}  // namespace
}  // namespace sorvik::audio::windows::loopback
