// Writing the notes: the section keys, the splitting of a long transcript, the skeleton, the
// requests as the model sees them (against a real OpenAI-compatible server on 127.0.0.1), the
// parts of a long meeting with their merge, and failing or crashing parts.
#include "analysis/notes.hpp"

#include <algorithm>
#include <atomic>
#include <functional>
#include <map>
#include <mutex>
#include <stdexcept>

#include <gtest/gtest.h>

#include "activity/gate.hpp"
#include "analysis/answers.hpp"
#include "llm/backends.hpp"
#include "support/http_server.hpp"
#include "support/testing.hpp"
#include "util/json.hpp"

namespace sorvik::analysis {
namespace {

using nlohmann::json;
using testing::EnvGuard;
using testing::HttpServer;
using testing::ScriptedResponse;
using testing::TempDir;

// The health file of every request goes to a scratch data folder.
struct Isolated : ::testing::Test {
    TempDir home;
    EnvGuard sorvik_home{"SORVIK_HOME", (home / "data").string()};
    EnvGuard profile{"HOME", (home / "profile").string()};
    EnvGuard xdg{"XDG_DATA_HOME", (home / "xdg").string()};
};

// Answers each request from its prompt; may throw to end the calling thread.
class ByPrompt : public llm::LlmBackend {
public:
    explicit ByPrompt(std::function<Result<std::string>(const std::string&)> answer) : answer_(std::move(answer)) {}
    std::string name() const override { return "openai:test"; }
    Result<std::string> complete(const llm::LlmRequest& request) const override {
        {
            std::lock_guard lock(mutex_);
            prompts_.push_back(request.prompt);
        }
        return answer_(request.prompt);
    }
    std::vector<std::string> prompts() const {
        std::lock_guard lock(mutex_);
        return prompts_;
    }

private:
    std::function<Result<std::string>(const std::string&)> answer_;
    mutable std::mutex mutex_;
    mutable std::vector<std::string> prompts_;
};

std::string notes_answer(std::string_view title) {
    return json{{"title", title}, {"summary", fmt::format("About {}.", title)},
                {"decisions", json::array({{{"decision", fmt::format("{} goes ahead", title)}, {"at", "01:05"}}})}}
        .dump();
}

std::string chat_answer(std::string_view content) {
    return json{{"choices", json::array({{{"message", {{"content", content}}}, {"finish_reason", "stop"}}})}}.dump();
}

ScriptedResponse chat(std::string_view content) {
    return ScriptedResponse::text(200, chat_answer(content), {{"Content-Type", "application/json"}});
}

std::unique_ptr<llm::LlmBackend> server_backend(const HttpServer& server) {
    config::LlmConfig llm;
    llm.provider = "openai-compatible";
    llm.compatible_base_url = server.url() + "/v1";
    llm.compatible_model = "local";
    return llm::resolve_backends(llm).value();
}

MeetingContext bare_context() {
    MeetingContext c;
    c.header = "- Title: Weekly sync\n- Date: 2025-03-05\n";
    c.work_dir = "/tmp/work";
    c.output_language = "English (en)";
    return c;
}

// Lines of `length` bytes each, numbered so that parts can be told apart.
std::vector<std::string> lines_of(std::size_t count, std::size_t length) {
    std::vector<std::string> lines;
    for (std::size_t i = 0; i < count; ++i) {
        std::string line = fmt::format("[{:02}:{:02}] Ana (ME): line {} ", i / 60, i % 60, i);
        line.resize(length, 'x');
        lines.push_back(std::move(line));
    }
    return lines;
}

// Holds the AI-request gate at one slot, so that requests reach the server one after another and
// the n-th request gets the n-th scripted answer.
struct OneAtATime {
    std::size_t old = activity::ai_gate().limit();
    OneAtATime() { activity::ai_gate().set_limit(1); }
    ~OneAtATime() { activity::ai_gate().set_limit(old); }
};

TEST(NoteSections, KeysAndOrder) {
    const std::vector<std::pair<std::string, int>> cases = {
        {"summary", 0},  {"action_items", 1}, {"decisions", 2}, {"clarifications", 3},   {"key_points", 4},
        {"risks", 5},    {"follow_ups", 6},   {"speakers", 7},  {"timeline", 8},         {"transcript_issues", 9},
        {"Summary", 99}, {"chapters", 99},    {"", 99},         {"summary ", 99},        {"risk", 99},
    };
    for (const auto& [key, order] : cases) {
        EXPECT_EQ(section_order(key), order) << key;
        EXPECT_EQ(section_from_key(key).has_value(), order != 99) << key;
    }
    for (NoteSection s : kNoteSections) EXPECT_EQ(section_from_key(section_key(s)), s);

    // The omitted sections of the prompt come from the same keys.
    config::Config config;
    config.notes.sections = {"summary", "timeline"};
    EXPECT_EQ(omitted_sections(config), (std::vector<std::string>{"action_items", "decisions", "clarifications",
                                                                  "key_points", "risks", "follow_ups",
                                                                  "transcript_issues"}));
    config.notes.sections = {};
    EXPECT_EQ(omitted_sections(config).size(), 8U);
    EXPECT_EQ(omitted_sections(config)[6], "chapters");
}

TEST(NotesSplitting, PartsByByteBudget) {
    struct Case {
        std::vector<std::size_t> lengths;
        std::size_t budget;
        std::vector<std::vector<std::size_t>> parts;
    };
    const std::vector<Case> cases = {
        {{10, 10, 10}, 21, {{10, 10}, {10}}},
        {{10, 10, 10}, 20, {{10}, {10}, {10}}},
        {{10, 10, 10}, 1000, {{10, 10, 10}}},
        {{}, 20, {}},
        {{50}, 20, {{50}}},                      // a line longer than the budget stands alone
        {{5, 50, 5}, 20, {{5}, {50}, {5}}},
        {{0, 0, 0}, 1, {{0, 0}, {0}}},           // empty lines still count their line break
        {{9, 9}, 19, {{9, 9}}},                  // 10 + 9 fits exactly
    };
    for (const Case& c : cases) {
        std::vector<std::string> lines;
        for (std::size_t i = 0; i < c.lengths.size(); ++i) lines.push_back(std::string(c.lengths[i], char('a' + i)));
        const auto parts = split_lines_into_parts(lines, c.budget);
        std::vector<std::vector<std::size_t>> got;
        std::vector<std::string> rejoined;
        for (const auto& part : parts) {
            got.emplace_back();
            for (const auto& line : part) {
                got.back().push_back(line.size());
                rejoined.push_back(line);
            }
        }
        EXPECT_EQ(got, c.parts) << "budget " << c.budget;
        EXPECT_EQ(rejoined, lines) << "parts keep every line, in order";
    }
}

TEST(NotesSkeleton, PlainAndWithExtraSections) {
    const std::string plain = notes_skeleton(0);
    EXPECT_EQ(plain.size(), 2099U);
    EXPECT_TRUE(plain.starts_with("{\n  \"title\": \"short descriptive meeting title\",\n"));
    EXPECT_TRUE(plain.ends_with("(only if a project list is given), else null\"\n}"));

    const std::string extra = notes_skeleton(2);
    EXPECT_EQ(extra, notes_skeleton(1));
    EXPECT_EQ(extra.size(), 2099U - 1 + 139);
    EXPECT_EQ(extra.substr(0, 2098), plain.substr(0, 2098));
    EXPECT_EQ(extra.substr(2098),
              ",\n  \"extra\": [{\"title\": \"one of the requested extra sections, exactly as named\", \"items\": "
              "[\"what was said about it, with who and when\"]}]\n}");
}

TEST(NotesRequest, OptionalPiecesAndPart) {
    MeetingContext c = bare_context();
    c.project_history = "- 2025-02-26 Kick-off";
    c.user_projects = "- apollo: Apollo";
    c.documents = "\n<document name=\"a.txt\" kind=\"Text\">\nx\n</document>\n";
    c.images = {"/tmp/work/a.jpg", "/tmp/work/b.jpg"};
    c.extract = {"Budget", "Hiring"};
    c.omitted_sections = {"risks", "chapters"};
    c.extra_instructions = "Be brief.";
    c.output_language = "German (de)";
    const auto request = notes_request(c, "[00:01] Ana (ME): Hi", NotesPart{2, 3});
    const std::string head =
        "## Meeting\n- Title: Weekly sync\n- Date: 2025-03-05\n\n"
        "## Earlier meetings in this project (newest first)\n- 2025-02-26 Kick-off\n\n"
        "## The user's projects (pick the one this meeting belongs to, if any)\n- apollo: Apollo\n\n"
        "## Attached documents\n\n<document name=\"a.txt\" kind=\"Text\">\nx\n</document>\n\n"
        "\nImages from the attached files (slides, screenshots, video frames) are attached \u2014 use them as context.\n\n"
        "## Transcript\nFormat: [time] Speaker (label): text\n"
        "\nNOTE: this is part 2 of 3 of a long meeting. Analyze only this part; a later step merges the parts. "
        "Timestamps refer to the whole meeting.\n\n"
        "[00:01] Ana (ME): Hi\n\n"
        "## Task\nWrite the meeting notes as JSON with exactly this structure:\n" +
        notes_skeleton(2) + "\n\nRules:\n";
    EXPECT_EQ(request.prompt.substr(0, head.size()), head);
    EXPECT_TRUE(request.prompt.ends_with(
        "- Write all text in German (de).\n"
        "- extra: one entry per requested section, in this order, titled exactly: \"Budget\", \"Hiring\". Use an "
        "empty items list when the meeting had nothing on it.\n"
        "- The user does not need these; leave them empty: risks, chapters.\n"
        "- Additional instructions from the user: Be brief."))
        << request.prompt;
    EXPECT_EQ(request.system.size(), 328U);
    EXPECT_EQ(request.images, c.images);
    EXPECT_EQ(request.work_dir, std::filesystem::path("/tmp/work"));
    EXPECT_EQ(request.max_tokens, 32000U);
    EXPECT_TRUE(request.wants_json);

    // The template around the fills is the same whatever they hold: 2210 bytes.
    const auto bare = notes_request(bare_context(), "T", std::nullopt);
    EXPECT_EQ(bare.prompt.size(), 2210 + bare_context().header.size() + 6 + 1 + 2099 + 12);
    EXPECT_TRUE(bare.images.empty());
}

TEST_F(Isolated, WholeMeetingOverHttpByteForByte) {
    HttpServer server({chat(notes_answer("Weekly sync"))});
    const auto backend = server_backend(server);
    activity::Job job = activity::new_job();
    activity::BindingScope bound(activity::JobBinding{job.entry, job.control, std::nullopt});
    const std::vector<std::string> lines = {"[00:01] Ana (ME): Hi", "[01:05] Bo (R1): Let's go"};

    auto notes = write_notes(config::Config{}, *backend, bare_context(), lines);
    ASSERT_TRUE(notes) << notes.error().full();
    EXPECT_EQ(notes->title, "Weekly sync");
    ASSERT_EQ(notes->decisions.size(), 1U);
    EXPECT_EQ(notes->decisions[0].at, 65.0);

    ASSERT_EQ(server.request_count(), 1U);
    const json body = json::parse(server.requests().at(0).body);
    EXPECT_EQ(body["max_tokens"], 32000);
    EXPECT_EQ(body["response_format"]["type"], "json_object");
    // The back-end may add its own line about JSON after the system text.
    EXPECT_TRUE(body["messages"][0]["content"].get<std::string>().starts_with(
              "You are an excellent chief of staff who writes meeting notes that people actually use. You are precise "
              "about who said what, you never invent facts, owners or deadlines that were not stated or clearly "
              "implied, and you point out what is ambiguous instead of papering over it. You answer with a single "
              "JSON object and nothing else."));
    const std::string want =
        "## Meeting\n"
        "- Title: Weekly sync\n- Date: 2025-03-05\n"
        "\n"
        "## Attached documents\n"
        "(none)\n"
        "\n"
        "## Transcript\n"
        "Format: [time] Speaker (label): text\n"
        "\n"
        "[00:01] Ana (ME): Hi\n[01:05] Bo (R1): Let's go\n"
        "\n"
        "## Task\n"
        "Write the meeting notes as JSON with exactly this structure:\n" +
        notes_skeleton(0) +
        "\n"
        "\n"
        "Rules:\n"
        "- Attribute everything to the right person. Use real names where known, otherwise the generic label names "
        "(e.g. \"Remote speaker 2\").\n"
        "- Action items: only real commitments or clearly assigned/needed follow-ups. If something must be done but "
        "nobody took it, set owner to null and also list it under clarifications (\"who owns X?\").\n"
        "- Clarifications: unanswered questions, contradictions, vague commitments (no owner/deadline), numbers or "
        "names that were unclear in the audio, and decisions that seem to depend on information nobody had.\n"
        "- The meeting may mix languages; understand all of them. Quotes in \"context\" stay in their original "
        "language.\n"
        "- Use the attached documents to understand references (\"slide 4\", \"the Q3 numbers\") and mention the "
        "document when relevant.\n"
        "- Every \"at\"/\"start\" must be a timestamp copied from the transcript.\n"
        "- chapters: the table of contents of the conversation, shown next to the transcript to jump around in it. "
        "Cover all of it, in time order, from the first line to the last: a new chapter whenever the topic changes "
        "(usually every 2-6 minutes; a two-hour meeting has about 25-40). start: the timestamp of the first line on "
        "that topic. title: a short, specific headline of what was discussed (a few words, e.g. "
        "\"\u7d0d\u54c1\u66f8\u306e5\u884c\u5316\", \"NFC card re-registration\"), not a generic label. summary: "
        "1-2 sentences.\n"
        "- follow_ups: only when earlier meetings are given. One entry per earlier action item marked [open] (and "
        "per item still open from before): its status now \u2014 done, in_progress, changed (scope/owner/date "
        "changed), dropped, open (mentioned but no progress) or not_discussed (not mentioned in this meeting: keep "
        "it so nothing is forgotten). Also earlier open questions that were answered. Copy \"item\" exactly as "
        "written in the earlier meeting. Items already marked [done] need no entry. Use the earlier meetings to "
        "understand context and names.\n"
        "- project: only when a project list is given \u2014 the id that clearly matches this meeting, else null.\n"
        "- Empty arrays are fine. Do not pad.\n"
        "- Write all text in English (en).";
    EXPECT_EQ(body["messages"][1]["content"].get<std::string>(), want);

    const auto tasks = activity::snapshot(job)->tasks;
    ASSERT_EQ(tasks.size(), 1U);
    EXPECT_EQ(tasks[0].step, "notes");
    EXPECT_EQ(tasks[0].label, "");
    EXPECT_EQ(tasks[0].state, activity::AiTaskState::Done);
}

TEST_F(Isolated, LongMeetingInPartsThenMerged) {
    OneAtATime serial;
    HttpServer server({chat(notes_answer("First")), chat(notes_answer("Second")), chat(notes_answer("Third")),
                       chat(notes_answer("Merged"))});
    const auto backend = server_backend(server);
    TempDir work;
    testing::write_file(work / "slide.jpg", std::string("\xFF\xD8\xFF\xE0") + " not really a picture");
    MeetingContext c = bare_context();
    c.images = {work / "slide.jpg"};
    c.extract = {"Budget"};
    c.omitted_sections = {"risks"};
    c.extra_instructions = "Be brief.";
    activity::Job job = activity::new_job();
    activity::BindingScope bound(activity::JobBinding{job.entry, job.control, std::nullopt});
    config::Config config;
    config.llm.chunk_chars = 5000;  // counts as 10000: one request takes 60000 bytes, a part 30000

    // 70 lines of 1000 bytes: 30 + 30 + 10 lines.
    const auto lines = lines_of(70, 999);
    auto notes = write_notes(config, *backend, c, lines);
    ASSERT_TRUE(notes) << notes.error().full();
    EXPECT_EQ(notes->title, "Merged");

    const auto requests = server.requests();
    ASSERT_EQ(requests.size(), 4U);
    // Which answer each part got: the n-th request had the n-th answer.
    const std::vector<std::string> answers = {"First", "Second", "Third"};
    std::map<std::size_t, std::string> title_of_part;
    for (std::size_t i = 0; i < 3; ++i) {
        const json body = json::parse(requests[i].body);
        const json& content = body["messages"][1]["content"];
        ASSERT_TRUE(content.is_array()) << "every part carries the images";
        ASSERT_EQ(content.size(), 2U);
        EXPECT_EQ(content[1]["type"], "image_url");
        const std::string prompt = content[0]["text"];
        for (std::size_t k = 1; k <= 3; ++k) {
            if (prompt.find(fmt::format("NOTE: this is part {} of 3 of a long meeting.", k)) == std::string::npos) continue;
            title_of_part[k] = answers[i];
            const std::size_t first = (k - 1) * 30;
            const std::size_t last = std::min<std::size_t>(first + 30, 70) - 1;
            EXPECT_NE(prompt.find(fmt::format("{}\n\n## Task", lines[last])), std::string::npos) << "part " << k;
            EXPECT_NE(prompt.find(fmt::format("meeting.\n\n{}\n", lines[first])), std::string::npos) << "part " << k;
        }
        EXPECT_NE(prompt.find("leave them empty: risks."), std::string::npos);
    }
    ASSERT_EQ(title_of_part.size(), 3U);

    const json merge = json::parse(requests[3].body);
    ASSERT_TRUE(merge["messages"][1]["content"].is_string()) << "the merge has no images";
    std::vector<model::Analysis> in_order;
    for (std::size_t k = 1; k <= 3; ++k) {
        json part = json::parse(notes_answer(title_of_part[k]));
        in_order.push_back(normalize_notes_json(part).value());
    }
    json printed = json::array();
    for (const auto& a : in_order) printed.push_back(analysis_to_prompt_value(a));
    const std::string want =
        "## Meeting\n- Title: Weekly sync\n- Date: 2025-03-05\n\n"
        "## Partial notes\n"
        "The meeting was long, so it was analyzed in 3 consecutive parts. Here are the partial notes (JSON):\n" +
        util::to_pretty_json(printed).value() +
        "\n\n## Task\nMerge them into one coherent set of meeting notes with exactly this JSON structure:\n" +
        notes_skeleton(1) +
        "\n\nRules: de-duplicate, resolve items that a later part answered (e.g. a clarification resolved later, an "
        "owner named later), keep the earliest relevant timestamps, merge each person's contributions, keep all real "
        "action items. Chapters: keep every part's chapters in time order (they are the table of contents of the "
        "whole meeting); only join two when one topic runs across the boundary between parts. Write all text in "
        "English (en).\nAdditional instructions from the user: Be brief.";
    EXPECT_EQ(merge["messages"][1]["content"].get<std::string>(), want);
    EXPECT_NE(want.find("(JSON):\n[\n  {\n    \"action_items\": [],\n"), std::string::npos) << "two-space indents";
    // Whatever order the parts were answered in, their notes stand in part order.
    const auto at = [&](std::size_t k) { return want.find(fmt::format("\"title\": \"{}\"", title_of_part[k])); };
    EXPECT_NE(at(1), std::string::npos) << want;
    EXPECT_LT(at(1), at(2));
    EXPECT_LT(at(2), at(3));

    const auto snap = activity::snapshot(job).value();
    std::vector<std::string> labels;
    for (const auto& t : snap.tasks) {
        EXPECT_EQ(t.step, "notes");
        labels.push_back(t.part + t.label);  // a part or a label, never both here
    }
    std::sort(labels.begin(), labels.end());
    EXPECT_EQ(labels, (std::vector<std::string>{"1/3", "2/3", "3/3", "merge"}));
    const auto step = std::find_if(snap.steps.begin(), snap.steps.end(), [](const auto& s) { return s.name == "notes"; });
    ASSERT_NE(step, snap.steps.end());
    EXPECT_EQ(step->message, "Merging the analysis");
    EXPECT_FLOAT_EQ(step->fraction, 0.9F);
}

TEST_F(Isolated, AFailingPartOverHttpStopsBeforeTheMerge) {
    OneAtATime serial;
    HttpServer server({chat(notes_answer("A")), ScriptedResponse::text(403, "{\"error\":{\"message\":\"quota gone\"}}"),
                       chat(notes_answer("C"))});
    const auto backend = server_backend(server);
    config::Config config;
    config.llm.chunk_chars = 0;
    auto notes = write_notes(config, *backend, bare_context(), lines_of(70, 999));
    ASSERT_FALSE(notes);
    EXPECT_NE(notes.error().full().find("quota gone"), std::string::npos) << notes.error().full();
    EXPECT_EQ(server.request_count(), 3U);
}

TEST_F(Isolated, LimitAndFirstFailedPartInPartOrder) {
    std::atomic<int> merges{0};
    ByPrompt backend([&](const std::string& prompt) -> Result<std::string> {
        if (prompt.find("## Partial notes") != std::string::npos) {
            ++merges;
            return notes_answer("Merged");
        }
        if (prompt.find("part 3 of 3") != std::string::npos) return fail_msg("part three broke");
        if (prompt.find("part 2 of 3") != std::string::npos) {
            if (prompt.find("PANIC") != std::string::npos) throw std::runtime_error("boom");
            return fail_msg("part two broke");
        }
        return notes_answer("Plain");
    });
    config::Config config;
    config.llm.chunk_chars = 10000;

    // Exactly at the limit: one request; a byte more: parts and a merge.
    std::vector<std::string> at_limit = lines_of(60, 999);
    ASSERT_EQ(at_limit.size() * 1000, notes_request_limit(config));
    ASSERT_TRUE(write_notes(config, backend, bare_context(), at_limit));
    EXPECT_EQ(backend.prompts().size(), 1U);
    EXPECT_EQ(backend.prompts()[0].find("NOTE: this is part"), std::string::npos);
    EXPECT_TRUE(write_notes(config, backend, bare_context(), {}));  // no lines: one request all the same
    EXPECT_EQ(backend.prompts().size(), 2U);
    at_limit[0] += 'y';
    ASSERT_TRUE(write_notes(config, backend, bare_context(), at_limit));
    EXPECT_EQ(merges.load(), 1);
    EXPECT_EQ(backend.prompts().size(), 2U + 2 + 1);  // 30 + 30 lines, then the merge

    // Parts 2 and 3 fail: part 2's error decides, and nothing is merged.
    const auto lines = lines_of(70, 999);
    auto failed = write_notes(config, backend, bare_context(), lines);
    ASSERT_FALSE(failed);
    EXPECT_EQ(failed.error().full(), "part two broke");
    EXPECT_EQ(merges.load(), 1);

    // A part whose thread panics fails as a crash, still ahead of part 3's error.
    std::vector<std::string> crashing = lines;
    crashing[30] = "[00:30] Ana (ME): PANIC ";
    crashing[30].resize(999, 'x');
    auto crashed = write_notes(config, backend, bare_context(), crashing);
    ASSERT_FALSE(crashed);
    EXPECT_EQ(crashed.error().full(), "analysis crashed");
    EXPECT_EQ(merges.load(), 1);
}

TEST_F(Isolated, WriterThreadBindsTheJobItIsGiven) {
    ByPrompt backend([](const std::string&) -> Result<std::string> { return notes_answer("Bound"); });
    activity::Job job = activity::new_job();
    EXPECT_FALSE(activity::current_binding());
    auto notes = notes_writer_thread(activity::JobBinding{job.entry, job.control, std::nullopt}, config::Config{},
                                     backend, bare_context(), {"[00:01] Ana (ME): Hi"});
    ASSERT_TRUE(notes) << notes.error().full();
    EXPECT_FALSE(activity::current_binding()) << "the earlier binding is back";
    ASSERT_EQ(activity::snapshot(job)->tasks.size(), 1U);

    // A cancelled job stops the request before it is sent.
    job.control->cancel = true;
    auto cancelled = notes_writer_thread(activity::JobBinding{job.entry, job.control, std::nullopt}, config::Config{},
                                         backend, bare_context(), {"[00:01] Ana (ME): Hi"});
    ASSERT_FALSE(cancelled);
    EXPECT_TRUE(activity::is_cancelled(cancelled.error()));
    EXPECT_EQ(backend.prompts().size(), 1U);
}

}  // namespace
}  // namespace sorvik::analysis
