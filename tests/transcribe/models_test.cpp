/*
 * Tests for fetching speech models over HTTP, checking their contents and listing what is stored,
 * run against a scripted loopback server. A typical test scripts the responses, points
 * SORVIK_MODELS_BASE_URL at that server, calls one of the ensure functions and compares the
 * result, the requests received and the names left in the models folder. The fixture points
 * SORVIK_HOME at a temporary folder before the test body runs, so paths are settled before any
 * download. Tests without the fixture call the container checks, the address rewriting and the
 * partial-file naming directly.
 */
#include "transcribe/models.hpp"

#include <chrono>
#include <thread>

#include <gtest/gtest.h>

#include "activity/activity.hpp"
#include "support/ggml_model.hpp"
#include "support/http_server.hpp"
#include "support/loopback_cases.hpp"
#include "paths/paths.hpp"
#include "support/testing.hpp"

namespace sorvik::transcribe::models {
namespace {

namespace fs = std::filesystem;
using testing::EnvGuard;
using testing::HttpServer;
using testing::ScriptedResponse;
using testing::TempDir;

const std::string kRepoPath = "/ggerganov/whisper.cpp/resolve/main/";

// Starts with the ggml magic as it lies in a little-endian file and pads with 'w' to exactly size
// bytes: 1023 gives 4 bytes of magic and 1019 of padding. It looks like a model at first sight,
// but has no readable tables.
std::string ggml_bytes(std::size_t size) {
    std::string s = "lmgg";
    s.resize(size, 'w');
    return s;
}

// A complete small model, because a whisper download is accepted only if its container can be
// read. Damaged variants are cut or patched from copies of it.
const std::string kWhisper = testing::tiny_whisper_model();

// Collects progress reports with their arrival times; calls[i] and times[i] belong together. The
// callback from sink() holds a pointer to this object, so the recorder must outlive the download
// and stay where it is.
struct Recorder {
    std::vector<std::pair<std::string, float>> calls;
    std::vector<std::chrono::steady_clock::time_point> times;
    TranscribeProgress sink() {
        return [this](std::string_view text, float f) {
            calls.emplace_back(std::string(text), f);
            times.push_back(std::chrono::steady_clock::now());
        };
    }
};

// Sorted, since directory order is unspecified and the tests compare whole lists. A folder that
// does not exist gives an empty list: the error goes to ec and the iterator starts at its end.
std::vector<std::string> folder_names(const fs::path& dir) {
    std::vector<std::string> out;
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(dir, ec)) out.push_back(e.path().filename().string());
    std::sort(out.begin(), out.end());
    return out;
}

// Each test has its own data folder and, when it downloads, its own loopback server.
class ModelsTest : public ::testing::Test {
protected:
    // Declared before home_env, whose initialiser reads the path. On teardown the variable is
    // therefore restored before the folder object goes.
    TempDir home;
    EnvGuard home_env{"SORVIK_HOME", home.path().string()};
    fs::path models() const { return paths::models_dir(); }
};

TEST_F(ModelsTest, NamesAndPathsAreCheckedBeforeAnyDownload) {
    EnvGuard base{"SORVIK_MODELS_BASE_URL", "http://127.0.0.1:9"};  // nothing listens there
    const fs::path existing = home / "mine.bin";
    // An empty file is enough here: an explicit path comes back once the file exists, without a
    // look at its contents.
    testing::write_file(existing, "");
    struct Case {
        std::string arg;
        std::string error;  // empty: the path comes back unchanged
    };
    // The first five are judged as names, the next two as paths: ' a/b ' is a bad name despite its
    // slash, while a .bin ending or a leading slash leads to the 'not found' message. Messages
    // quote the argument as given, spaces included.
    const std::vector<Case> cases = {
        {"ggml-", "invalid whisper model name 'ggml-'"},
        {"", "invalid whisper model name ''"},
        {" a/b ", "invalid whisper model name ' a/b '"},
        {"..\\x", "invalid whisper model name '..\\x'"},
        {"base?x=1", "invalid whisper model name 'base?x=1'"},
        {"missing.bin", "whisper model file not found: missing.bin"},
        {"/no/such/model", "whisper model file not found: /no/such/model"},
        {existing.string(), ""},
    };
    for (const auto& c : cases) {
        auto r = ensure_whisper_model(c.arg, [](std::string_view, float) {});
        if (c.error.empty()) {
            ASSERT_TRUE(r) << c.arg;
            EXPECT_EQ(*r, fs::path(c.arg));
        } else {
            ASSERT_FALSE(r) << c.arg;
            EXPECT_EQ(r.error().full(), c.error);
        }
    }
    EXPECT_FALSE(fs::exists(models()));
}

TEST_F(ModelsTest, DownloadsANameOnceAndReportsProgress) {
    const std::string body = kWhisper;
    HttpServer server({ScriptedResponse::text(200, body)});
    EnvGuard base{"SORVIK_MODELS_BASE_URL", server.url() + "/"};
    Recorder progress;

    // Outer spaces and repeated 'ggml-' prefixes are removed: this argument becomes 'base', which
    // gives the file ggml-base.bin and the label 'Downloading Whisper model base'.
    auto path = ensure_whisper_model("  ggml-ggml-base ", progress.sink());
    ASSERT_TRUE(path) << path.error().full();
    EXPECT_EQ(*path, models() / "ggml-base.bin");
    EXPECT_EQ(testing::read_file(*path), body);
    ASSERT_EQ(server.request_count(), 1u);
    EXPECT_EQ(server.requests()[0].target, kRepoPath + "ggml-base.bin");
    ASSERT_GE(progress.calls.size(), 2u);
    EXPECT_EQ(progress.calls.front(), (std::pair<std::string, float>{"Downloading Whisper model base", 0.0f}));
    EXPECT_EQ(progress.calls.back(), (std::pair<std::string, float>{"Downloading Whisper model base", 1.0f}));

    // Present now: no second request. The lock file went with the download: the model is all
    // that is left in the folder.
    auto again = ensure_whisper_model("base", progress.sink());
    ASSERT_TRUE(again);
    EXPECT_EQ(server.request_count(), 1u);
    EXPECT_EQ(folder_names(models()), std::vector<std::string>{"ggml-base.bin"});
    EXPECT_EQ(list_models(), (std::vector<std::pair<std::string, std::uint64_t>>{{"ggml-base.bin", body.size()}}));
}

TEST_F(ModelsTest, AFailedDownloadLeavesNothingBehind) {
    struct Case {
        const char* name;
        ScriptedResponse response;
        std::string error;  // "{}" stands for the address
    };
    ScriptedResponse small_chunked = ScriptedResponse::text(200, ggml_bytes(1023));
    small_chunked.chunked = true;
    ScriptedResponse cut = ScriptedResponse::text(200, ggml_bytes(5000));
    // The cut response announces one byte more than it delivers, hence '5000 of 5001' in the
    // expected error.
    cut.cut = true;
    // Without an announced length, half a model ends like a complete reply. The transfer reveals
    // nothing, so the container check has to notice it.
    ScriptedResponse unsized_half = ScriptedResponse::text(200, kWhisper.substr(0, kWhisper.size() / 2));
    unsized_half.unsized = true;
    // The messages show which check refuses the file: 1023 bytes are too few, while 2000 bytes
    // pass the size check and fail as unusable. The announced length of 13000000000 is refused as
    // too large, not reported as incomplete; held in 32 bits it would wrap to 115098112 and slip
    // under the limit.
    const std::vector<Case> cases = {
        {"1023 bytes with a length", ScriptedResponse::text(200, ggml_bytes(1023)),
         "download of {} returned an unexpectedly small file"},
        {"1023 bytes without a length", small_chunked, "download of {} returned an unexpectedly small file"},
        {"body ends early", cut, "download of {} incomplete (5000 of 5001 bytes)"},
        {"unknown name", ScriptedResponse::text(404, "not here"),
         "downloading {}: The requested URL returned error: 404"},
        {"not a model", ScriptedResponse::text(200, std::string(2000, 'x')), "download of {} is not usable: "},
        // Only the magic and the model's first bytes: the container's tables say what is missing.
        {"magic only", ScriptedResponse::text(200, ggml_bytes(4000)), "download of {} is not usable: "},
        {"cut off without a length", unsized_half, "download of {} is not usable: "},
        {"a length larger than the file can be", ScriptedResponse::text(200, kWhisper, {{"Content-Length", "13000000000"}}),
         "download of {} is larger than such a file can be (over 3405600000 bytes)"},
    };
    for (const auto& c : cases) {
        HttpServer server({c.response});
        EnvGuard base{"SORVIK_MODELS_BASE_URL", server.url()};
        const std::string address = server.url() + kRepoPath + "ggml-nosuch.bin";
        auto r = ensure_whisper_model("nosuch", [](std::string_view, float) {});
        ASSERT_FALSE(r) << c.name;
        std::string expected = c.error;
        // The placeholder must occur in every expected text: otherwise find returns npos and
        // replace throws.
        expected.replace(expected.find("{}"), 2, address);
        EXPECT_TRUE(r.error().full().starts_with(expected)) << c.name << ": " << r.error().full();
        EXPECT_TRUE(folder_names(models()).empty()) << c.name;
    }
}

TEST_F(ModelsTest, ABrokenFileUnderTheFinalNameIsDownloadedAgain) {
    fs::create_directories(models());
    // A zero-length file under the final name must not count as a finished download, or it would
    // be returned without a request.
    testing::write_file(models() / "ggml-silero-v5.1.2.bin", "");
    const std::string body = testing::tiny_vad_model();
    HttpServer server({ScriptedResponse::text(200, body)});
    EnvGuard base{"SORVIK_MODELS_BASE_URL", server.url()};
    auto path = ensure_vad_model([](std::string_view, float) {});
    ASSERT_TRUE(path) << path.error().full();
    EXPECT_EQ(testing::read_file(*path), body);
    EXPECT_EQ(server.requests().at(0).target, "/ggml-org/whisper-vad/resolve/main/ggml-silero-v5.1.2.bin");
}

TEST_F(ModelsTest, WithoutALengthTheFractionStaysZeroAndReportsAreSpaced) {
    ScriptedResponse slow;
    slow.chunked = true;
    // The magic followed by filler is no readable container, yet the call is expected to succeed.
    // The test relies on the speaker model not being held to the ggml table checks.
    slow.body.push_back({ggml_bytes(1500), std::chrono::milliseconds(0)});
    // Four delays of 150 ms stretch the transfer to about 600 ms, enough for at least one report
    // between the first and the last at a spacing of 250 ms.
    for (int i = 0; i < 4; ++i) slow.body.push_back({std::string(1500, 'z'), std::chrono::milliseconds(150)});
    HttpServer server({slow});
    EnvGuard base{"SORVIK_MODELS_BASE_URL", server.url()};
    Recorder progress;
    auto path = ensure_speaker_model(progress.sink());
    ASSERT_TRUE(path) << path.error().full();
    ASSERT_GE(progress.calls.size(), 3u);
    // The last report is left out because it marks completion and need not keep the spacing. With
    // no length there is no total to divide by, so the fraction stays 0 and the text carries the
    // megabytes received, 0 for these 7500 bytes.
    for (std::size_t i = 1; i + 1 < progress.calls.size(); ++i) {
        EXPECT_EQ(progress.calls[i].first, "Downloading speaker-recognition model (0 MB)");
        EXPECT_EQ(progress.calls[i].second, 0.0f);
        EXPECT_GE(progress.times[i] - progress.times[i - 1], std::chrono::milliseconds(250));
    }
    EXPECT_EQ(progress.calls.back().second, 1.0f);
}

TEST_F(ModelsTest, CancellingTheJobDeletesThePartialFile) {
    ScriptedResponse slow = ScriptedResponse::text(200, "");
    slow.body = {{ggml_bytes(2000), std::chrono::milliseconds(200)}, {std::string(2000, 'z'), std::chrono::milliseconds(200)}};
    HttpServer server({slow});
    EnvGuard base{"SORVIK_MODELS_BASE_URL", server.url()};
    activity::Job job = activity::new_job();
    // ensure_whisper_model takes no job argument, so it learns of the cancel flag through this
    // binding, which must stay alive during the call.
    activity::BindingScope scope{activity::JobBinding{job.entry, job.control, std::nullopt}};
    auto r = ensure_whisper_model("base", [&](std::string_view, float) { job.control->cancel = true; });
    ASSERT_FALSE(r);
    EXPECT_TRUE(activity::is_cancelled(r.error()));
    // A lock file may remain here, but a partial of the model itself lacks the '.lock' and would
    // fail the test.
    for (const auto& name : folder_names(models())) EXPECT_TRUE(name.ends_with(".lock.part")) << name;
}

TEST_F(ModelsTest, TwoDownloadsOfOneModelFetchItOnce) {
    ScriptedResponse slow = ScriptedResponse::text(200, "");
    slow.body = {{kWhisper, std::chrono::milliseconds(300)}};
    HttpServer server({slow});  // a second request would get a 500
    EnvGuard base{"SORVIK_MODELS_BASE_URL", server.url()};
    // Placeholders until both calls have run. The other thread writes a and this one writes b, and
    // join() comes before a is read.
    Result<fs::path> a = fail_msg("not run"), b = fail_msg("not run");
    std::thread other([&] { a = ensure_whisper_model("small", [](std::string_view, float) {}); });
    b = ensure_whisper_model("small", [](std::string_view, float) {});
    other.join();
    ASSERT_TRUE(a) << a.error().full();
    ASSERT_TRUE(b) << b.error().full();
    // Two successes from one request: the call that came second must return the finished file
    // without downloading.
    EXPECT_EQ(server.request_count(), 1u);
    EXPECT_EQ(fs::file_size(*a), kWhisper.size());
    EXPECT_EQ(folder_names(models()), std::vector<std::string>{"ggml-small.bin"});
}

// A download killed with its process left its partial file: the next download of that model
// removes it; a partial of a process that still runs, or of another model, stays.
TEST_F(ModelsTest, PartialFilesOfKilledDownloadsGoAtTheNextDownload) {
    HttpServer server({ScriptedResponse::text(200, std::string(kWhisper))});
    EnvGuard base{"SORVIK_MODELS_BASE_URL", server.url()};
    fs::create_directories(models());
    const std::string own = std::to_string(::getpid());
    // The part before '.part' is a process id and a further number. 2147483646 is far above the
    // ids Linux hands out, so it stands for a process that is gone. Just the first name has both
    // such an id and the model being fetched: the second belongs to this process, the third to
    // another model, and 'notes' is no process id.
    for (const std::string& name : std::vector<std::string>{"ggml-small.bin.2147483646-0.part", "ggml-small.bin." + own + "-9.part",
                                   "ggml-base.bin.2147483646-1.part", "ggml-small.bin.notes.part"})
        testing::write_file(models() / name, "x");
    auto r = ensure_whisper_model("small", [](std::string_view, float) {});
    ASSERT_TRUE(r) << r.error().full();
    EXPECT_EQ(folder_names(models()),
              (std::vector<std::string>{"ggml-base.bin.2147483646-1.part", "ggml-small.bin",
                                        "ggml-small.bin." + own + "-9.part", "ggml-small.bin.notes.part"}));
}

// A body that never ends is cut off at a tenth over the file's published size, long before the
// disk fills, and nothing of it is kept.
TEST_F(ModelsTest, AnEndlessBodyIsCutOff) {
    ScriptedResponse endless;
    endless.chunked = true;
    const std::string vad = testing::tiny_vad_model();
    // The body opens with whole models, so its start gives no cause for refusal. The part added
    // after them has 2097152 bytes, 102848 below the limit of 2200000, so these copies must push
    // the total over it.
    for (int i = 0; i < 3; ++i) endless.body.push_back({vad, std::chrono::milliseconds(0)});
    endless.body.push_back({std::string(std::size_t{2} << 20, 'x'), std::chrono::milliseconds(0)});
    HttpServer server({endless});
    EnvGuard base{"SORVIK_MODELS_BASE_URL", server.url()};
    auto r = ensure_vad_model([](std::string_view, float) {});
    ASSERT_FALSE(r);
    EXPECT_NE(r.error().full().find("is larger than such a file can be (over 2200000 bytes)"), std::string::npos)
        << r.error().full();
    for (const auto& name : folder_names(models())) EXPECT_TRUE(name.ends_with(".lock.part")) << name;
}

// Our own reading of the container refuses what the engine would abort on or read as an empty
// model, and names what is wrong.
TEST(ModelFile, TheContainerIsReadBeforeTheEngineSeesIt) {
    TempDir dir;
    // Returns a copy of bytes with v written at offset at, lowest byte first, as the file stores
    // integers. The four bytes from at must lie inside the string.
    const auto with = [](std::string bytes, std::size_t at, std::int32_t v) {
        for (int i = 0; i < 4; ++i) bytes[at + i] = static_cast<char>((static_cast<std::uint32_t>(v) >> (8 * i)) & 0xff);
        return bytes;
    };
    std::string repeated_magic;
    // The second copy is read as the vocabulary size: 'lmgg' as a little-endian integer is
    // 1734831468. The 1 MiB total keeps the file from ending early.
    for (int i = 0; i < 1 << 18; ++i) repeated_magic += "lmgg";
    const std::string vad = testing::tiny_vad_model();
    struct Case {
        const char* name;
        std::string bytes;
        std::string reason;  // empty: accepted
        bool whisper = true;
    };
    // Offsets follow the file layout: 4 bytes of magic, 44 of header with the file type in its
    // last four, 8 more, a table of 80 * 201 four-byte values, then 4 + 5 for the vocabulary. The
    // sum, 64385, is where the first tensor begins: cutting there leaves none, writing 9 there
    // changes its dimension count. The last tensor takes 12 + 4 + 27 + 4 = 47 bytes, 27 being the
    // length of its name. In the voice-activity file, 4 + 4 + 10 + 5 * 4 = 38 is the offset of the
    // encoder layer count.
    const std::vector<Case> cases = {
        {"whole", kWhisper, ""},
        {"repeated magic", repeated_magic, "the vocabulary size is 1734831468 (expected 51864 to 51866)"},
        {"bad file type", with(kWhisper, 44, 468), "the file type 468 is not one the engine knows"},
        {"cut after the vocabulary", kWhisper.substr(0, 4 + 44 + 8 + 80 * 201 * 4 + 4 + 5), "it holds no tensors"},
        {"cut inside a tensor", kWhisper.substr(0, kWhisper.size() - 2),
         "the file ends inside tensor 'decoder.blocks.0.mlp.2.bias' (2 bytes short)"},
        {"one tensor short", kWhisper.substr(0, kWhisper.size() - (12 + 4 + 27 + 4)), "it holds 49 of its 50 tensors"},
        {"too many dimensions", with(kWhisper, 4 + 44 + 8 + 80 * 201 * 4 + 4 + 5, 9),
         "a tensor's dimension count is 9 (expected 1 to 4)"},
        {"voice-activity model", vad, "", false},
        {"voice-activity model with three layers", with(vad, 4 + 4 + 10 + 5 * 4, 3), "the encoder layer count is 3 (expected 4)",
         false},
    };
    for (const auto& c : cases) {
        const fs::path file = dir / "model.bin";
        testing::write_file(file, c.bytes);
        const Status checked = c.whisper ? check_whisper_model_file(file) : check_vad_model_file(file);
        if (c.reason.empty()) {
            EXPECT_TRUE(checked) << c.name << ": " << checked.error().full();
        } else {
            ASSERT_FALSE(checked) << c.name;
            const std::string kind = c.whisper ? "Whisper model" : "voice-activity model";
            EXPECT_TRUE(checked.error().full().starts_with(fmt::format("{} is not a usable {}: {}", file, kind, c.reason)))
                << c.name << ": " << checked.error().full();
        }
    }
}

TEST_F(ModelsTest, RedirectsMustStayOnHttps) {
    HttpServer server;
    server.push(ScriptedResponse::text(302, "", {{"Location", server.url() + "/elsewhere/ggml-base.bin"}}));
    // Served if the redirect were followed; the request count would then be 2.
    server.push(ScriptedResponse::text(200, ggml_bytes(2000)));
    EnvGuard base{"SORVIK_MODELS_BASE_URL", server.url()};
    auto r = ensure_whisper_model("base", [](std::string_view, float) {});
    ASSERT_FALSE(r);
    // Plain http is accepted for the loopback base itself but not as a redirect target, even on
    // the same server. The error names the address first asked for.
    EXPECT_TRUE(r.error().full().starts_with("downloading " + server.url() + kRepoPath + "ggml-base.bin: ")) << r.error().full();
    EXPECT_EQ(server.request_count(), 1u);
    EXPECT_FALSE(fs::exists(models() / "ggml-base.bin"));
}

TEST(ModelAddresses, OnlyLoopbackOverridesAreHonoured) {
    const std::string fixed = "https://models.example/repo/resolve/main/ggml-base.bin";
    struct Case {
        std::optional<std::string> base;
        std::string expected;
    };
    const std::vector<Case> cases = {
        {std::nullopt, fixed},
        {"http://127.0.0.1:8080", "http://127.0.0.1:8080/repo/resolve/main/ggml-base.bin"},
        {"http://localhost:1/x/", "http://localhost:1/x/repo/resolve/main/ggml-base.bin"},
        {"http://[::1]:5", "http://[::1]:5/repo/resolve/main/ggml-base.bin"},
        {"https://mirror.example", fixed},
        {"http://127.0.0.1.nip.io", fixed},
        {"http://user@127.0.0.1", fixed},
        {"ftp://127.0.0.1", fixed},
    };
    for (const auto& c : cases) {
        EnvGuard base{"SORVIK_MODELS_BASE_URL", c.base};
        EXPECT_EQ(model_address(fixed), c.expected) << c.base.value_or("(unset)");
    }
}

TEST(ModelDownload, PlainHttpIsRefusedOffLoopback) {
    TempDir dir;
    // Called directly, without an ensure function or an override, so the refusal comes from
    // download_file itself.
    auto r = download_file("http://models.example/ggml-base.bin", dir / "m.bin", "label", [](std::string_view, float) {});
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().full(), "downloading http://models.example/ggml-base.bin: only https addresses are downloaded");
}

