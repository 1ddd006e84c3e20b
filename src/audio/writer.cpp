/*
 * Runs the thread that writes one track and holds the helpers that repair, read and write whole
 * WAV files. spawn_writer opens the file on the caller's thread and hands it to a TrackThread,
 * which receives chunks until the senders are gone; each chunk is aligned with silence, downmixed,
 * resampled, converted to 16 bits and written. Progress goes out through the shared atomic
 * TrackLevels, while the final result waits in WriterOutcome for join_writer, or for
 * writer_failure once the failed flag is set. The frame count ties the steps together, as
 * alignment measures the next gap against it.
 */
#include "audio/writer.hpp"

#include <fcntl.h>
#include <stdio.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <ctime>
#include <optional>

#include "audio/pcm.hpp"
#include "audio/resample.hpp"
#include "util/local_time.hpp"
#include "util/log.hpp"
#include "winsys/process.hpp"

namespace sorvik::audio {

namespace detail {
// Where the thread leaves its result; the thread itself always ends with success, so a failed
// join means it panicked.
struct WriterOutcome {
    std::optional<Result<TrackSummary>> result;
};
}  // namespace detail

namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

// Samples of silence written at a time, so a long gap needs no buffer of its own length.
constexpr std::size_t kSilenceBlock = 4096;
// Samples converted or read at a time by the whole-file helpers.
constexpr std::size_t kPieceSamples = 4096;
// About 98 steps of the 16-bit range (0.003 * 32767); compared with resampled output.
constexpr float kAudibleLevel = 0.003f;
// About a third of one 16-bit step, so input too faint to leave a nonzero sample in the file still
// counts as signal.
constexpr float kSignalLevel = 1e-5f;

std::shared_ptr<spdlog::logger> logger() { return util::log::get("sorvik::audio::writer"); }

std::string time_of_day_tag() {
    return util::local_time_text(std::chrono::floor<std::chrono::seconds>(std::chrono::system_clock::now()),
                                 "%H%M%S");
}

// Moves `path` to "{stem}.{HHMMSS}.wav" beside it, with "-2", "-3"… when that name is taken:
// an earlier aside file is never replaced.
Status rename_aside(const fs::path& path) {
    // Taken once, so the numbered names share one time: "mic.140509.wav", then "mic.140509-2.wav".
    const std::string tag = time_of_day_tag();
    const std::string stem = path.stem().string();
    for (int n = 1; n < 1000; ++n) {
        const std::string name = n == 1 ? fmt::format("{}.{}.wav", stem, tag) : fmt::format("{}.{}-{}.wav", stem, tag, n);
        const fs::path target = path.parent_path() / name;
        // RENAME_NOREPLACE makes the existence check and the move one atomic step; checking first
        // would leave a moment in which another file could take the name. Only EEXIST leads to the
        // next number.
        if (::renameat2(AT_FDCWD, path.c_str(), AT_FDCWD, target.c_str(), RENAME_NOREPLACE) == 0) return {};
        if (errno != EEXIST) {
            return fail(ErrorChain::os_errno(errno).context(fmt::format("renaming {} to {}", base::display(path), base::display(target))));
        }
    }
    return fail_fmt("renaming {} aside: every name is taken", base::display(path));
}

// State of the writer thread. After the spawn only that thread uses it, so the members need no
// lock; `levels_` is the part shared with other threads, through atomics.
class TrackThread {
public:
    TrackThread(WavWriter wav, ChunkRx rx, Instant meeting_start, std::uint32_t rate, std::shared_ptr<TrackLevels> levels)
        : wav_(std::move(wav)), rx_(std::move(rx)), start_(meeting_start), rate_(rate), levels_(std::move(levels)) {
        out_.reserve(8192);
    }

