// The settings record and its file, "config.toml" in the data folder.
//
// The file is the only shared form of the settings: every thread, job and process loads its own
// `Config` (or takes a deep copy of one it holds), and a change reaches the others only through
// `save` and their next `load`. Saves are never merged; the last one wins.
//
// Reading is lenient about what is missing (a missing key takes its default, an unrecognised key
// is skipped and dropped by the next save) and strict about what is there (a value of the wrong
// kind fails the whole load, with the key path, line and column in the message).
//
// The five secret keys of `LlmConfig` hold the secrets themselves in memory; in the file they
// stand only in protected form (authenticated encryption under a per-user key kept outside the
// data folder, see `secret_key_file`).
//
// Thread-safety: every function may be called from any thread and process at any time; they
// share no state. A reader sees either the old or the new file, never a partial one.
#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <sys/types.h>

#include "base/error.hpp"

namespace sorvik::config {

// Which computer audio the second recorded track holds. Outside form: "all", "meeting_app".
enum class SystemAudioScope { All, MeetingApp };

// Which engine turns speech into text. Outside form: "local", "openai".
enum class TranscriptionEngine { Local, OpenAi };

// The nineteen applications that never start a recording, in order.
std::vector<std::string> default_ignore_apps();
// The ten standard note section keys in their standard order.
std::vector<std::string> default_note_sections();

struct RecordingConfig {
    bool enabled = true;
    std::uint32_t sample_rate = 16000;  // hertz; the recorder clamps it to 8000..48000
    bool capture_system_audio = true;
    SystemAudioScope system_audio_scope = SystemAudioScope::All;
    float start_delay_secs = 3.0f;
    float stop_grace_secs = 20.0f;
    float min_duration_secs = 20.0f;
    std::vector<std::string> trigger_apps;
    std::vector<std::string> ignore_apps = default_ignore_apps();
    bool notify = true;
    std::uint64_t poll_interval_ms = 1000;  // the recorder clamps it to 200..5000

    bool operator==(const RecordingConfig&) const = default;
};

struct TranscriptionConfig {
    TranscriptionEngine engine = TranscriptionEngine::Local;
    std::string whisper_model = "large-v3-turbo-q5_0";
    std::string language = "auto";
    std::vector<std::string> languages;
    bool translate = false;
    std::vector<std::string> vocabulary;
    std::uint64_t threads = 0;    // size; 0 lets the engine choose
    std::uint64_t beam_size = 1;  // size
    std::string shared_mic = "auto";
    bool use_gpu = true;
    std::string gpu = "auto";
    std::string openai_model = "gpt-4o-transcribe-diarize";
    bool diarize_remote = true;
    std::uint64_t max_speakers = 8;  // size

    bool operator==(const TranscriptionConfig&) const = default;
};

struct LlmConfig {
    std::string provider = "auto";
    std::string model;
    std::string claude_path;
    std::string codex_path;
    std::string copilot_path;
    std::string gemini_cli_path;
    std::string claude_oauth_token;  // secret
    std::string anthropic_api_key;   // secret
    std::string openai_api_key;      // secret
    std::string gemini_api_key;      // secret
    std::string compatible_base_url;
    std::string compatible_api_key;  // secret
    std::string compatible_model;
    std::uint64_t timeout_secs = 900;  // u64
    std::uint64_t chunk_chars = 60000;  // size, bytes of UTF-8
    std::string extra_instructions;
    std::string output_language = "auto";
    std::uint64_t max_parallel = 3;           // size
    std::uint64_t refine_chunk_chars = 12000;  // size, bytes of UTF-8
    std::uint64_t stall_secs = 300;            // u64

    // Not a setting. A protected secret found in the file that this account's key cannot open
    // (a file copied from another account, a lost key file) reads as an empty secret; its stored
    // text is kept here, by key name, and written back unchanged while the secret stays empty,
    // so that loading and saving never destroys it.
    std::map<std::string, std::string> unreadable_secrets;

    bool operator==(const LlmConfig&) const = default;
};

struct ContextConfig {
    std::uint64_t max_chars_per_file = 60000;  // size, characters
    std::uint64_t max_total_chars = 200000;    // size, characters
    std::uint64_t max_images = 12;             // size
    bool transcribe_media = true;
    std::uint64_t video_keyframes = 6;  // size

    bool operator==(const ContextConfig&) const = default;
};

struct PipelineConfig {
    bool auto_transcribe = true;
    bool auto_analyze = true;
    bool delete_audio_after_analysis = false;
    std::uint64_t parallel_jobs = 0;            // size; 0 means 4, at most 16
    std::uint64_t parallel_transcriptions = 0;  // size; 0 means automatic, at most 8

    bool operator==(const PipelineConfig&) const = default;
};

// One document format. Every key may be absent from the file: texts then read as empty and
// `auto_` as false.
struct NoteTemplate {
    std::string id;
    std::string name;
    std::string instructions;
    std::string example;
    std::string language;
    bool auto_ = false;  // the key `auto` (a C++ keyword)
    std::string file_name;

    bool operator==(const NoteTemplate&) const = default;
};

}  // namespace sorvik::config

