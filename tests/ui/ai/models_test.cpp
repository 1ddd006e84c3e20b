/*
 * Exercises model downloads against a loopback server and the listing of the models folder.
 * Starting a download adds an entry to the page state and runs in the background; the tests poll
 * until that entry has a result, then collect it, which removes the entry and may yield a message.
 * The listing is cached by a time the caller passes in, so the tests move the clock by hand, and
 * collecting a completed download makes the next refresh read the folder again. The server address
 * comes from an environment variable, which each downloading test sets before it starts a
 * download.
 */
#include "ui/ai/models.hpp"

#include <filesystem>

#include <gtest/gtest.h>

#include "paths/paths.hpp"
#include "support/ggml_model.hpp"
#include "support/http_server.hpp"
#include "support/testing.hpp"

namespace sorvik::ui::ai {
namespace {

namespace fs = std::filesystem;
using sorvik::testing::EnvGuard;
using sorvik::testing::HttpServer;
using sorvik::testing::ScriptedResponse;
using sorvik::testing::TempDir;
using namespace std::chrono_literals;

// With the error_code overload a folder that cannot be opened gives an empty list and no
// exception, which matters while polling for a folder the download may not have made yet. The
// order of names is unspecified, so callers must not rely on it.
std::vector<std::string> names_in(const fs::path& dir) {
    std::vector<std::string> out;
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(dir, ec)) out.push_back(e.path().filename().string());
    return out;
}

// Each test has its own data folder; downloads come from a loopback server of the test's own.
class ModelDownloadsTest : public ::testing::Test {
protected:
    TempDir home;
    EnvGuard home_env{"SORVIK_HOME", home.path().string()};
    std::shared_ptr<widgets::RecordingRepaint> repaint = std::make_shared<widgets::RecordingRepaint>();
    // Declared last and so destroyed first, while the folder, the environment guard and the
    // repaint target still exist.
    AiPageState state;

