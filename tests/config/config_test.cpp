// Settings record and file: the file's exact form, reading rules and messages, secrets, the
// value tree with show and set, and the reload watcher.

#include <sys/stat.h>
#include <unistd.h>

#include <cmath>
#include <filesystem>
#include <limits>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "config/config.hpp"
#include "config/show_set.hpp"
#include "config/tree.hpp"
#include "support/testing.hpp"

namespace fs = std::filesystem;
using namespace sorvik;
using namespace sorvik::config;
using sorvik::testing::EnvGuard;
using sorvik::testing::read_file;
using sorvik::testing::TempDir;
using sorvik::testing::write_file;

namespace {

// Every test gets its own data folder, key file and user name.
class ConfigTest : public ::testing::Test {
protected:
    TempDir dir;
    EnvGuard home{"SORVIK_HOME", (dir.path() / "data").string()};
    EnvGuard old_home{"TALDRIM_HOME", std::nullopt};
    EnvGuard key_file{"SORVIK_SECRET_KEY_FILE", (dir.path() / "keys" / "secret.key").string()};
    EnvGuard user{"USER", "tester"};
    EnvGuard visual{"VISUAL", std::nullopt};
    EnvGuard editor{"EDITOR", std::nullopt};

    fs::path file() const { return dir.path() / "data" / "config.toml"; }
    void write_settings(const std::string& text) {
        fs::create_directories(file().parent_path());
        write_file(file(), text);
    }
    static unsigned mode_of(const fs::path& p) {
        struct stat st {};
        EXPECT_EQ(::stat(p.c_str(), &st), 0) << p;
        return st.st_mode & 0777;
    }
};

Config parsed(const std::string& text) {
    auto c = from_file_text(text);
    EXPECT_TRUE(c.has_value()) << text << "\n" << (c ? "" : c.error().full());
    return c ? *c : default_config();
}

// The whole fresh file, byte for byte.
const std::string kFreshFile = R"golden(# Sorvik configuration. See README.md for every option.

user_name = "tester"
storage_dir = ""
ui_language = "auto"
onboarded = false
show_in_dock = true
active_project = ""
project_order = []
check_updates = true
seen_version = ""

[recording]
enabled = true
sample_rate = 16000
capture_system_audio = true
system_audio_scope = "all"
start_delay_secs = 3.0
stop_grace_secs = 20.0
min_duration_secs = 20.0
trigger_apps = []
ignore_apps = [
    "sorvik",
    "siri",
    "corespeech",
    "dictation",
    "pavucontrol",
    "pulseaudio volume control",
    "gnome-control-center",
    "plasma-pa",
    "kded",
    "easyeffects",
    "soundsource",
    "loopback",
    "audacity",
    "obs",
    "voice memos",
    "voicememos",
    "superwhisper",
    "wispr",
    "macwhisper",
]
notify = true
poll_interval_ms = 1000

[transcription]
engine = "local"
whisper_model = "large-v3-turbo-q5_0"
language = "auto"
languages = []
translate = false
vocabulary = []
threads = 0
beam_size = 1
shared_mic = "auto"
use_gpu = true
gpu = "auto"
openai_model = "gpt-4o-transcribe-diarize"
diarize_remote = true
max_speakers = 8

[llm]
provider = "auto"
model = ""
claude_path = ""
codex_path = ""
copilot_path = ""
gemini_cli_path = ""
claude_oauth_token = ""
anthropic_api_key = ""
openai_api_key = ""
gemini_api_key = ""
compatible_base_url = ""
compatible_api_key = ""
compatible_model = ""
timeout_secs = 900
chunk_chars = 60000
extra_instructions = ""
output_language = "auto"
max_parallel = 3
refine_chunk_chars = 12000
stall_secs = 300

[context]
max_chars_per_file = 60000
max_total_chars = 200000
max_images = 12
transcribe_media = true
video_keyframes = 6

[pipeline]
auto_transcribe = true
auto_analyze = true
delete_audio_after_analysis = false
parallel_jobs = 0
parallel_transcriptions = 0

[notes]
sections = [
    "summary",
    "action_items",
    "decisions",
    "clarifications",
    "key_points",
    "risks",
    "follow_ups",
    "speakers",
    "timeline",
    "transcript_issues",
]
extract = []
file_name = "{date} {title} – {format}"
language = ""
show_original = true

[[notes.templates]]
id = "minutes"
name = "議事録 · Client minutes"
instructions = '''
Formal meeting minutes that can be sent to the client / external participants right after the meeting.
Structure:
# <meeting name>
- Date and time, venue or tool, attendees (name and company/role, grouped by organization when known)
## Agenda
## Discussion — one subsection per topic: concise, neutral statements of what was reported, discussed and agreed, and by whom
## Decisions
## Action items — a table with columns: No. | Task | Owner | Due
## Open issues / to be confirmed
## Next meeting — date, time and agenda if mentioned
Use a formal business register (in Japanese: です・ます調 and 敬語, 様 for the client's people). Leave out small talk, jokes, internal-only remarks and anything that should not be shared outside the company. Write "TBD" (未定) when an owner or date was not stated — never invent one.'''
example = ""
language = "auto"
auto = false
file_name = ""

[[notes.templates]]
id = "email"
name = "Follow-up email"
instructions = "A follow-up email the organizer can send to all participants right after the meeting: a subject line (\"Subject: ...\"), greeting, a 2-3 sentence recap, decisions, action items with owner and due date, open questions, the next meeting, and a polite closing. Concise and friendly-professional. Follow the language's business-email conventions (e.g. in Japanese: 〇〇様 / お世話になっております / 本日はありがとうございました … 引き続きよろしくお願いいたします)."
example = ""
language = "auto"
auto = false
file_name = ""

[[notes.templates]]
id = "brief"
name = "Executive brief"
instructions = "A one-screen brief for someone who missed the meeting: a 3-bullet TL;DR, the decisions, what needs attention (risks, blockers, requests to management) and the next steps with owners. At most about 250 words (about 600 characters in Japanese)."
example = ""
language = "auto"
auto = false
file_name = ""

[[notes.templates]]
id = "transcript"
name = "Readable transcript · 逐語録"
instructions = "A clean, readable verbatim record of the whole meeting — not a summary. Group consecutive lines of the same speaker into one paragraph. Start each paragraph with a line `HH:MM:SS` followed by the speaker's name in bold (e.g. `00:12:40` **担当者様**), then the paragraph on the next line. Remove fillers (えー, あの, um, uh), false starts and stutters, and fix punctuation, but keep the speakers' wording and the original language of every sentence. Refer to people as they were addressed in the meeting (e.g. 様 / さん). Cover the meeting from start to end without skipping parts."
example = ""
language = "auto"
auto = false
file_name = ""

[cleanup]
audio_after_days = 0
attachments = false
delete_after_days = 0
)golden";

}  // namespace

// ---- the file -----------------------------------------------------------------------------------

