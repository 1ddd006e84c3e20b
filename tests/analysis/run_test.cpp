// The analysis run end to end against a loopback server that answers as a model would: it tells
// the clean-up, notes and document requests apart by their system text.
#include "analysis/run.hpp"

#include <atomic>
#include <map>
#include <mutex>
#include <stdexcept>

#include <gtest/gtest.h>

#include "activity/gate.hpp"
#include "meeting/meeting.hpp"
#include "project/project.hpp"
#include "support/http_server.hpp"
#include "support/testing.hpp"
#include "templates/templates.hpp"
#include "util/json.hpp"

namespace sorvik::analysis {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using testing::EnvGuard;
using testing::HttpServer;
using testing::RecordedRequest;
using testing::ScriptedResponse;
using testing::TempDir;

struct Reply {
    int status = 200;
    std::string content;
};

// What the model answers; a test changes it before the run.
class ModelServer {
public:
    ModelServer() : server_([this](const RecordedRequest& r) { return answer(r); }) {}

    std::string url() const { return server_.url() + "/v1"; }

    void set_cleanup(Reply r) { std::lock_guard l(mutex_); cleanup_ = std::move(r); }
    void set_notes(Reply r) { std::lock_guard l(mutex_); notes_ = std::move(r); }
    void set_document(const std::string& name, Reply r) { std::lock_guard l(mutex_); documents_[name] = std::move(r); }

    std::size_t count(const std::string& kind) const {
        std::lock_guard l(mutex_);
        auto it = counts_.find(kind);
        return it == counts_.end() ? 0 : it->second;
    }
    std::size_t total() const { return server_.request_count(); }

private:
    ScriptedResponse answer(const RecordedRequest& request) {
        const json body = json::parse(request.body);
        const std::string system = body["messages"][0]["content"].get<std::string>();
        const json& user = body["messages"][1]["content"];
        const std::string prompt = user.is_string() ? user.get<std::string>() : user.dump();
        Reply reply;
        {
            std::lock_guard l(mutex_);
            if (system.find("meeting-transcript editor") != std::string::npos) {
                ++counts_["cleanup"];
                reply = cleanup_;
            } else if (system.find("chief of staff") != std::string::npos) {
                ++counts_["notes"];
                reply = notes_;
            } else if (system.find("polished documents") != std::string::npos) {
                ++counts_["document"];
                reply = Reply{200, "# Document\n\nWritten."};
                for (const auto& [name, r] : documents_) {
                    if (prompt.find(fmt::format("Write the document \"{}\"", name)) != std::string::npos) reply = r;
                }
            } else {
                reply = Reply{418, "unexpected request"};
            }
        }
        if (reply.status != 200) return ScriptedResponse::text(reply.status, reply.content);
        const json answer{{"choices", json::array({{{"message", {{"content", reply.content}}}, {"finish_reason", "stop"}}})}};
        return ScriptedResponse::text(200, answer.dump(), {{"Content-Type", "application/json"}});
    }

    mutable std::mutex mutex_;
    Reply cleanup_{200, R"({"segments": [], "speaker_names": {}})"};
    Reply notes_{200, R"({"title": "Budget review", "summary": "The budget was agreed."})"};
    std::map<std::string, Reply> documents_;
    std::map<std::string, std::size_t> counts_;
    HttpServer server_;
};

model::Segment segment(std::uint64_t id, double start, std::string speaker, std::string text) {
    model::Segment s;
    s.id = id;
    s.start = start;
    s.end = start + 4;
    s.speaker = std::move(speaker);
    s.text = std::move(text);
    return s;
}

config::NoteTemplate format(std::string id, std::string name) {
    config::NoteTemplate t;
    t.id = std::move(id);
    t.name = std::move(name);
    t.instructions = "Write it up.";
    t.language = "auto";
    return t;
}

struct Progress {
    std::vector<std::pair<std::string, float>> reports;
    activity::ProgressSink sink() {
        return [this](std::string_view message, float fraction) { reports.emplace_back(std::string(message), fraction); };
    }
    std::vector<std::string> messages() const {
        std::vector<std::string> out;
        for (const auto& [m, f] : reports) out.push_back(m);
        return out;
    }
};

struct RunFixture {
    TempDir home;
    EnvGuard env{"SORVIK_HOME", home.path().string()};
    ModelServer model;
    config::Config config;
    meeting::MeetingEntry meeting;
    Progress progress;

