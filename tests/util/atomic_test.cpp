#include "util/atomic.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "base/utf8.hpp"
#include "support/testing.hpp"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using sorvik::testing::read_file;
using sorvik::testing::TempDir;
using sorvik::testing::write_file;
namespace detail = sorvik::util::detail;

std::vector<std::string> names_in(const fs::path& folder) {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(folder)) names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

unsigned mode_of(const fs::path& p) {
    struct stat st {};
    EXPECT_EQ(::stat(p.c_str(), &st), 0);
    return st.st_mode & 07777;
}

TEST(AtomicWrite, CreatesTheFolderChainAndLeavesNoTemporaryFile) {
    TempDir dir;
    const auto target = dir / "a" / "b" / "c" / "meeting.json";
    ASSERT_TRUE(sorvik::util::write_atomic(target, "first"));
    EXPECT_EQ(read_file(target), "first");

    const std::string binary("\0\x01\xff\r\n", 5);
    ASSERT_TRUE(sorvik::util::write_atomic(target, binary));
    EXPECT_EQ(read_file(target), binary);
    EXPECT_EQ(names_in(target.parent_path()), std::vector<std::string>{"meeting.json"});

    ASSERT_TRUE(sorvik::util::write_atomic(dir / "empty.txt", ""));
    EXPECT_EQ(fs::file_size(dir / "empty.txt"), 0u);
}

// A write into a folder that must be there (a meeting's) never makes that folder again: when it
// was deleted meanwhile the write fails and leaves nothing; folders below it are still made.
TEST(AtomicWrite, WithinARootThatIsGoneWritesAndCreatesNothing) {
    TempDir dir;
    const fs::path root = dir.path() / "meeting";
    fs::create_directories(root);
    ASSERT_TRUE(sorvik::util::write_atomic_within(root, root / "documents" / "minutes.md", "kept"));
    EXPECT_EQ(read_file(root / "documents" / "minutes.md"), "kept");

    fs::remove_all(root);
    for (const fs::path& file : {root / "analysis.json", root / "documents" / "minutes.md"}) {
        auto status = sorvik::util::write_atomic_within(root, file, "late");
        ASSERT_FALSE(status) << file;
        EXPECT_NE(status.error().full().find("is gone"), std::string::npos) << status.error().full();
        EXPECT_FALSE(fs::exists(root)) << file;
    }
    EXPECT_EQ(names_in(dir.path()), std::vector<std::string>{});
    // A path outside the root is refused.
    fs::create_directories(root);
    EXPECT_FALSE(sorvik::util::write_atomic_within(root, dir.path() / "elsewhere.txt", "x"));
    EXPECT_FALSE(fs::exists(dir.path() / "elsewhere.txt"));
}

TEST(AtomicWrite, BareFileNameLandsInTheCurrentFolder) {
    TempDir dir;
    const auto old_cwd = fs::current_path();
    fs::current_path(dir.path());
    auto r = sorvik::util::write_atomic("bare.txt", "x");
    fs::current_path(old_cwd);
    ASSERT_TRUE(r) << r.error().full();
    EXPECT_EQ(read_file(dir / "bare.txt"), "x");
}

TEST(AtomicWrite, FolderThatCannotBeCreatedGivesTheBareOsError) {
    TempDir dir;
    write_file(dir / "plain", "not a folder");
    auto r = sorvik::util::write_atomic(dir / "plain" / "sub" / "x.json", "x");
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().links().size(), 1u);  // no context
    EXPECT_TRUE(r.error().has(sorvik::ErrorKind::Os));
}

// What the program keeps is the user's alone: files 0600 and the folders it makes 0700, whatever
// the umask lets through (they were 0644 and 0755, readable by every account). Exports keep the
// ordinary mode of a new file.
TEST(AtomicWrite, FileModeIsSetFromTheStart) {
    TempDir dir;
    const mode_t old_umask = ::umask(022);
    ASSERT_TRUE(sorvik::util::write_atomic(dir / "public.txt", "x", sorvik::util::kSharedFileMode));
    ASSERT_TRUE(sorvik::util::write_atomic(dir / "config.toml", "x", sorvik::util::kSharedFileMode));
    EXPECT_EQ(mode_of(dir / "config.toml"), 0644u);
    EXPECT_EQ(sorvik::util::shared_file_mode(), fs::perms(0644));
    // Replacing a readable file with a private one leaves only the private mode.
    ASSERT_TRUE(sorvik::util::write_atomic(dir / "config.toml", "secret"));
    ASSERT_TRUE(sorvik::util::write_atomic(dir / "new" / "deeper" / "meeting.json", "{}"));
    ASSERT_TRUE(sorvik::util::create_private_folders(dir / "made" / "here"));
    fs::create_directories(dir / "open");
    ASSERT_TRUE(sorvik::util::create_private_folders(dir / "open" / "inner"));
    ::umask(old_umask);
    EXPECT_EQ(mode_of(dir / "public.txt"), 0644u);
    EXPECT_EQ(mode_of(dir / "config.toml"), 0600u);
    EXPECT_EQ(read_file(dir / "config.toml"), "secret");
    EXPECT_EQ(mode_of(dir / "new" / "deeper" / "meeting.json"), 0600u);
    for (const char* made : {"new", "new/deeper", "made", "made/here", "open/inner"}) EXPECT_EQ(mode_of(dir / made), 0700u) << made;
    EXPECT_EQ(mode_of(dir / "open"), 0755u);  // a folder that stood already keeps its mode
    // The data folder itself is tightened when an older version left it open.
    ASSERT_TRUE(sorvik::util::make_folder_private(dir / "open"));
    EXPECT_EQ(mode_of(dir / "open"), 0700u);
}

