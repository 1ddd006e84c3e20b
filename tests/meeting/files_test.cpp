// Meeting folders: where they go, how they are named and created, and the readers of their files.
#include <set>
#include <thread>

#include "fixture.hpp"
#include "meeting/processing_marker.hpp"
#include "util/atomic.hpp"

namespace sorvik::meeting::test {
namespace {

namespace fs = std::filesystem;
using testing::read_file;

// Checks the meeting store against real files in a scratch folder: creating meetings, attaching
// files, reading records and notes, logging, and listing what a meeting holds. The fixture points
// the settings at that folder and sets the zone to UTC, so expected paths and times can be written
// out in full. Most tests build a folder by hand or through create_at, call one reader or writer,
// then look at the disk. Several delete the folder midway to prove that later writes do not bring
// it back.
TEST_F(Store, MeetingsFolderFromSettings) {
    config::Config c;
    c.storage_dir = " \t ";
    // A storage setting of nothing but white space counts as unset, so the folder falls back to
    // "meetings" under SORVIK_HOME, which the fixture points at tmp / "data".
    EXPECT_EQ(meetings_dir(c), tmp / "data" / "meetings");
    testing::EnvGuard profile("HOME", (tmp / "home").string());
    // The blanks around the setting are trimmed before "~" is replaced by HOME; otherwise the
    // leading space would hide the "~".
    c.storage_dir = " ~/Meetings ";
    EXPECT_EQ(meetings_dir(c), tmp / "home" / "Meetings");
    // Asking for the path must not create it.
    EXPECT_FALSE(fs::exists(tmp / "home"));
}

TEST_F(Store, CreateNamesFoldersAndFillsTheRecord) {
    const auto now = at("2025-03-05T14:03:07Z");
    auto manual = create_at(config, "", model::Recorded{}, "Manual recording", now);
    ASSERT_TRUE(manual.has_value()) << manual.error().full();
    // The id is the time stamp followed by the hint in lower case with its space turned into a
    // dash. It is also the folder name, which later lookups by id rely on.
    EXPECT_EQ(manual->meta.id, "2025-03-05_140307_manual-recording");
    EXPECT_EQ(manual->dir, root() / manual->meta.id);

    // With neither title nor hint the id ends after the stamp, without a trailing underscore.
    auto bare = create_at(config, "", model::Recorded{}, "", now);
    ASSERT_TRUE(bare.has_value());
    EXPECT_EQ(bare->meta.id, "2025-03-05_140307");

    // The hint wins over the title; the suffixes accumulate.
    std::vector<std::string> ids;
    // The third round finds both "weekly-sync" and "weekly-sync-2" taken and appends "-3" to the
    // name that already has a suffix, giving "weekly-sync-2-3".
    for (int i = 0; i < 3; ++i) {
        auto m = create_at(config, "Title", model::Imported{"/x/rec.m4a"}, "Weekly Sync", now);
        ASSERT_TRUE(m.has_value());
        ids.push_back(m->meta.id);
    }
    EXPECT_EQ(ids, (std::vector<std::string>{"2025-03-05_140307_weekly-sync", "2025-03-05_140307_weekly-sync-2",
                                             "2025-03-05_140307_weekly-sync-2-3"}));

    // Loaded from disk rather than taken from the returned entry, so this checks what was written.
    // The hint shaped only the folder name: the title is still "Title".
    auto stored = load(root() / ids[2]);
    ASSERT_TRUE(stored.has_value());
    EXPECT_EQ(stored->meta.title, "Title");
    EXPECT_EQ(stored->meta.user_name, "Ana");
    EXPECT_EQ(stored->meta.status, model::MeetingStatus::Recording);
    EXPECT_EQ(stored->meta.created_at, now);
    EXPECT_EQ(stored->meta.source, model::Source(model::Imported{"/x/rec.m4a"}));
    EXPECT_TRUE(fs::is_directory(root() / ids[2] / "context"));
}

TEST_F(Store, CreateFailures) {
    // A regular file stands where a parent folder would be needed, so creating the folders below
    // it has to fail.
    put_file(tmp / "blocker", "");
    config::Config c = config;
    c.storage_dir = (tmp / "blocker" / "meetings").string();
    auto m = create_at(c, "", model::Recorded{}, "", at("2025-03-05T14:03:07Z"));
    ASSERT_FALSE(m.has_value());
    EXPECT_TRUE(m.error().full().starts_with("creating " + (tmp / "blocker" / "meetings").string() + ": "))
        << m.error().full();
}

// Two processes creating meetings with one name in one second never share a folder.
TEST_F(Store, TwoProcessesCreatingInOneSecond) {
    const std::string when = "2025-03-05T14:03:07Z";
    const auto out = tmp / "child-ids";
    // run_child returns only when the child has ended, so it gets a thread of its own; called
    // directly, it would finish before the loop below starts and the two processes would never
    // compete.
    std::thread child([&] {
        auto run = run_child("create", {{"SORVIK_TEST_ROOT", root().string()},
                                        {"SORVIK_TEST_TIME", when},
                                        {"SORVIK_TEST_OUT", out.string()}});
        EXPECT_EQ(run.exit_code, 0) << run.out << run.err;
    });
    std::vector<std::string> ids;
    for (int i = 0; i < 25; ++i) {
        auto m = create_at(config, "Standup", model::Recorded{}, "", at(when));
        ASSERT_TRUE(m.has_value()) << m.error().full();
        ids.push_back(m->meta.id);
    }
    // The child's id file is complete only once the child has exited, so the join comes before the
    // read.
    child.join();
    std::istringstream child_ids(read_file(out));
    for (std::string id; std::getline(child_ids, id);) ids.push_back(id);
    // The set drops duplicates: 25 ids from each process make 50 only if no id was handed out
    // twice.
    EXPECT_EQ(std::set<std::string>(ids.begin(), ids.end()).size(), 50u);
    for (const auto& id : ids) {
        auto m = load(root() / id);
        ASSERT_TRUE(m.has_value()) << id;
        // A record holding another id would mean that one process wrote over the other's folder.
        EXPECT_EQ(m->meta.id, id);
    }
}

TEST_F(Store, DisplayTitle) {
    struct Case {
        std::string title;
        std::vector<std::string> apps;
        std::string created, shown;
    };
    // A title with visible text is shown untouched, outer blanks included. A blank one is replaced
    // by the first app, or by "Meeting" when there are no apps, followed by the date and time.
    const std::vector<Case> cases = {
        {"Budget", {"Zoom"}, "2025-03-05T14:03:00Z", "Budget"},
        {" Budget ", {}, "2025-03-05T14:03:00Z", " Budget "},
        {"", {"Zoom", "Teams"}, "2025-03-05T14:03:00Z", "Zoom \u2014 Mar 5, 14:03"},
        {"  ", {}, "2025-03-05T14:03:00Z", "Meeting \u2014 Mar 5, 14:03"},
        // Shown in the offset the record carries: read here in UTC, so 09:30+02:00 is 07:30.
        {"", {}, "2025-12-25T07:30:59+02:00", "Meeting \u2014 Dec 25, 05:30"},
    };
    for (const auto& c : cases) {
        MeetingEntry m;
        m.meta.title = c.title;
        m.meta.apps = c.apps;
        m.meta.created_at = at(c.created);
        EXPECT_EQ(display_title(m), c.shown) << c.title;
    }
    testing::EnvGuard tokyo("TZ", "Asia/Tokyo");
    MeetingEntry m;
    // Parsed after the zone change, because the time takes its offset when it is read: 14:03 UTC
    // is 23:03 in Tokyo, nine hours ahead.
    m.meta.created_at = at("2025-03-05T14:03:00Z");
    EXPECT_EQ(display_title(m), "Meeting \u2014 Mar 5, 23:03");
}

TEST_F(Store, AttachChoosesFreeNames) {
    MeetingEntry m{.dir = root() / "m", .meta = {}};
    fs::create_directories(m.dir);
    struct Case {
        std::string name;
        std::vector<std::string> stored;
    };
    // Each name in a case's list is the result of one more attach of the same source. The number
    // goes before the last extension only, so a second "archive.tar.gz" becomes
    // "archive.tar-2.gz".
    const std::vector<Case> cases = {
        {"report.pdf", {"report.pdf", "report-2.pdf", "report-3.pdf"}},
        // Hidden names never reached the prompt (readers of "context" leave them out), though
        // they were reported attached: the copy gets a visible name.
        {".env", {"env", "env-2"}},
        {".hidden.txt", {"hidden.txt"}},
        {"..txt", {"file.txt"}},
        {"archive.tar.gz", {"archive.tar.gz", "archive.tar-2.gz"}},
        {"memo.", {"memo.", "memo-2."}},
        // Its temporary copy's name once passed the 255-byte limit.
        {std::string(250, 'n') + ".txt", {std::string(250, 'n') + ".txt"}},
    };
    for (const auto& c : cases) {
        const auto source = tmp / "src" / c.name;
        put_file(source, "bytes of " + c.name);
        for (const auto& want : c.stored) {
            auto stored = attach_files(m, source);
            ASSERT_TRUE(stored.has_value()) << stored.error().full();
            EXPECT_EQ(*stored, context_dir(m) / want);
            EXPECT_EQ(read_file(*stored), "bytes of " + c.name);
        }
    }
    // The cases share one context folder, so the final listing must hold the copies from all of
    // them, in sorted order.
    std::vector<fs::path> all_stored;
    for (const auto& c : cases) {
        for (const auto& want : c.stored) all_stored.push_back(context_dir(m) / want);
    }
    std::sort(all_stored.begin(), all_stored.end());
    EXPECT_EQ(context_files(m), all_stored);
    auto missing = attach_files(m, tmp / "src" / "nope.txt");
    ASSERT_FALSE(missing.has_value());
    EXPECT_TRUE(missing.error().full().starts_with("copying " + (tmp / "src" / "nope.txt").string() + ": "));
    // This path exists, but its last part is "..", which cannot name a copy; the error is
    // therefore about the name and not about copying.
    auto bad = attach_files(m, tmp / "src" / "..");
    ASSERT_FALSE(bad.has_value());
    EXPECT_EQ(bad.error().full(), "bad file name: " + (tmp / "src" / "..").string());
}

// A meeting deleted from outside while the user picked a file must not come back holding only
// that file: the attach fails and nothing is made or left behind.
TEST_F(Store, AttachToAMeetingThatIsGoneCreatesNothing) {
    MeetingEntry m{.dir = root() / "m", .meta = {}};
    fs::create_directories(m.dir);
    const auto source = tmp / "src" / "slides.pdf";
    put_file(source, "%PDF");
    // The first attach succeeds, so the later failure can only come from the folder's removal.
    ASSERT_TRUE(attach_files(m, source).has_value());

    fs::remove_all(m.dir);
    auto late = attach_files(m, source);
    ASSERT_FALSE(late.has_value());
    EXPECT_TRUE(late.error().full().starts_with(m.dir.string() + " is gone: ")) << late.error().full();
    EXPECT_FALSE(fs::exists(m.dir));
    // An empty root also rules out a temporary file left next to the meeting folder.
    EXPECT_TRUE(fs::is_empty(root()));
}

TEST_F(Store, ContextFilesAndTracks) {
    MeetingEntry m{.dir = root() / "m", .meta = {}};
    // The last two names are hidden, one of them shaped like a temporary copy, and neither may be
    // listed.
    for (const char* name : {"a.txt", "B.txt", ".DS_Store", ".notes.md.tmp123-4"}) put_file(context_dir(m) / name, "x");
    // A subfolder is left out, while the link to a regular file created next is listed like a
    // file.
    fs::create_directories(context_dir(m) / "folder");
    fs::create_symlink(context_dir(m) / "a.txt", context_dir(m) / "link.txt");
    // Paths compare by character code, so the capital "B" sorts before "a".
    EXPECT_EQ(context_files(m), (std::vector<fs::path>{context_dir(m) / "B.txt", context_dir(m) / "a.txt",
                                                        context_dir(m) / "link.txt"}));
    EXPECT_TRUE(context_files(MeetingEntry{.dir = root() / "none", .meta = {}}).empty());

    put_file(m.dir / "audio.wav", "");
    put_file(m.dir / "mic.wav", "");
    // The microphone track comes first although "audio.wav" was created first and sorts first by
    // name: the order follows the track kind.
    auto tracks = audio_tracks(m);
    ASSERT_EQ(tracks.size(), 2u);
    EXPECT_EQ(tracks[0], std::pair(model::TrackKind::Mic, m.dir / "mic.wav"));
    EXPECT_EQ(tracks[1], std::pair(model::TrackKind::Mixed, m.dir / "audio.wav"));
}

TEST_F(Store, ReadersFallBackAndNeverFailWhereTheySayNot) {
    MeetingEntry m{.dir = root() / "m", .meta = {}};
    fs::create_directories(m.dir);
    auto none = load_transcript(m);
    ASSERT_FALSE(none.has_value());
    EXPECT_EQ(none.error().full(), "this meeting has no transcript yet");

    // Only the raw transcript is readable here. The main one exists but is damaged, and the reader
    // must fall back to the raw one instead of failing.
    model::Transcript raw;
    raw.engine = "whisper.cpp (base)";
    ASSERT_TRUE(util::write_json(raw_transcript_path(m), raw).has_value());
    put_file(transcript_path(m), "{ damaged");
    auto t = load_transcript(m);
    ASSERT_TRUE(t.has_value()) << t.error().full();
    EXPECT_EQ(t->engine, "whisper.cpp (base)");

    // Missing and damaged notes both come back as errors; unlike the transcript, there is no
    // second file to fall back to.
    EXPECT_FALSE(load_analysis(m).has_value());
    put_file(analysis_path(m), "[");
    EXPECT_FALSE(load_analysis(m).has_value());
    put_file(analysis_path(m), R"({"title": "Notes"})");
    ASSERT_TRUE(load_analysis(m).has_value());
    EXPECT_EQ(load_analysis(m)->title, "Notes");

    // The folder exists but has no "meeting.json", so the error comes from reading the file and
    // not from parsing it.
    auto damaged = load(root() / "m");
    ASSERT_FALSE(damaged.has_value());
    EXPECT_TRUE(damaged.error().full().starts_with("reading " + meta_path(m).string()));
}

TEST_F(Store, LogLinesAndADeletedFolder) {
    MeetingEntry m{.dir = root() / "m", .meta = {}};
    fs::create_directories(m.dir);
    append_log_at(m, "recording started", at("2025-03-05T14:03:07Z"));
    append_log_at(m, "two\nlines", at("2025-03-05T14:03:08Z"));
    // A line break inside a message is kept as it is, so the second half stands on a line without
    // a stamp.
    EXPECT_EQ(read_file(m.dir / "log.txt"), "2025-03-05 14:03:07 recording started\n2025-03-05 14:03:08 two\nlines\n");
    fs::remove_all(m.dir);
    // Logging to a deleted meeting must do nothing, since creating the file's folder would bring
    // the meeting back.
    append_log(m, "late");
    EXPECT_FALSE(fs::exists(m.dir));
}

// Wall-clock texts are the fields of the time as it carries its offset, whatever zone the
// process runs in: the zone must not be applied a second time.
TEST_F(Store, StampsAndFolderNamesKeepTheirOffsetOutsideUtc) {
    testing::EnvGuard zone("TZ", "Europe/Berlin");
    const auto now = at("2025-03-05T15:03:07+01:00");
    MeetingEntry m{.dir = root() / "m", .meta = {}};
    fs::create_directories(m.dir);
    append_log_at(m, "recording started", now);
    // Berlin is one hour ahead of UTC in March; adding that hour again would give 16:03:07.
    EXPECT_EQ(read_file(m.dir / "log.txt"), "2025-03-05 15:03:07 recording started\n");
    auto created = create_at(config, "", model::Recorded{}, "Sync", now);
    ASSERT_TRUE(created.has_value()) << created.error().full();
    EXPECT_EQ(created->dir.filename().string(), "2025-03-05_150307_sync");
}

TEST_F(Store, FileInventory) {
    MeetingEntry m{.dir = root() / "m", .meta = {}};
    put_file(m.dir / "notes.md", "# Notes");
    put_file(documents_dir(m) / "minutes.md", "minutes");
    put_file(documents_dir(m) / "ignored.txt", "x");
    put_file(m.dir / "mic.wav", "audio");
    auto files = file_inventory(m);
    // Seven fixed entries come first, present on disk or not, and the documents follow.
    // "minutes.md" is the eighth; "ignored.txt" and the audio track are not part of the inventory.
    ASSERT_EQ(files.size(), 8u);
    EXPECT_EQ(files[4].path, m.dir / "notes.md");
    EXPECT_EQ(files[4].bytes, "# Notes");
    EXPECT_EQ(files[5].path, m.dir / "meeting.json");
    // An absent file keeps its place with no bytes, which differs from an empty file and from an
    // unreadable one.
    EXPECT_FALSE(files[5].bytes.has_value());
    EXPECT_EQ(files[6].path, m.dir / "voices.json");
    EXPECT_EQ(files[7].path, documents_dir(m) / "minutes.md");
    EXPECT_EQ(files[7].bytes, "minutes");
    EXPECT_FALSE(files[5].unreadable);
}

// A file that is there but can't be read is not taken for an absent one (undo would delete it).
TEST_F(Store, FileInventoryTellsUnreadableFromAbsent) {
    MeetingEntry m{.dir = root() / "m", .meta = {}};
    std::filesystem::create_directories(m.dir / "notes.md");  // read fails: a folder
    auto files = file_inventory(m);
    ASSERT_GE(files.size(), 7u);
    EXPECT_TRUE(files[4].unreadable);
    EXPECT_FALSE(files[4].bytes.has_value());
    // The reason for the failed read is kept with the entry.
    EXPECT_FALSE(files[4].error.empty());
    EXPECT_FALSE(files[0].unreadable);  // "transcript.raw.json" is simply not there
}


// A meeting deleted from outside while a job still writes to it stays deleted: the write fails.
TEST_F(Store, AWriteNeverBringsADeletedMeetingBack) {
    MeetingEntry m = put("gone", "2025-03-05T09:30:00Z");
    fs::remove_all(m.dir);
    // The entry in memory is still complete, so only the missing folder can make this save fail.
    EXPECT_FALSE(save(m));
    EXPECT_FALSE(write_processing_marker(m, {1, 0, 0}));
    EXPECT_FALSE(fs::exists(m.dir));
    // Creating a meeting still makes its folder.
    auto made = create(config, "New", model::Recorded{}, "");
    ASSERT_TRUE(made) << made.error().full();
    EXPECT_TRUE(fs::is_directory(made->dir));
}

// Documents are the regular files of the meeting's "documents" folder: a link, to a file or as
// the folder itself, could show and let the editor overwrite anything outside the meeting.
TEST_F(Store, DocumentsAreOnlyPlainFilesInsideTheFolder) {
    MeetingEntry m = put("docs", "2025-03-05T09:30:00Z");
    put_file(m.dir / "documents" / "minutes.md", "# Minutes\n");
    put_file(tmp / "outside" / "secret.md", "secret");
    fs::create_symlink(tmp / "outside" / "secret.md", m.dir / "documents" / "passwd.md");
    // A folder whose name ends in ".md" must not pass for a document.
    fs::create_directories(m.dir / "documents" / "folder.md");
    ASSERT_EQ(list_documents(m).size(), 1u);
    EXPECT_EQ(list_documents(m).front().first, "minutes");

    MeetingEntry linked = put("linked", "2025-03-05T10:30:00Z");
    // Here the "documents" folder itself is the link, so even the regular file behind it must stay
    // unlisted.
    fs::create_directory_symlink(tmp / "outside", linked.dir / "documents");
    EXPECT_TRUE(list_documents(linked).empty());
}

// Notes that are there but cannot be read are damaged, and are kept aside before new notes
// replace them; readable or absent notes are left alone.
TEST_F(Store, DamagedNotesAreToldApartAndKeptAside) {
    MeetingEntry m = put("notes", "2025-03-05T09:30:00Z");
    EXPECT_FALSE(analysis_damaged(m));
    // With no notes there is nothing to move: the call succeeds and returns no path.
    EXPECT_EQ(keep_damaged_analysis(m).value(), std::nullopt);
    ASSERT_TRUE(util::write_json(analysis_path(m), model::Analysis{.summary = "fine"}));
    EXPECT_FALSE(analysis_damaged(m));
    EXPECT_EQ(keep_damaged_analysis(m).value(), std::nullopt);
    EXPECT_TRUE(fs::exists(analysis_path(m)));

    // The second round finds the first damaged copy still there and must pick a new name rather
    // than overwrite it.
    for (const char* aside : {"analysis.json.damaged", "analysis.json.damaged-2"}) {
        put_file(analysis_path(m), "{ \"summary\": ");
        EXPECT_TRUE(analysis_damaged(m));
        auto kept = keep_damaged_analysis(m);
        ASSERT_TRUE(kept) << kept.error().full();
        EXPECT_EQ(*kept, m.dir / aside);
        EXPECT_EQ(testing::read_file(m.dir / aside), "{ \"summary\": ");
        // The damaged file is moved, not copied, which frees the path for new notes.
        EXPECT_FALSE(fs::exists(analysis_path(m)));
    }
}

}  // namespace
}  // namespace sorvik::meeting::test