TEST(PartialPath, ReplacesTheExtension) {
    struct Case {
        fs::path destination;
        std::string tag;
        fs::path expected;
    };
    // '.part' goes after the extension, and a name without one gets '.bin' first; std::filesystem
    // treats '.hidden' as having no extension. A tag goes in between: 'lock' gives the
    // '.lock.part' ending that other tests look for.
    const std::vector<Case> cases = {
        {"m/ggml-base.bin", "", "m/ggml-base.bin.part"},
        {"m/wespeaker_en_voxceleb_CAM++.onnx", "", "m/wespeaker_en_voxceleb_CAM++.onnx.part"},
        {"m/model", "", "m/model.bin.part"},
        {"m/.hidden", "", "m/.hidden.bin.part"},
        {"m/ggml-base.bin", "lock", "m/ggml-base.bin.lock.part"},
    };
    for (const auto& c : cases) EXPECT_EQ(partial_path(c.destination, c.tag), c.expected) << c.destination;
}

TEST_F(ModelsTest, ListingHidesPartialFilesAndSorts) {
    EXPECT_TRUE(list_models().empty());  // no folder yet
    fs::create_directories(models());
    // Written in the reverse of the expected order, so that the listing has to sort.
    testing::write_file(models() / "ggml-small.bin", std::string(10, 'a'));
    testing::write_file(models() / "ggml-base.bin", std::string(20, 'a'));
    testing::write_file(models() / "ggml-tiny.bin.part", "x");
    EXPECT_EQ(list_models(), (std::vector<std::pair<std::string, std::uint64_t>>{{"ggml-base.bin", 20}, {"ggml-small.bin", 10}}));
}

TEST(ModelAddresses, TheOverrideIsHonouredExactlyForTheLoopbackTable) {
    const std::string fixed = "https://models.example/repo/ggml-base.bin";
    for (const auto& c : testing::kLoopbackCases) {
        EnvGuard base{"SORVIK_MODELS_BASE_URL", std::string(c.url)};
        // Comparing two booleans makes the test fail both ways: for a loopback address that is
        // ignored and for another one that is honoured.
        EXPECT_EQ(model_address(fixed) == std::string(c.url) + "/repo/ggml-base.bin", c.loopback) << c.url;
    }
}

}  // namespace
}  // namespace sorvik::transcribe::models