TEST(AtomicWrite, PlantedTemporaryNameIsNotFollowed) {
    // A file or link already sitting at the next temporary name (left by a crashed process that
    // had our pid, or planted) must neither receive the data nor lend its mode.
    TempDir dir;
    const auto target = dir / "config.toml";
    write_file(dir / "victim", "untouched");
    const auto probe = sorvik::util::next_temp_path(dir.path(), target);
    const std::string probe_name = probe.filename().string();
    const auto dash = probe_name.rfind('-');
    const auto next_seq = std::stoull(probe_name.substr(dash + 1)) + 1;
    const auto planted = detail::temp_path(dir.path(), target, static_cast<std::uint64_t>(::getpid()), next_seq);
    fs::create_symlink(dir / "victim", planted);

    ASSERT_TRUE(sorvik::util::write_atomic(target, "secret", sorvik::util::kPrivateFileMode));
    EXPECT_EQ(read_file(dir / "victim"), "untouched");
    EXPECT_EQ(read_file(target), "secret");
    EXPECT_EQ(mode_of(target), 0600u);
    EXPECT_FALSE(fs::is_symlink(target));
    EXPECT_FALSE(fs::exists(fs::symlink_status(planted)));
}

TEST(AtomicWrite, FailedWriteRemovesTheTemporaryFileAndKeepsTheTarget) {
    // A file-size limit makes write() fail the way a full disk does.
    TempDir dir;
    const auto target = dir / "notes.md";
    write_file(target, "old");
    auto r = [&] {
        sorvik::testing::FileSizeLimit limit(1024);
        EXPECT_TRUE(limit.active());
        return sorvik::util::write_atomic(target, std::string(8192, 'x'));
    }();

    ASSERT_FALSE(r);
    const std::string prefix = "writing " + (dir / ".notes.md.tmp").string() + std::to_string(::getpid()) + "-";
    EXPECT_EQ(r.error().short_form().substr(0, prefix.size()), prefix);
    EXPECT_EQ(r.error().links().size(), 2u);
    EXPECT_EQ(read_file(target), "old");
    EXPECT_EQ(names_in(dir.path()), std::vector<std::string>{"notes.md"});
}

TEST(AtomicWrite, RenameThatNeverSucceedsGivesUpAfterEightAttempts) {
    // A non-empty folder in the target's place can't be replaced by a file.
    TempDir dir;
    const auto target = dir / "x.json";
    fs::create_directories(target / "inside");
    std::vector<int> pauses;
    auto r = detail::write_atomic_with(target, "new", sorvik::util::kDefaultFileMode,
                                       [&](std::chrono::milliseconds p) { pauses.push_back(static_cast<int>(p.count())); });
    ASSERT_FALSE(r);
    EXPECT_EQ(pauses.size(), static_cast<std::size_t>(detail::kRenameAttempts));
    EXPECT_EQ(r.error().short_form(), "renaming to " + target.string());
    EXPECT_TRUE(r.error().has(sorvik::ErrorKind::Os));
    EXPECT_TRUE(fs::is_directory(target / "inside"));
    EXPECT_EQ(names_in(dir.path()), std::vector<std::string>{"x.json"});
}

TEST(AtomicWrite, TargetThatBecomesFreeDuringTheRetriesIsReplaced) {
    TempDir dir;
    const auto target = dir / "x.json";
    fs::create_directories(target / "inside");
    // The folder goes during the second pause: the third attempt finds the place free.
    std::vector<int> pauses;
    auto r = detail::write_atomic_with(target, "new", sorvik::util::kDefaultFileMode, [&](std::chrono::milliseconds p) {
        pauses.push_back(static_cast<int>(p.count()));
        if (pauses.size() == 2) fs::remove_all(target);
    });
    ASSERT_TRUE(r) << r.error().full();
    EXPECT_EQ(pauses, (std::vector<int>{15, 30}));
    EXPECT_EQ(read_file(target), "new");
    EXPECT_EQ(names_in(dir.path()), std::vector<std::string>{"x.json"});
}