TEST_F(ConfigTest, FirstLoadCreatesFolderAndExactDefaultFile) {
    ASSERT_FALSE(fs::exists(file().parent_path()));
    auto loaded = load();
    ASSERT_TRUE(loaded) << loaded.error().full();
    EXPECT_EQ(*loaded, default_config());
    EXPECT_EQ(loaded->user_name, "tester");
    std::string text = read_file(file());
    EXPECT_EQ(text, kFreshFile);
    EXPECT_EQ(text.substr(0, 57), "# Sorvik configuration. See README.md for every option.\n\n");
    EXPECT_EQ(mode_of(file()), 0600u);
    // Nothing but the file itself is left in the folder (no temporary files).
    EXPECT_EQ(std::distance(fs::directory_iterator(file().parent_path()), fs::directory_iterator()), 1);
    // No secret was saved, so no key file is made.
    EXPECT_FALSE(fs::exists(dir.path() / "keys" / "secret.key"));
}

TEST_F(ConfigTest, PathJoinsDataFolderAndTouchesNothing) {
    EXPECT_EQ(path(), dir.path() / "data" / "config.toml");
    EXPECT_EQ(path_command(), (dir.path() / "data" / "config.toml").string() + "\n");
    EXPECT_FALSE(fs::exists(file()));
}

TEST_F(ConfigTest, DefaultUserNameFromEnvironment) {
    {
        EnvGuard u{"USER", ""};
        EXPECT_EQ(default_config().user_name, "");  // set but empty still counts
    }
    {
        EnvGuard u{"USER", std::nullopt};
        EnvGuard n{"USERNAME", "winuser"};
        EXPECT_EQ(default_config().user_name, "winuser");
    }
    {
        EnvGuard u{"USER", std::nullopt};
        EnvGuard n{"USERNAME", std::nullopt};
        EXPECT_EQ(default_config().user_name, "Me");
    }
}

// Every key set to something other than its default survives a save and a load.
TEST_F(ConfigTest, EveryKeyRoundTripsThroughTheFile) {
    Config c = default_config();
    c.user_name = "Ana \"Q\" O'Neil";
    c.storage_dir = "C:\\Users\\ana\\meetings";
    c.ui_language = "ja";
    c.onboarded = true;
    c.show_in_dock = false;
    c.active_project = "proj-1";
    c.project_order = {"b", "a"};
    c.check_updates = false;
    c.seen_version = "0.3.4";
    c.recording = {false, 48000, false, SystemAudioScope::MeetingApp, 2.7f, 0.5f, -1.0f, {"zoom"}, {},
                   false, 18446744073709551615ull};
    c.transcription = {TranscriptionEngine::OpenAi, "tiny", "de", {"de", "en"}, true, {"Sorvik", "  spaced  "},
                       7, 5, "room", false, "1", "whisper-1", false, 0};
    LlmConfig& l = c.llm;
    l.provider = "Claude-CLI";
    l.model = "m";
    l.claude_path = "/opt/claude";
    l.codex_path = "/opt/codex";
    l.copilot_path = "/opt/copilot";
    l.gemini_cli_path = "/opt/gemini";
    l.claude_oauth_token = "oauth-token-0123456789";
    l.anthropic_api_key = "sk-ant-0123456789";
    l.openai_api_key = "sk-openai-abcdef";
    l.gemini_api_key = "gem-key";
    l.compatible_base_url = "http://127.0.0.1:8080/v1/";
    l.compatible_api_key = "local-key";
    l.compatible_model = "llama";
    l.timeout_secs = 10;
    l.chunk_chars = 1;
    l.extra_instructions = "Line one\nLine two with '''quotes''' and \\ and \"x\"\r\nend";
    l.output_language = "";
    l.max_parallel = 0;
    l.refine_chunk_chars = 50000;
    l.stall_secs = 0;
    c.context = {1, 2, 0, false, 4};
    c.pipeline = {false, false, true, 100, 20};
    c.notes.sections = {"summary", "not_a_section"};
    c.notes.extract = {"Budget"};
    c.notes.templates = {NoteTemplate{"minutes", "M", "do\nthis", "ex'ample", "", true, "{date}.md"}};
    c.notes.file_name = "";
    c.notes.language = "English";
    c.notes.show_original = false;
    c.cleanup = {30, true, 4294967295u};

    ASSERT_TRUE(save(c));
    auto back = load();
    ASSERT_TRUE(back) << back.error().full();
    EXPECT_EQ(*back, c);
    std::string text = read_file(file());
    EXPECT_NE(text.find("poll_interval_ms = 18446744073709551615\n"), std::string::npos);
    EXPECT_NE(text.find("start_delay_secs = 2.7\n"), std::string::npos);
    EXPECT_NE(text.find("min_duration_secs = -1.0\n"), std::string::npos);
    EXPECT_NE(text.find("project_order = [\n    \"b\",\n    \"a\",\n]\n"), std::string::npos);
    EXPECT_NE(text.find("extract = [\"Budget\"]\n"), std::string::npos);
    // The notes keys stand above the formats, which come before the last table.
    auto notes_at = text.find("\n[notes]\n");
    auto show_original_at = text.find("show_original = false\n");
    auto format_at = text.find("\n[[notes.templates]]\n");
    auto cleanup_at = text.find("\n[cleanup]\n");
    EXPECT_LT(notes_at, show_original_at);
    EXPECT_LT(show_original_at, format_at);
    EXPECT_LT(format_at, cleanup_at);
}

TEST_F(ConfigTest, EmptyFormatListIsWrittenInsideNotes) {
    Config c = default_config();
    c.notes.templates.clear();
    auto text = to_file_text(c);
    ASSERT_TRUE(text);
    EXPECT_NE(text->find("extract = []\ntemplates = []\nfile_name = "), std::string::npos);
    EXPECT_EQ(text->find("[[notes.templates]]"), std::string::npos);
    EXPECT_TRUE(parsed(*text).notes.templates.empty());
}

TEST_F(ConfigTest, FloatsAreWrittenShortestAndReadBack) {
    struct Case {
        float value;
        const char* text;
    };
    const Case cases[] = {
        {3.0f, "3.0"}, {2.7f, "2.7"}, {0.1f, "0.1"}, {-0.0f, "-0.0"}, {1e20f, "1e+20"},
        {std::numeric_limits<float>::infinity(), "inf"}, {-std::numeric_limits<float>::infinity(), "-inf"},
    };
    for (const auto& c : cases) {
        Config config = default_config();
        config.recording.stop_grace_secs = c.value;
        auto text = to_file_text(config);
        ASSERT_TRUE(text);
        EXPECT_NE(text->find(std::string("stop_grace_secs = ") + c.text + "\n"), std::string::npos) << c.text;
        // A time that is no finite number is written as it is, and read as the default.
        EXPECT_EQ(parsed(*text).recording.stop_grace_secs, std::isfinite(c.value) ? c.value : 20.0f) << c.text;
    }
    Config nan_config = default_config();
    nan_config.recording.stop_grace_secs = std::numeric_limits<float>::quiet_NaN();
    auto text = to_file_text(nan_config);
    ASSERT_TRUE(text);
    EXPECT_EQ(parsed(*text).recording.stop_grace_secs, 20.0f);
}

