// `speaker` through the real program: the saved name, both Markdown files, the printed line.
#include <gtest/gtest.h>

#include "meeting/meeting.hpp"
#include "support/testing.hpp"
#include "util/json.hpp"

namespace sorvik {
namespace {

namespace fs = std::filesystem;

TEST(SpeakerCommand, NamesTheLabelAndRerendersBothFiles) {
    testing::TempDir dir;
    meeting::MeetingEntry m{.dir = dir / "data" / "meetings" / "2025-03-05_140307_sync", .meta = {}};
    m.meta.id = "2025-03-05_140307_sync";
    m.meta.title = "Sync";
    m.meta.created_at = model::parse_datetime("2025-03-05T14:03:07Z").value();
    m.meta.speaker_names = {{"R2", "Old name"}};
    fs::create_directories(m.dir);
    ASSERT_TRUE(meeting::save(m));
    model::Transcript t;
    t.segments = {{.start = 1, .end = 2, .speaker = "R2", .text = "Hello."}};
    ASSERT_TRUE(util::write_json(m.dir / "transcript.json", t));
    model::Analysis a;
    a.summary = "Short.";
    ASSERT_TRUE(util::write_json(m.dir / "analysis.json", a));

    auto sorvik = [&](std::vector<std::string> args) {
        args.insert(args.begin(), testing::sorvik_exe());
        return testing::run_program(args, {{"SORVIK_HOME", (dir / "data").string()},
                                           {"SORVIK_SECRET_KEY_FILE", (dir / "key").string()},
                                           {"TZ", "UTC"}});
    };
    auto run = sorvik({"speaker", "latest", "R2", "Robin Hale"});
    ASSERT_EQ(run.exit_code, 0) << run.err;
    EXPECT_EQ(run.out, "R2 is now \"Robin Hale\". Notes re-rendered; run `sorvik analyze 2025-03-05_140307_sync` to "
                       "regenerate them with this name.\n");
    EXPECT_EQ(meeting::load(m.dir)->meta.speaker_names.at("R2"), "Robin Hale");
    EXPECT_NE(testing::read_file(m.dir / "transcript.md").find("`00:00:01` **Robin Hale**  \nHello.\n"), std::string::npos);
    EXPECT_NE(testing::read_file(m.dir / "notes.md").find("**Participants:** Robin Hale (R2)\n"), std::string::npos);

    // A label the transcript does not have is stored all the same.
    run = sorvik({"speaker", "latest", "S9", "Nobody"});
    ASSERT_EQ(run.exit_code, 0) << run.err;
    EXPECT_EQ(meeting::load(m.dir)->meta.speaker_names.at("S9"), "Nobody");

    run = sorvik({"speaker", "no-such-meeting", "R2", "X"});
    EXPECT_EQ(run.exit_code, 1);
    EXPECT_TRUE(run.out.empty());
}

}  // namespace
}  // namespace sorvik