    Result<TrackSummary> run() {
        // The background service lowers the whole process; the writer must not fall behind capture.
        winsys::raise_current_thread(0);
        // Frames already in an appended file count as time covered since the meeting's start. With
        // 160000 frames at 16000 Hz on disk, a chunk stamped 12 s gets 2 s of silence before it.
        frames_ = wav_.frames();
        levels_->frames.store(frames_);
        last_publish_ = last_header_ = Clock::now();
        for (;;) {
            AudioChunk chunk;
            // The timeout keeps periodic() running while no chunks arrive, so the published peak
            // falls back to 0 and the file is still flushed. The loop ends once the channel
            // reports that it is disconnected.
            const auto status = rx_.recv_timeout(chunk, 500ms);
            if (status == util::RecvStatus::Disconnected) break;
            // A chunk without samples or with a rate no resampler takes is dropped, not fatal.
            if (status == util::RecvStatus::Item && !chunk.samples.empty() && sample_rate_ok(chunk.sample_rate)) {
                SORVIK_TRY_VOID(take(chunk));
            }
            SORVIK_TRY_VOID(periodic());
        }
        return finish();
    }

private:
    Status take(const AudioChunk& chunk) {
        // The resampler and downmix state fit one input format, so a change of rate or channel
        // count replaces both. The old resampler is flushed first: its tail belongs before the new
        // chunk, and align() must count those frames.
        if (!format_ || format_->first != chunk.sample_rate || format_->second != chunk.channels) {
            SORVIK_TRY_VOID(flush_resampler());
            resampler_ = SORVIK_TRY(stream_resampler_new(chunk.sample_rate, rate_));
            downmix_ = downmix_state_new(chunk.channels);
            format_ = {chunk.sample_rate, chunk.channels};
        }
        SORVIK_TRY_VOID(align(chunk.start));
        const auto mono = adaptive_downmix(downmix_, chunk.samples);
        std::uint64_t signal = 0;
        // Levels are measured on the downmixed input, before resampling, so `signal` counts
        // samples at the source's rate, whereas `audible` counts samples at the track's rate.
        for (float x : mono) {
            const float m = std::abs(x);
            if (m > kSignalLevel) ++signal;
            if (m > peak_) peak_ = m;  // NaN compares false and is ignored
        }
        levels_->signal.fetch_add(signal);
        out_.clear();
        stream_resampler_process(*resampler_, mono, out_);
        SORVIK_TRY_VOID(write_output());
        levels_->frames.store(frames_);
        return {};
    }

    // Pads the file with silence up to the chunk's time stamp. At 16000 Hz, a chunk 2 s into the
    // meeting with 24000 frames written has a lead of 32000 - 24000 = 8000, above the 4000
    // threshold, so 8000 zeros go in and the gap total grows by 0.5 s. A smaller or negative lead
    // changes nothing: the chunk simply follows the last frame, and nothing already written is
    // cut. A stamp before the meeting's start counts as 0.
    Status align(Instant chunk_start) {
        const double offset = chunk_start > start_ ? std::chrono::duration<double>(chunk_start - start_).count() : 0.0;
        const double lead = offset * rate_ - static_cast<double>(frames_);
        if (!(lead > 0.25 * rate_)) return {};
        const double whole = std::floor(lead);
        // Converting a double beyond the 64-bit range is undefined, so huge leads are capped just
        // below that limit.
        const std::uint64_t n = whole >= 1.8e19 ? UINT64_MAX : static_cast<std::uint64_t>(whole);
        gap_secs_ += static_cast<double>(n) / rate_;
        static constexpr std::array<std::int16_t, kSilenceBlock> kSilence{};
        for (std::uint64_t left = n; left > 0;) {
            const std::uint64_t block = std::min<std::uint64_t>(left, kSilenceBlock);
            SORVIK_TRY_VOID(write_counted(std::span(kSilence).first(static_cast<std::size_t>(block))));
            left -= block;
        }
        return {};
    }

    Status write_output() {
        std::uint64_t audible = 0;
        pcm_.resize(out_.size());
        for (std::size_t i = 0; i < out_.size(); ++i) {
            if (std::abs(out_[i]) > kAudibleLevel) ++audible;
            pcm_[i] = track_sample(out_[i]);
        }
        SORVIK_TRY_VOID(write_counted(pcm_));
        // Added after the write succeeded, so samples of a failed write are not counted as
        // audible.
        levels_->audible.fetch_add(audible);
        return {};
    }

    // Writes and counts the frames that reached the file, also when the write fails part way.
    Status write_counted(std::span<const std::int16_t> samples) {
        const std::uint64_t before = wav_.frames();
        Status written = wav_.write(samples);
        frames_ += wav_.frames() - before;
        return written;
    }

    // Writes out what the resampler still holds. Does nothing before the first accepted chunk,
    // when there is no resampler yet.
    Status flush_resampler() {
        if (!resampler_) return {};
        out_.clear();
        stream_resampler_flush(*resampler_, out_);
        return write_output();
    }