// Files the reader accepts, with what they must give.
TEST_F(ConfigTest, LenientReadingOfWhatIsMissingOrUnknown) {
    struct Case {
        const char* name;
        std::string text;
        std::function<void(const Config&)> check;
    };
    const Case cases[] = {
        {"empty file", "", [](const Config& c) { EXPECT_EQ(c, default_config()); }},
        {"unknown keys and tables", "Onboarded = true\nfoo = [1, {a = 2}]\n[unknown.deep]\nx = 1\n[recording]\nmystery = 'x'\n",
         [](const Config& c) { EXPECT_EQ(c, default_config()); }},
        {"only enabled", "[recording]\nenabled = false\n",
         [](const Config& c) {
             RecordingConfig want = recording_config_default();
             want.enabled = false;
             EXPECT_EQ(c.recording, want);
             EXPECT_EQ(c.recording.ignore_apps.size(), 19u);
         }},
        {"empty ignore list stays empty", "[recording]\nignore_apps = []\n",
         [](const Config& c) { EXPECT_TRUE(c.recording.ignore_apps.empty()); }},
        {"integer for a float", "[recording]\nstart_delay_secs = 3\n",
         [](const Config& c) { EXPECT_EQ(c.recording.start_delay_secs, 3.0f); }},
        {"u32 limits and notations", "[recording]\nsample_rate = 0xFFFF_FFFF\n[cleanup]\ndelete_after_days = 0o17\n",
         [](const Config& c) {
             EXPECT_EQ(c.recording.sample_rate, 4294967295u);
             EXPECT_EQ(c.cleanup.delete_after_days, 15u);
         }},
        // Read, then limited to what the clocks can count.
        {"u64 above the signed range", "[llm]\ntimeout_secs = 18446744073709551615\nstall_secs = 0x8000_0000_0000_0000\n",
         [](const Config& c) {
             EXPECT_EQ(c.llm.timeout_secs, kMaxSeconds);
             EXPECT_EQ(c.llm.stall_secs, kMaxSeconds);
         }},
        {"scope as a one-key table", "[recording]\nsystem_audio_scope = { meeting_app = {} }\n",
         [](const Config& c) { EXPECT_EQ(c.recording.system_audio_scope, SystemAudioScope::MeetingApp); }},
        {"engine as a one-key table", "[transcription]\nengine = { openai = [] }\n",
         [](const Config& c) { EXPECT_EQ(c.transcription.engine, TranscriptionEngine::OpenAi); }},
        {"section as an array, surplus dropped", "cleanup = [30, true, 365, 'extra']\n",
         [](const Config& c) {
             EXPECT_EQ(c.cleanup.audio_after_days, 30u);
             EXPECT_TRUE(c.cleanup.attachments);
             EXPECT_EQ(c.cleanup.delete_after_days, 365u);
         }},
        {"short section array keeps the rest", "recording = [false, 8000]\n",
         [](const Config& c) {
             EXPECT_FALSE(c.recording.enabled);
             EXPECT_EQ(c.recording.sample_rate, 8000u);
             EXPECT_TRUE(c.recording.capture_system_audio);
         }},
        {"date-time for llm gives its defaults", "llm = 1979-05-27T07:32:00Z\n",
         [](const Config& c) { EXPECT_EQ(c.llm, llm_config_default()); }},
        {"only a file name in notes keeps the built-in formats", "[notes]\nfile_name = 'x'\n",
         [](const Config& c) {
             EXPECT_EQ(c.notes.file_name, "x");
             EXPECT_EQ(c.notes.templates, templates::builtin_templates());
         }},
        {"one format replaces the list", "[[notes.templates]]\nid = 'minutes'\nname = 'Mine'\n",
         [](const Config& c) {
             ASSERT_EQ(c.notes.templates.size(), 1u);
             EXPECT_EQ(c.notes.templates[0], (NoteTemplate{"minutes", "Mine", "", "", "", false, ""}));
         }},
        {"format as an array of three texts", "[notes]\ntemplates = [['a', 'b', 'c'], {id = 'd', typo = 1}]\n",
         [](const Config& c) {
             ASSERT_EQ(c.notes.templates.size(), 2u);
             EXPECT_EQ(c.notes.templates[0], (NoteTemplate{"a", "b", "c", "", "", false, ""}));
             EXPECT_EQ(c.notes.templates[1].id, "d");
         }},
        {"empty sections stay empty", "[notes]\nsections = []\n",
         [](const Config& c) { EXPECT_TRUE(c.notes.sections.empty()); }},
        {"empty user name stays empty", "user_name = ''\n", [](const Config& c) { EXPECT_EQ(c.user_name, ""); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        c.check(parsed(c.text));
    }
}

// Values of the wrong kind: the whole read fails with the exact message.
TEST_F(ConfigTest, BadValuesFailWithExactMessages) {
    struct Case {
        std::string text;
        std::string message;
    };
    const Case cases[] = {
        {"onboarded = \"yes\"\n", "invalid type: string \"yes\", expected a boolean for key `onboarded` at line 1 column 13"},
        {"[recording]\nsample_rate = -1\n",
         "invalid value: integer `-1`, expected u32 for key `recording.sample_rate` at line 2 column 15"},
        {"[recording]\nsample_rate = 4294967296\n",
         "invalid value: integer `4294967296`, expected u32 for key `recording.sample_rate` at line 2 column 15"},
        {"[recording]\nstart_delay_secs = true\n",
         "invalid type: boolean `true`, expected f32 for key `recording.start_delay_secs` at line 2 column 20"},
        {"[recording]\nsystem_audio_scope = \"Meeting_App\"\n",
         "unknown variant `Meeting_App`, expected `all` or `meeting_app` for key `recording.system_audio_scope` at line 2 column 22"},
        {"[transcription]\nengine = 1\n",
         "invalid type: integer `1`, expected a string for key `transcription.engine` at line 2 column 10"},
        {"[transcription]\nthreads = -1\n",
         "invalid value: integer `-1`, expected usize for key `transcription.threads` at line 2 column 11"},
        {"[llm]\ntimeout_secs = -1\n", "invalid value: integer `-1`, expected u64 for key `llm.timeout_secs` at line 2 column 16"},
        {"[llm]\nchunk_chars = 2.5\n",
         "invalid type: floating point `2.5`, expected usize for key `llm.chunk_chars` at line 2 column 15"},
        {"[llm]\nmax_parallel = \"3\"\n",
         "invalid type: string \"3\", expected usize for key `llm.max_parallel` at line 2 column 16"},
        {"[llm]\nstall_secs = 18446744073709551616\n",
         "invalid value: integer `18446744073709551616`, expected u64 for key `llm.stall_secs` at line 2 column 14"},
        {"[context]\nmax_total_chars = 2.5\n",
         "invalid type: floating point `2.5`, expected usize for key `context.max_total_chars` at line 2 column 19"},
        {"[cleanup]\ndelete_after_days = 4294967296\n",
         "invalid value: integer `4294967296`, expected u32 for key `cleanup.delete_after_days` at line 2 column 21"},
        {"project_order = \"a\"\n", "invalid type: string \"a\", expected a sequence for key `project_order` at line 1 column 17"},
        {"project_order = [\"a\", 1]\n", "invalid type: integer `1`, expected a string for key `project_order` at line 1 column 23"},
        {"storage_dir = 1979-05-27\n", "invalid type: 1979-05-27, expected a string for key `storage_dir` at line 1 column 15"},
        {"recording = 5\n", "invalid type: integer `5`, expected struct RecordingConfig for key `recording` at line 1 column 13"},
        {"notes = 'x'\n", "invalid type: string \"x\", expected struct NotesConfig for key `notes` at line 1 column 9"},
        {"[notes]\ntemplates = 'x'\n", "invalid type: string \"x\", expected a sequence for key `notes.templates` at line 2 column 13"},
        {"[notes]\ntemplates = [1]\n", "invalid type: integer `1`, expected struct NoteTemplate for key `notes.templates` at line 2 column 14"},
        {"[[notes.templates]]\nauto = 'yes'\n",
         "invalid type: string \"yes\", expected a boolean for key `notes.templates.auto` at line 2 column 8"},
        {"[notes]\nshow_original = 1\n",
         "invalid type: integer `1`, expected a boolean for key `notes.show_original` at line 2 column 17"},
        {"unknown = 123456789012345678901234567890123456789012\n", "integer number overflowed at line 1 column 11"},
        // The first fault in the file's order is the one reported.
        {"check_updates = 1\nonboarded = 2\n", "invalid type: integer `1`, expected a boolean for key `check_updates` at line 1 column 17"},
    };
    for (const auto& c : cases) {
        auto r = from_file_text(c.text);
        ASSERT_FALSE(r) << c.text;
        EXPECT_EQ(r.error().full(), c.message) << c.text;
        EXPECT_TRUE(r.error().has(ErrorKind::Toml));
    }
}

// Values this machine cannot run are brought in range as they are read, from the file and from
// the value tree alike; sound values, small ones included, stay as written.
TEST_F(ConfigTest, ValuesTheMachineCannotRunAreLimitedWhenRead) {
    struct Case {
        const char* text;
        std::function<void(const Config&)> check;
    };
    const unsigned cpus = std::max(std::thread::hardware_concurrency(), 1u);
    const Case cases[] = {
        {"[transcription]\nthreads = 100000\n",
         [&](const Config& c) { EXPECT_LE(c.transcription.threads, cpus); EXPECT_GE(c.transcription.threads, 1u); }},
        {"[transcription]\nthreads = 1\n", [](const Config& c) { EXPECT_EQ(c.transcription.threads, 1u); }},
        {"[transcription]\nthreads = 0\n", [](const Config& c) { EXPECT_EQ(c.transcription.threads, 0u); }},
        {"[llm]\nstall_secs = 9300000000\ntimeout_secs = 9300000000\n",
         [](const Config& c) {
             EXPECT_EQ(c.llm.stall_secs, kMaxSeconds);
             EXPECT_EQ(c.llm.timeout_secs, kMaxSeconds);
         }},
        {"[llm]\nstall_secs = 0\ntimeout_secs = 10\n",
         [](const Config& c) {
             EXPECT_EQ(c.llm.stall_secs, 0u);
             EXPECT_EQ(c.llm.timeout_secs, 10u);
         }},
        {"[recording]\nstart_delay_secs = nan\nstop_grace_secs = inf\nmin_duration_secs = -inf\n",
         [](const Config& c) {
             EXPECT_EQ(c.recording.start_delay_secs, 3.0f);
             EXPECT_EQ(c.recording.stop_grace_secs, 20.0f);
             EXPECT_EQ(c.recording.min_duration_secs, 20.0f);
         }},
        {"[recording]\nstart_delay_secs = 1e39\n",  // beyond single precision: an infinity
         [](const Config& c) { EXPECT_EQ(c.recording.start_delay_secs, 3.0f); }},
        {"[recording]\nstart_delay_secs = 0.5\nstop_grace_secs = 0\n",
         [](const Config& c) {
             EXPECT_EQ(c.recording.start_delay_secs, 0.5f);
             EXPECT_EQ(c.recording.stop_grace_secs, 0.0f);
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        c.check(parsed(c.text));
        write_settings(c.text);
        auto loaded = load();
        ASSERT_TRUE(loaded) << loaded.error().full();
        c.check(*loaded);
    }
    // The value tree's reader limits too.
    Config wild = default_config();
    wild.transcription.threads = 100000;
    wild.recording.stop_grace_secs = std::numeric_limits<float>::quiet_NaN();
    auto back = config_from_value(*to_toml_value(wild));
    ASSERT_TRUE(back) << back.error().full();
    EXPECT_LE(back->transcription.threads, cpus);
    EXPECT_EQ(back->recording.stop_grace_secs, 20.0f);
    // What changed is said, one line each.
    Config c = default_config();
    c.transcription.threads = 64;
    EXPECT_EQ(limit_to_machine(c, 8), std::vector<std::string>{"transcription.threads: 64, now 8"});
    EXPECT_EQ(c.transcription.threads, 8u);
}

TEST_F(ConfigTest, SyntaxFaultsGivePosition) {
    struct Case {
        std::string text;
        std::string ends_with;
    };
    const Case cases[] = {
        {"a = 1\na = 2\n", " at line 2 column 5"},
        {"[recording]\nenabled = \n", " at line 2 column 11"},
        {"[t]\n[t]\n", " at line 2 column 1"},
    };
    for (const auto& c : cases) {
        auto r = from_file_text(c.text);
        ASSERT_FALSE(r) << c.text;
        EXPECT_TRUE(r.error().full().ends_with(c.ends_with)) << r.error().full();
    }
}

TEST_F(ConfigTest, SyntaxFaultOnSecretLineQuotesNothingOfIt) {
    for (const char* text : {"[llm]\nopenai_api_key = 'sk-live' zq-rest-of-secret\n",
                             "[llm]\ncompatible_api_key = \"sk-live-zq\\zq\"\n", "llm.claude_oauth_token = 'a' zq\n"}) {
        auto r = from_file_text(text);
        ASSERT_FALSE(r) << text;
        EXPECT_EQ(r.error().full().find("zq"), std::string::npos) << r.error().full();
        EXPECT_EQ(r.error().full().find('\''), std::string::npos) << r.error().full();
        EXPECT_NE(r.error().full().find(" at line "), std::string::npos);
    }
    auto other = from_file_text("[llm]\nmodel = 'm' zq\n");
    ASSERT_FALSE(other);
    EXPECT_NE(other.error().full().find("'z'"), std::string::npos) << other.error().full();
}

// ---- failures of the file -------------------------------------------------------------------------

TEST_F(ConfigTest, DamagedFileIsReportedAndNeverOverwritten) {
    const std::string damaged = "# mine\n[recording]\nenabled = maybe\nsample_rate = 44100\n";
    write_settings(damaged);
    auto loaded = load();
    ASSERT_FALSE(loaded);
    std::string message = loaded.error().full();
    EXPECT_TRUE(message.starts_with("parsing " + file().string() + ": ")) << message;
    EXPECT_NE(message.find("at line 3"), std::string::npos) << message;
    EXPECT_EQ(read_file(file()), damaged);

    // A holder that fell back to the defaults cannot replace the file either.
    auto saved = save(default_config());
    ASSERT_FALSE(saved);
    EXPECT_TRUE(saved.error().full().starts_with("not replacing " + file().string())) << saved.error().full();
    EXPECT_EQ(read_file(file()), damaged);

    // Once mended, saves work again.
    write_settings("[recording]\nenabled = false\n");
    ASSERT_TRUE(save(default_config()));
    EXPECT_EQ(read_file(file()), kFreshFile);
}

// A settings file that is a link (kept with the user's dotfiles) was replaced by a plain file at
// the next save, and a link to nothing by a default file: the link stays, and its target is written.
TEST_F(ConfigTest, ALinkedSettingsFileIsWrittenThroughOrRefused) {
    fs::create_directories(file().parent_path());
    fs::create_directories(dir.path() / "dotfiles");
    const fs::path target = dir.path() / "dotfiles" / "sorvik.toml";
    write_file(target, "[recording]\nenabled = false\n");
    fs::create_symlink(target, file());
    auto loaded = load();
    ASSERT_TRUE(loaded) << loaded.error().full();
    EXPECT_FALSE(loaded->recording.enabled);
    loaded->user_name = "Linked";
    ASSERT_TRUE(save(*loaded));
    EXPECT_TRUE(fs::is_symlink(file()));
    EXPECT_NE(read_file(target).find("user_name = \"Linked\""), std::string::npos);

    fs::remove(target);
    auto dangling = load();
    ASSERT_FALSE(dangling);
    EXPECT_EQ(dangling.error().full(), "not replacing " + file().string() + ": it is a link to a file that is not there");
    EXPECT_TRUE(fs::is_symlink(file()));
    EXPECT_FALSE(fs::exists(target));
}

// A text that is not UTF-8 would make a file that no later load or save accepts.
TEST_F(ConfigTest, SaveRefusesTextThatIsNotUtf8) {
    ASSERT_TRUE(load());
    const std::string before = read_file(file());
    struct Case {
        std::function<void(Config&)> change;
        std::string error;
    };
    const Case cases[] = {
        {[](Config& c) { c.user_name = "\xff"; }, "the setting user_name holds text that is not valid UTF-8"},
        {[](Config& c) { c.recording.ignore_apps.push_back("a\xc3"); },
         "the setting recording.ignore_apps holds text that is not valid UTF-8"},
        {[](Config& c) { c.llm.openai_api_key = "sk-\xfe"; }, "the setting llm.openai_api_key holds text that is not valid UTF-8"},
        {[](Config& c) { c.notes.templates[2].name = "\xc0\xaf"; },
         "the setting notes.templates.name holds text that is not valid UTF-8"},
    };
    for (const auto& c : cases) {
        Config config = default_config();
        c.change(config);
        auto saved = save(config);
        ASSERT_FALSE(saved) << c.error;
        EXPECT_EQ(saved.error().full(), c.error);
        EXPECT_EQ(read_file(file()), before);
    }
    auto set = set_command("llm.model", "\xff");
    ASSERT_FALSE(set);
    EXPECT_EQ(set.error().full(), "the setting llm.model holds text that is not valid UTF-8");
    EXPECT_EQ(read_file(file()), before);
}

TEST_F(ConfigTest, UnreadableFilesFailWithReading) {
    // Not UTF-8.
    write_settings("user_name = \"\xff\xfe\"\n");
    auto bad_text = load();
    ASSERT_FALSE(bad_text);
    EXPECT_EQ(bad_text.error().full(), "reading " + file().string() + ": stream did not contain valid UTF-8");
    EXPECT_EQ(read_file(file()), "user_name = \"\xff\xfe\"\n");

    // A folder in the file's place.
    fs::remove(file());
    fs::create_directories(file());
    auto folder = load();
    ASSERT_FALSE(folder);
    EXPECT_TRUE(folder.error().full().starts_with("reading " + file().string() + ": ")) << folder.error().full();
    EXPECT_TRUE(fs::is_directory(file()));
}

// The defaults cannot be saved (a full disk, simulated by a file-size limit): the load fails and
// leaves neither a settings file nor a temporary one.
TEST_F(ConfigTest, MissingFileThatCannotBeCreatedFails) {
    fs::create_directories(file().parent_path());
    auto loaded = [&] {
        sorvik::testing::FileSizeLimit limit(16);
        EXPECT_TRUE(limit.active());
        return load();
    }();
    ASSERT_FALSE(loaded);
    EXPECT_FALSE(fs::exists(file()));
    EXPECT_TRUE(fs::is_empty(file().parent_path()));
}

// Only a file that is not there is replaced by the defaults; a path that cannot be looked at
// (here the data folder lies below a plain file) is an error.
TEST_F(ConfigTest, PathThatCannotBeLookedAtIsNotTakenAsAbsent) {
    write_file(dir.path() / "plain", "x");
    EnvGuard below_file{"SORVIK_HOME", (dir.path() / "plain" / "data").string()};
    auto loaded = load();
    ASSERT_FALSE(loaded);
    EXPECT_TRUE(loaded.error().full().starts_with("reading ")) << loaded.error().full();
    EXPECT_EQ(read_file(dir.path() / "plain"), "x");
}

// ---- secrets ----------------------------------------------------------------------------------------

TEST_F(ConfigTest, SecretsAreProtectedOnDiskAndReadBack) {
    Config c = default_config();
    c.llm.openai_api_key = "sk-proj-SECRETVALUE-1234";
    c.llm.claude_oauth_token = "oauth-SECRET-token";
    c.llm.compatible_api_key = "";
    ASSERT_TRUE(save(c));
    std::string text = read_file(file());
    EXPECT_EQ(text.find("SECRET"), std::string::npos);
    EXPECT_NE(text.find("openai_api_key = \"protected:v1:"), std::string::npos);
    EXPECT_NE(text.find("compatible_api_key = \"\"\n"), std::string::npos);
    fs::path key = dir.path() / "keys" / "secret.key";
    ASSERT_TRUE(fs::exists(key));
    EXPECT_EQ(mode_of(key), 0600u);
    EXPECT_EQ(fs::file_size(key), 32u);

    auto back = load();
    ASSERT_TRUE(back) << back.error().full();
    EXPECT_EQ(back->llm.openai_api_key, "sk-proj-SECRETVALUE-1234");
    EXPECT_EQ(back->llm.claude_oauth_token, "oauth-SECRET-token");
    EXPECT_TRUE(back->llm.unreadable_secrets.empty());
}

TEST_F(ConfigTest, PlainSecretInFileIsReadAndProtectedAtNextSave) {
    write_settings("[llm]\nanthropic_api_key = \"sk-ant-PLAINKEY\"\n");
    auto c = load();
    ASSERT_TRUE(c);
    EXPECT_EQ(c->llm.anthropic_api_key, "sk-ant-PLAINKEY");
    EXPECT_NE(read_file(file()).find("PLAINKEY"), std::string::npos);  // a load writes nothing
    ASSERT_TRUE(save(*c));
    EXPECT_EQ(read_file(file()).find("PLAINKEY"), std::string::npos);
    auto again = load();
    ASSERT_TRUE(again);
    EXPECT_EQ(again->llm.anthropic_api_key, "sk-ant-PLAINKEY");
}

TEST_F(ConfigTest, SecretOfAnotherKeyReadsEmptyAndIsKept) {
    Config c = default_config();
    c.llm.gemini_api_key = "gemini-SECRET-0001";
    ASSERT_TRUE(save(c));
    std::string original = read_file(file());

    {
        EnvGuard other{"SORVIK_SECRET_KEY_FILE", (dir.path() / "other.key").string()};
        // A different key (made here by protecting something with it).
        Config o = default_config();
        o.llm.openai_api_key = "x";
        ASSERT_TRUE(to_file_text(o));

        auto read = load();
        ASSERT_TRUE(read) << read.error().full();
        EXPECT_EQ(read->llm.gemini_api_key, "");  // never garbage
        read->user_name = "changed";
        ASSERT_TRUE(save(*read));
    }
    // Back under the right key, the secret is still there.
    auto back = load();
    ASSERT_TRUE(back);
    EXPECT_EQ(back->user_name, "changed");
    EXPECT_EQ(back->llm.gemini_api_key, "gemini-SECRET-0001");

    // A key file that is gone altogether gives the same.
    {
        EnvGuard none{"SORVIK_SECRET_KEY_FILE", (dir.path() / "missing.key").string()};
        auto read = load();
        ASSERT_TRUE(read);
        EXPECT_EQ(read->llm.gemini_api_key, "");
        EXPECT_FALSE(fs::exists(dir.path() / "missing.key"));
    }
    EXPECT_NE(original.find("gemini_api_key = \"protected:v1:"), std::string::npos);
}

// A relative HOME or XDG_CONFIG_HOME would put the key below whatever folder is current: it is
// ignored, and with nothing else a secret cannot be saved (it is not written in the clear either).
TEST_F(ConfigTest, TheSecretKeyFileIsNeverBelowTheCurrentFolder) {
    EnvGuard named{"SORVIK_SECRET_KEY_FILE", std::nullopt};
    struct Case {
        std::optional<std::string> config, home;
        std::optional<fs::path> file;
    };
    const Case cases[] = {
        {"/cfg", ".", fs::path("/cfg/sorvik/secret.key")},
        {"cfg", "/home/someone", fs::path("/home/someone/.config/sorvik/secret.key")},
        {"cfg", ".", std::nullopt},
        {std::nullopt, "", std::nullopt},
    };
    for (const Case& c : cases) {
        EnvGuard config{"XDG_CONFIG_HOME", c.config};
        EnvGuard home{"HOME", c.home};
        const auto file = secret_key_file();
        EXPECT_EQ(file ? std::optional<fs::path>(*file) : std::nullopt, c.file) << c.home.value_or("(unset)");
        if (c.file) continue;
        Config with_secret = default_config();
        with_secret.llm.openai_api_key = "sk-openai-NOWHERE";
        const auto text = to_file_text(with_secret);
        ASSERT_FALSE(text);
        EXPECT_NE(text.error().full().find("no folder for the secret key file"), std::string::npos) << text.error().full();
    }
}

TEST_F(ConfigTest, ProtectedValueMovedToAnotherKeyDoesNotOpen) {
    Config c = default_config();
    c.llm.openai_api_key = "sk-openai-MOVED-1";
    auto text = to_file_text(c);
    ASSERT_TRUE(text);
    auto start = text->find("openai_api_key = ") + std::string("openai_api_key = ").size();
    std::string sealed = text->substr(start, text->find('\n', start) - start);
    auto moved = from_file_text("[llm]\nanthropic_api_key = " + sealed + "\n");
    ASSERT_TRUE(moved);
    EXPECT_EQ(moved->llm.anthropic_api_key, "");
    auto damaged = from_file_text("[llm]\nopenai_api_key = \"protected:v1:AAAA\"\n");
    ASSERT_TRUE(damaged);
    EXPECT_EQ(damaged->llm.openai_api_key, "");
}

// ---- value tree ---------------------------------------------------------------------------------------

TEST_F(ConfigTest, TreeHoldsEveryKeyInByteOrderAndRoundTrips) {
    Config c = default_config();
    c.recording.start_delay_secs = 2.7f;
    c.notes.extract.clear();
    auto tree = to_toml_value(c);
    ASSERT_TRUE(tree);
    const Table& root = *tree->get_if<Table>();
    EXPECT_EQ(root.size(), 16u);
    EXPECT_EQ(root.begin()->first, "active_project");
    EXPECT_EQ(root.rbegin()->first, "user_name");
    const Table& rec = *root.at("recording").get_if<Table>();
    EXPECT_EQ(*rec.at("start_delay_secs").get_if<double>(), 2.700000047683716);
    EXPECT_EQ(*rec.at("system_audio_scope").get_if<std::string>(), "all");
    EXPECT_TRUE(root.at("notes").get_if<Table>()->at("extract").get_if<Array>()->empty());
    const Array& formats = *root.at("notes").get_if<Table>()->at("templates").get_if<Array>();
    ASSERT_EQ(formats.size(), 4u);
    EXPECT_EQ(formats[0].get_if<Table>()->begin()->first, "auto");

    auto back = config_from_value(*tree);
    ASSERT_TRUE(back);
    EXPECT_EQ(*back, c);

    Config nan_config = default_config();
    nan_config.recording.stop_grace_secs = -std::numeric_limits<float>::quiet_NaN();
    auto nan_tree = to_toml_value(nan_config);
    ASSERT_TRUE(nan_tree);
    double widened = *nan_tree->get_if<Table>()->at("recording").get_if<Table>()->at("stop_grace_secs").get_if<double>();
    EXPECT_TRUE(std::isnan(widened));
    EXPECT_FALSE(std::signbit(widened));
}

TEST_F(ConfigTest, TreeCannotHoldHugeCounts) {
    Config c = default_config();
    c.llm.timeout_secs = 9223372036854775808ull;
    auto tree = to_toml_value(c);
    ASSERT_FALSE(tree);
    EXPECT_EQ(tree.error().full(), "u64 value was too large");
    c.llm.timeout_secs = 9223372036854775807ull;
    EXPECT_TRUE(to_toml_value(c));
}

// Trees the reader refuses or accepts, beyond what the file cases cover.
TEST_F(ConfigTest, TreeReaderRules) {
    auto base = [] { return *to_toml_value(default_config()); };
    auto section = [](Value& tree, const char* name) -> Table& { return *tree.get_if<Table>()->at(name).get_if<Table>(); };
    struct Case {
        const char* name;
        std::function<void(Value&)> change;
        std::string error;  // empty: accepted
    };
    const Case cases[] = {
        {"date-time for a text", [&](Value& t) { (*t.get_if<Table>())["storage_dir"] = DateTime{"1979-05-27"}; }, ""},
        {"date-time for a count",
         [&](Value& t) { section(t, "context")["max_images"] = DateTime{"07:32:00"}; },
         "invalid type: 07:32:00, expected usize\nin `context.max_images`\n"},
        {"float for a count", [&](Value& t) { section(t, "llm")["timeout_secs"] = 2.5; },
         "invalid type: floating point `2.5`, expected u64\nin `llm.timeout_secs`\n"},
        {"negative u32", [&](Value& t) { section(t, "recording")["sample_rate"] = -1; },
         "invalid value: integer `-1`, expected u32\nin `recording.sample_rate`\n"},
        {"u32 just too large", [&](Value& t) { section(t, "recording")["sample_rate"] = std::int64_t{4294967296}; },
         "invalid value: integer `4294967296`, expected u32\nin `recording.sample_rate`\n"},
        {"text for a switch", [&](Value& t) { section(t, "recording")["enabled"] = "yes"; },
         "invalid type: string \"yes\", expected a boolean\nin `recording.enabled`\n"},
        {"text for a list", [&](Value& t) { section(t, "recording")["trigger_apps"] = "zoom"; },
         "invalid type: string \"zoom\", expected a sequence\nin `recording.trigger_apps`\n"},
        {"integer in a list", [&](Value& t) { section(t, "recording")["trigger_apps"] = Array{Value("a"), Value(1)}; },
         "invalid type: integer `1`, expected a string\nin `recording.trigger_apps`\n"},
        {"bad key in a format",
         [&](Value& t) {
             auto& formats = *section(t, "notes")["templates"].get_if<Array>();
             (*formats[1].get_if<Table>())["name"] = 5;
         },
         "invalid type: integer `5`, expected a string\nin `notes.templates.name`\n"},
        {"section array too long",
         [&](Value& t) { (*t.get_if<Table>())["cleanup"] = Array{Value(1), Value(true), Value(2), Value(3)}; },
         "invalid length 4, expected fewer elements in array\nin `cleanup`\n"},
        {"integer for a float", [&](Value& t) { section(t, "recording")["stop_grace_secs"] = 5; }, ""},
        {"extra top-level table of tables",
         [&](Value& t) { (*t.get_if<Table>())["zzz"] = Table{{"a", Table{{"b", Array{Value(1)}}}}}; }, ""},
        {"root not a table", [&](Value& t) { t = Value(true); }, "invalid type: boolean `true`, expected struct Config\n"},
        {"root array too long", [&](Value& t) { t = Value(Array(17, Value("x"))); },
         "invalid length 17, expected fewer elements in array\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Value tree = base();
        c.change(tree);
        auto r = config_from_value(std::move(tree));
        if (c.error.empty()) {
            EXPECT_TRUE(r) << r.error().full();
        } else {
            ASSERT_FALSE(r);
            EXPECT_EQ(r.error().full(), c.error);
        }
    }
    Value empty{Table{}};
    auto defaults = config_from_value(empty);
    ASSERT_TRUE(defaults);
    EXPECT_EQ(*defaults, default_config());
}

TEST_F(ConfigTest, TreeTextPutsPlainKeysBeforeTables) {
    Value tree{Table{{"b", Table{{"x", Value(1)}}}, {"a", Value("t")},
                     {"c", Array{Value(Table{{"k", Value(2.5)}})}}, {"d", Array{}}}};
    EXPECT_EQ(to_toml_text(tree), "a = \"t\"\nd = []\n\n[b]\nx = 1\n\n[[c]]\nk = 2.5\n");
}

// ---- show and set ---------------------------------------------------------------------------------------

TEST_F(ConfigTest, ShowMasksSecretsAndPrintsTheTree) {
    Config c = default_config();
    c.llm.openai_api_key = "sk-0123456789abcdefghijklmnopqrstuvwxyzWXYZ";  // long: tail shown
    c.llm.claude_oauth_token = "oauth-token-5678";
    c.llm.anthropic_api_key = "sk-ant-12";  // shorter than 12: nothing of it shown
    c.llm.gemini_api_key = "";
    ASSERT_TRUE(save(c));
    auto out = show_command();
    ASSERT_TRUE(out) << out.error().full();
    EXPECT_TRUE(out->starts_with("# " + file().string() + "\nactive_project = \"\"\n")) << *out;
    EXPECT_NE(out->find("openai_api_key = \"\u2026WXYZ\"\n"), std::string::npos);
    EXPECT_NE(out->find("claude_oauth_token = \"\u20265678\"\n"), std::string::npos);
    EXPECT_NE(out->find("anthropic_api_key = \"\u2026\"\n"), std::string::npos);
    EXPECT_NE(out->find("gemini_api_key = \"\"\n"), std::string::npos);
    EXPECT_EQ(out->find("sk-"), std::string::npos);
    EXPECT_TRUE(out->ends_with("whisper_model = \"large-v3-turbo-q5_0\"\n\n"));
}

TEST_F(ConfigTest, MaskCountsCharactersAndSkipsArrays) {
    Value tree{Table{{"x_api_key", Value("ééééééééééééabcd")},
                     {"list", Array{Value(Table{{"api_key", Value("0123456789abcdef")}})}},
                     {"api_key", Value(5)}}};
    mask_api_keys(tree);
    const Table& t = *tree.get_if<Table>();
    EXPECT_EQ(*t.at("x_api_key").get_if<std::string>(), "\u2026abcd");
    EXPECT_EQ(*t.at("list").get_if<Array>()->at(0).get_if<Table>()->at("api_key").get_if<std::string>(), "0123456789abcdef");
    EXPECT_EQ(*t.at("api_key").get_if<std::int64_t>(), 5);
}

TEST_F(ConfigTest, SetChangesOneSettingOfEachKind) {
    struct Case {
        const char* key;
        const char* value;
        std::function<void(const Config&)> check;
    };
    const Case cases[] = {
        {"llm.timeout_secs", "600", [](const Config& c) { EXPECT_EQ(c.llm.timeout_secs, 600u); }},
        {"llm.provider", "claude", [](const Config& c) { EXPECT_EQ(c.llm.provider, "claude"); }},
        {"llm.provider", "\"codex-cli\"", [](const Config& c) { EXPECT_EQ(c.llm.provider, "codex-cli"); }},
        {"user_name", "42", [](const Config& c) { EXPECT_EQ(c.user_name, "42"); }},
        {"recording.enabled", "false", [](const Config& c) { EXPECT_FALSE(c.recording.enabled); }},
        {"recording.start_delay_secs", "2.5", [](const Config& c) { EXPECT_EQ(c.recording.start_delay_secs, 2.5f); }},
        {"recording.start_delay_secs", "5", [](const Config& c) { EXPECT_EQ(c.recording.start_delay_secs, 5.0f); }},
        {"recording.trigger_apps", "[\"zoom\", \"teams\"]",
         [](const Config& c) { EXPECT_EQ(c.recording.trigger_apps, (std::vector<std::string>{"zoom", "teams"})); }},
        {"recording.system_audio_scope", "meeting_app",
         [](const Config& c) { EXPECT_EQ(c.recording.system_audio_scope, SystemAudioScope::MeetingApp); }},
        {"transcription.engine", "openai",
         [](const Config& c) { EXPECT_EQ(c.transcription.engine, TranscriptionEngine::OpenAi); }},
        {"cleanup.delete_after_days", "4294967295", [](const Config& c) { EXPECT_EQ(c.cleanup.delete_after_days, 4294967295u); }},
        {"llm.openai_api_key", "sk-set-on-the-command-line",
         [](const Config& c) { EXPECT_EQ(c.llm.openai_api_key, "sk-set-on-the-command-line"); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.key) + " = " + c.value);
        auto out = set_command(c.key, c.value);
        ASSERT_TRUE(out) << out.error().full();
        EXPECT_EQ(*out, std::string(c.key) + " updated\n");
        auto loaded = load();
        ASSERT_TRUE(loaded);
        c.check(*loaded);
    }
    EXPECT_EQ(read_file(file()).find("sk-set-on-the-command-line"), std::string::npos);
}

TEST_F(ConfigTest, SetRefusesUnknownKeysAndBadValuesAndSavesNothing) {
    ASSERT_TRUE(load());
    const std::string before = read_file(file());
    struct Case {
        const char* key;
        const char* value;
        std::string error;
    };
    const Case cases[] = {
        {"nosuch.key", "1", "unknown setting 'nosuch.key'"},
        {"recording.nosuch", "1", "unknown setting 'recording.nosuch'"},
        {"llm.", "1", "unknown setting 'llm.'"},
        {"user_name.x", "1", "unknown setting 'user_name.x'"},
        {"notes.templates.name", "x", "unknown setting 'notes.templates.name'"},
        {"Recording.enabled", "true", "unknown setting 'Recording.enabled'"},
        {"recording.start_delay_secs", "abc",
         "invalid value for that setting: invalid type: string \"abc\", expected f32\nin `recording.start_delay_secs`\n"},
        {"llm.timeout_secs", "abc", "invalid value for that setting: invalid type: string \"abc\", expected u64\nin `llm.timeout_secs`\n"},
        {"recording.sample_rate", "-1",
         "invalid value for that setting: invalid value: integer `-1`, expected u32\nin `recording.sample_rate`\n"},
        {"recording.system_audio_scope", "Meeting_App",
         "invalid value for that setting: unknown variant `Meeting_App`, expected `all` or `meeting_app`\n"
         "in `recording.system_audio_scope`\n"},
        {"recording.trigger_apps", "1",
         "invalid value for that setting: invalid type: integer `1`, expected a sequence\nin `recording.trigger_apps`\n"},
        {"recording", "1", "invalid value for that setting: invalid type: integer `1`, expected struct RecordingConfig\nin `recording`\n"},
    };
    for (const auto& c : cases) {
        auto out = set_command(c.key, c.value);
        ASSERT_FALSE(out) << c.key;
        EXPECT_EQ(out.error().full(), c.error);
        EXPECT_EQ(read_file(file()), before) << c.key;
    }
}

// (The time-outs are limited when read; a count is kept as large as written.)
TEST_F(ConfigTest, HugeCountDoesNotStopShowOrSet) {
    write_settings("[llm]\nchunk_chars = 18446744073709551615\n");
    auto shown = show_command();
    ASSERT_TRUE(shown) << shown.error().full();
    EXPECT_EQ(shown->find("\nchunk_chars = "), std::string::npos);
    EXPECT_NE(shown->find("# not shown: llm.chunk_chars = 18446744073709551615"), std::string::npos);
    EXPECT_NE(shown->find("stall_secs = 300\n"), std::string::npos);

    ASSERT_TRUE(set_command("llm.model", "m"));
    auto kept = load();
    ASSERT_TRUE(kept);
    EXPECT_EQ(kept->llm.model, "m");
    EXPECT_EQ(kept->llm.chunk_chars, 18446744073709551615ull);

    ASSERT_TRUE(set_command("llm.chunk_chars", "900"));
    auto repaired = load();
    ASSERT_TRUE(repaired);
    EXPECT_EQ(repaired->llm.chunk_chars, 900u);
}

TEST_F(ConfigTest, SetKeepsASecretThisKeyCannotOpen) {
    Config c = default_config();
    c.llm.gemini_api_key = "gemini-kept-0001";
    ASSERT_TRUE(save(c));
    {
        EnvGuard other{"SORVIK_SECRET_KEY_FILE", (dir.path() / "other.key").string()};
        ASSERT_TRUE(set_command("llm.model", "x"));
    }
    auto back = load();
    ASSERT_TRUE(back);
    EXPECT_EQ(back->llm.gemini_api_key, "gemini-kept-0001");
    EXPECT_EQ(back->llm.model, "x");
}

TEST_F(ConfigTest, ShowAndSetFailOnADamagedFile) {
    write_settings("onboarded = 1\n");
    auto shown = show_command();
    ASSERT_FALSE(shown);
    EXPECT_TRUE(shown.error().full().starts_with("parsing ")) << shown.error().full();
    auto set = set_command("onboarded", "true");
    ASSERT_FALSE(set);
    EXPECT_EQ(read_file(file()), "onboarded = 1\n");
}

// ---- edit -------------------------------------------------------------------------------------------------

TEST_F(ConfigTest, EditOpensTheFileInTheChosenProgram) {
    std::vector<std::string> calls;
    EditLaunchers launchers{
        [&](const std::string& editor, const fs::path& f) -> Status {
            calls.push_back("editor " + editor + " " + f.string());
            return {};
        },
        [&](const fs::path& f) -> Status {
            calls.push_back("default " + f.string());
            return {};
        },
    };
    ASSERT_TRUE(edit_command(launchers));
    EXPECT_TRUE(fs::exists(file()));
    {
        EnvGuard e{"EDITOR", "/usr/bin/my editor"};
        ASSERT_TRUE(edit_command(launchers));
        EnvGuard v{"VISUAL", "vis"};
        ASSERT_TRUE(edit_command(launchers));
    }
    // A file that does not read as settings is opened all the same, to be mended.
    write_settings("broken = \n");
    ASSERT_TRUE(edit_command(launchers));
    EXPECT_EQ(read_file(file()), "broken = \n");
    EXPECT_EQ(calls, (std::vector<std::string>{"default " + file().string(), "editor /usr/bin/my editor " + file().string(),
                                               "editor vis " + file().string(), "default " + file().string()}));

    EditLaunchers failing{[](const std::string&, const fs::path&) -> Status { return fail_msg("cannot start"); },
                          [](const fs::path&) -> Status { return fail_msg("no default application"); }};
    auto r = edit_command(failing);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().full(), "no default application");
}

// ---- reload --------------------------------------------------------------------------------------------------

TEST_F(ConfigTest, WatcherSeesSavesAndReloads) {
    ASSERT_TRUE(load());
    Watcher watcher;
    EXPECT_FALSE(watcher.reload_if_changed());

    Config c = default_config();
    c.recording.poll_interval_ms = 250;
    ASSERT_TRUE(save(c));
    auto reloaded = watcher.reload_if_changed();
    ASSERT_TRUE(reloaded);
    ASSERT_TRUE(*reloaded);
    EXPECT_EQ((*reloaded)->recording.poll_interval_ms, 250u);
    EXPECT_FALSE(watcher.changed());

    // A damaged file is reported once; the holder keeps its copy.
    write_settings("onboarded = 3\n");
    auto damaged = watcher.reload_if_changed();
    ASSERT_TRUE(damaged);
    EXPECT_FALSE(*damaged);
    EXPECT_FALSE(watcher.reload_if_changed());

    fs::remove(file());
    EXPECT_TRUE(watcher.changed());
    EXPECT_FALSE(watcher.changed());
}