    RunFixture() {
        config.storage_dir = (home / "meetings").string();
        config.llm.provider = "openai-compatible";
        config.llm.compatible_base_url = model.url();
        config.llm.compatible_model = "m";
        config.notes.templates = {format("minutes", "Minutes"), format("email", "Email")};
        meeting = meeting::create(config, "", model::Recorded{}, "sync").value();
        meeting.meta.status = model::MeetingStatus::Transcribed;
        meeting.meta.user_name = "Ana";
        EXPECT_TRUE(meeting::save(meeting));
        model::Transcript raw;
        raw.segments = {segment(1, 0, "ME", "Hello everyone."), segment(2, 5, "R1", "The budgit is fine."),
                        segment(3, 12, "R2", "Agreed.")};
        EXPECT_TRUE(util::write_json(meeting::raw_transcript_path(meeting), raw));
    }

    Result<std::optional<model::Analysis>> run(AnalysisRequest request = {}) {
        return analyze_meeting(config, meeting, request, {}, progress.sink());
    }
    model::MeetingMeta stored_meta() const { return meeting::load(meeting.dir).value().meta; }
    model::Transcript stored_transcript() const {
        return model::deserialize_transcript(testing::read_file(meeting::transcript_path(meeting))).value();
    }
    std::string log() const { return fs::exists(meeting.dir / "log.txt") ? testing::read_file(meeting.dir / "log.txt") : ""; }
    bool has_work_folder() const { return fs::exists(meeting::work_dir(meeting)); }
};

bool contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

TEST(AnalysisRun, ChunkBudgetIsClampedBetweenTheFloorAndTheNotesChunk) {
    struct Case {
        std::uint64_t refine, chunk, budget;
    };
    for (const Case& c : {Case{1000, 60000, 4000}, Case{50000, 12000, 12000}, Case{20000, 5000, 8000},
                          Case{12000, 60000, 12000}, Case{0, 0, 4000}}) {
        config::LlmConfig llm;
        llm.refine_chunk_chars = c.refine;
        llm.chunk_chars = c.chunk;
        EXPECT_EQ(refine_chunk_budget(llm), c.budget) << c.refine << " " << c.chunk;
    }
}

TEST(AnalysisRun, RefusesBeforeTouchingAnything) {
    struct Case {
        std::string name;
        std::function<void(RunFixture&)> setup;
        std::string error;
    };
    const std::vector<Case> cases = {
        {"only a cleaned transcript",
         [](RunFixture& f) {
             fs::rename(meeting::raw_transcript_path(f.meeting), meeting::transcript_path(f.meeting));
         },
         "this meeting has no transcript yet — transcribe it first"},
        {"no segments",
         [](RunFixture& f) { ASSERT_TRUE(util::write_json(meeting::raw_transcript_path(f.meeting), model::Transcript{})); },
         "the transcript is empty (no speech detected)"},
        {"unknown provider", [](RunFixture& f) { f.config.llm.provider = "nope"; }, "unknown llm.provider 'nope'"},
    };
    for (const auto& c : cases) {
        RunFixture f;
        c.setup(f);
        auto result = f.run();
        ASSERT_FALSE(result) << c.name;
        EXPECT_EQ(result.error().full(), c.error) << c.name;
        EXPECT_EQ(f.stored_meta().status, model::MeetingStatus::Transcribed) << c.name;
        EXPECT_EQ(f.log(), "") << c.name;
        EXPECT_FALSE(f.has_work_folder()) << c.name;
        EXPECT_EQ(f.model.total(), 0U) << c.name;
    }
    // The provider named by the request wins over the settings'.
    RunFixture f;
    auto result = f.run(AnalysisRequest{.provider = "also-nope"});
    EXPECT_EQ(result.error().full(), "unknown llm.provider 'also-nope'");
}

TEST(AnalysisRun, AFullRunWritesEveryFileAndMarksTheMeetingAnalyzed) {
    RunFixture f;
    f.config.llm.max_parallel = 0;
    testing::write_file(meeting::context_dir(f.meeting) / "agenda.txt", "Budget, hiring.");
    f.model.set_cleanup({200, R"({"segments": [{"id": 2, "text": "The budget is fine."}], "speaker_names": {}})"});
    auto result = f.run(AnalysisRequest{.documents = {"minutes", "no-such-format"}});
    ASSERT_TRUE(result) << result.error().full();
    ASSERT_TRUE(result->has_value());
    EXPECT_EQ((*result)->title, "Budget review");
    EXPECT_EQ((*result)->backend, "openai-compatible:m");
    EXPECT_TRUE((*result)->generated_at.has_value());
    EXPECT_EQ(activity::ai_gate().limit(), 1U);

    EXPECT_EQ(f.progress.messages(), (std::vector<std::string>{"Reading attached files", "Cleaning up the transcript",
                                                               "Analyzing the meeting", "Done"}));
    EXPECT_FLOAT_EQ(f.progress.reports.front().second, 0.02F);
    EXPECT_FLOAT_EQ(f.progress.reports[1].second, 0.05F);
    EXPECT_FLOAT_EQ(f.progress.reports[2].second, 0.7F);
    EXPECT_FLOAT_EQ(f.progress.reports.back().second, 1.0F);

    EXPECT_EQ(f.stored_transcript().segments.at(1).text, "The budget is fine.");
    const auto analysis = model::deserialize_analysis_text(testing::read_file(meeting::analysis_path(f.meeting))).value();
    EXPECT_EQ(analysis.summary, "The budget was agreed.");
    EXPECT_EQ(analysis.backend, "openai-compatible:m");
    EXPECT_TRUE(contains(testing::read_file(meeting::notes_path(f.meeting)), "Budget review"));
    EXPECT_TRUE(contains(testing::read_file(meeting::transcript_md_path(f.meeting)), "The budget is fine."));
    EXPECT_EQ(testing::read_file(templates::document_path(f.meeting.dir, "minutes")), "# Document\n\nWritten.");
    EXPECT_FALSE(fs::exists(templates::document_path(f.meeting.dir, "no-such-format")));

    const auto meta = f.stored_meta();
    EXPECT_EQ(meta.status, model::MeetingStatus::Analyzed);
    EXPECT_EQ(meta.error, std::nullopt);
    EXPECT_EQ(meta.llm_backend, "openai-compatible:m");
    EXPECT_EQ(meta.title, "Budget review");
    EXPECT_EQ(f.model.count("cleanup"), 1U);
    EXPECT_EQ(f.model.count("notes"), 1U);
    EXPECT_EQ(f.model.count("document"), 1U);

    const std::string log = f.log();
    EXPECT_TRUE(contains(log, "analysis with openai-compatible:m")) << log;
    EXPECT_TRUE(contains(log, "document 'Minutes' written")) << log;
    EXPECT_FALSE(contains(log, "context ")) << log;
    std::size_t runs = 0;
    for (const auto& e : fs::directory_iterator(meeting::work_dir(f.meeting))) {
        EXPECT_EQ(e.path().filename().string().size(), std::string("20250101-120000").size());
        ++runs;
    }
    EXPECT_EQ(runs, 1U);
}

TEST(AnalysisRun, ALongTranscriptIsCleanedUpInParallelChunks) {
    RunFixture f;
    f.config.llm.refine_chunk_chars = 1000;  // clamped to 4000
    model::Transcript raw;
    for (std::uint64_t i = 1; i <= 60; ++i) raw.segments.push_back(segment(i, i * 5.0, "R1", std::string(100, 'a')));
    ASSERT_TRUE(util::write_json(meeting::raw_transcript_path(f.meeting), raw));
    ASSERT_TRUE(f.run());
    // 60 lines of about 125 bytes fill two 4000-byte chunks.
    EXPECT_EQ(f.model.count("cleanup"), 2U);
    EXPECT_EQ(f.progress.messages().at(0), "Cleaning up the transcript (2 parts in parallel)");
}

TEST(AnalysisRun, NamesConfirmedByTheUserWinAndTheNotesOnlyFillGaps) {
    RunFixture f;
    f.meeting.meta.speaker_names = {{"R1", "Mira"}, {"R3", "  "}};
    ASSERT_TRUE(meeting::save(f.meeting));
    f.model.set_cleanup({200, R"({"segments": [], "speaker_names": {"R1": {"name": "Wrong", "evidence": "x"}}})"});
    f.model.set_notes({200, R"({"title": "T", "summary": "S", "speakers": [
        {"label": "R1", "name": "Other"}, {"label": "R2", "name": "Bo"}, {"label": "ME", "name": "Someone"},
        {"label": "R3", "name": "Remote speaker 3"}, {"label": "", "name": "Nobody"}, {"label": "S4", "name": " "}]})"});
    ASSERT_TRUE(f.run());
    const std::map<std::string, std::string> expected{{"R1", "Mira"}, {"R2", "Bo"}};
    EXPECT_EQ(f.stored_transcript().speakers, expected);
}

