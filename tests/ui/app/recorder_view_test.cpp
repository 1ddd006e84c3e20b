/*
 * Checks the recorder view's functions on plain values, without a window: state and status texts,
 * elapsed time, levels, the level history and its bars, device names and the project order. Most
 * tests walk a table and trace each row, so a failure names its input. The history is a deque
 * owned by the caller, oldest pair at the front; sample_levels appends to it, and both bar
 * functions draw it from the newest pair at the right edge. Times are passed in, so no test waits
 * for a clock.
 */
#include "ui/app/recorder_view.hpp"

#include <gtest/gtest.h>

#include <cmath>

namespace sorvik::ui::app {
namespace {

using namespace std::chrono_literals;
using theme::kLightPalette;
using widgets::Color;
using widgets::Rect;
using widgets::Vec2;

// Returns an optional so that named states and std::nullopt, for no state at all, fit in the same
// table column.
std::optional<daemon_files::DaemonState> state(std::string name) {
    daemon_files::DaemonState s;
    s.state = std::move(name);
    return s;
}

TEST(RecorderViewTest, StateTextsAndColours) {
    const theme::Palette& p = kLightPalette;
    struct Case {
        std::optional<daemon_files::DaemonState> state;
        bool onboarded;
        const char* text;
        Color color;
        bool live;
    };
    // Without onboarding the text and colour say off whatever the state, yet live still follows
    // the state, as the first row shows. Names with no text of their own, such as "stopped", read
    // like "idle", and so does a missing state.
    const Case cases[] = {
        {state("recording"), false, "Auto-record is off", p.faint_text, true},
        {state("error"), true, "Recorder error", p.danger, false},
        {state("paused"), true, "Auto-record paused", p.faint_text, false},
        {state("arming"), true, "Microphone in use…", p.warning, false},
        {state("cooldown"), true, "Mic released — waiting", p.warning, true},
        {state("disabled"), true, "Auto-record is off", p.faint_text, false},
        {state("recording"), true, "Recording now", p.danger, true},
        {state("idle"), true, "Listening for meetings", p.success, false},
        {state("stopped"), true, "Listening for meetings", p.success, false},
        {std::nullopt, true, "Listening for meetings", p.success, false},
        {std::nullopt, false, "Auto-record is off", p.faint_text, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.state ? c.state->state : "(none)") + (c.onboarded ? "" : ", not onboarded"));
        EXPECT_EQ(recorder_state_view(c.state, c.onboarded, p), (RecorderStateView{c.text, c.color, c.live}));
    }
}

TEST(RecorderViewTest, StatusLineTexts) {
    struct Case {
        std::string_view state;
        bool onboarded;
        bool details;
        double elapsed;
        const char* text;
    };
    // Elapsed time matters only while recording. Fractions are cut off, so 3599.9 gives 59:59, and
    // the hour appears from 3600 on: 3725 is 1 h 2 min 5 s. Negative and NaN times read 0:00. The
    // details flag picks between the long and the short wording.
    const Case cases[] = {
        {"recording", false, true, 65, "Auto-record off"},  // a manual recording before the setup
        {"recording", false, false, 65, "Off"},
        {"disabled", true, true, 0, "Auto-record off"},
        {"disabled", true, false, 0, "Off"},
        {"error", true, true, 0, "Recorder error"},
        {"arming", true, true, 0, "Microphone in use…"},
        {"paused", true, false, 0, "Paused"},
        {"cooldown", true, true, 0, "Wrapping up…"},
        {"stopped", true, true, 0, "Listening"},
        {"", true, true, 0, "Listening"},
        {"recording", true, true, 0, "0:00"},
        {"recording", true, true, 65, "1:05"},
        {"recording", true, true, 3599.9, "59:59"},
        {"recording", true, false, 3600, "1:00:00"},
        {"recording", true, true, 3725, "1:02:05"},
        {"recording", true, true, -4, "0:00"},
        {"recording", true, true, std::nan(""), "0:00"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.state) + " " + std::to_string(c.elapsed));
        EXPECT_EQ(status_line_text(c.state, c.onboarded, c.details, c.elapsed), c.text);
    }
    EXPECT_EQ(processing_text(1), "Processing a meeting…");
    EXPECT_EQ(processing_text(12), "Processing 12 meetings…");
}