TEST(AtomicRetry, PauseScheduleAndAttemptCount) {
    struct Case {
        int failures_before_success;  // 8 or more: never succeeds
        int expected_calls;
        std::vector<int> expected_pauses_ms;
        bool ok;
    };
    const std::vector<Case> cases = {
        {0, 1, {}, true},
        {1, 2, {15}, true},
        {3, 4, {15, 30, 60}, true},
        {7, 8, {15, 30, 60, 120, 240, 240, 240}, true},
        {100, 8, {15, 30, 60, 120, 240, 240, 240, 240}, false},
    };
    for (const auto& c : cases) {
        int calls = 0;
        std::vector<int> pauses;
        auto ec = detail::rename_with_retries(
            "from", "to",
            [&](const fs::path&, const fs::path&) {
                ++calls;
                return calls > c.failures_before_success ? std::error_code{}
                                                         : std::error_code(EACCES + calls, std::system_category());
            },
            [&](std::chrono::milliseconds pause) { pauses.push_back(static_cast<int>(pause.count())); });
        EXPECT_EQ(calls, c.expected_calls);
        EXPECT_EQ(pauses, c.expected_pauses_ms);
        EXPECT_EQ(!ec, c.ok);
        if (!c.ok) {
            EXPECT_EQ(ec.value(), EACCES + 8) << "the last failure is reported";
        }
    }
    int total = 0;
    for (int k = 0; k < detail::kRenameAttempts; ++k) total += static_cast<int>(detail::rename_retry_pause(k).count());
    EXPECT_EQ(total, 1185);
}

