#include "export/audio_export.hpp"

#include <unistd.h>

#include <system_error>

#include <fmt/format.h>

#include "audio/mix.hpp"
#include "audio/wav.hpp"
#include "audio/writer.hpp"
#include "export/export.hpp"
#include "i18n/i18n.hpp"
#include "util/atomic.hpp"
#include "util/log.hpp"
#include "util/scratch.hpp"
#include "winsys/process.hpp"

namespace sorvik::export_ {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view kNoAudio = "this meeting has no audio (it may have been deleted after the notes were written)";

void remove_quietly(const fs::path& p) {
    std::error_code ec;
    fs::remove(p, ec);
}

// A file that becomes `target` only when commit() is called; otherwise it is removed. What an
// export of the same name left when it was killed is removed first.
class PendingFile {
public:
    explicit PendingFile(const fs::path& target)
        : target_(target), temp_(util::next_temp_path(folder_of(target), target)) {
        util::remove_stale_temps(folder_of(target), target);
    }
    PendingFile(const PendingFile&) = delete;
    PendingFile& operator=(const PendingFile&) = delete;
    ~PendingFile() {
        if (!done_) remove_quietly(temp_);
    }
    const fs::path& path() const { return temp_; }
    Status commit() {
        std::error_code ec;
        // A copy of a track would keep the data folder's private mode; an export is the user's
        // file where they asked for it.
        fs::permissions(temp_, util::shared_file_mode(), fs::perm_options::replace, ec);
        fs::rename(temp_, target_, ec);
        if (ec) return fail(ErrorChain::os(ec).context(fmt::format("writing {}", base::display(target_))));
        done_ = true;
        return {};
    }

private:
    static fs::path folder_of(const fs::path& target) {
        return target.parent_path().empty() ? fs::path(".") : target.parent_path();
    }
    fs::path target_;
    fs::path temp_;
    bool done_ = false;
};

Status copy_track(const fs::path& track, const fs::path& target) {
    PendingFile pending(target);
    std::error_code ec;
    fs::copy_file(track, pending.path(), fs::copy_options::overwrite_existing, ec);
    if (ec) return fail(ErrorChain::os(ec).context(fmt::format("writing {}", base::display(target))));
    return pending.commit();
}

Status write_mixed_wav(const std::vector<audio::MixTrack>& tracks, std::uint32_t rate, const fs::path& wav) {
    auto writer = base::add_context(audio::WavWriter::create(wav, rate), [&] { return fmt::format("creating {}", base::display(wav)); });
    if (!writer) return fail(std::move(writer.error()));
    std::vector<std::int16_t> block;
    SORVIK_TRY(audio::mix_tracks(tracks, rate, [&](std::span<const float> chunk) -> Status {
        block.clear();
        audio::push_i16_chunk(block, chunk);
        for (auto s : block) SORVIK_TRY_VOID(writer->write_sample(s));
        return {};
    }));
    return writer->finalize();
}

// The output's stem reduced to its ASCII letters and digits, at most 40 of them.
std::string scratch_stem(const fs::path& output) {
    std::string stem;
    for (char c : output.stem().string()) {
        if (stem.size() == 40) break;
        if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) stem += c;
    }
    return stem;
}

Status export_one(const fs::path& track, bool m4a, const fs::path& target) {
    (void)audio::repair_wav_header(track);  // a stale header is mended when it can be; reading copes otherwise
    if (m4a) return export_audio(track, target);
    return copy_track(track, target);
}

std::string_view trimmed(std::string_view text) {
    while (!text.empty() && std::isspace(static_cast<unsigned char>(text.back()))) text.remove_suffix(1);
    while (!text.empty() && std::isspace(static_cast<unsigned char>(text.front()))) text.remove_prefix(1);
    return text;
}

// The last line of a program's error output, without its surrounding white space.
std::string last_line(std::string_view text) {
    text = trimmed(text);
    if (const auto nl = text.rfind('\n'); nl != std::string_view::npos) text.remove_prefix(nl + 1);
    return std::string(trimmed(text));
}

}  // namespace

std::string audio_file_name(const meeting::MeetingEntry& m, const std::optional<std::string>& label, bool m4a) {
    const std::string name = fmt::format("{} {} – {}", format_start_time(m.meta.created_at, "%Y-%m-%d"),
                                         meeting::display_title(m), label ? *label : std::string(i18n::tr("audio")));
    return sanitize_file_name(name, m4a ? "m4a" : "wav");
}

