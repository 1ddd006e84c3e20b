/*
 * Checks that running a fix action asks the right service for help and turns its answer into the
 * right status. A fake set of services writes each call to a log and fails for chosen inputs; a
 * table then pairs every action with its expected call and error text.
 */
#include "setup/setup.hpp"

#include <sys/stat.h>

#include <gtest/gtest.h>

#include "support/testing.hpp"

namespace sorvik::setup {
namespace {

// The lambdas made by fake_services hold a reference to this log, so it must outlive the services
// built on it.
struct Calls {
    std::vector<std::string> log;
};

FixServices fake_services(Calls& calls) {
    FixServices s;
    s.system_audio_test = [&] {
        calls.log.push_back("audio test");
        return fail_msg("no sound reached the loopback");
    };
    s.ensure_vad_model = [&](const Progress& p) {
        // Reports progress without checking first, so run has to pass something that can be
        // called.
        p("vad", 50);
        calls.log.push_back("vad");
        return Status{};
    };
    s.ensure_speaker_model = [&](const Progress&) {
        calls.log.push_back("speaker");
        return Status{};
    };
    s.ensure_whisper_model = [&](const std::string& name, const Progress&) {
        calls.log.push_back("whisper " + name);
        return name == "huge" ? Status(fail_msg("unknown model huge")) : Status{};
    };
    s.open_target = [&](const std::string& target) {
        calls.log.push_back("open " + target);
        return target == "ms-settings:sound" ? Status{} : Status(fail_msg("no handler"));
    };
    s.enable_autostart = [&] {
        calls.log.push_back("autostart");
        return fail(ErrorChain::msg("Access is denied.").context("enabling autostart"));
    };
    s.start_service = [&] {
        calls.log.push_back("start");
        return fail_msg("fork failed");
    };
    return s;
}

TEST(FixAction, EachKindDoesItsWork) {
    struct Case {
        FixAction action;
        std::string call;    // what it asked of the services, empty for nothing
        std::string error;   // empty for success
    };
    // Download picks by name: "vad" and "speaker" have their own services, and other names go to
    // the whisper one. Opening and starting put a prefix before the error; the other failures pass
    // through unchanged.
    const Case cases[] = {
        {fix::Open{"ms-settings:sound"}, "open ms-settings:sound", ""},
        {fix::Open{"https://x.invalid/"}, "open https://x.invalid/", "opening https://x.invalid/: no handler"},
        {fix::CheckAgain{}, "", ""},
        {fix::TestSystemAudio{}, "audio test", "no sound reached the loopback"},
        {fix::Download{"vad"}, "vad", ""},
        {fix::Download{"speaker"}, "speaker", ""},
        {fix::Download{"base.en"}, "whisper base.en", ""},
        {fix::Download{"huge"}, "whisper huge", "unknown model huge"},
        {fix::EnableAutostart{}, "autostart", "enabling autostart: Access is denied."},
        {fix::StartService{}, "start", "starting Sorvik in the background: fork failed"},
        {fix::HandledByWindow{}, "", "handled by the UI"},
    };
    for (const Case& c : cases) {
        Calls calls;
        const Status r = run(c.action, fake_services(calls));
        EXPECT_EQ(calls.log.empty() ? "" : calls.log.front(), c.call) << c.action.index();
        // The line above looks at the first call alone; this one rejects a second.
        EXPECT_LE(calls.log.size(), 1u);
        if (c.error.empty()) {
            EXPECT_TRUE(r) << r.error().full();
        } else {
            ASSERT_FALSE(r) << c.call;
            EXPECT_EQ(r.error().full(), c.error);
        }
    }
}

TEST(FixAction, OpenWithoutAHandlerProgramFailsNamingTheTarget) {
    testing::EnvGuard path("PATH", "/nonexistent");
    // Default services instead of the fake, so the opening program is looked for on a PATH that
    // leads nowhere. The reason after the prefix is left unchecked.
    const Status r = run(fix::Open{"ms-settings:notifications"}, FixServices{});
    ASSERT_FALSE(r);
    EXPECT_TRUE(r.error().full().starts_with("opening ms-settings:notifications: ")) << r.error().full();
}

}  // namespace
}  // namespace sorvik::setup
