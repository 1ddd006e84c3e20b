// The keys of every settings record, in declaration order, as one visitor per record. The file
// reader and writer and the tree reader and writer all walk these lists, so the four can never
// disagree about a key's name, order or kind.
#pragma once

#include <cstdint>
#include <string_view>
#include <type_traits>

#include "config/config.hpp"

namespace sorvik::config::detail {

// How an unsigned 64-bit member is named in fault messages.
enum class Width { Plain, U64, Size };

// The third argument a visitor receives beside each key and member. A default-made one means an
// ordinary setting; `protected_llm` and `open_secrets` act only on members whose `secret` is set.
struct FieldOpts {
    Width width = Width::Plain;
    bool secret = false;
};

// These fill FieldOpts by position, so its two members must keep their order.
inline constexpr FieldOpts kU64{Width::U64, false};
inline constexpr FieldOpts kSize{Width::Size, false};
inline constexpr FieldOpts kSecret{Width::Plain, true};

// Declared without a body on purpose: only the specialisations below have a `value`, and that is
// what the Record concept tests.
template <class T>
struct RecordName;
// A new record type needs a specialisation here and a `for_each_field` overload. Without the
// specialisation the file writer takes it for a plain value and stops at the static_assert in
// `value_text`.
template <> struct RecordName<Config> { static constexpr std::string_view value = "struct Config"; };
template <> struct RecordName<RecordingConfig> { static constexpr std::string_view value = "struct RecordingConfig"; };
template <> struct RecordName<TranscriptionConfig> { static constexpr std::string_view value = "struct TranscriptionConfig"; };
template <> struct RecordName<LlmConfig> { static constexpr std::string_view value = "struct LlmConfig"; };
template <> struct RecordName<ContextConfig> { static constexpr std::string_view value = "struct ContextConfig"; };
template <> struct RecordName<PipelineConfig> { static constexpr std::string_view value = "struct PipelineConfig"; };
template <> struct RecordName<NotesConfig> { static constexpr std::string_view value = "struct NotesConfig"; };
template <> struct RecordName<CleanupConfig> { static constexpr std::string_view value = "struct CleanupConfig"; };
template <> struct RecordName<NoteTemplate> { static constexpr std::string_view value = "struct NoteTemplate"; };

// Holds only for the bare type: `RecordName<const Config>` has no specialisation, which is why
// visitors decay the member's type before asking.
template <class T>
concept Record = requires { RecordName<T>::value; };

// Dropping const lets one overload serve both the writers, which walk a const record, and code
// that changes members in place, such as `open_secrets`.
template <class Self, class T>
concept SelfOf = std::is_same_v<std::remove_const_t<Self>, T>;

// The compiler does not compare this list with the struct: a member left out here still builds,
// but `save` drops it and a load gives its default.
template <class Self, class V>
    requires SelfOf<Self, Config>
void for_each_field(Self& c, V&& v) {
    v("user_name", c.user_name, FieldOpts{});
    v("storage_dir", c.storage_dir, FieldOpts{});
    v("ui_language", c.ui_language, FieldOpts{});
    v("onboarded", c.onboarded, FieldOpts{});
    v("show_in_dock", c.show_in_dock, FieldOpts{});
    v("active_project", c.active_project, FieldOpts{});
    v("project_order", c.project_order, FieldOpts{});
    v("check_updates", c.check_updates, FieldOpts{});
    v("seen_version", c.seen_version, FieldOpts{});
    // Nested records could stand anywhere in the list, because `write_body` writes plain keys in a
    // first pass and tables in a second. In TOML, a plain key after a `[recording]` header would
    // belong to that table.
    v("recording", c.recording, FieldOpts{});
    v("transcription", c.transcription, FieldOpts{});
    v("llm", c.llm, FieldOpts{});
    v("context", c.context, FieldOpts{});
    v("pipeline", c.pipeline, FieldOpts{});
    v("notes", c.notes, FieldOpts{});
    v("cleanup", c.cleanup, FieldOpts{});
}

template <class Self, class V>
    requires SelfOf<Self, RecordingConfig>
void for_each_field(Self& r, V&& v) {
    v("enabled", r.enabled, FieldOpts{});
    v("sample_rate", r.sample_rate, FieldOpts{});
    v("capture_system_audio", r.capture_system_audio, FieldOpts{});
    v("system_audio_scope", r.system_audio_scope, FieldOpts{});
    // A nan or infinity read for one of these three times is replaced by its default afterwards,
    // so an infinite start delay becomes 3 seconds.
    v("start_delay_secs", r.start_delay_secs, FieldOpts{});
    v("stop_grace_secs", r.stop_grace_secs, FieldOpts{});
    v("min_duration_secs", r.min_duration_secs, FieldOpts{});
    v("trigger_apps", r.trigger_apps, FieldOpts{});
    v("ignore_apps", r.ignore_apps, FieldOpts{});
    v("notify", r.notify, FieldOpts{});
    v("poll_interval_ms", r.poll_interval_ms, kU64);
}

template <class Self, class V>
    requires SelfOf<Self, TranscriptionConfig>
void for_each_field(Self& t, V&& v) {
    v("engine", t.engine, FieldOpts{});
    v("whisper_model", t.whisper_model, FieldOpts{});
    v("language", t.language, FieldOpts{});
    v("languages", t.languages, FieldOpts{});
    v("translate", t.translate, FieldOpts{});
    v("vocabulary", t.vocabulary, FieldOpts{});
    // Lowered after reading to the processor count: 32 on a machine with 8 becomes 8, while 0
    // stays 0.
    v("threads", t.threads, kSize);
    v("beam_size", t.beam_size, kSize);
    v("shared_mic", t.shared_mic, FieldOpts{});
    v("use_gpu", t.use_gpu, FieldOpts{});
    v("gpu", t.gpu, FieldOpts{});
    v("openai_model", t.openai_model, FieldOpts{});
    v("diarize_remote", t.diarize_remote, FieldOpts{});
    v("max_speakers", t.max_speakers, kSize);
}

// `unreadable_secrets` is absent from this list because it is no key of the file; `protected_llm`
// looks its entries up by the names given here.
template <class Self, class V>
    requires SelfOf<Self, LlmConfig>
void for_each_field(Self& l, V&& v) {
    v("provider", l.provider, FieldOpts{});
    v("model", l.model, FieldOpts{});
    v("claude_path", l.claude_path, FieldOpts{});
    v("codex_path", l.codex_path, FieldOpts{});
    v("copilot_path", l.copilot_path, FieldOpts{});
    v("gemini_cli_path", l.gemini_cli_path, FieldOpts{});
    // The secret mark works only on std::string members of this record. In another record,
    // `write_body` would write the marked text as it stands. The key name is also part of the
    // label, "llm.claude_oauth_token", passed to both `protect` and `unprotect`.
    v("claude_oauth_token", l.claude_oauth_token, kSecret);
    v("anthropic_api_key", l.anthropic_api_key, kSecret);
    v("openai_api_key", l.openai_api_key, kSecret);
    v("gemini_api_key", l.gemini_api_key, kSecret);
    v("compatible_base_url", l.compatible_base_url, FieldOpts{});
    v("compatible_api_key", l.compatible_api_key, kSecret);
    v("compatible_model", l.compatible_model, FieldOpts{});
    v("timeout_secs", l.timeout_secs, kU64);
    v("chunk_chars", l.chunk_chars, kSize);
    v("extra_instructions", l.extra_instructions, FieldOpts{});
    v("output_language", l.output_language, FieldOpts{});
    v("max_parallel", l.max_parallel, kSize);
    v("refine_chunk_chars", l.refine_chunk_chars, kSize);
    v("stall_secs", l.stall_secs, kU64);
}

template <class Self, class V>
    requires SelfOf<Self, ContextConfig>
void for_each_field(Self& c, V&& v) {
    v("max_chars_per_file", c.max_chars_per_file, kSize);
    v("max_total_chars", c.max_total_chars, kSize);
    v("max_images", c.max_images, kSize);
    v("transcribe_media", c.transcribe_media, FieldOpts{});
    v("video_keyframes", c.video_keyframes, kSize);
}

template <class Self, class V>
    requires SelfOf<Self, PipelineConfig>
void for_each_field(Self& p, V&& v) {
    v("auto_transcribe", p.auto_transcribe, FieldOpts{});
    v("auto_analyze", p.auto_analyze, FieldOpts{});
    v("delete_audio_after_analysis", p.delete_audio_after_analysis, FieldOpts{});
    v("parallel_jobs", p.parallel_jobs, kSize);
    v("parallel_transcriptions", p.parallel_transcriptions, kSize);
}

template <class Self, class V>
    requires SelfOf<Self, NotesConfig>
void for_each_field(Self& n, V&& v) {
    v("sections", n.sections, FieldOpts{});
    v("extract", n.extract, FieldOpts{});
    // An empty list is written as `templates = []`, since an absent key would bring the built-in
    // formats back. Otherwise each element becomes a `[[notes.templates]]` table.
    v("templates", n.templates, FieldOpts{});
    v("file_name", n.file_name, FieldOpts{});
    v("language", n.language, FieldOpts{});
    v("show_original", n.show_original, FieldOpts{});
}

template <class Self, class V>
    requires SelfOf<Self, NoteTemplate>
void for_each_field(Self& t, V&& v) {
    v("id", t.id, FieldOpts{});
    v("name", t.name, FieldOpts{});
    v("instructions", t.instructions, FieldOpts{});
    v("example", t.example, FieldOpts{});
    v("language", t.language, FieldOpts{});
    // The one key whose name differs from its member.
    v("auto", t.auto_, FieldOpts{});
    v("file_name", t.file_name, FieldOpts{});
}

template <class Self, class V>
    requires SelfOf<Self, CleanupConfig>
void for_each_field(Self& c, V&& v) {
    v("audio_after_days", c.audio_after_days, FieldOpts{});
    v("attachments", c.attachments, FieldOpts{});
    v("delete_after_days", c.delete_after_days, FieldOpts{});
}

// Counts direct keys only, a nested record as one: Config gives 16, and LlmConfig 20.
template <Record T>
std::size_t field_count() {
    std::size_t n = 0;
    T probe{};
    for_each_field(probe, [&](std::string_view, auto&, FieldOpts) { ++n; });
    return n;
}

// The default a reader starts a record from: absent keys keep these values.
template <Record T>
T record_default() {
    // `Config{}` would leave `user_name` empty; `default_config` fills it from the environment.
    if constexpr (std::is_same_v<T, Config>) return default_config();
    else return T{};
}

// Names of the enumerated settings' values, in order.
inline constexpr std::string_view kScopeNames[] = {"all", "meeting_app"};
// Both name tables are indexed by hand in `value_text` (`Local` is 0, anything else 1), so a new
// enumerator needs a change there as well as a name here.
inline constexpr std::string_view kEngineNames[] = {"local", "openai"};

}  // namespace sorvik::config::detail