namespace sorvik::templates {

// The four built-in document formats, in order: "minutes", "email", "brief", "transcript".
// The default of `NotesConfig::templates` and what the settings window restores.
std::vector<config::NoteTemplate> builtin_templates();

}  // namespace sorvik::templates

namespace sorvik::config {

struct NotesConfig {
    std::vector<std::string> sections = default_note_sections();
    std::vector<std::string> extract;
    std::vector<NoteTemplate> templates = ::sorvik::templates::builtin_templates();
    std::string file_name = "{date} {title} \u2013 {format}";
    std::string language;
    bool show_original = true;

    bool operator==(const NotesConfig&) const = default;
};

struct CleanupConfig {
    std::uint32_t audio_after_days = 0;  // 0 = never
    bool attachments = false;
    std::uint32_t delete_after_days = 0;  // 0 = never

    bool operator==(const CleanupConfig&) const = default;
};

// The whole settings. A default-constructed value holds every default except `user_name`, which
// `default_config` takes from the environment.
struct Config {
    std::string user_name;
    std::string storage_dir;
    std::string ui_language = "auto";
    bool onboarded = false;
    bool show_in_dock = true;
    std::string active_project;
    std::vector<std::string> project_order;
    bool check_updates = true;
    std::string seen_version;
    RecordingConfig recording;
    TranscriptionConfig transcription;
    LlmConfig llm;
    ContextConfig context;
    PipelineConfig pipeline;
    NotesConfig notes;
    CleanupConfig cleanup;

    bool operator==(const Config&) const = default;
};

// Section defaults; each call returns values of its own.
RecordingConfig recording_config_default();
TranscriptionConfig transcription_config_default();
LlmConfig llm_config_default();
NotesConfig notes_config_default();

// The default record. `user_name` is `USER` when set and valid UTF-8 (an empty value counts as
// set), else `USERNAME` by the same rule, else "Me". Cannot fail.
Config default_config();

// Independent deep copies (the records own all their data, so a copy shares nothing).
Config clone_config(const Config& config);
LlmConfig clone_llm_config(const LlmConfig& llm);

// "config.toml" in the data folder. Touches no file.
std::filesystem::path path();

// The longest time in seconds a time-out or stall setting holds: longer ones overflow the clocks
// the checks run on (and then fire at once), so they are read as this, about 31 years.
inline constexpr std::uint64_t kMaxSeconds = 1'000'000'000;

// Brings values the machine cannot run to ones it can, as every reader of the settings (the
// file and the value tree) does after reading: `transcription.threads` above `processors` to
// `processors`; `llm.timeout_secs` and `llm.stall_secs` above kMaxSeconds to kMaxSeconds; a
// `recording` time (`start_delay_secs`, `stop_grace_secs`, `min_duration_secs`) that is not a
// finite number (nan, inf) to its default. Returns one line per change ("key: was, now"), for
// the log.
std::vector<std::string> limit_to_machine(Config& config, unsigned processors);

// Reads the settings file. Only a file that does not exist is created, with the defaults (and
// the data folder with it). A file that exists but cannot be read fails with "reading {path}";
// one that does not parse, or holds a value of the wrong kind, fails with "parsing {path}" and
// the reader's message (key path, line and column). A file that was read is never written.
Result<Config> load();

// Writes the whole record, replacing the file by way of a temporary file and a rename; both are
// readable by the user only. Refuses to replace a file that exists but cannot be read back as
// settings (so a copy that fell back to the defaults after a failed load never overwrites the
// user's file): fix or remove it first.
Status save(const Config& config);

// The file's whole content for `config`, secrets protected (creating the key file when a secret
// needs it). What `save` writes.
Result<std::string> to_file_text(const Config& config);

// Reads a settings file's content. Faults carry the reader's message alone; `load` adds
// "parsing {path}".
Result<Config> from_file_text(std::string_view text);

// The file that holds this account's key for the protected secrets: `SORVIK_SECRET_KEY_FILE`
// when set and not empty; else "sorvik/secret.key" under `XDG_CONFIG_HOME` (when absolute), else
// under "~/.config" (when HOME is absolute); a failure when neither is. Created with mode 0600 the
// first time a secret is saved.
Result<std::filesystem::path> secret_key_file();

// Picks up changes of the settings file for a holder that keeps its own copy (the recorder
// checks it at every tick). A change is any difference in presence, modification time, size or
// file identity since the last look; the first look is taken at construction.
//
// Thread-safety: one Watcher belongs to one thread.
class Watcher {
public:
    Watcher();

    // Whether the file changed since the last look; takes a new look.
    bool changed();

    // When the file changed: the result of loading it (the holder keeps its copy on a failure).
    // Otherwise nothing. The look is taken before loading, so a save during the load is seen at
    // the next call.
    std::optional<Result<Config>> reload_if_changed();

private:
    struct Look {
        bool exists = false;
        std::int64_t mtime_ns = 0;
        std::int64_t size = 0;
        dev_t device = 0;
        ino_t inode = 0;
        bool operator==(const Look&) const = default;
    };
    static Look look_now(const std::filesystem::path& file);

    std::filesystem::path file_;
    Look last_;
};

}  // namespace sorvik::config