TEST(AnalysisRun, ASuggestedProjectCountsOnlyWhenItExists) {
    struct Case {
        std::string name;
        std::optional<std::string> current;
        std::string suggested;
        std::optional<std::string> filed;
    };
    const std::vector<Case> cases = {
        {"existing project", std::nullopt, "acme", "acme"},
        {"no such project", std::nullopt, "ghost", std::nullopt},
        {"a path out of the projects folder", std::nullopt, "../outside", std::nullopt},
        {"an absolute path", std::nullopt, "/tmp", std::nullopt},
        {"already filed", "beta", "acme", "beta"},
    };
    for (const auto& c : cases) {
        RunFixture f;
        for (const char* id : {"acme", "beta"}) {
            model::Project p = project::default_project();
            p.id = id;
            p.name = id;
            ASSERT_TRUE(project::save(p));
        }
        // A readable project file just outside the projects folder.
        ASSERT_TRUE(util::write_json(project::projects_dir() / ".." / "outside" / "project.json", project::default_project()));
        f.meeting.meta.project = c.current;
        ASSERT_TRUE(meeting::save(f.meeting));
        f.model.set_notes({200, json{{"title", "T"}, {"summary", "S"}, {"project", c.suggested}}.dump()});
        auto result = f.run();
        ASSERT_TRUE(result) << c.name << ": " << result.error().full();
        EXPECT_EQ(f.stored_meta().project, c.filed) << c.name;
        EXPECT_EQ(contains(f.log(), "(suggested by the analysis)"), !c.current && c.filed) << c.name;
    }
}

