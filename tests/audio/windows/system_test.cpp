#include "audio/windows/system.hpp"

#include <gtest/gtest.h>

#include "audio/windows/emulated.hpp"
#include "audio/windows/loopback.hpp"

namespace sorvik::audio::windows::loopback {
namespace {

// Stands in for a started stream: says which start made it and with what.
class Started final : public CaptureStream {
public:
    // The text is handed back as the description, which lets a test see through the returned
    // stream which starter ran and with what arguments.
    explicit Started(std::string what) : what_(std::move(what)) {}
    bool is_alive() const override { return true; }
    std::string description() const override { return what_; }
    void stop() override {}

private:
    std::string what_;
};

// Counts the process attempts and keeps their targets, and lets a test make either starter fail.
struct Calls {
    int process = 0;
    bool process_fails = false;
    bool endpoint_fails = false;
    std::optional<std::vector<std::uint32_t>> targets;
    // The functions hold a pointer to this object, so it has to outlive the returned starters and
    // must not be moved while they are in use.
    SystemStarters starters() {
        return {
            [this](std::optional<std::vector<std::uint32_t>> t, std::string label,
                   ChunkTx) -> Result<std::unique_ptr<CaptureStream>> {
                // Counted before the failure is considered, so a failed attempt counts as a try
                // too.
                ++process;
                targets = std::move(t);
                if (process_fails) return fail(ErrorChain::msg("activation failed").context("process loopback for pid 7"));
                return std::unique_ptr<CaptureStream>(std::make_unique<Started>("process " + label));
            },
            [this](std::optional<EndpointRef> hint, std::string reason,
                   ChunkTx) -> Result<std::unique_ptr<CaptureStream>> {
                if (endpoint_fails) return fail(ErrorChain::msg("no default audio endpoint").context("no default output device"));
                // Hint and reason both go into the text, so one string comparison checks the
                // endpoint chosen and the label at once.
                return std::unique_ptr<CaptureStream>(std::make_unique<Started>(
                    fmt::format("endpoint {} [{}]", hint ? hint->id : "default", reason)));
            },
        };
    }
};

// The two reasons are kept apart: one stands for an earlier verdict that process loopback is
// silent here, the other for a process start that has just failed.
const std::string kSilent =
    "process loopback gave only silence on this computer; captures everything played on this device";
const std::string kUnavailable = "process loopback unavailable; captures everything played on this device";

TEST(SystemCaptureStart, ChoosesBetweenProcessAndEndpointLoopback) {
    const EndpointRef heard{"{heard}", "Heard"};
    const EndpointRef hint{"{hint}", "Hint"};
    struct Case {
        std::optional<std::uint32_t> build;
        bool silent_record;
        std::optional<EndpointRef> hint;
        bool process_fails;
        std::string expected;
        int process_tries;
    };
    // An unknown build still gets a process attempt; a build known to be too old gets none. A
    // silent record skips the attempt whatever the build and supplies its endpoint, unless the
    // caller's hint names another. In the last case both grounds apply, and the label gives the
    // silence rather than the build.
    const Case cases[] = {
        {19041, false, std::nullopt, false, "process app", 1},
        {std::nullopt, false, std::nullopt, false, "process app", 1},
        {18363, false, hint,
         false, "endpoint {hint} [Windows build 18363 has no process loopback; captures everything played on this device]",
         0},
        {22631, false, hint, true, "endpoint {hint} [" + kUnavailable + "]", 1},
        {std::nullopt, true, std::nullopt, false, "endpoint {heard} [" + kSilent + "]", 0},
        {22631, true, hint, false, "endpoint {hint} [" + kSilent + "]", 0},
        {18363, true, std::nullopt, false, "endpoint {heard} [" + kSilent + "]", 0},
    };
    for (const Case& c : cases) {
        // The record would otherwise carry a verdict into the next case and stop its process
        // attempt.
        SilentLoopbackRecord record;
        if (c.silent_record) record.set(heard);
        Calls calls;
        calls.process_fails = c.process_fails;
        auto [tx, rx] = util::make_channel<AudioChunk>();
        auto stream = start_system_capture({c.build, std::vector<std::uint32_t>{7, 9}, "app", c.hint}, std::move(tx),
                                           record, calls.starters());
        ASSERT_TRUE(stream) << c.expected;
        EXPECT_EQ((*stream)->description(), c.expected);
        EXPECT_EQ(calls.process, c.process_tries) << c.expected;
        if (c.process_tries > 0) {
            EXPECT_EQ(calls.targets, (std::vector<std::uint32_t>{7, 9}));
        }
    }
}

TEST(SystemCaptureStart, AFailedEndpointStartIsReturnedUnchanged) {
    SilentLoopbackRecord record;
    Calls calls;
    calls.process_fails = true;
    calls.endpoint_fails = true;
    // The two builds reach the endpoint by different ways: with an unknown build the process
    // attempt fails first, with 17763 it is skipped. Both have to end in the same error.
    for (std::optional<std::uint32_t> build : {std::optional<std::uint32_t>{}, std::optional<std::uint32_t>{17763}}) {
        auto [tx, rx] = util::make_channel<AudioChunk>();
        auto stream = start_system_capture({build, std::nullopt, "all apps except sorvik", std::nullopt}, std::move(tx),
                                           record, calls.starters());
        ASSERT_FALSE(stream);
        // Only the endpoint's error comes back, outer context first; the failed process attempt is
        // not mixed into it.
        EXPECT_EQ(stream.error().full(), "no default output device: no default audio endpoint");
    }
}

TEST(SystemCaptureStart, OldBuildRunsRealEndpointLoopbackWithTheLabel) {
    auto engine = std::make_shared<EmulatedEngine>();
    engine->add_endpoint({.id = "{speakers}", .direction = Direction::Render, .friendly_name = "Speakers",
                          .mix_format = pcm_format(kFormatFloat, 48000, 2, 32, 4)});
    engine->set_default(Direction::Render, Role::Console, "{speakers}");
    // Were the process starter tried after all, its failure would lead to the label for
    // unavailable process loopback, and the description below would not match.
    SystemStarters starters{
        [](auto, auto, ChunkTx) -> Result<std::unique_ptr<CaptureStream>> { return fail_msg("not to be tried"); },
        [engine](std::optional<EndpointRef> hint, std::string reason, ChunkTx tx) {
            return start_endpoint_loopback(engine, std::move(hint), std::move(reason), std::move(tx));
        }};
    SilentLoopbackRecord record;
    auto [tx, rx] = util::make_channel<AudioChunk>();
    auto stream = start_system_capture({18363, std::vector<std::uint32_t>{5}, "app", std::nullopt}, std::move(tx), record,
                                       starters);
    // Without a hint or a record the stream follows the default output, which the description says
    // along with the reason.
    ASSERT_TRUE(stream) << stream.error().full();
    EXPECT_EQ((*stream)->description(),
              "system: endpoint loopback on Speakers (following default output) @ 48000 Hz x2 [Windows build 18363 has "
              "no process loopback; captures everything played on this device]");
}

}  // namespace
}  // namespace sorvik::audio::windows::loopback

