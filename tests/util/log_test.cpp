#include "util/log.hpp"

#include <chrono>
#include <sstream>
#include <thread>

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <spdlog/sinks/ostream_sink.h>

#include "support/testing.hpp"

namespace sorvik::util::log {
namespace {

using namespace std::chrono;
using ::testing::HasSubstr;
using ::testing::Not;

std::string format(spdlog::level::level_enum level, spdlog::source_loc where = {}) {
    // 2024-03-05 13:05:09.750 UTC: the fraction is not shown, the date is not shown.
    const auto when = sys_days(year(2024) / 3 / 5) + hours(13) + minutes(5) + seconds(9) + milliseconds(750);
    spdlog::details::log_msg msg(time_point_cast<spdlog::log_clock::duration>(when), where, "sorvik::meeting", level,
                                 "saved 3 files");
    msg.thread_id = 4242;
    spdlog::memory_buf_t out;
    line_formatter()->format(msg, out);
    return fmt::to_string(out);
}

TEST(LogLine, FormatPerLevel) {
    const spdlog::source_loc here{"/home/dev/sorvik/src/meeting/store.cpp", 77, "save"};
    struct Case {
        spdlog::level::level_enum level;
        spdlog::source_loc where;
        std::string line;
    };
    const Case cases[] = {
        {spdlog::level::err, here, "13:05:09 [ERROR] saved 3 files\n"},
        {spdlog::level::critical, here, "13:05:09 [ERROR] saved 3 files\n"},
        {spdlog::level::warn, here, "13:05:09 [WARN] saved 3 files\n"},
        {spdlog::level::info, here, "13:05:09 [INFO] saved 3 files\n"},
        {spdlog::level::debug, here, "13:05:09 [DEBUG] (4242) sorvik::meeting: saved 3 files\n"},
        {spdlog::level::trace, here, "13:05:09 [TRACE] (4242) sorvik::meeting: [src/meeting/store.cpp:77] saved 3 files\n"},
        // A record logged without its location has none to show.
        {spdlog::level::trace, {}, "13:05:09 [TRACE] (4242) sorvik::meeting: saved 3 files\n"},
    };
    for (const auto& c : cases) EXPECT_EQ(format(c.level, c.where), c.line);
}

TEST(LogLine, CredentialsInAddressesAreMasked) {
    spdlog::details::log_msg msg("sorvik::llm", spdlog::level::warn,
                                 "posting to https://me:s3cret@llm.example/v1/chat?api_key=abc123 failed");
    spdlog::memory_buf_t out;
    line_formatter()->format(msg, out);
    const std::string line = fmt::to_string(out);
    EXPECT_EQ(line.find("s3cret"), std::string::npos) << line;
    EXPECT_EQ(line.find("abc123"), std::string::npos) << line;
    EXPECT_THAT(line, HasSubstr("llm.example/v1/chat"));
}

TEST(LogLine, TimeIsUtcTimeOfDayWithTwoDigits) {
    // Midnight and the last second of a day, both before and after the epoch.
    struct Case {
        sys_seconds when;
        std::string prefix;
    };
    const Case cases[] = {
        {sys_days(year(2030) / 1 / 1), "00:00:00 [INFO] "},
        {sys_days(year(2030) / 1 / 1) - seconds(1), "23:59:59 [INFO] "},
        {sys_days(year(1969) / 7 / 20) + hours(20) + minutes(17) + seconds(40), "20:17:40 [INFO] "},
    };
    for (const auto& c : cases) {
        spdlog::details::log_msg msg(time_point_cast<spdlog::log_clock::duration>(c.when), {}, "sorvik", spdlog::level::info, "x");
        spdlog::memory_buf_t out;
        line_formatter()->format(msg, out);
        EXPECT_EQ(fmt::to_string(out), c.prefix + "x\n");
    }
}

TEST(LogLine, ColourCoversTheLevelName) {
    spdlog::details::log_msg msg("sorvik", spdlog::level::warn, "low disk");
    spdlog::memory_buf_t out;
    line_formatter()->format(msg, out);
    const std::string line = fmt::to_string(out);
    EXPECT_EQ(line.substr(msg.color_range_start, msg.color_range_end - msg.color_range_start), "WARN");
}

struct Capture {
    std::ostringstream text;
    spdlog::sink_ptr sink = std::make_shared<spdlog::sinks::ostream_sink_mt>(text);
};

TEST(LogInstall, LoggersMadeBeforeAndAfterShareTheWriters) {
    auto early = get("sorvik::early");
    Capture console, file;
    install({{console.sink, Level::Warning}, {file.sink, Level::Info}}, true);
    auto late = get("sorvik::late");

    early->info("early info");
    late->warn("late warning");
    late->debug("late debug");

    EXPECT_THAT(console.text.str(), Not(HasSubstr("early info")));
    EXPECT_THAT(console.text.str(), HasSubstr("[WARN] late warning\n"));
    EXPECT_THAT(file.text.str(), HasSubstr("[INFO] early info\n"));
    EXPECT_THAT(file.text.str(), HasSubstr("[WARN] late warning\n"));
    EXPECT_THAT(file.text.str(), Not(HasSubstr("late debug")));
    // The logger itself runs at the most verbose writer's level.
    EXPECT_EQ(early->level(), spdlog::level::info);
    EXPECT_TRUE(enabled("sorvik", Level::Info));
    EXPECT_FALSE(enabled("sorvik", Level::Debug));
}

TEST(LogInstall, LibrarySourcesAreMutedOnEveryWriter) {
    auto before = get("whisper::vad");
    for (bool mute : {true, false}) {
        Capture a, b;
        install({{a.sink, Level::Trace}, {b.sink, Level::Debug}}, mute);
        before->debug("vad model loaded");
        get("curl")->debug("connecting");
        get("sorvik::transcribe::whisper")->debug("chunk 1 of 4");
        for (auto* c : {&a, &b}) {
            EXPECT_THAT(c->text.str(), HasSubstr("sorvik::transcribe::whisper: chunk 1 of 4"));
            if (mute) {
                EXPECT_EQ(c->text.str().find("vad model loaded"), std::string::npos);
                EXPECT_EQ(c->text.str().find("connecting"), std::string::npos);
            } else {
                EXPECT_THAT(c->text.str(), HasSubstr("whisper::vad: vad model loaded"));
                EXPECT_THAT(c->text.str(), HasSubstr("curl: connecting"));
            }
        }
    }
}

TEST(LogInstall, NoWritersMeansNothingIsEnabled) {
    install({}, false);
    EXPECT_FALSE(enabled("sorvik", Level::Error));
    EXPECT_EQ(get("sorvik::x")->level(), spdlog::level::off);
}

TEST(LogSources, PrefixMatchOnly) {
    struct Case {
        std::string_view source;
        bool library;
    };
    const Case cases[] = {
        {"curl", true},        {"curl::multi", true}, {"imgui_backend", true}, {"shader::glsl", true},
        {"sorvik", false},     {"sorvik::gpu", false}, {"", false},            {"gp", false},
    };
    for (const auto& c : cases) EXPECT_EQ(is_library_source(c.source), c.library) << c.source;
}

TEST(LogFile, AppendsPlainLinesWithoutTruncating) {
    testing::TempDir dir;
    const auto path = dir / "app.log";
    testing::write_file(path, "older line\n");
    {
        auto sink = file_writer(path);
        ASSERT_TRUE(sink) << sink.error().full();
        install({{*sink, Level::Info}}, true);
        get("sorvik")->error("disk full");
    }
    install({}, false);  // lets go of the file
    const auto text = testing::read_file(path);
    EXPECT_EQ(text.substr(0, 11), "older line\n");
    EXPECT_THAT(text, ::testing::MatchesRegex("older line\n[0-9][0-9]:[0-9][0-9]:[0-9][0-9] \\[ERROR\\] disk full\n"));
    EXPECT_EQ(text.find('\x1b'), std::string::npos);
}

TEST(LogFile, OpenFailureNamesThePath) {
    testing::TempDir dir;
    auto sink = file_writer(dir / "missing" / "app.log");
    ASSERT_FALSE(sink);
    EXPECT_THAT(sink.error().full(), HasSubstr("opening " + (dir / "missing" / "app.log").string() + ": "));
}

TEST(LogFile, LinesFromManyThreadsStayWhole) {
    testing::TempDir dir;
    const auto path = dir / "daemon.log";
    {
        auto sink = file_writer(path);
        ASSERT_TRUE(sink);
        install({{*sink, Level::Info}}, true);
        std::vector<std::jthread> threads;
        for (int t = 0; t < 8; ++t)
            threads.emplace_back([t] {
                auto log = get(fmt::format("sorvik::worker{}", t));
                for (int i = 0; i < 200; ++i) log->info("thread {} line {} {}", t, i, std::string(100, 'x'));
            });
    }
    install({}, false);
    std::istringstream lines(testing::read_file(path));
    std::string line;
    int count = 0;
    while (std::getline(lines, line)) {
        ++count;
        ASSERT_THAT(line, ::testing::MatchesRegex("[0-9:]{8} \\[INFO\\] thread [0-7] line [0-9]+ x{100}"));
    }
    EXPECT_EQ(count, 8 * 200);
}

}  // namespace
}  // namespace sorvik::util::log