    // True once the job has left its result in the slot. The entry itself stays until
    // collect_finished_downloads() takes it, and after that this returns false again.
    bool finished(std::string_view name) {
        auto it = state.downloads.find(name);
        return it != state.downloads.end() && it->second.slot.has_result();
    }
};

TEST_F(ModelDownloadsTest, ADownloadRunsOncePerModelAndIsListedWhenCollected) {
    ScriptedResponse slow = ScriptedResponse::text(200, "");
    const std::string model = sorvik::testing::tiny_whisper_model();
    // The second part comes 300 ms later, which keeps the download running while the second click
    // and the progress are checked.
    slow.body = {{model.substr(0, 1000), 0ms}, {model.substr(1000), 300ms}};
    HttpServer server({slow});
    EnvGuard base{"SORVIK_MODELS_BASE_URL", server.url()};

    const widgets::Instant t0{};
    // Takes an empty listing at t0 on purpose, so that the refresh one second later has a young
    // listing to replace.
    refresh_model_list(state, t0);
    EXPECT_TRUE(state.models.empty());
    start_model_download(state, repaint, "base");
    start_model_download(state, repaint, "base");  // a second click starts nothing
    ASSERT_EQ(state.downloads.size(), 1u);
    EXPECT_TRUE(model_download_progress(state, "base").has_value());
    EXPECT_FALSE(model_download_progress(state, "tiny"));

    ASSERT_TRUE(sorvik::testing::eventually([&] { return finished("base"); }));
    EXPECT_EQ(collect_finished_downloads(state), (std::vector<DownloadNotice>{{"base downloaded.", false}}));
    EXPECT_TRUE(state.downloads.empty());
    // The size of the map could not show a second fetch under the same name; the request count
    // does.
    EXPECT_EQ(server.request_count(), 1u);
    // Listed on the next refresh although the last listing is younger than its life.
    refresh_model_list(state, t0 + 1s);
    EXPECT_EQ(downloaded_model_size(state.models, "base"), model.size());
    // Names must match as a whole; a prefix of "base" finds nothing.
    EXPECT_FALSE(downloaded_model_size(state.models, "bas"));
    EXPECT_FALSE(repaint->requests().empty());
}

TEST_F(ModelDownloadsTest, FinishedDownloadsBecomeMessages) {
    const std::string model = sorvik::testing::tiny_whisper_model();
    // The status is 200, so only the size of the body, 1023 bytes, can make this download fail.
    HttpServer server({ScriptedResponse::text(200, std::string(1023, 'x'))});
    EnvGuard base{"SORVIK_MODELS_BASE_URL", server.url()};
    // Present already: finished at once, nothing fetched.
    fs::create_directories(paths::models_dir());
    sorvik::testing::write_file(paths::models_dir() / "ggml-tiny.bin", model);
    start_model_download(state, repaint, "tiny");
    start_model_download(state, repaint, "small");
    ASSERT_TRUE(sorvik::testing::eventually([&] { return finished("tiny") && finished("small"); }));
    const std::vector<DownloadNotice> notices = collect_finished_downloads(state);
    ASSERT_EQ(notices.size(), 2u);
    // In name order: "small" failed (a long message with the whole chain), "tiny" was there.
    EXPECT_TRUE(notices[0].error);
    EXPECT_TRUE(notices[0].text.starts_with("small: download of ")) << notices[0].text;
    EXPECT_TRUE(notices[0].text.ends_with("returned an unexpectedly small file")) << notices[0].text;
    EXPECT_EQ(notices[1], (DownloadNotice{"tiny downloaded.", false}));
    // The one request was for "small"; "tiny" was found on disk.
    EXPECT_EQ(server.request_count(), 1u);
    // The failed download must leave neither a model nor a partial file behind.
    EXPECT_EQ(names_in(paths::models_dir()), std::vector<std::string>{"ggml-tiny.bin"});
}

TEST_F(ModelDownloadsTest, CancellingHalfWayLeavesNoFile) {
    const std::string model = sorvik::testing::tiny_whisper_model();
    ScriptedResponse slow = ScriptedResponse::text(200, "");
    // The rest is held back for 3000 ms, longer than the 2500 ms wait after the cancel, so the job
    // has to end because of the cancel and not because the body arrived.
    slow.body = {{model.substr(0, 2000), 0ms}, {model.substr(2000), 3000ms}};
    HttpServer server({slow});
    EnvGuard base{"SORVIK_MODELS_BASE_URL", server.url()};
    start_model_download(state, repaint, "base");
    // Half-way: the server sent the first bytes and holds the rest back; the partial file is open.
    ASSERT_TRUE(sorvik::testing::eventually([&] {
        if (server.request_count() != 1) return false;
        for (const std::string& name : names_in(paths::models_dir()))
            if (name.starts_with("ggml-base") && name.ends_with(".part") && name.find("lock") == std::string::npos)
                return true;
        return false;
    }));
    cancel_model_download(state, "base");
    // Cancelling is only a request: the entry remains, marked as cancelling, until the job has
    // stopped and is collected.
    EXPECT_TRUE(download_cancelling(state, "base"));
    ASSERT_TRUE(sorvik::testing::eventually([&] { return finished("base"); }, 2500ms));
    EXPECT_TRUE(collect_finished_downloads(state).empty());  // a cancel is no failure to report
    for (const std::string& name : names_in(paths::models_dir()))
        EXPECT_TRUE(name.ends_with(".lock.part")) << name;  // the lock's own file may stay; no model
    EXPECT_FALSE(fs::exists(paths::models_dir() / "ggml-base.bin"));
}

TEST_F(ModelDownloadsTest, TheListingIsKeptForSixSeconds) {
    const widgets::Instant t0{};
    refresh_model_list(state, t0);
    fs::create_directories(paths::models_dir());
    sorvik::testing::write_file(paths::models_dir() / "ggml-tiny.bin", "x");
    sorvik::testing::write_file(paths::models_dir() / "ggml-base.bin.part", "x");
    // One millisecond before the limit the old empty listing is still served although both files
    // exist; at exactly 6 s the folder is read again.
    refresh_model_list(state, t0 + 5999ms);
    EXPECT_TRUE(state.models.empty());
    refresh_model_list(state, t0 + 6s);
    ASSERT_EQ(state.models.size(), 1u);  // partial files are never listed
    EXPECT_EQ(downloaded_model_size(state.models, "tiny"), 1u);
}

}  // namespace
}  // namespace sorvik::ui::ai
