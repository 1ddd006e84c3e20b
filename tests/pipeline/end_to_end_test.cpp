// A recorded two-track meeting through the whole pipeline: the local transcription on the tiny
// random-weight model and the analysis against a loopback server that answers as a model would.
#include <atomic>
#include <condition_variable>
#include <csignal>
#include <mutex>
#include <thread>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "audio/writer.hpp"
#include "context/zip_fixture.hpp"
#include "meeting/meeting.hpp"
#include "meeting/update.hpp"
#include "paths/paths.hpp"
#include "pipeline/pipeline.hpp"
#include "support/http_server.hpp"
#include "support/testing.hpp"
#include "support/wav_bytes.hpp"
#include "transcribe/models.hpp"
#include "transcribe/test_audio.hpp"
#include "util/atomic.hpp"


namespace sorvik::pipeline {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using model::MeetingStatus;
using model::TrackKind;

const fs::path kModels = SORVIK_TEST_MODELS;

using transcribe::testing_audio::noise;

// Answers every request by its system text; the notes answer can be made to fail.
class ModelServer {
public:
    ModelServer() : server_([this](const testing::RecordedRequest& r) { return answer(r); }) {}
    ~ModelServer() { hold(false); }
    std::string url() const { return server_.url() + "/v1"; }
    void fail_notes(bool fail) {
        std::lock_guard lock(mutex_);
        fail_notes_ = fail;
    }
    // While held, every request waits unanswered.
    void hold(bool on) {
        {
            std::lock_guard lock(mutex_);
            hold_ = on;
        }
        released_.notify_all();
    }
    std::size_t waiting() {
        std::lock_guard lock(mutex_);
        return waiting_;
    }
    std::size_t request_count() const { return server_.request_count(); }
    bool any_request_holds(std::string_view text) const {
        for (const auto& r : server_.requests()) {
            if (r.body.find(text) != std::string::npos) return true;
        }
        return false;
    }

private:
    testing::ScriptedResponse answer(const testing::RecordedRequest& request) {
        {
            std::unique_lock lock(mutex_);
            ++waiting_;
            released_.wait(lock, [&] { return !hold_; });
            --waiting_;
        }
        const json body = json::parse(request.body);
        const std::string system = body["messages"][0]["content"].get<std::string>();
        std::string content = "# Minutes\n\nWritten.";
        if (system.find("meeting-transcript editor") != std::string::npos) {
            content = R"({"segments": [], "speaker_names": {}})";
        } else if (system.find("chief of staff") != std::string::npos) {
            std::lock_guard lock(mutex_);
            if (fail_notes_) return testing::ScriptedResponse::text(400, "quota exhausted");
            content = R"({"title": "Budget review", "summary": "The budget was agreed."})";
        }
        const json answer{{"choices", json::array({{{"message", {{"content", content}}}, {"finish_reason", "stop"}}})}};
        return testing::ScriptedResponse::text(200, answer.dump(), {{"Content-Type", "application/json"}});
    }