    Status periodic() {
        const auto now = Clock::now();
        if (now - last_publish_ >= 100ms) {
            // The peak is limited to 1 because float input may exceed full scale. It is then
            // reset, so each publication covers only the time since the one before.
            levels_->peak.store(std::min(peak_, 1.0f));
            peak_ = 0.0f;
            last_publish_ = now;
        }
        // Flushing every 5 seconds limits how much a crash can leave unrecorded; an error here
        // ends the thread like any failed write.
        if (now - last_header_ >= 5s) {
            SORVIK_TRY_VOID(wav_.flush());
            last_header_ = now;
        }
        return {};
    }

    // The resampler's tail must be written before finalize() closes off the file. The audible time
    // covers this run only, because its counter starts at 0, while `frames_` also includes what an
    // appended file already held.
    Result<TrackSummary> finish() {
        SORVIK_TRY_VOID(flush_resampler());
        levels_->frames.store(frames_);
        const fs::path path = wav_.path();
        SORVIK_TRY_VOID(wav_.finalize());
        levels_->peak.store(0.0f);
        const double audible = static_cast<double>(levels_->audible.load()) / rate_;
        return TrackSummary{path, frames_, gap_secs_, audible, rate_};
    }

    WavWriter wav_;
    ChunkRx rx_;
    Instant start_;
    std::uint32_t rate_;
    std::shared_ptr<TrackLevels> levels_;
    std::uint64_t frames_ = 0;
    double gap_secs_ = 0;
    // Rate and channel count of the last accepted chunk; empty until the first one, which forces
    // the set-up in take().
    std::optional<std::pair<std::uint32_t, std::uint16_t>> format_;
    std::optional<StreamResampler> resampler_;
    DownmixState downmix_ = downmix_state_new(1);
    float peak_ = 0.0f;
    Instant last_publish_{}, last_header_{};
    // Scratch buffers reused from chunk to chunk; their contents mean nothing between calls.
    std::vector<float> out_;
    std::vector<std::int16_t> pcm_;
};

// Decides between a fresh file, appending and setting the old file aside. The header is repaired
// before append is tried, so that append sees sizes matching the file's real length. If append
// refuses the file, for whatever reason, it is renamed and a new one takes its name.
Result<WavWriter> open_track_file(const fs::path& path, std::uint32_t rate) {
    std::error_code ec;
    const auto status = fs::status(path, ec);
    if (ec || !fs::exists(status)) return WavWriter::create(path, rate);
    const auto length = fs::file_size(path, ec);
    if (ec) return fail(ErrorChain::os(ec).context(fmt::format("reading the size of {}", base::display(path))));
    // With 44 bytes or fewer there is no room for a sample after the header, so nothing is lost by
    // starting over.
    if (length < 45) return WavWriter::create(path, rate);
    SORVIK_TRY_VOID(repair_wav_header(path));
    if (auto appender = WavWriter::append(path, rate)) return appender;
    SORVIK_TRY_VOID(rename_aside(path));
    return WavWriter::create(path, rate);
}

}  // namespace

// 0.5 gives 16383.5 and so 16384; -3.0 is clamped to -1 and gives -32767.
std::int16_t track_sample(float x) { return pcm16_rounded(std::clamp(x, -1.0f, 1.0f)); }

Result<TrackWriter> spawn_writer(const fs::path& path, std::uint32_t sample_rate, Instant meeting_start) {
    if (!sample_rate_ok(sample_rate)) return fail_fmt("unsupported track sample rate: {} Hz", sample_rate);
    auto [tx, rx] = util::make_channel<AudioChunk>();
    auto levels = std::make_shared<TrackLevels>();
    // Opening here, before the thread exists, returns a bad path or a full disk directly to the
    // caller. The frame count is then published, so readers see an appended file's length from the
    // start.
    auto wav = SORVIK_TRY(base::add_context(open_track_file(path, sample_rate),
                                            [&] { return fmt::format("opening track {}", base::display(path)); }));
    levels->frames.store(wav.frames());
    auto outcome = std::make_shared<detail::WriterOutcome>();
    std::string stem = path.stem().string();
    if (stem.empty()) stem = "track";
    auto thread = util::spawn_named(
        "writer-" + stem,
        [body = std::make_shared<TrackThread>(std::move(wav), std::move(rx), meeting_start, sample_rate, levels), outcome,
         levels]() {
            outcome->result = body->run();
            // Published after the result, which is never written again: the owner may read it.
            if (!*outcome->result) levels->failed.store(true, std::memory_order_release);
        });
    if (!thread) return fail(std::move(thread.error()).context("spawning writer thread"));
    return TrackWriter{std::move(tx), std::move(levels), std::move(*thread), sample_rate, std::move(outcome)};
}