TEST(AnalysisRun, DocumentsOnlyLeavesTheNotesAndFailsOnlyWhenEveryDocumentFailed) {
    struct Case {
        std::string name;
        std::vector<std::string> ids;
        std::vector<std::string> failing;
        std::optional<std::string> error;
        std::vector<std::string> logged;
    };
    const std::vector<Case> cases = {
        {"one of two fails", {"minutes", "email"}, {"Email"}, std::nullopt,
         {"document 'Minutes' written", "document 'Email' failed: OpenAI-compatible endpoint error: HTTP 418: down"}},
        {"both fail", {"minutes", "email"}, {"Minutes", "Email"}, "Minutes: OpenAI-compatible endpoint error: HTTP 418: down",
         {"document 'Minutes' failed: ", "document 'Email' failed: "}},
        {"no known format", {"nothing", "else"}, {}, std::nullopt, {}},
    };
    for (const auto& c : cases) {
        RunFixture f;
        model::Transcript stored;
        stored.segments = {segment(7, 0, "R1", "Stored line.")};
        ASSERT_TRUE(util::write_json(meeting::transcript_path(f.meeting), stored));
        const std::string stored_bytes = testing::read_file(meeting::transcript_path(f.meeting));
        for (const auto& name : c.failing) f.model.set_document(name, {418, "down"});

        auto result = f.run(AnalysisRequest{.documents = c.ids, .write_notes = false});
        if (c.error) {
            ASSERT_FALSE(result) << c.name;
            EXPECT_EQ(result.error().full(), *c.error) << c.name;
        } else {
            ASSERT_TRUE(result) << c.name << ": " << result.error().full();
            EXPECT_FALSE(result->has_value()) << c.name;
            EXPECT_EQ(f.progress.messages(), std::vector<std::string>{"Done"}) << c.name;
        }
        const std::string log = f.log();
        EXPECT_TRUE(log.substr(0, log.find('\n')).ends_with("documents with openai-compatible:m")) << log;
        for (const auto& line : c.logged) EXPECT_TRUE(contains(log, line)) << c.name << "\n" << log;
        EXPECT_EQ(f.model.count("cleanup") + f.model.count("notes"), 0U) << c.name;
        EXPECT_EQ(testing::read_file(meeting::transcript_path(f.meeting)), stored_bytes) << c.name;
        EXPECT_EQ(f.stored_meta().status, model::MeetingStatus::Transcribed) << c.name;
        EXPECT_FALSE(fs::exists(meeting::analysis_path(f.meeting))) << c.name;
        EXPECT_EQ(fs::exists(meeting::documents_dir(f.meeting)), c.failing.size() < c.ids.size() && !c.failing.empty())
            << c.name;
    }
}

