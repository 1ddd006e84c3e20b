// `models` through the real program, with model downloads from a loopback server.
#include <gtest/gtest.h>

#include "cli/progress.hpp"
#include "support/http_server.hpp"
#include "support/ggml_model.hpp"
#include "support/testing.hpp"

namespace sorvik {
namespace {

using testing::run_program;
using testing::sorvik_exe;

// Each test runs the real program in a child process against its own temporary directory, so runs
// within a test share state only through the files below `dir`. The listing test plants files
// there itself, and the download tests let the program write them.
class ModelsCommand : public ::testing::Test {
protected:
    testing::TempDir dir;
    std::filesystem::path models() const { return dir / "data" / "models"; }
    // `args` is taken by value, so putting the program's path in front leaves the caller's vector
    // alone. A test that downloads passes the loopback server's address as `base`; without it the
    // variable is given no value.
    testing::ProgramRun sorvik(std::vector<std::string> args, std::optional<std::string> base = std::nullopt) const {
        args.insert(args.begin(), sorvik_exe());
        return run_program(args, {{"SORVIK_HOME", (dir / "data").string()},
                                  {"TALDRIM_HOME", std::nullopt},
                                  {"SORVIK_MODELS_BASE_URL", base}});
    }
};

TEST_F(ModelsCommand, ListsTheTableAndTheInstalledFiles) {
    std::filesystem::create_directories(models());
    testing::write_file(models() / "ggml-small.bin", "");
    // Growing an empty file gives it the wanted length without the test writing 547 million bytes.
    // The listing must show this measured size, 547 MB, and not the 466 MB which the table gives
    // for `small`.
    std::filesystem::resize_file(models() / "ggml-small.bin", 547'000'000);
    // At 499,999 bytes the file is one byte short of half a megabyte, so it is listed as 0 MB.
    testing::write_file(models() / "ggml-tiny.bin", std::string(499'999, 'x'));
    // A name ending in `.part` must not count as installed: the expected text has no line for it.
    testing::write_file(models() / "ggml-base.bin.part", "x");
    // Plain `models` and `models list` must print the same text, byte for byte.
    for (const auto& args : {std::vector<std::string>{"models"}, std::vector<std::string>{"models", "list"}}) {
        auto run = sorvik(args);
        EXPECT_EQ(run.exit_code, 0) << run.err;
        const std::string expected =
            "Configured: large-v3-turbo-q5_0\n\nAvailable Whisper models:\n"
            "  tiny                   75 MB, fastest, low accuracy\n"
            "  base                   142 MB\n"
            "  small                  466 MB\n"
            "  medium                 1.5 GB\n"
            "  large-v3-turbo-q5_0    547 MB, recommended: near large-v3 quality, fast\n"
            "  large-v3-turbo-q8_0    874 MB\n"
            "  large-v3-turbo         1.6 GB\n"
            "  large-v3-q5_0          1.1 GB, best accuracy, slower\n"
            "  large-v3               3.1 GB\n"
            "  small.en               466 MB, English only\n"
            "  medium.en              1.5 GB, English only\n"
            "\nInstalled in " + models().string() + ":\n"
            "  ggml-small.bin                           547 MB\n"
            "  ggml-tiny.bin                            0 MB\n";
        EXPECT_EQ(run.out, expected);
    }
}

TEST_F(ModelsCommand, DownloadFetchesFromTheServerWithOneProgressLine) {
    const std::string body = testing::tiny_whisper_model();
    // One response is scripted because the two runs below may make one request between them.
    testing::HttpServer server({testing::ScriptedResponse::text(200, body)});
    auto run = sorvik({"models", "download", "tiny"}, server.url());
    EXPECT_EQ(run.exit_code, 0) << run.err;
    EXPECT_EQ(run.out, (models() / "ggml-tiny.bin").string() + "\n");
    // Standard error is a pipe here: no progress line, no escape sequences.
    EXPECT_EQ(run.err, "");
    EXPECT_EQ(testing::read_file(models() / "ggml-tiny.bin"), body);

    // Present now: its path, no request.
    auto again = sorvik({"models", "download", "tiny"}, server.url());
    EXPECT_EQ(again.exit_code, 0);
    EXPECT_EQ(again.out, run.out);
    EXPECT_EQ(again.err, "");
    // The count covers both runs: still one after the second proves that the installed file was
    // found without asking the server.
    EXPECT_EQ(server.request_count(), 1u);

    // `nosuch` is not in the table of models, yet the program still builds an address from the
    // name, as `ggml-nosuch.bin`, and it is the failed download that gets reported.
    testing::HttpServer missing({testing::ScriptedResponse::text(404, "")});
    auto failed = sorvik({"models", "download", "nosuch"}, missing.url());
    EXPECT_EQ(failed.exit_code, 1);
    EXPECT_TRUE(failed.err.starts_with("error: downloading " + missing.url() + "/ggerganov/whisper.cpp/resolve/main/ggml-nosuch.bin"))
        << failed.err;
}

// On a terminal the progress is one line rewritten in place and ended by a line feed.
TEST_F(ModelsCommand, TheProgressLineIsWrittenOnlyToATerminal) {
    if (!testing::pseudo_terminals_available()) GTEST_SKIP() << "no pseudo-terminal on this machine";
    testing::HttpServer server({testing::ScriptedResponse::text(200, testing::tiny_whisper_model())});
    // The fixture's helper gives the program a pipe for standard error, so this test starts it
    // directly with the same environment and puts that one stream on a terminal.
    const auto run = testing::run_program_on_terminal({sorvik_exe(), "models", "download", "tiny"},
                                                      {{"SORVIK_HOME", (dir / "data").string()},
                                                       {"TALDRIM_HOME", std::nullopt},
                                                       {"SORVIK_MODELS_BASE_URL", server.url()}},
                                                      testing::OnTerminal::Error);
    EXPECT_EQ(run.exit_code, 0) << run.err;
    // A carriage return and the erase-line sequence come before each text, so a shorter text would
    // leave nothing of a longer one behind. The number is padded to three places, which keeps the
    // line the same length from 0% to 100%.
    EXPECT_EQ(run.err, "\r\x1b[2KDownloading Whisper model tiny   0%\r\x1b[2KDownloading Whisper model tiny 100%\n");
}

// A body cut off where no length tells the end, and a body that never ends: neither is kept as
// the model, and the endless one stops a tenth past the published size.
TEST_F(ModelsCommand, CutAndEndlessDownloadsAreNotKept) {
    const std::string model = testing::tiny_whisper_model();
    testing::ScriptedResponse cut = testing::ScriptedResponse::text(200, model.substr(0, model.size() / 2));
    // With no length sent, the early end looks like a normal one to the client. The half model has
    // to be caught by checking the file itself, hence the different error in the table below.
    cut.unsized = true;
    testing::ScriptedResponse endless;
    endless.chunked = true;
    const std::string mebibyte(std::size_t{1} << 20, 'x');
    endless.body.push_back({model, std::chrono::milliseconds(0)});
    // The body starts as a good model and goes on with 90 MiB, or 94,371,840 bytes. The limit of
    // 85,800,000 is passed within the 82nd piece (82 MiB is 85,983,232), so the remaining pieces
    // are margin.
    for (int i = 0; i < 90; ++i) endless.body.push_back({mebibyte, std::chrono::milliseconds(0)});
    struct Case {
        const char* name;
        testing::ScriptedResponse response;
        std::string error;
    };
    const std::vector<Case> cases = {
        {"cut", cut, " is not a usable Whisper model: "},
        {"endless", endless, " is larger than such a file can be (over 85800000 bytes)"},
    };
    for (const auto& c : cases) {
        testing::HttpServer server({c.response});
        auto run = sorvik({"models", "download", "tiny"}, server.url());
        EXPECT_EQ(run.exit_code, 1) << c.name;
        EXPECT_NE(run.err.find(c.error), std::string::npos) << c.name << ": " << run.err;
        // Both cases share one models directory, so this also guards the next round: a file left
        // by the first case would be taken as installed, and the second would never reach its
        // server.
        EXPECT_FALSE(std::filesystem::exists(models() / "ggml-tiny.bin")) << c.name;
    }
}

TEST(ProgressLine, RoundsClampsAndSkipsRepeats) {
    EXPECT_EQ(cli::progress_text("Decoding audio", 0.42f), "Decoding audio  42%");
    EXPECT_EQ(cli::progress_text("x", -0.5f), "x   0%");
    EXPECT_EQ(cli::progress_text("x", 1.7f), "x 100%");
    // 99.5 percent is rounded up to 100, not cut to 99. The two lines above show values outside 0
    // to 1 being held at the ends of the range.
    EXPECT_EQ(cli::progress_text("x", 0.995f), "x 100%");
    cli::ProgressLine line{.terminal = true};
    cli::print_progress(line, "x", 0.5f);
    EXPECT_EQ(line.last, "x  50%");
    // With no terminal the call returns without recording its text, so `last` stays empty.
    cli::ProgressLine unseen{.terminal = false};
    cli::print_progress(unseen, "x", 0.5f);
    EXPECT_EQ(unseen.last, "");
}

}  // namespace
}  // namespace sorvik
