// `import` through the real program: what is stored, the lines on standard error, exit codes.
#include <gtest/gtest.h>

#include "cli/progress.hpp"
#include "meeting/meeting.hpp"
#include "project/project.hpp"
#include "support/testing.hpp"
#include "support/wav_bytes.hpp"

namespace sorvik {
namespace {

namespace fs = std::filesystem;

// The child process does the importing, and the test then reads the store with the library in its
// own process. Both must look at the same folder, which is why SORVIK_HOME is set in this process
// by the guard and again in the child's environment.
class ImportCommand : public ::testing::Test {
protected:
    testing::TempDir dir;
    // Declared after "dir" because its value is built from it; members are destroyed in reverse
    // order, so the variable is restored before the folder goes.
    testing::EnvGuard home{"SORVIK_HOME", (dir / "data").string()};
    fs::path meetings() const { return dir / "data" / "meetings"; }

    // Writes a mono 16 kHz recording in which every sample is 100. A length of 2.0 seconds gives
    // 32000 samples.
    fs::path recording(const std::string& name, double seconds) const {
        return testing::write_bytes(
            dir / name, testing::pcm16_wav_bytes(16000, 1, std::vector<std::int16_t>(static_cast<std::size_t>(seconds * 16000), 100)));
    }
    testing::ProgramRun sorvik(std::vector<std::string> args) const {
        args.insert(args.begin(), testing::sorvik_exe());
        return testing::run_program(args, {{"SORVIK_HOME", (dir / "data").string()},
                                           {"SORVIK_SECRET_KEY_FILE", (dir / "key").string()},
                                           {"TALDRIM_HOME", std::nullopt},
                                           {"TZ", "UTC"}});
    }
    // A failed import may leave no "meetings" folder at all. That counts as zero, and the check
    // comes first because a directory iterator throws on a missing path.
    std::size_t meeting_folders() const {
        std::error_code ec;
        if (!fs::exists(meetings(), ec)) return 0;
        return static_cast<std::size_t>(std::distance(fs::directory_iterator(meetings()), fs::directory_iterator()));
    }
};

TEST_F(ImportCommand, OnlyImportSetsProjectParticipantsAndPrintsTheId) {
    auto project = project::create("Atlas launch");
    ASSERT_TRUE(project) << project.error().full();
    const auto source = recording("kick-off call.wav", 2.0);
    const auto agenda = testing::write_bytes(dir / "agenda.txt", "1. budget");
    // The project is found although its name is typed in lower case, and the record stores its id,
    // "atlas-launch". Repeated --participants add up in the order given. The made-up provider does
    // no harm, because --no-process leaves it unused.
    auto run = sorvik({"import", source.string(), "--title", "Kick-off", "-c", agenda.string(), "--no-process", "--participants",
                       "Ana", "--participants", "Bo", "--project", "atlas launch", "--provider", "ignored"});
    ASSERT_EQ(run.exit_code, 0) << run.err;
    // The confirmation goes to standard error, so standard output stays empty.
    EXPECT_EQ(run.out, "");

    const auto all = meeting::list_all(config::Config{});
    ASSERT_EQ(all.size(), 1u);
    const auto& m = all[0];
    EXPECT_EQ(m.meta.title, "Kick-off");
    EXPECT_EQ(m.meta.participants, (std::vector<std::string>{"Ana", "Bo"}));
    EXPECT_EQ(m.meta.project, std::optional<std::string>("atlas-launch"));
    EXPECT_EQ(m.meta.status, model::MeetingStatus::Recorded);
    EXPECT_EQ(testing::read_file(m.dir / "context" / "agenda.txt"), "1. budget");
    // Standard error is a pipe: the confirmation without the progress line.
    EXPECT_EQ(run.err, "Imported as " + m.meta.id + "\n");
}

// A file name may hold anything but "/": the title made from it keeps none of its control
// characters (a terminal would obey them wherever the title is printed).
TEST_F(ImportCommand, ATitleFromTheFileNameHoldsNoControlCharacters) {
    // Escape, bell, tab and delete are dropped without a blank in their place, so "up\tcall"
    // becomes "upcall". The printable rest of the escape sequence, "]0;owned", is harmless text by
    // then and stays.
    const auto source = recording("stand\x1b]0;owned\x07up\tcall\x7f.wav", 2.0);
    auto run = sorvik({"import", source.string(), "--no-process"});
    ASSERT_EQ(run.exit_code, 0) << run.err;
    const auto all = meeting::list_all(config::Config{});
    ASSERT_EQ(all.size(), 1u);
    EXPECT_EQ(all[0].meta.title, "stand]0;ownedupcall");
}

TEST_F(ImportCommand, FailuresCreateNoMeeting) {
    const auto source = recording("call.wav", 2.0);
    // Half a second, 8000 samples, is below the one second an import needs.
    const auto blip = recording("blip.wav", 0.5);
    struct Case {
        std::vector<std::string> args;
        std::string error;
    };
    // The first case uses a good recording, so only the unknown project can stop it; that has to
    // happen before a meeting folder is made.
    const std::vector<Case> cases = {
        {{"import", source.string(), "--project", "nope", "--no-process"}, "no project 'nope' (try `sorvik project list`)"},
        {{"import", (dir / "gone.wav").string()}, (dir / "gone.wav").string() + " not found"},
        {{"import", blip.string()}, blip.string() + " contains less than a second of audio"},
    };
    for (const auto& c : cases) {
        auto run = sorvik(c.args);
        EXPECT_EQ(run.exit_code, 1) << c.error;
        EXPECT_EQ(run.out, "");
        // Only the end is compared, so other lines may come before the error.
        EXPECT_TRUE(run.err.ends_with("error: " + c.error + "\n")) << run.err;
        EXPECT_EQ(meeting_folders(), 0u) << c.error;
    }
}

}  // namespace
}  // namespace sorvik