TEST(AnalysisRun, DocumentsOnlyWithoutAStoredTranscriptCleansItUpFirst) {
    RunFixture f;
    f.model.set_cleanup({200, R"({"segments": [{"id": 2, "text": "The budget is fine."}], "speaker_names": {}})"});
    auto result = f.run(AnalysisRequest{.documents = {"minutes"}, .write_notes = false});
    ASSERT_TRUE(result) << result.error().full();
    EXPECT_EQ(f.stored_transcript().segments.at(1).text, "The budget is fine.");
    EXPECT_EQ(f.model.count("notes"), 0U);
    EXPECT_EQ(f.stored_meta().status, model::MeetingStatus::Transcribed);
}

TEST(AnalysisRun, AFailingNotesWriterKeepsTheEarlierNotes) {
    RunFixture f;
    testing::write_file(meeting::analysis_path(f.meeting), "earlier analysis");
    testing::write_file(meeting::notes_path(f.meeting), "earlier notes");
    f.model.set_notes({418, "notes are down"});
    auto result = f.run(AnalysisRequest{.documents = {"minutes"}});
    ASSERT_FALSE(result);
    EXPECT_TRUE(contains(result.error().full(), "notes are down")) << result.error().full();
    EXPECT_EQ(testing::read_file(meeting::analysis_path(f.meeting)), "earlier analysis");
    EXPECT_EQ(testing::read_file(meeting::notes_path(f.meeting)), "earlier notes");
    EXPECT_TRUE(fs::exists(templates::document_path(f.meeting.dir, "minutes")));
    EXPECT_TRUE(fs::exists(meeting::transcript_path(f.meeting)));
    EXPECT_EQ(f.stored_meta().status, model::MeetingStatus::Analyzing);
}

TEST(AnalysisRun, ADocumentThatCannotBeStoredFailsTheRunBeforeTheNotes) {
    RunFixture f;
    testing::write_file(meeting::documents_dir(f.meeting), "a file where the folder belongs");
    auto result = f.run(AnalysisRequest{.documents = {"minutes"}});
    ASSERT_FALSE(result);
    EXPECT_EQ(f.model.count("notes"), 1U);
    EXPECT_FALSE(fs::exists(meeting::analysis_path(f.meeting)));
    EXPECT_FALSE(fs::exists(meeting::notes_path(f.meeting)));
    EXPECT_FALSE(contains(f.log(), "document 'Minutes'"));
}