    std::mutex mutex_;
    std::condition_variable released_;
    bool fail_notes_ = false;
    bool hold_ = false;
    std::size_t waiting_ = 0;
    testing::HttpServer server_;
};

class EndToEnd : public ::testing::Test {
protected:
    EndToEnd() {
        fs::create_directories(paths::models_dir());
        fs::copy_file(kModels / "vad-speech.bin", paths::models_dir() / std::string(transcribe::models::kVadFile));
        settings.transcription.whisper_model = (kModels / "tiny-random.bin").string();
        settings.transcription.threads = 2;
        settings.transcription.diarize_remote = false;
        settings.transcription.language = "en";
        settings.llm.provider = "openai-compatible";
        settings.llm.compatible_base_url = server.url();
        settings.llm.compatible_model = "m";
        config::NoteTemplate minutes;
        minutes.id = "minutes";
        minutes.name = "Minutes";
        minutes.instructions = "Write it up.";
        minutes.language = "auto";
        settings.notes.templates = {minutes};
        entry = meeting::create(settings, "Budget", model::Recorded{}, "budget").value();
        EXPECT_TRUE(audio::write_wav_i16(meeting::track_path(entry, TrackKind::Mic), noise(1.5, 3), 16000));
        EXPECT_TRUE(audio::write_wav_i16(meeting::track_path(entry, TrackKind::System), noise(1.5, 4), 16000));
        EXPECT_TRUE(meeting::update_status(entry, MeetingStatus::Recorded, std::nullopt));
    }
    model::MeetingMeta stored() { return meeting::load(entry.dir)->meta; }
    // A raw transcript in place, so a run goes straight to the analysis (no speech engine).
    void transcribed() {
        model::Transcript raw;
        raw.engine = "whisper";
        raw.segments = {{.id = 1, .start = 0.5, .end = 1.5, .speaker = "ME", .track = TrackKind::Mic, .text = "Let us agree the budget."}};
        ASSERT_TRUE(util::write_json(meeting::raw_transcript_path(entry), raw));
        ASSERT_TRUE(meeting::update_status(entry, MeetingStatus::Transcribed, std::nullopt));
    }
    std::string log() { return util::read_file(entry.dir / "log.txt").value_or(""); }

