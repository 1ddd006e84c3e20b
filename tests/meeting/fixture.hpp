// A scratch meetings folder, meetings written straight to disk, and this test program re-run as
// a child in one of the roles of child_role_test.cpp.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>

#include "meeting/meeting.hpp"
#include "model/model.hpp"
#include "support/testing.hpp"
#include "util/json.hpp"

namespace sorvik::meeting::test {

// A file with `bytes`, its folders created.
inline void put_file(const std::filesystem::path& p, const std::string& bytes) {
    std::filesystem::create_directories(p.parent_path());
    testing::write_file(p, bytes);
}

// "2025-03-05T14:03:07+00:00" style texts, read in the zone the test has set.
inline model::DateTime at(const std::string& rfc3339) {
    auto t = model::parse_datetime(rfc3339);
    EXPECT_TRUE(t.has_value()) << rfc3339;
    return t.value_or(model::DateTime{});
}

class Store : public ::testing::Test {
protected:
    testing::TempDir tmp;
    testing::EnvGuard tz{"TZ", "UTC"};
    testing::EnvGuard home{"SORVIK_HOME", (tmp / "data").string()};
    config::Config config = [this] {
        config::Config c;
        c.user_name = "Ana";
        c.storage_dir = (tmp / "meetings").string();
        return c;
    }();

    std::filesystem::path root() const { return tmp / "meetings"; }

    // A meeting folder with "meeting.json" holding `meta` (id taken as the folder name).
    MeetingEntry put(const std::string& id, const std::string& created, std::string title = {}) {
        MeetingEntry m{.dir = root() / id, .meta = {}};
        m.meta.id = id;
        m.meta.title = std::move(title);
        m.meta.created_at = at(created);
        m.meta.status = model::MeetingStatus::Recorded;
        std::filesystem::create_directories(m.dir);
        EXPECT_TRUE(save(m).has_value());
        return m;
    }
};

// One round of edits of every kind, each on `m` as the caller holds it (soon stale): a title
// counted up by one, a done item, a speaker name and a participant, all named "{tag}-{round}".
inline constexpr int kEditRounds = 60;
Status edit_every_kind(MeetingEntry& m, const std::string& tag, int round);

// Runs this test program as a child in `role` with `args` (the child reads them from the
// environment) and returns its run.
testing::ProgramRun run_child(const std::string& role, const std::map<std::string, std::optional<std::string>>& env);

}  // namespace sorvik::meeting::test
