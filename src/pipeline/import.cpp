#include "pipeline/pipeline.hpp"

#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <string_view>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "audio/speech.hpp"
#include "audio/wav.hpp"
#include "audio/writer.hpp"
#include "base/ascii.hpp"
#include "base/utf8.hpp"
#include "decode/decode.hpp"
#include "filedate/filedate.hpp"
#include "pipeline/detail/import_date.hpp"
#include "util/local_time.hpp"
#include "util/atomic.hpp"
#include "util/text.hpp"
#include "winsys/process.hpp"

namespace sorvik::pipeline {

namespace fs = std::filesystem;
using namespace std::chrono;

namespace detail {

namespace {

// Tag keys in the order they are trusted.
constexpr std::array<std::string_view, 6> kTagKeys = {"com.apple.quicktime.creationdate", "creation_time", "date",
                                                       "recording_time", "tdrc", "date_recorded"};
constexpr winsys::Seconds kProbeLimit{15.0};

bool plausible(sys_seconds instant, Instant now) {
    return filedate::is_plausible_date(instant, util::local_offset_at(instant), floor<seconds>(now));
}

std::optional<sys_seconds> date_from_ffprobe(const fs::path& source, const DateProbes& probes) {
    const auto program = probes.locate_ffprobe ? probes.locate_ffprobe() : std::nullopt;
    if (!program) return std::nullopt;
    // Read as exactly that file: a name that starts with "-" or looks like "concat:…" stays a
    // file name, and a playlist inside it opens nothing.
    winsys::Command cmd;
    cmd.program = *program;
    cmd.args = {"-v", "quiet", "-print_format", "json", "-show_entries", "format_tags:stream_tags"};
    for (auto& a : decode::program_input(source)) cmd.args.push_back(std::move(a));
    if (const std::string path = winsys::extended_path(); !path.empty()) cmd.env["PATH"] = path;
    auto ran = winsys::run_with_timeout(cmd, std::nullopt, kProbeLimit);
    if (!ran || !ran->success) return std::nullopt;
    return date_from_probe_output(ran->stdout, probes.now());
}

std::optional<Instant> date_from_name(std::string_view stem, model::DateSource& source) {
    if (stem.empty() || !base::is_valid_utf8(stem)) return std::nullopt;
    const auto found = filedate::parse_date_text(stem);
    if (!found) return std::nullopt;
    const auto instant = filedate::local_instant(*found);
    if (!instant) return std::nullopt;
    source = found->has_time ? model::DateSource::FileName : model::DateSource::FileNameDay;
    return Instant{*instant};
}

// The earlier of the file's creation (birth) time, where the file system keeps one, and its last
// modification.
std::optional<Instant> earliest_file_time(const fs::path& source) {
    struct statx st {};
    if (::statx(AT_FDCWD, source.c_str(), 0, STATX_MTIME | STATX_BTIME, &st) != 0) return std::nullopt;
    auto at = [](const struct statx_timestamp& t) {
        return Instant{seconds{t.tv_sec} + nanoseconds{t.tv_nsec}};
    };
    Instant earliest = at(st.stx_mtime);
    if (st.stx_mask & STATX_BTIME) earliest = std::min(earliest, at(st.stx_btime));
    return earliest;
}

}  // namespace

DateProbes system_date_probes() {
    return DateProbes{
        .locate_ffprobe = [] { return winsys::locate_program("ffprobe"); },
        .now = [] { return time_point_cast<nanoseconds>(system_clock::now()); },
    };
}

std::optional<sys_seconds> date_from_probe_output(std::string_view json, Instant now) {
    const nlohmann::json doc = nlohmann::json::parse(json, nullptr, false);
    if (doc.is_discarded() || !doc.is_object()) return std::nullopt;
    std::vector<const nlohmann::json*> tag_sets;
    if (auto format = doc.find("format"); format != doc.end() && format->is_object()) {
        if (auto tags = format->find("tags"); tags != format->end() && tags->is_object()) tag_sets.push_back(&*tags);
    }
    if (auto streams = doc.find("streams"); streams != doc.end() && streams->is_array()) {
        for (const auto& stream : *streams) {
            if (!stream.is_object()) continue;
            if (auto tags = stream.find("tags"); tags != stream.end() && tags->is_object()) tag_sets.push_back(&*tags);
        }
    }
    for (const std::string_view key : kTagKeys) {
        for (const nlohmann::json* tags : tag_sets) {
            for (const auto& [name, value] : tags->items()) {
                if (!base::ascii_iequals(name, key)) continue;
                if (value.is_string()) {
                    if (const auto date = filedate::parse_tag_date(value.get_ref<const std::string&>())) {
                        // The first date that reads decides: an implausible one is not outvoted by
                        // a later tag.
                        if (!plausible(*date, now)) return std::nullopt;
                        return date;
                    }
                }
                break;  // only the first entry of that name counts
            }
        }
    }
    return std::nullopt;
}

RecordingStart find_recording_start(const fs::path& source, nanoseconds duration, const DateProbes& probes) {
    const Instant now = probes.now();
    if (const auto container = filedate::container_creation_time(source); container && plausible(*container, now))
        return {Instant{*container}, model::DateSource::Metadata};
    if (const auto tagged = date_from_ffprobe(source, probes)) return {Instant{*tagged}, model::DateSource::Metadata};
    model::DateSource named = model::DateSource::FileName;
    if (const auto from_name = date_from_name(source.stem().string(), named)) return {*from_name, named};
    // The file's time is taken as the end of the recording.
    const Instant end = earliest_file_time(source).value_or(now);
    return {end - duration, model::DateSource::FileTime};
}

}  // namespace detail

namespace {

constexpr std::uint32_t kImportRate = audio::kSpeechRateHz;

std::string_view date_source_name(model::DateSource source) {
    switch (source) {
        case model::DateSource::Metadata: return "Metadata";
        case model::DateSource::FileName: return "FileName";
        case model::DateSource::FileNameDay: return "FileNameDay";
        case model::DateSource::FileTime: return "FileTime";
        case model::DateSource::Recorded: return "Recorded";
        case model::DateSource::User: return "User";
        case model::DateSource::UserDay: return "UserDay";
    }
    return "FileTime";
}

// "%Y-%m-%d %H:%M" of the time in its own offset. Built by hand: fmt's chrono formatting of a
// system time converts it to the process's zone once more.
std::string local_minute_text(const model::DateTime& t) {
    const auto wall = floor<seconds>(t.instant) + t.offset;
    const auto day = floor<days>(wall);
    const year_month_day ymd{day};
    const hh_mm_ss hms{wall - day};
    return fmt::format("{:04}-{:02}-{:02} {:02}:{:02}", static_cast<int>(ymd.year()), static_cast<unsigned>(ymd.month()),
                       static_cast<unsigned>(ymd.day()), hms.hours().count(), hms.minutes().count());
}

// A file that goes away with its owner unless it was moved elsewhere meanwhile.
class RemovedAtExit {
public:
    explicit RemovedAtExit(fs::path path) : path_(std::move(path)) {}
    RemovedAtExit(const RemovedAtExit&) = delete;
    RemovedAtExit& operator=(const RemovedAtExit&) = delete;
    ~RemovedAtExit() {
        std::error_code ec;
        fs::remove(path_, ec);
    }
    const fs::path& path() const { return path_; }

private:
    fs::path path_;
};

}  // namespace

Result<meeting::MeetingEntry> import_recording(const config::Config& config, const fs::path& source,
                                               const std::optional<std::string>& title,
                                               const std::vector<fs::path>& attachments,
                                               const activity::ProgressSink& progress) {
    auto report = [&](std::string_view message, float fraction) {
        if (progress) progress(message, fraction);
    };
    std::error_code ec;
    const fs::file_status status = fs::status(source, ec);
    if (ec || !fs::exists(status)) return fail_fmt("{} not found", base::display(source));
    // The record keeps the source path as text; one that has none would fail only after the
    // whole file was decoded and the folder made, leaving a folder without a record.
    if (!base::is_valid_utf8(source.native()))
        return fail_fmt("{}: path contains invalid UTF-8 characters", base::display(source));

    report("Decoding audio", 0.0f);
    // The decoded audio goes straight to a hidden temporary file in the meetings folder (on the
    // same disk as the meeting, so it is renamed into place rather than copied): a long recording
    // never sits in memory whole, and a failure before the meeting exists leaves nothing behind.
    const fs::path root = meeting::meetings_dir(config);
    if (auto made = util::create_private_folders(root); !made)
        return fail(std::move(made.error()).context(fmt::format("creating {}", base::display(root))));
    // Imports killed while decoding left theirs behind.
    util::remove_stale_temps(root, "audio.wav");
    const RemovedAtExit decoded(util::next_temp_path(root, "audio.wav"));
    auto writer = SORVIK_TRY(audio::WavWriter::create(decoded.path(), kImportRate));
    std::optional<ErrorChain> write_error;
    const auto sink = [&](std::span<const float> samples) -> Status {
        auto written = audio::write_f32_as_pcm16(writer, samples);
        if (!written) write_error = written.error();
        return written;
    };
    auto count = decode::decode_to_mono_stream(source, kImportRate, sink);
    if (write_error) return fail(std::move(*write_error));
    if (!count) return fail(std::move(count.error()).context(fmt::format("decoding {}", base::display(source))));
    SORVIK_TRY_VOID(writer.finalize());
    const std::uint64_t samples = *count;
    if (samples < kImportRate) return fail_fmt("{} contains less than a second of audio", base::display(source));

    const std::string stem = source.stem().string();
    const std::string folder_hint = !stem.empty() && base::is_valid_utf8(stem) ? stem : std::string("import");
    // A file name may hold control characters; a title made from it keeps none of them.
    const std::string chosen_title = title && !title->empty() ? *title : util::strip_controls(folder_hint);
    auto m = SORVIK_TRY(meeting::create(config, chosen_title, model::Imported{source}, folder_hint));

    // 16 kHz: one sample is exactly 62,500 ns.
    const nanoseconds duration{static_cast<std::int64_t>(samples) * 62'500};
    const double duration_secs = static_cast<double>(samples) / kImportRate;
    const auto start = detail::find_recording_start(source, duration, detail::system_date_probes());

    report("Saving audio", 0.5f);
    const std::string track_file = "audio.wav";
    fs::rename(decoded.path(), m.dir / track_file, ec);
    if (ec) return fail(ErrorChain::os(ec).context(fmt::format("writing {}", base::display(m.dir / track_file))));

    m.meta.created_at = model::DateTime::local(start.instant);
    m.meta.ended_at = model::DateTime::local(start.instant + floor<milliseconds>(duration));
    m.meta.duration_secs = duration_secs;
    m.meta.tracks = {model::TrackInfo{.kind = model::TrackKind::Mixed, .file = track_file, .sample_rate = kImportRate,
                                      .duration_secs = duration_secs}};
    m.meta.apps = {"Imported"};
    m.meta.status = model::MeetingStatus::Recorded;
    m.meta.date_source = start.source;
    SORVIK_TRY_VOID(meeting::save(m));

    for (const auto& file : attachments) (void)SORVIK_TRY(meeting::attach_files(m, file));

    meeting::append_log(m, fmt::format("imported from {} (date from {}: {})", base::display(source),
                                       date_source_name(start.source), local_minute_text(m.meta.created_at)));
    return m;
}

}  // namespace sorvik::pipeline