TEST(AtomicTempName, Forms) {
    struct Case {
        fs::path target;
        std::string expected;
    };
    const std::vector<Case> cases = {
        {"dir/meeting.json", ".meeting.json.tmp4120-5"},
        {"x.json", ".x.json.tmp4120-5"},
        {"dir/bad\xff.json", ".file.tmp4120-5"},
        {"dir/", ".file.tmp4120-5"},
        {"dir/..", ".file.tmp4120-5"},
        {"", ".file.tmp4120-5"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(detail::temp_path("folder", c.target, 4120, 5), fs::path("folder") / c.expected) << c.target;
    // A name near the 255-byte limit once made the temporary name too long to create.
    const std::string longest(254, 'n');
    const std::string cut = detail::temp_path("folder", longest, 4120, 5).filename().string();
    EXPECT_EQ(cut, "." + std::string(255 - 1 - 10, 'n') + ".tmp4120-5");
    const std::string wide = std::string(252, 'n') + "\xc3\xa9";
    const std::string cut_wide = detail::temp_path("folder", wide, 4120, 5).filename().string();
    EXPECT_LE(cut_wide.size(), 255u);
    EXPECT_TRUE(sorvik::base::is_valid_utf8(cut_wide));
}

// Leftovers of writers killed mid-write go at the next write of that name; those of running
// writers (this process) and of other names stay.
TEST(AtomicTempName, StaleTemporaryFilesOfATargetAreRemoved) {
    TempDir dir;
    const fs::path target = dir / "Notes.m4a";
    const fs::path dead = detail::temp_path(dir.path(), target, 0x7ffffffe, 0);
    const fs::path alive = detail::temp_path(dir.path(), target, static_cast<std::uint64_t>(::getpid()), 3);
    const fs::path other = detail::temp_path(dir.path(), dir / "Other.m4a", 0x7ffffffe, 0);
    for (const auto& p : {dead, alive, other}) write_file(p, "x");
    write_file(dir / ".Notes.m4a.tmpx-1", "not ours");
    sorvik::util::remove_stale_temps(dir.path(), target);
    std::vector<std::string> kept{".Notes.m4a.tmpx-1", alive.filename().string(), other.filename().string()};
    std::sort(kept.begin(), kept.end());
    EXPECT_EQ(names_in(dir.path()), kept);
}

// The same for every target of a folder (a meeting's attachments): hidden temporary names of
// processes that are gone, nothing else.
TEST(AtomicTempName, StaleTemporaryFilesOfAFolderAreRemoved) {
    TempDir dir;
    const fs::path dead = detail::temp_path(dir.path(), dir / "slides.pdf", 0x7ffffffe, 0);
    const fs::path dead_too = detail::temp_path(dir.path(), dir / "notes.docx", 0x7ffffffd, 7);
    const fs::path alive = detail::temp_path(dir.path(), dir / "a.pdf", static_cast<std::uint64_t>(::getpid()), 3);
    for (const auto& p : {dead, dead_too, alive}) write_file(p, "x");
    for (const char* name : {"slides.pdf.tmp2147483646-0", ".plain", ".x.tmp-1", ".x.tmp12-3-4", "report.pdf"})
        write_file(dir / name, "kept");
    sorvik::util::remove_stale_temps(dir.path());
    std::vector<std::string> kept{alive.filename().string(), "slides.pdf.tmp2147483646-0", ".plain", ".x.tmp-1",
                                  ".x.tmp12-3-4", "report.pdf"};
    std::sort(kept.begin(), kept.end());
    EXPECT_EQ(names_in(dir.path()), kept);
}

TEST(AtomicTempName, ConsecutiveCallsNeverShareAName) {
    const auto a = sorvik::util::next_temp_path("f", "x.json").filename().string();
    const auto b = sorvik::util::next_temp_path("f", "x.json").filename().string();
    const std::string prefix = ".x.json.tmp" + std::to_string(::getpid()) + "-";
    ASSERT_EQ(a.substr(0, prefix.size()), prefix);
    ASSERT_EQ(b.substr(0, prefix.size()), prefix);
    EXPECT_EQ(std::stoull(b.substr(prefix.size())), std::stoull(a.substr(prefix.size())) + 1);

    // Across threads every name is distinct.
    std::vector<std::vector<std::string>> per_thread(8);
    std::vector<std::thread> threads;
    for (auto& names : per_thread)
        threads.emplace_back([&names] {
            for (int i = 0; i < 500; ++i) names.push_back(sorvik::util::next_temp_path("f", "x").string());
        });
    for (auto& t : threads) t.join();
    std::vector<std::string> all;
    for (auto& names : per_thread) all.insert(all.end(), names.begin(), names.end());
    std::sort(all.begin(), all.end());
    EXPECT_EQ(std::adjacent_find(all.begin(), all.end()), all.end());
}

TEST(AtomicWrite, ReaderAlwaysSeesAWholeVersion) {
    TempDir dir;
    const auto target = dir / "state.json";
    // Sizes differ so a torn or truncated read can't pass as either version.
    const std::string version_a(200000, 'a');
    const std::string version_b(150000, 'b');
    ASSERT_TRUE(sorvik::util::write_atomic(target, version_a));

    std::atomic<bool> done{false};
    std::atomic<int> bad_reads{0};
    std::atomic<int> reads{0};
    std::thread reader([&] {
        while (!done.load()) {
            auto text = sorvik::util::read_file(target);
            if (!text || (*text != version_a && *text != version_b)) ++bad_reads;
            ++reads;
        }
    });
    std::vector<std::thread> writers;
    std::atomic<int> failed_writes{0};
    for (int w = 0; w < 2; ++w)
        writers.emplace_back([&, w] {
            for (int i = 0; i < 150; ++i)
                if (!sorvik::util::write_atomic(target, (i + w) % 2 ? version_b : version_a)) ++failed_writes;
        });
    for (auto& t : writers) t.join();
    done = true;
    reader.join();

    EXPECT_GT(reads.load(), 0);
    EXPECT_EQ(bad_reads.load(), 0);
    EXPECT_EQ(failed_writes.load(), 0);
    EXPECT_EQ(names_in(dir.path()), std::vector<std::string>{"state.json"});
}

TEST(ReadFile, ContentAndErrors) {
    TempDir dir;
    const std::string big(300000, 'z');
    write_file(dir / "big", big);
    EXPECT_EQ(*sorvik::util::read_file(dir / "big"), big);

    auto missing = sorvik::util::read_file(dir / "missing");
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error().full(), "No such file or directory (os error 2)");
    auto folder = sorvik::util::read_file(dir.path());
    ASSERT_FALSE(folder);
    EXPECT_EQ(folder.error().full(), "Is a directory (os error 21)");

    // Only regular files, and only so much of them: a FIFO or a device in a record's place once
    // hung every reader (the open waits for a writer; /dev/zero never ends).
    ASSERT_EQ(::mkfifo((dir / "fifo").c_str(), 0600), 0);
    fs::create_symlink("/dev/zero", dir / "zero");
    for (const char* name : {"fifo", "zero"}) {
        auto odd = sorvik::util::read_file(dir / name);
        ASSERT_FALSE(odd) << name;
        EXPECT_EQ(odd.error().full(), "Invalid argument (os error 22)") << name;
    }
    auto capped = sorvik::util::read_file(dir / "big", 1000);
    ASSERT_FALSE(capped);
    EXPECT_EQ(capped.error().full(), "File too large (os error 27)");
}

}  // namespace
