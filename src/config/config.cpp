#include "config/config.hpp"

#include <sys/stat.h>

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <type_traits>

#include <fmt/format.h>

#include "base/utf8.hpp"
#include "config/detail/fields.hpp"
#include "config/detail/node.hpp"
#include "config/detail/reader.hpp"
#include "config/detail/secret.hpp"
#include "paths/paths.hpp"
#include "util/atomic.hpp"
#include "util/log.hpp"
#include "util/text.hpp"
#include "winsys/process.hpp"

namespace sorvik::config {

namespace {

constexpr std::string_view kHeader = "# Sorvik configuration. See README.md for every option.\n\n";

std::optional<std::string> env_text(const char* name) {
    const char* v = std::getenv(name);
    if (!v || !base::is_valid_utf8(v)) return std::nullopt;
    return std::string(v);
}

// ---- values the machine can run ----------------------------------------------------------------

template <class T>
void limit_above(std::vector<std::string>& changes, std::string_view key, T& value, T limit) {
    if (value <= limit) return;
    changes.push_back(fmt::format("{}: {}, now {}", key, value, limit));
    value = limit;
}

void finite_or_default(std::vector<std::string>& changes, std::string_view key, float& value, float fallback) {
    if (std::isfinite(value)) return;
    changes.push_back(fmt::format("{}: {}, now {}", key, value, fallback));
    value = fallback;
}

// ---- writing the file -------------------------------------------------------------------------

std::string list_text(const std::vector<std::string>& list) {
    if (list.empty()) return "[]";
    if (list.size() == 1) return fmt::format("[{}]", detail::toml_string(list.front()));
    std::string out = "[\n";
    for (const auto& item : list) out += fmt::format("    {},\n", detail::toml_string(item));
    out += "]";
    return out;
}

template <class M>
std::string value_text(const M& v) {
    if constexpr (std::is_same_v<M, std::string>) return detail::toml_string(v);
    else if constexpr (std::is_same_v<M, bool>) return v ? "true" : "false";
    else if constexpr (std::is_same_v<M, std::vector<std::string>>) return list_text(v);
    else if constexpr (std::is_same_v<M, std::uint32_t> || std::is_same_v<M, std::uint64_t>) return fmt::format("{}", v);
    else if constexpr (std::is_same_v<M, float>) return detail::format_f32(v);
    else if constexpr (std::is_same_v<M, SystemAudioScope>)
        return detail::toml_string(detail::kScopeNames[v == SystemAudioScope::All ? 0 : 1]);
    else if constexpr (std::is_same_v<M, TranscriptionEngine>)
        return detail::toml_string(detail::kEngineNames[v == TranscriptionEngine::Local ? 0 : 1]);
    else if constexpr (std::is_same_v<M, std::vector<NoteTemplate>>) return "[]";  // only ever written empty here
    else static_assert(sizeof(M) == 0, "no file form for this member");
}

std::string dotted(std::string_view prefix, std::string_view name) {
    return prefix.empty() ? std::string(name) : fmt::format("{}.{}", prefix, name);
}

// A record's plain keys, one line each, then each nested record as a table of its own (and a
// non-empty list of document formats as an array of tables).
template <detail::Record T>
void write_body(std::string& out, const T& record, std::string_view prefix) {
    detail::for_each_field(record, [&](std::string_view name, const auto& member, detail::FieldOpts) {
        using M = std::decay_t<decltype(member)>;
        if constexpr (detail::Record<M>) {
            return;
        } else {
            if constexpr (std::is_same_v<M, std::vector<NoteTemplate>>)
                if (!member.empty()) return;
            out += fmt::format("{} = {}\n", name, value_text(member));
        }
    });
    detail::for_each_field(record, [&](std::string_view name, const auto& member, detail::FieldOpts) {
        using M = std::decay_t<decltype(member)>;
        if constexpr (detail::Record<M>) {
            out += fmt::format("\n[{}]\n", dotted(prefix, name));
            write_body(out, member, dotted(prefix, name));
        } else if constexpr (std::is_same_v<M, std::vector<NoteTemplate>>) {
            for (const auto& t : member) {
                out += fmt::format("\n[[{}]]\n", dotted(prefix, name));
                write_body(out, t, dotted(prefix, name));
            }
        }
    });
}

// Every text of the record must be UTF-8: a file holding other bytes cannot be read back, and
// `save` would then refuse to replace it, so such a record is refused before anything is written.
template <detail::Record T>
Status check_texts(const T& record, std::string_view prefix) {
    Status status;
    detail::for_each_field(record, [&](std::string_view name, const auto& member, detail::FieldOpts) {
        using M = std::decay_t<decltype(member)>;
        if (!status) return;
        auto bad = [&] { status = fail_fmt("the setting {} holds text that is not valid UTF-8", dotted(prefix, name)); };
        if constexpr (detail::Record<M>) {
            status = check_texts(member, dotted(prefix, name));
        } else if constexpr (std::is_same_v<M, std::string>) {
            if (!base::is_valid_utf8(member)) bad();
        } else if constexpr (std::is_same_v<M, std::vector<std::string>>) {
            for (const auto& item : member)
                if (!base::is_valid_utf8(item)) return bad();
        } else if constexpr (std::is_same_v<M, std::vector<NoteTemplate>>) {
            for (const auto& t : member)
                if (status) status = check_texts(t, dotted(prefix, name));
        }
    });
    return status;
}

// A copy whose secrets stand in their protected form, as the file holds them.
Result<LlmConfig> protected_llm(const LlmConfig& llm) {
    LlmConfig out = llm;
    Status status;
    detail::for_each_field(out, [&](std::string_view name, auto& member, detail::FieldOpts opts) {
        using M = std::decay_t<decltype(member)>;
        if constexpr (std::is_same_v<M, std::string>) {
            if (!opts.secret || !status) return;
            if (member.empty()) {
                if (auto kept = llm.unreadable_secrets.find(std::string(name)); kept != llm.unreadable_secrets.end())
                    member = kept->second;
                return;
            }
            auto sealed = detail::protect(member, fmt::format("llm.{}", name));
            if (!sealed) {
                status = fail(std::move(sealed.error()).context(fmt::format("protecting llm.{}", name)));
                return;
            }
            member = std::move(*sealed);
        }
    });
    SORVIK_TRY_VOID(std::move(status));
    return out;
}

// Turns the protected secrets of a freshly read section back into the secrets. One that this
// account's key cannot open reads as empty and is kept aside to be written back unchanged.
void open_secrets(LlmConfig& llm) {
    detail::for_each_field(llm, [&](std::string_view name, auto& member, detail::FieldOpts opts) {
        using M = std::decay_t<decltype(member)>;
        if constexpr (std::is_same_v<M, std::string>) {
            if (!opts.secret || !detail::is_protected(member)) return;
            auto opened = detail::unprotect(member, fmt::format("llm.{}", name));
            if (opened) {
                member = std::move(*opened);
                return;
            }
            util::log::get("sorvik::config")
                ->warn("llm.{} cannot be opened ({}); it reads as empty and stays in the file as it is", name,
                       opened.error().full());
            llm.unreadable_secrets[std::string(name)] = std::move(member);
            member.clear();
        }
    });
}

Result<Config> read_text(std::string_view text, bool with_secrets) {
    auto root = SORVIK_TRY(detail::parse_file_text(text));
    Config config = default_config();
    if (auto r = detail::read_record(root, config, detail::Source::File); !r)
        return fail(ErrorChain::msg(detail::file_fault_text(r.error()), ErrorKind::Toml));
    if (with_secrets) open_secrets(config.llm);
    detail::limit_read_values(config);
    return config;
}

// The file's text, or the failure of reading it as `load` words it; nothing when it is absent.
Result<std::optional<std::string>> read_existing(const std::filesystem::path& file) {
    // Only a file that is not there counts as absent; any other failure (no access, an I/O
    // error, a folder of that name) must never lead to the defaults replacing it.
    struct stat st {};
    if (::stat(file.c_str(), &st) != 0 && errno == ENOENT) return std::optional<std::string>{};
    auto bytes = util::read_file(file);
    if (!bytes) return fail(std::move(bytes.error()).context(fmt::format("reading {}", base::display(file))));
    if (!base::is_valid_utf8(*bytes))
        return fail(ErrorChain::msg("stream did not contain valid UTF-8").context(fmt::format("reading {}", base::display(file))));
    return std::optional<std::string>(std::move(*bytes));
}

}  // namespace

std::vector<std::string> limit_to_machine(Config& config, unsigned processors) {
    std::vector<std::string> changes;
    limit_above<std::uint64_t>(changes, "transcription.threads", config.transcription.threads, std::max(processors, 1u));
    limit_above(changes, "llm.timeout_secs", config.llm.timeout_secs, kMaxSeconds);
    limit_above(changes, "llm.stall_secs", config.llm.stall_secs, kMaxSeconds);
    const RecordingConfig defaults;
    finite_or_default(changes, "recording.start_delay_secs", config.recording.start_delay_secs, defaults.start_delay_secs);
    finite_or_default(changes, "recording.stop_grace_secs", config.recording.stop_grace_secs, defaults.stop_grace_secs);
    finite_or_default(changes, "recording.min_duration_secs", config.recording.min_duration_secs,
                      defaults.min_duration_secs);
    return changes;
}

void detail::limit_read_values(Config& config) {
    for (const std::string& change : limit_to_machine(config, winsys::usable_processor_count()))
        util::log::get("sorvik::config")->warn("setting out of what this machine can run: {}", change);
}

std::vector<std::string> default_ignore_apps() {
    return {"sorvik",    "siri",       "corespeech", "dictation",    "pavucontrol", "pulseaudio volume control",
            "gnome-control-center", "plasma-pa", "kded",   "easyeffects", "soundsource", "loopback",
            "audacity",  "obs",        "voice memos", "voicememos",  "superwhisper", "wispr",
            "macwhisper"};
}

std::vector<std::string> default_note_sections() {
    return {"summary", "action_items", "decisions", "clarifications", "key_points",
            "risks",   "follow_ups",   "speakers",  "timeline",       "transcript_issues"};
}

RecordingConfig recording_config_default() { return RecordingConfig{}; }
TranscriptionConfig transcription_config_default() { return TranscriptionConfig{}; }
LlmConfig llm_config_default() { return LlmConfig{}; }
NotesConfig notes_config_default() { return NotesConfig{}; }

Config default_config() {
    Config config;
    if (auto user = env_text("USER")) config.user_name = std::move(*user);
    else if (auto name = env_text("USERNAME")) config.user_name = std::move(*name);
    else config.user_name = "Me";
    return config;
}

Config clone_config(const Config& config) { return config; }
LlmConfig clone_llm_config(const LlmConfig& llm) { return llm; }

std::filesystem::path path() { return paths::app_dir() / "config.toml"; }

Result<std::string> to_file_text(const Config& config) {
    SORVIK_TRY_VOID(check_texts(config, ""));
    Config sealed = config;
    sealed.llm = SORVIK_TRY(protected_llm(config.llm));
    std::string out(kHeader);
    write_body(out, sealed, "");
    return out;
}

Result<Config> from_file_text(std::string_view text) { return read_text(text, true); }

Result<Config> load() {
    auto file = path();
    const auto text = SORVIK_TRY(read_existing(file));
    if (!text) {
        Config defaults = default_config();
        SORVIK_TRY_VOID(save(defaults));
        return defaults;
    }
    return base::add_context(read_text(*text, true), [&] { return fmt::format("parsing {}", base::display(file)); });
}

namespace {

// Where the settings are written: the file itself, or, when the settings file is a link (kept
// in a dotfiles folder, say), the file it points at, so the link stays. A link to nothing is
// refused: writing there could put the settings anywhere, and replacing the link would lose it.
Result<std::filesystem::path> write_target(const std::filesystem::path& file) {
    std::error_code ec;
    const auto status = std::filesystem::symlink_status(file, ec);
    if (ec || !std::filesystem::is_symlink(status)) return file;
    const auto target = std::filesystem::canonical(file, ec);
    if (ec || !std::filesystem::is_regular_file(target, ec)) {
        return fail_fmt("not replacing {}: it is a link to a file that is not there", base::display(file));
    }
    return target;
}

}  // namespace

Status save(const Config& config) {
    const auto link = path();
    SORVIK_TRY_VOID(util::create_private_folders(link.parent_path()));
    const auto file = SORVIK_TRY(write_target(link));
    std::error_code ec;

    // A copy that fell back to the defaults after a failed load must not replace the file the
    // user is about to fix; only a file that reads back as settings (or none) is replaced.
    auto current = read_existing(file);
    Status readable;
    if (!current) readable = fail(std::move(current.error()));
    else if (*current) {
        auto parsed = read_text(**current, false);
        if (!parsed) readable = fail(std::move(parsed.error()).context(fmt::format("parsing {}", base::display(file))));
    }
    if (!readable)
        return fail(ErrorChain::caused_by(
            ErrorChain::msg(fmt::format("not replacing {}: it holds settings that cannot be read; fix or remove it first",
                                        base::display(file))),
            std::move(readable.error())));

    const std::string content = SORVIK_TRY(to_file_text(config));
    return util::write_atomic(file, content, util::kPrivateFileMode);
}

// ---- Watcher ----------------------------------------------------------------------------------

Watcher::Watcher() : file_(path()), last_(look_now(file_)) {}

Watcher::Look Watcher::look_now(const std::filesystem::path& file) {
    struct stat st {};
    if (::stat(file.c_str(), &st) != 0) return Look{};
    return Look{true, static_cast<std::int64_t>(st.st_mtim.tv_sec) * 1'000'000'000 + st.st_mtim.tv_nsec,
                static_cast<std::int64_t>(st.st_size), st.st_dev, st.st_ino};
}

bool Watcher::changed() {
    Look now = look_now(file_);
    bool differs = !(now == last_);
    last_ = now;
    return differs;
}

std::optional<Result<Config>> Watcher::reload_if_changed() {
    if (!changed()) return std::nullopt;
    return load();
}

}  // namespace sorvik::config