std::vector<std::pair<std::string, fs::path>> track_labels(
    const std::vector<std::pair<model::TrackKind, fs::path>>& tracks) {
    std::vector<std::pair<std::string, fs::path>> labelled;
    for (const auto& [kind, path] : tracks) {
        const std::string_view english = kind == model::TrackKind::Mic      ? "microphone"
                                         : kind == model::TrackKind::System ? "computer audio"
                                                                            : "audio";
        labelled.emplace_back(std::string(i18n::tr(english)), path);
    }
    return labelled;
}

Status export_meeting_audio(const meeting::MeetingEntry& m, bool m4a, const fs::path& output) {
    const auto tracks = meeting::audio_tracks(m);
    if (tracks.empty()) return fail_msg(std::string(kNoAudio));
    SORVIK_TRY_VOID(check_output_outside_meeting(m, output));
    if (tracks.size() == 1) return export_one(tracks.front().second, m4a, output);

    const auto list = mix_list(tracks);
    const std::uint32_t rate = SORVIK_TRY(audio::open_tracks(list));
    if (!m4a) {
        PendingFile pending(output);
        SORVIK_TRY_VOID(write_mixed_wav(list, rate, pending.path()));
        return pending.commit();
    }
    // The scratch WAV lives in a private folder, so no one can have planted a link under its name.
    auto folder = SORVIK_TRY(util::ScratchFolder::unique("sorvik-export-"));
    const fs::path wav = folder.path() / fmt::format("sorvik-export-{}-{}.wav", ::getpid(), scratch_stem(output));
    SORVIK_TRY_VOID(write_mixed_wav(list, rate, wav));
    return export_audio(wav, output);
}

Result<std::vector<fs::path>> export_tracks(const meeting::MeetingEntry& m, bool m4a, const fs::path& folder) {
    const auto tracks = track_labels(meeting::audio_tracks(m));
    if (tracks.empty()) return fail_msg(std::string(kNoAudio));
    std::vector<fs::path> written;
    for (const auto& [label, path] : tracks) {
        const fs::path target = folder / audio_file_name(m, label, m4a);
        SORVIK_TRY_VOID(check_output_outside_meeting(m, target));
        SORVIK_TRY_VOID(export_one(path, m4a, target));
        written.push_back(target);
    }
    return written;
}

Status export_audio(const fs::path& wav, const fs::path& output) {
    return export_audio_with(wav, output, {write_m4a, [] { return winsys::locate_program("ffmpeg"); }});
}

Status export_audio_with(const fs::path& wav, const fs::path& output, const M4aEncoders& encoders) {
    // A recording our own reader refuses is damaged, not hard to encode: no other encoder gets
    // it (ffmpeg would take a header that says 1 Hz at its word and encode for hours).
    if (auto readable = audio::WavReader::open(wav); !readable) {
        return fail(std::move(readable.error()).context(fmt::format("reading {}", base::display(wav))));
    }
    {
        PendingFile pending(output);
        auto encoded = encoders.encode(wav, pending.path());
        if (encoded) return pending.commit();
        if (!encoders.locate_ffmpeg())
            return fail(ErrorChain::caused_by(ErrorChain::msg("Windows could not encode M4A (WAV works)"),
                                              std::move(encoded.error())));
        util::log::get("sorvik::export")->warn( "Windows' AAC encoder failed ({}); trying ffmpeg",
                    encoded.error().full());
    }
    const auto ffmpeg = encoders.locate_ffmpeg();
    if (!ffmpeg) return fail_msg("M4A export needs ffmpeg on this computer; WAV works without it");

    PendingFile pending(output);
    // The temporary name has no ".m4a", so the container is named; "file:" keeps a name such as
    // "pipe:1" or "-x" from being read as anything but a file.
    winsys::Command command{*ffmpeg,
                            {"-hide_banner", "-loglevel", "error", "-y", "-i", "file:" + fs::absolute(wav).string(),
                             "-c:a", "aac", "-b:a", "64k", "-movflags", "+faststart", "-f", "ipod",
                             "file:" + fs::absolute(pending.path()).string()},
                            {},
                            false,
                            std::nullopt};
    const auto out = SORVIK_TRY(winsys::run_with_timeout(command, std::nullopt, winsys::Seconds(3600)));
    std::error_code ec;
    if (out.success && fs::is_regular_file(pending.path(), ec)) return pending.commit();
    const std::string line = last_line(out.stderr);
    return fail_fmt("encoding M4A failed: {}", line.empty() ? std::string("unknown error") : line);
}

std::vector<audio::MixTrack> mix_list(const std::vector<std::pair<model::TrackKind, fs::path>>& tracks) {
    std::vector<audio::MixTrack> list;
    for (const auto& [kind, path] : tracks) list.push_back({std::string(model::to_text(kind)), path});
    return list;
}

}  // namespace sorvik::export_
