// What the meeting page's tests start from: a transcript line, and one meeting ("Sync", made on
// 2025-03-05 at 14:00 UTC) in a data folder of the test's own.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "config/config.hpp"
#include "meeting/meeting.hpp"
#include "support/testing.hpp"
#include "ui/meetings/view.hpp"
#include "util/atomic.hpp"

namespace sorvik::ui::meetings {

inline model::Segment line(std::uint64_t id, std::string speaker, double start, double end, std::string text = "words") {
    return {.id = id, .start = start, .end = end, .speaker = std::move(speaker), .text = std::move(text)};
}

class MeetingFolderTest : public ::testing::Test {
protected:
    // Makes the meeting with `status`; with `segments`, its "transcript.json" too.
    void make_meeting(model::MeetingStatus status, std::vector<model::Segment> segments = {}) {
        auto m = meeting::create_at(config::default_config(), "Sync", model::Recorded{}, "",
                                    *model::parse_datetime("2025-03-05T14:00:00Z"));
        ASSERT_TRUE(m) << m.error().full();
        m->meta.status = status;
        ASSERT_TRUE(meeting::save(*m));
        entry_ = *m;
        if (segments.empty()) return;
        model::Transcript t;
        t.segments = std::move(segments);
        write_transcript(t);
    }
    void write_transcript(const model::Transcript& t) {
        ASSERT_TRUE(util::write_atomic(meeting::transcript_path(entry_), model::serialize_transcript(t).dump()));
    }
    // The page's view of the meeting as stored now.
    void load_view() {
        view_ = load_meeting_view(entry_.dir, {});
        ASSERT_TRUE(view_);
    }

    sorvik::testing::TempDir dir_;
    sorvik::testing::EnvGuard home_{"SORVIK_HOME", dir_.path().string()};
    meeting::MeetingEntry entry_;
    std::optional<MeetingView> view_;
};

}  // namespace sorvik::ui::meetings