TEST(AnalysisRun, ACancelledJobSendsNothingAndEndsWithTheCancellation) {
    RunFixture f;
    activity::Job job = activity::new_job();
    job.control->cancel = true;
    activity::BindingScope bound(activity::JobBinding{job.entry, job.control, std::nullopt});
    auto result = f.run(AnalysisRequest{.documents = {"minutes"}});
    ASSERT_FALSE(result);
    EXPECT_TRUE(result.error().has(ErrorKind::Cancelled)) << result.error().full();
    EXPECT_EQ(f.model.total(), 0U);
    // A cancelled clean-up is no provider failure: the transcript is still written, uncleaned.
    EXPECT_EQ(f.stored_transcript().segments.at(1).text, "The budgit is fine.");
    EXPECT_TRUE(contains(f.log(), "document 'Minutes' failed: ")) << f.log();
    EXPECT_FALSE(fs::exists(meeting::analysis_path(f.meeting)));
    EXPECT_EQ(f.stored_meta().status, model::MeetingStatus::Analyzing);
}

TEST(AnalysisRun, WorkersRunUnderTheJobAndPanicsBecomeTheirFixedOutcomes) {
    activity::Job job = activity::new_job();
    activity::BindingScope bound(activity::JobBinding{job.entry, job.control, std::nullopt});

    MeetingContext context;
    std::atomic<std::size_t> finished{0};
    struct Unused : llm::LlmBackend {
        std::string name() const override { return "unused"; }
        Result<std::string> complete(const llm::LlmRequest&) const override { return fail_msg("not asked"); }
    } backend;
    const std::vector<std::string> lines{"#1 [00:00] R1: hi"};
    std::vector<ChunkJob> jobs;
    for (std::size_t i = 0; i < 3; ++i) {
        jobs.push_back(ChunkJob{.context = context, .speaker_list = "", .lines = lines, .backend = backend,
                                .finished = finished, .index = i, .count = 3});
    }
    const auto chunks = workers_scope(jobs, [&](const ChunkJob& chunk) -> Result<json> {
        EXPECT_EQ(activity::current_job(), job.control);
        if (chunk.index == 1) throw std::runtime_error("boom");
        return json{{"chunk", chunk.index}};
    });
    ASSERT_EQ(chunks.size(), 3U);
    EXPECT_EQ(chunks[0].value()["chunk"], 0);
    EXPECT_EQ(chunks[1].error().full(), "transcript cleanup crashed");
    EXPECT_EQ(chunks[2].value()["chunk"], 2);

    const std::vector<config::NoteTemplate> formats{format("a", "A"), format("b", "B"), format("c", "C")};
    const auto binding = activity::current_binding();
    auto written = notes_writer_scope(
        [&]() -> Result<model::Analysis> {
            EXPECT_EQ(activity::current_job(), job.control);
            throw std::runtime_error("notes boom");
        },
        formats, binding, [&](const config::NoteTemplate& f, const activity::EntryHandle& entry) {
            EXPECT_EQ(entry, job.entry);
            if (f.id == "b") throw std::runtime_error("document boom");
            return DocumentOutcome{.format = f, .text = std::string("text of ") + f.id};
        });
    ASSERT_TRUE(written.notes.has_value());
    EXPECT_EQ(written.notes->error().full(), "the notes writer crashed");
    ASSERT_EQ(written.documents.size(), 2U);
    EXPECT_EQ(written.documents[0].text.value(), "text of a");
    EXPECT_EQ(written.documents[1].format.id, "c");

    // Without notes no notes thread runs at all.
    EXPECT_FALSE(notes_writer_scope({}, {}, std::nullopt, {}).notes.has_value());
}

}  // namespace
}  // namespace sorvik::analysis