    testing::TempDir home;
    testing::EnvGuard home_env{"SORVIK_HOME", home.path().string()};
    ModelServer server;
    config::Config settings;
    meeting::MeetingEntry entry;
};

TEST_F(EndToEnd, ProviderFailingHalfWayThenResumed) {
    server.fail_notes(true);
    std::vector<float> fractions;
    const auto sink = [&](std::string_view, float f) { fractions.push_back(f); };
    const Status failed = process_meeting(settings, entry, ProcessOptions{.documents = std::vector<std::string>{"minutes"}}, sink);
    ASSERT_FALSE(failed);
    EXPECT_NE(failed.error().full().find("quota exhausted"), std::string::npos) << failed.error().full();
    const std::string raw = testing::read_file(meeting::raw_transcript_path(entry));
    EXPECT_TRUE(fs::exists(meeting::transcript_md_path(entry)));
    EXPECT_FALSE(fs::exists(meeting::analysis_path(entry)));
    EXPECT_EQ(stored().status, MeetingStatus::Transcribed);
    EXPECT_EQ(stored().error, failed.error().full());
    EXPECT_NE(log().find("failed: " + failed.error().full()), std::string::npos);
    ASSERT_FALSE(fractions.empty());
    EXPECT_TRUE(std::is_sorted(fractions.begin(), fractions.end()));

    server.fail_notes(false);
    settings.pipeline.delete_audio_after_analysis = true;
    ASSERT_TRUE(process_meeting(settings, entry, ProcessOptions{.documents = std::vector<std::string>{"minutes"}}, {}));
    EXPECT_EQ(testing::read_file(meeting::raw_transcript_path(entry)), raw);  // not transcribed again
    for (const fs::path& p : {meeting::transcript_path(entry), meeting::analysis_path(entry), meeting::notes_path(entry),
                              meeting::transcript_md_path(entry), entry.dir / "documents" / "minutes.md"}) {
        EXPECT_TRUE(fs::exists(p)) << p;
    }
    EXPECT_TRUE(meeting::audio_tracks(entry).empty());
    EXPECT_EQ(stored().status, MeetingStatus::Analyzed);
    EXPECT_FALSE(stored().error);
    EXPECT_FALSE(fs::exists(meeting::lock_path(entry)));
}

// `sorvik process latest` in its own process: the notes, exit code 0, and no progress line where
// standard error is not a terminal.
TEST_F(EndToEnd, ProcessLatestFromTheCommandLine) {
    ASSERT_TRUE(config::save(settings));
    auto run = testing::run_program({testing::sorvik_exe(), "process", "latest"},
                                    {{"SORVIK_HOME", home.path().string()},
                                     {"SORVIK_SECRET_KEY_FILE", (home / "key").string()}});
    EXPECT_EQ(run.exit_code, 0) << run.err;
    EXPECT_NE(run.out.find("The budget was agreed."), std::string::npos) << run.out;
    EXPECT_EQ(run.err.find('\r'), std::string::npos) << run.err;
    EXPECT_EQ(stored().status, MeetingStatus::Analyzed);
}

// With -vvv the log held whole prompts, transcript and all, and the log's tail goes out with
// crash reports and feedback: what the meeting holds stays out of it.
TEST_F(EndToEnd, TheMostVerboseLogHoldsNoMeetingText) {
    ASSERT_TRUE(config::save(settings));
    transcribed();
    ASSERT_TRUE(meeting::update_details(entry, {"Ann"}, "agenda marker 7731", "Budget"));
    auto run = testing::run_program({testing::sorvik_exe(), "-vvv", "process", "latest"},
                                    {{"SORVIK_HOME", home.path().string()}, {"SORVIK_SECRET_KEY_FILE", (home / "key").string()}});
    ASSERT_EQ(run.exit_code, 0) << run.err;
    EXPECT_TRUE(server.any_request_holds("agenda marker 7731"));  // it was in the prompt
    EXPECT_NE(run.err.find("[TRACE]"), std::string::npos);
    EXPECT_EQ(run.err.find("agenda marker 7731"), std::string::npos) << run.err.substr(0, 2000);
    EXPECT_EQ(run.err.find("meeting-transcript editor"), std::string::npos);
}

// A .docx whose document part holds 40,000 comments overflowed the stack of the process that
// read it (the XML reader recursed once per comment); it is read now, and the notes are written.
TEST_F(EndToEnd, AHostileDocumentIsReadWithoutACrash) {
    ASSERT_TRUE(config::save(settings));
    transcribed();
    std::string body;
    for (int i = 0; i < 40'000; ++i) body += "<!-- c -->";
    body += "<w:p><w:r><w:t>Agenda: the budget</w:t></w:r></w:p>";
    context::testing::write_zip(meeting::context_dir(entry) / "agenda.docx",
                                {{"[Content_Types].xml", "<Types/>"}, {"word/document.xml", context::testing::word_xml(body)}});
    auto run = testing::run_program({testing::sorvik_exe(), "process", "latest"},
                                    {{"SORVIK_HOME", home.path().string()}, {"SORVIK_SECRET_KEY_FILE", (home / "key").string()}});
    EXPECT_EQ(run.exit_code, 0) << run.err;
    EXPECT_EQ(stored().status, MeetingStatus::Analyzed);
    EXPECT_TRUE(server.any_request_holds("Agenda: the budget"));
}

// A float track with NaN and infinite samples aborted the engine in a debug build and gave lines
// at negative times otherwise: the reader turns them into silence before any engine sees them.
TEST_F(EndToEnd, NonFiniteSamplesReachNoEngine) {
    ASSERT_TRUE(config::save(settings));
    std::vector<float> samples = noise(1.5, 3);
    for (std::size_t i = 0; i < samples.size(); i += 97) samples[i] = (i / 97) % 2 ? NAN : INFINITY;
    testing::write_file(meeting::track_path(entry, TrackKind::Mic), testing::float32_wav_bytes(16000, 1, samples));
    auto run = testing::run_program({testing::sorvik_exe(), "transcribe", "latest"},
                                    {{"SORVIK_HOME", home.path().string()}, {"SORVIK_SECRET_KEY_FILE", (home / "key").string()}});
    ASSERT_EQ(run.exit_code, 0) << run.err;
    const auto transcript = meeting::load_raw_transcript(entry);
    ASSERT_TRUE(transcript) << transcript.error().full();
    for (const auto& s : transcript->segments) {
        EXPECT_GE(s.start, 0.0) << s.text;
        EXPECT_LE(s.start, s.end) << s.text;
    }
}

// An attached "recording" that is an HLS playlist names another of the user's files. That file
// is a FIFO here: anyone opening it for reading lets the watcher open its writing end, so the
// test sees any read attempt, and nothing blocks for ever.
TEST_F(EndToEnd, AnAttachedPlaylistReadsNoOtherFile) {
    ASSERT_TRUE(config::save(settings));
    transcribed();
    const fs::path secret = home / "secret.ts";
    ASSERT_EQ(::mkfifo(secret.c_str(), 0600), 0);
    testing::write_file(meeting::context_dir(entry) / "meeting-audio.m4a",
                        "#EXTM3U\n#EXT-X-VERSION:3\n#EXT-X-TARGETDURATION:2\n#EXTINF:1.0,\n" + secret.string() +
                            "\n#EXT-X-ENDLIST\n");
    std::atomic<bool> done{false}, opened{false};
    std::thread watcher([&] {
        while (!done) {
            const int fd = ::open(secret.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
            if (fd >= 0) {
                opened = true;
                ::close(fd);
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
    });
    auto run = testing::run_program({testing::sorvik_exe(), "process", "latest"},
                                    {{"SORVIK_HOME", home.path().string()}, {"SORVIK_SECRET_KEY_FILE", (home / "key").string()}});
    done = true;
    watcher.join();
    EXPECT_EQ(run.exit_code, 0) << run.err;
    EXPECT_FALSE(opened);
    EXPECT_TRUE(server.any_request_holds("transcription failed")) << "the attachment's remark";
}

// Whatever ends the process while it processes a meeting must not end the service at each of
// its starts: the meeting is marked failed and left alone until it is run by hand.
TEST_F(EndToEnd, AMeetingWhoseProcessingCrashedIsNotStartedAgainByTheService) {
    ASSERT_TRUE(config::save(settings));
    transcribed();
    const std::map<std::string, std::optional<std::string>> env{{"SORVIK_HOME", home.path().string()},
                                                                {"SORVIK_SECRET_KEY_FILE", (home / "key").string()}};
    server.hold(true);
    testing::ProgramRun crashed;
    std::thread runner([&] { crashed = testing::run_program({testing::sorvik_exe(), "process", "latest"}, env); });
    // Waiting on the model: a fatal signal now is a crash in the middle of the analysis.
    const bool waiting = testing::eventually([&] { return server.waiting() > 0; }, std::chrono::seconds(120));
    const auto pid = meeting::parse_lock_pid(util::read_file(meeting::lock_path(entry)).value_or(""));
    if (waiting && pid) ::kill(static_cast<pid_t>(*pid), SIGSEGV);
    runner.join();
    ASSERT_TRUE(waiting && pid);
    EXPECT_EQ(crashed.signal, SIGSEGV) << crashed.err;
    EXPECT_TRUE(fs::exists(meeting::crash_note_path(entry)));
    EXPECT_EQ(stored().status, MeetingStatus::Analyzing);
    server.hold(false);
    const std::size_t requests_before = server.request_count();

    testing::Child daemon({testing::sorvik_exe(), "daemon"},
                          {{"SORVIK_HOME", home.path().string()}, {"SORVIK_SECRET_KEY_FILE", (home / "key").string()}});
    const bool marked = testing::eventually([&] { return stored().status == MeetingStatus::Failed; });
    const int exit_code = daemon.stop();
    ASSERT_TRUE(marked);
    EXPECT_EQ(exit_code, 0);
    EXPECT_EQ(stored().error, "processing this meeting stopped Sorvik; it was not retried");
    EXPECT_EQ(server.request_count(), requests_before);
    EXPECT_FALSE(fs::exists(meeting::crash_note_path(entry)));

    auto by_hand = testing::run_program({testing::sorvik_exe(), "process", "latest"}, env);
    EXPECT_EQ(by_hand.exit_code, 0) << by_hand.err;
    EXPECT_EQ(stored().status, MeetingStatus::Analyzed);
}

}  // namespace
}  // namespace sorvik::pipeline