namespace sorvik::audio::windows::loopback {
namespace {

TEST(TargetRoots, ClimbSameExecutableParentsAndDropNestedRoots) {
    // Three links matter here: 300 to 200 has the same executable in another letter case, 200 to
    // 100 changes the executable, and 50 is its own parent.
    const activity::ProcessTable table{{300, {"Browser.exe", 200}}, {200, {"browser.EXE", 100}},
                                       {100, {"shell.exe", 1}}, {1, {"init", 0}},
                                       {50, {"app.exe", 50}}, {60, {"tool.exe", 999}}};
    struct Case {
        std::vector<std::uint32_t> pids;
        std::vector<std::uint32_t> roots;
    };
    // From 300 the climb reaches 200 and stops there, since the parent 100 runs another
    // executable. With 100 also given, root 200 lies inside its tree and is dropped, so that no
    // audio is captured twice. Pid 0 gives no root, and the order of first appearance is kept.
    const Case cases[] = {
        {{300}, {200}},            // parent with the same executable in another letter case
        {{300, 100}, {100}},       // 200 lies below 100
        {{0}, {}},
        {{}, {}},
        {{777}, {777}},            // not in the table: its own root
        {{50, 60, 50}, {50, 60}},  // self-parent, missing parent, duplicates once
    };
    for (const Case& c : cases) EXPECT_EQ(target_roots(c.pids, table), c.roots);
}

// The values sit on both sides of the two limits: 19040 is too old, 19041 to 20347 should work,
// and from 20348 on support is stated outright.
TEST(BuildDiagnosis, ThresholdBuilds) {
    EXPECT_EQ(build_diagnosis(std::nullopt), "Could not determine the Windows build number.");
    EXPECT_NE(build_diagnosis(19040).find("Windows build 19040 is too old"), std::string::npos);
    EXPECT_NE(build_diagnosis(19041).find("should work"), std::string::npos);
    EXPECT_NE(build_diagnosis(20347).find("should work"), std::string::npos);
    EXPECT_EQ(build_diagnosis(20348), "Windows build 20348: per-app audio capture (process loopback) supported.");
}

}  // namespace
}  // namespace sorvik::audio::windows::loopback