ErrorChain writer_panicked_error() { return ErrorChain::msg("writer thread panicked"); }

// The acquire load pairs with the thread's release store: once the flag reads true, the result is
// completely written and holds an error. The flag stays false after a normal end or a panic, so
// both give nothing here.
std::optional<ErrorChain> writer_failure(const TrackWriter& writer) {
    if (!writer.levels->failed.load(std::memory_order_acquire)) return std::nullopt;
    return writer.outcome->result->error();
}

Result<TrackSummary> join_writer(TrackWriter writer) {
    { auto drop = std::move(writer.sender); }
    auto joined = writer.thread.join();
    // run() reports write errors through the outcome, so a failed join or an empty outcome means
    // the thread ended without returning from it.
    if (!joined || !writer.outcome->result) return fail(writer_panicked_error());
    return std::move(*writer.outcome->result);
}

// Walks the chunks from byte 12 to the first "data" chunk and corrects two sizes in place; the
// samples are not touched. A file whose data size already fits is not written to.
Status repair_wav_header(const fs::path& path) {
    const int raw = ::open(path.c_str(), O_RDWR | O_CLOEXEC);
    if (raw < 0) return fail(ErrorChain::os_errno(errno).context(fmt::format("opening {}", base::display(path))));
    base::Fd fd(raw);
    auto io_error = [&](const char* what) {
        return fail(ErrorChain::os_errno(errno).context(fmt::format("{} {}", what, base::display(path))));
    };
    const off_t end = ::lseek(fd.get(), 0, SEEK_END);
    if (end < 0) return io_error("seeking in");
    const auto length = static_cast<std::uint64_t>(end);
    if (length < 44) return {};
    std::array<std::uint8_t, 44> head{};
    if (::pread(fd.get(), head.data(), head.size(), 0) != static_cast<ssize_t>(head.size())) return io_error("reading");
    if (std::memcmp(head.data(), "RIFF", 4) != 0 || std::memcmp(head.data() + 8, "WAVE", 4) != 0) return {};
    std::uint64_t offset = 12;
    while (offset + 8 <= length) {
        std::array<std::uint8_t, 8> chunk{};
        if (::pread(fd.get(), chunk.data(), 8, static_cast<off_t>(offset)) != 8) return io_error("reading");
        const std::uint32_t size = read_u32le(chunk.data() + 4);
        if (std::memcmp(chunk.data(), "data", 4) != 0) {
            // RIFF chunks are padded to an even length: a size of 5 advances by 8 + 5 + 1 = 14.
            // Each step moves at least 8 bytes, so the walk ends even on zero sizes, and the
            // 64-bit offset cannot wrap.
            offset += 8 + std::uint64_t(size) + (size & 1u);
            continue;
        }
        // Size of the samples really present, without a trailing half sample. For a length of 1045
        // and a data chunk at 36: 1009 is rounded down to 1008, less the 8-byte chunk header gives
        // 1000. The loop condition guarantees at least 8 bytes, so the subtraction cannot go below
        // 0.
        const std::uint64_t real = std::min<std::uint64_t>(((length - offset) & ~std::uint64_t{1}) - 8, 0xFFFFFFFFull);
        if (real == size) return {};
        std::array<std::uint8_t, 4> v{};
        auto put = [&](std::uint32_t x, std::uint64_t at) -> Status {
            for (int i = 0; i < 4; ++i) v[i] = static_cast<std::uint8_t>(x >> (8 * i));
            if (::pwrite(fd.get(), v.data(), 4, static_cast<off_t>(at)) != 4) return io_error("writing");
            return {};
        };
        SORVIK_TRY_VOID(put(static_cast<std::uint32_t>(real), offset + 4));
        // The RIFF size leaves out its own 8 bytes, the tag and the size field.
        SORVIK_TRY_VOID(put(static_cast<std::uint32_t>(std::min<std::uint64_t>(length - 8, 0xFFFFFFFFull)), 4));
        logger()->info("repaired WAV header of {}", base::display(path));
        return {};
    }
    return {};
}