TEST(RecorderViewTest, ElapsedIsTheLargerOfPublishedAndComputed) {
    const auto now = std::chrono::sys_time<std::chrono::nanoseconds>(1'700'000'000s);
    daemon_files::DaemonState s;
    s.elapsed_secs = 12.5;
    EXPECT_DOUBLE_EQ(recorder_elapsed_secs(s, now), 12.5) << "no start time: the published value";
    // The start lies 20.0015 s back. Cutting to whole milliseconds gives 20.001, where rounding up
    // would give 20.002, and this beats the published 12.5.
    s.started_at = model::DateTime{now - 20s - 1500us, {}};
    EXPECT_DOUBLE_EQ(recorder_elapsed_secs(s, now), 20.001) << "the computed time, to the millisecond";
    s.elapsed_secs = 30;
    EXPECT_DOUBLE_EQ(recorder_elapsed_secs(s, now), 30);
    // Comparisons with NaN are false, so a plain maximum could return it depending on the argument
    // order. The computed time has to win.
    s.elapsed_secs = std::nan("");
    EXPECT_DOUBLE_EQ(recorder_elapsed_secs(s, now), 20.001);
}

TEST(RecorderViewTest, LevelsAreOnASixtyDecibelScale) {
    struct Case {
        float peak;
        float level;
    };
    // The level is 1 + 20·log10(peak) / 60, held between 0 and 1. A peak of 0.001 is -60 dB and
    // gives 0, 0.0316228 is -30 dB and gives 0.5, and 4 is cut to 1. Zero, negative and NaN peaks
    // have no usable logarithm and give 0.
    const Case cases[] = {{0, 0}, {0.001f, 0}, {0.0316228f, 0.5f}, {1, 1}, {4, 1}, {-1, 0}, {std::nanf(""), 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.peak);
        EXPECT_NEAR(level_of_peak(c.peak), c.level, 1e-5);
    }
}

TEST(RecorderViewTest, TheHistoryTakesAPairEvery50MsAndKeepsTheNewest90) {
    std::deque<LevelPair> history;
    widgets::Instant sampled{};
    widgets::Instant now = widgets::Instant{} + 1000h;
    // Frames 16 ms apart: one pair per 50 ms at most.
    int added = 0;
    // After a pair at 0 ms the frame at 48 ms is too early, so the one at 64 ms takes the next.
    // The pair after 256 ms would be due at 320 ms, past the last frame.
    for (int frame = 0; frame < 20; ++frame, now += 16ms) added += sample_levels(history, sampled, now, 1, 0) ? 1 : 0;
    EXPECT_EQ(added, 5);  // at 0, 64, 128, 192, 256 ms of the 304 ms drawn
    EXPECT_EQ(history.back(), (LevelPair{1, 0}));

    history.clear();
    // Steps of exactly 50 ms each count as due, so all 91 calls add a pair. Only the first holds a
    // 1, which shows whether it was the one pushed out.
    for (int i = 0; i < 91; ++i, now += 50ms) sample_levels(history, sampled, now, i == 0 ? 1.0f : 0.0f, 0);
    ASSERT_EQ(history.size(), 90u);
    EXPECT_EQ(history.front().first, 0) << "the 91st pair pushed out the first";

    // A sample time after now (the clock went back) counts as not passed.
    widgets::Instant later = now + 1s;
    EXPECT_FALSE(sample_levels(history, later, now, 1, 1));
}

TEST(RecorderViewTest, HistoryStripAndSmallMeterBars) {
    const theme::Palette& p = kLightPalette;
    const Rect strip{100, 10, 90, 34};  // 30 positions
    // Oldest first, so {1.0, 0.25} is the newest. The 0.01 and the 0.005 fall under the drawing
    // limit, which leaves four bars out of six levels.
    const std::deque<LevelPair> history{{0.5f, 0.005f}, {0.01f, 1.0f}, {1.0f, 0.25f}};
    const auto bars = history_strip_bars(history, strip, p.success, p.blue);
    // Newest first at the right edge; levels of 0.01 or less draw nothing.
    ASSERT_EQ(bars.size(), 4u);
    // The right edge is at 190 and a position is 3 points wide, so the newest bar is centred at
    // 188.5. The first level grows up from 26 and the second down from 28, each by up to 16
    // points: 0.25 reaches 32.
    EXPECT_EQ(bars[0], (MeterBar{{188.5f, 26}, {188.5f, 10}, p.success}));
    EXPECT_EQ(bars[1], (MeterBar{{188.5f, 28}, {188.5f, 32}, p.blue}));
    EXPECT_EQ(bars[2].from, (Vec2{185.5f, 28}));
    // Bars fade with age: one position back out of 30 keeps 1 - 0.6/30 = 0.98 of the colour.
    EXPECT_EQ(bars[2].color, theme::scaled(p.blue, 1 - 0.6f / 30));
    EXPECT_EQ(bars[3].from, (Vec2{182.5f, 26}));
    EXPECT_FLOAT_EQ(bars[3].to.y, 26 - 0.5f * 16);

    // A strip narrower than 3 points still has one position.
    EXPECT_EQ(history_strip_bars(history, {0, 0, 2, 34}, p.success, p.blue).size(), 2u);

    const auto meter = small_meter_bars(history, {0, 0, 30, 16}, p.success, p.blue);
    // The small meter draws both halves of each pair, silent ones included, because levels are
    // raised to at least 0.08. Each half reaches up to 7 points from the middle at 8.
    ASSERT_EQ(meter.size(), 6u);
    EXPECT_EQ(meter[0], (MeterBar{{28.5f, 8}, {28.5f, 1}, p.success}));
    EXPECT_FLOAT_EQ(meter[3].to.y, 8 + 7.0f);
    EXPECT_FLOAT_EQ(meter[5].to.y, 8 + 0.08f * 7) << "silence keeps a 0.56-point stub";
    EXPECT_TRUE(small_meter_bars({}, {0, 0, 30, 16}, p.success, p.blue).empty());
}

TEST(RecorderViewTest, ShortDeviceNames) {
    struct Case {
        std::string_view description;
        std::optional<std::string> name;
    };
    // A device after "playing on" or "clock" wins over the one named earlier, and an empty clock
    // name gives nothing rather than falling back to "x". The rate, the bracketed driver and
    // status notes are cut, while parentheses belonging to the name stay. A source that names no
    // device gives nullopt.
    const Case cases[] = {
        {"mic: Built-in Microphone (Analog) @ 48000 Hz x2", "Built-in Microphone (Analog)"},
        {"system: endpoint loopback on Speakers (Realtek) (following default output) @ 48000 Hz x2",
         "Speakers (Realtek)"},
        {"system: process loopback (zoom, pid 42) @ 48000 Hz x2, playing on Headphones", "Headphones"},
        {"system: process loopback (zoom, pid 42) @ 48000 Hz x2", std::nullopt},
        {"mic: USB Mic, Left @ 44100 Hz x1", "USB Mic"},
        {"mic: Yeti, clock Blue Yeti Stereo, 48000 Hz", "Blue Yeti Stereo"},
        {"mic: x, clock  — drift", std::nullopt},
        {"system: monitor of Speakers (stopped) [pulse]", "Speakers"},
        {"mic: default (Webcam) Mic @ 16000 Hz", "Webcam Mic"},
        {"mic: default input", "default input"},
        {"system: tap of the output", std::nullopt},
        {"mic:  ", std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.description);
        EXPECT_EQ(short_device_name(c.description), c.name);
    }
}

TEST(RecorderViewTest, DropTargetAndTheNewOrder) {
    const Rect rows[] = {{10, 100, 200, 28}, {10, 129, 200, 28}, {10, 158, 200, 28}};
    struct Case {
        float pointer_y;
        std::size_t index;
        float line_y;
    };
    // The row middles are at 114, 143 and 172, and the index is the number of middles above the
    // pointer: 113 gives 0, 114.5 gives 1. The line lies 1 point above the row at that index, or 1
    // point below the last row, and is inset by 6 points at both ends.
    const Case cases[] = {{90, 0, 99}, {113, 0, 99}, {114.5f, 1, 128}, {160, 2, 157}, {500, 3, 187}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pointer_y);
        const DropTarget t = drop_target(rows, c.pointer_y);
        EXPECT_EQ(t.index, c.index);
        ASSERT_TRUE(t.line);
        EXPECT_EQ(t.line->first, (Vec2{16, c.line_y}));
        EXPECT_EQ(t.line->second, (Vec2{204, c.line_y}));
    }
    EXPECT_EQ(drop_target({}, 10), DropTarget{});

    const std::string ids[] = {"a", "b", "c"};
    const std::string archived[] = {"old"};
    using Order = std::vector<std::string>;
    // The target is a gap counted before the item is taken out, so gaps 1 and 2, on either side of
    // "b", both leave the order alone. For the same reason moving 0 to gap 3 puts "a" last. A gap
    // past the end is treated as the end, and the archived ids follow the moved ones.
    EXPECT_EQ(reordered_projects(ids, 1, 1, archived), (Order{"a", "b", "c", "old"})) << "dropped on its own place";
    EXPECT_EQ(reordered_projects(ids, 1, 2, archived), (Order{"a", "b", "c", "old"}));
    EXPECT_EQ(reordered_projects(ids, 2, 0, archived), (Order{"c", "a", "b", "old"}));
    EXPECT_EQ(reordered_projects(ids, 0, 3, archived), (Order{"b", "c", "a", "old"}));
    EXPECT_EQ(reordered_projects(ids, 2, 4, archived), (Order{"a", "b", "c", "old"})) << "move down on the last row";
    // Three ids have no item 3, so there is no new order to return.
    EXPECT_FALSE(reordered_projects(ids, 3, 0, archived));
}

}  // namespace
}  // namespace sorvik::ui::app
