// `transcribe`, `analyze` and `process`: what each asks of the pipeline, and through the real
// program the refusals that come before any work and the busy meeting.
#include <gtest/gtest.h>

#include <unistd.h>

#include "cli/detail/arms.hpp"
#include "cli/service_cmd.hpp"
#include "meeting/meeting.hpp"
#include "support/testing.hpp"

namespace sorvik {
namespace {

namespace fs = std::filesystem;

TEST(ProcessCommands, OptionsHandedToThePipeline) {
    using pipeline::ProcessOptions;
    // Flattening the options into a tuple lets one comparison cover all six fields. The expected
    // tuples below follow this order: transcribe, analyze, force, documents only, provider,
    // documents.
    auto fields = [](const ProcessOptions& o) {
        return std::tuple(o.transcribe, o.analyze, o.force, o.documents_only, o.provider, o.documents);
    };
    config::NotesConfig notes;
    // `minutes` is the single configured template, which makes it a known document format below
    // and `nope` an unknown one.
    notes.templates = {config::NoteTemplate{.id = "minutes"}};
    using Docs = std::optional<std::vector<std::string>>;
    using Provider = std::optional<std::string>;

    EXPECT_EQ(fields(cli::detail::transcribe_options({.meeting = "latest"}, false)),
              std::tuple(true, false, false, false, Provider{}, Docs{}));
    // The second argument of `transcribe_options` ends up as `force`; nothing else differs from
    // the call above.
    EXPECT_EQ(fields(cli::detail::transcribe_options({.meeting = "latest"}, true)),
              std::tuple(true, false, true, false, Provider{}, Docs{}));
    EXPECT_EQ(fields(cli::detail::process_options({.meeting = "latest", .force = true, .provider = "x"})),
              std::tuple(true, true, true, false, Provider{"x"}, Docs{}));
    // `analyze` asks for transcription too, but without force. It needs the notes settings because
    // document names are checked against the templates.
    auto plain = cli::detail::analyze_options({.meeting = "latest", .provider = "x"}, notes);
    ASSERT_TRUE(plain);
    EXPECT_EQ(fields(*plain), std::tuple(true, true, false, false, Provider{"x"}, Docs{}));
    auto docs = cli::detail::analyze_options({.meeting = "latest", .documents = {"minutes"}}, notes);
    ASSERT_TRUE(docs);
    // Naming documents also turns on `documents_only`, which stays off in the plain request above.
    EXPECT_EQ(fields(*docs), std::tuple(true, true, false, true, Provider{}, Docs{{"minutes"}}));
    // One unknown name refuses the whole request, even beside a valid one, and the error quotes
    // the name at fault.
    auto unknown = cli::detail::analyze_options({.meeting = "latest", .documents = {"minutes", "nope"}}, notes);
    ASSERT_FALSE(unknown);
    EXPECT_EQ(unknown.error().full(), "unknown document format 'nope'");
}

// The constructor stores one recorded meeting on disk, which is what `latest` finds when the
// program runs. `m` is this process's own copy, so tests that check the outcome load the meeting
// again from its directory.
class ProcessProgram : public ::testing::Test {
protected:
    ProcessProgram() {
        m = meeting::MeetingEntry{.dir = dir / "data" / "meetings" / "2025-03-05_140307_standup", .meta = {}};
        m.meta.id = "2025-03-05_140307_standup";
        m.meta.created_at = model::parse_datetime("2025-03-05T14:03:07Z").value();
        m.meta.status = model::MeetingStatus::Recorded;
        fs::create_directories(m.dir);
        EXPECT_TRUE(meeting::save(m));
    }
    testing::ProgramRun sorvik(std::vector<std::string> args) const {
        args.insert(args.begin(), testing::sorvik_exe());
        // The key file is placed in the temporary directory too, which keeps the runs away from
        // one belonging to the user.
        return testing::run_program(args, {{"SORVIK_HOME", (dir / "data").string()},
                                           {"SORVIK_SECRET_KEY_FILE", (dir / "key").string()}});
    }
    testing::TempDir dir;
    meeting::MeetingEntry m;
};

TEST_F(ProcessProgram, RefusalsChangeNothing) {
    auto unknown = sorvik({"analyze", "latest", "--document", "nope"});
    EXPECT_EQ(unknown.exit_code, 1);
    EXPECT_NE(unknown.err.find("error: unknown document format 'nope'"), std::string::npos) << unknown.err;

    // This test process is alive, so its number in ".lock" makes the meeting busy.
    testing::write_file(meeting::lock_path(m), std::to_string(::getpid()));
    for (const char* arm : {"transcribe", "analyze", "process"}) {
        auto busy = sorvik({arm, "latest"});
        EXPECT_EQ(busy.exit_code, 1) << arm;
        EXPECT_NE(busy.err.find("error: this meeting is already being processed"), std::string::npos) << busy.err;
        EXPECT_EQ(busy.out, "") << arm;
    }
    // A refused run must leave no trace: no log, the status still Recorded, and the lock file in
    // place, since it belongs to the process that holds the meeting and not to the refused
    // command.
    EXPECT_FALSE(fs::exists(m.dir / "log.txt"));
    EXPECT_EQ(meeting::load(m.dir)->meta.status, model::MeetingStatus::Recorded);
    EXPECT_TRUE(fs::exists(meeting::lock_path(m)));
}

// A damaged raw transcript beside a good cleaned one once made `analyze` say there was no
// transcript yet; it says which file is damaged now.
TEST_F(ProcessProgram, ADamagedRawTranscriptIsNamed) {
    testing::write_file(meeting::transcript_path(m), R"({"segments": [], "engine": "whisper"})");
    // The JSON stops inside an array, so parsing fails. The cleaned transcript written above is
    // complete, and must not hide the damage.
    testing::write_file(meeting::raw_transcript_path(m), "{\"segments\": [");
    auto run = sorvik({"analyze", "latest"});
    EXPECT_EQ(run.exit_code, 1);
    EXPECT_NE(run.err.find("error: transcript.raw.json is damaged: parsing "), std::string::npos) << run.err;
}

// The background service's workers reach the real pipeline: its refusal, and its failure recorded
// on the meeting.
TEST_F(ProcessProgram, ServiceWorkersRunThePipeline) {
    // The pipeline runs inside this process here, so the data directory has to be set in the
    // test's own environment and not in a child's.
    testing::EnvGuard home("SORVIK_HOME", (dir / "data").string());
    auto pipeline = cli::detail::service_pipeline();
    const config::Config settings;
    std::vector<std::string> steps;
    // The meeting has no transcript and the options rule out making one, so analysis has to fail.
    auto outcome = pipeline->process_meeting(settings, m, daemon::RunOptions{.transcribe = false, .analyze = true},
                                             [&](std::string_view step, double) { steps.emplace_back(step); });
    ASSERT_FALSE(outcome);
    EXPECT_EQ(outcome.error().full(), "transcribe the meeting before analyzing it");
    // Unlike the busy refusal, this failure is written to the meeting, so the stored status
    // changes from Recorded to Failed.
    EXPECT_EQ(meeting::load(m.dir)->meta.status, model::MeetingStatus::Failed);

    auto held = meeting::try_lock(m);
    // Two checks are needed: that the attempt to lock gave no error, and that it actually obtained
    // the lock.
    ASSERT_TRUE(held && *held);
    // The lock is respected even when the same process holds it. The last argument is an empty
    // progress callback.
    outcome = pipeline->process_meeting(settings, m, daemon::RunOptions{}, {});
    ASSERT_FALSE(outcome);
    EXPECT_EQ(outcome.error().full(), "this meeting is already being processed");
}

}  // namespace
}  // namespace sorvik