Status rebuild_track_header(const fs::path& path, std::uint32_t sample_rate) {
    if (!sample_rate_ok(sample_rate)) return fail_fmt("unsupported track sample rate: {} Hz", sample_rate);
    const int raw = ::open(path.c_str(), O_RDWR | O_CLOEXEC);
    if (raw < 0) return fail(ErrorChain::os_errno(errno).context(fmt::format("opening {}", base::display(path))));
    base::Fd fd(raw);
    const off_t end = ::lseek(fd.get(), 0, SEEK_END);
    if (end < 0) return fail(ErrorChain::os_errno(errno).context(fmt::format("seeking in {}", base::display(path))));
    if (end < 44) return fail_fmt("{} is shorter than a WAV header", base::display(path));
    // Everything after byte 44 is taken as samples, less an odd last byte: 1045 bytes give 1001,
    // then 1000.
    const auto data = (static_cast<std::uint64_t>(end) - 44) & ~std::uint64_t{1};
    const auto head = pcm16_mono_header(sample_rate, data);
    if (::pwrite(fd.get(), head.data(), head.size(), 0) != static_cast<ssize_t>(head.size())) {
        return fail(ErrorChain::os_errno(errno).context(fmt::format("writing {}", base::display(path))));
    }
    logger()->info("rebuilt the WAV header of {} ({} Hz, {} bytes of samples)", base::display(path), sample_rate, data);
    return {};
}

Result<WavMono> read_wav_mono(const fs::path& path) {
    (void)repair_wav_header(path);  // a file we cannot repair may still read
    auto reader = SORVIK_TRY(base::add_context(WavReader::open(path), [&] { return fmt::format("opening {}", base::display(path)); }));
    const WavFormat f = reader.format();
    if (f.channels == 0 || !sample_rate_ok(f.sample_rate)) return fail_fmt("{}: invalid WAV header", base::display(path));
    std::vector<float> all;
    all.reserve(static_cast<std::size_t>(reader.total_samples()));
    std::vector<float> piece(kPieceSamples);
    for (;;) {
        auto n = reader.read(piece);
        if (!n || *n == 0) break;  // only the end of the file can fail to read: the rest is skipped
        all.insert(all.end(), piece.begin(), piece.begin() + static_cast<std::ptrdiff_t>(*n));
    }
    WavMono out;
    out.sample_rate = f.sample_rate;
    out.channels = f.channels;
    out.bits_per_sample = f.bits_per_sample;
    // Downmixing waits until the whole file is read, because a piece of 4096 samples can end in
    // the middle of a frame, for example with 6 channels. Mono samples are moved without a copy.
    out.samples = f.channels == 1 ? std::move(all) : downmix_mean(all, f.channels);
    return out;
}

namespace {

// Converts and writes piece by piece; `convert` turns one float into its 16-bit sample.
template <class Convert>
Status write_converted(WavWriter& writer, std::span<const float> samples, Convert convert) {
    std::array<std::int16_t, kPieceSamples> pcm;
    while (!samples.empty()) {
        // 10000 samples go out as 4096, 4096 and 1808; only the first n entries of the buffer are
        // valid in each round.
        const std::size_t n = std::min(samples.size(), pcm.size());
        for (std::size_t i = 0; i < n; ++i) pcm[i] = convert(samples[i]);
        SORVIK_TRY_VOID(writer.write(std::span(pcm).first(n)));
        samples = samples.subspan(n);
    }
    return {};
}

}  // namespace

Status write_wav_i16(const fs::path& path, std::span<const float> samples, std::uint32_t sample_rate) {
    auto w = SORVIK_TRY(WavWriter::create(path, sample_rate));
    SORVIK_TRY_VOID(write_converted(w, samples, pcm16_truncated));
    // The status of finalize() is passed on, so a file that could not be completed is reported as
    // an error.
    return w.finalize();
}

// Leaves the writer open: the caller may append more and has to finalize it.
Status write_f32_as_pcm16(WavWriter& writer, std::span<const float> samples) {
    return write_converted(writer, samples, pcm16_rounded);
}

}  // namespace sorvik::audio
