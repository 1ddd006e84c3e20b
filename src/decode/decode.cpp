/*
 * Turns the audio track of a media file into mono float samples at a requested rate, either kept
 * in one vector or streamed to a sink. The linked FFmpeg libraries are tried first, and the
 * external ffmpeg program is started only if they fail before anything reached the sink. Both
 * routes append to the vector of one Delivery, whose counts decide whether a second attempt may
 * start over. In the library route samples pass through the packet loop, the channel mean and a
 * resampler; in the other, ffmpeg mixes and resamples itself and its raw output is only parsed. An
 * error after the first decoded frame of the library route ends decoding with a warning and keeps
 * the audio so far.
 */
#include "decode/decode.hpp"

#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/avutil.h>
#include <libavutil/log.h>
}

#include <algorithm>
#include <array>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <memory>
#include <mutex>
#include <type_traits>

#include "audio/resample.hpp"
#include "base/fd.hpp"
#include "util/log.hpp"
#include "util/scratch.hpp"
#include "base/utf8.hpp"

namespace sorvik::decode {

namespace {

namespace fs = std::filesystem;

constexpr std::size_t kIoBufferBytes = 64 * 1024;
// Bounds the up-front reservation only, at 400 MB of floats; a longer recording still decodes and
// lets the vector grow.
constexpr std::uint64_t kMaxReserve = 100'000'000;
// The most samples one byte of a compressed file is taken to expand to when reserving, so a
// container's claimed duration cannot reserve far more than the file could hold.
constexpr std::uint64_t kMaxSamplesPerByte = 64;
// The test is "greater than", so the 1001st failure gives up. It applies only while no frame has
// been decoded; later failures are counted without a limit.
constexpr int kMaxSkippedBeforeFirst = 1000;

std::shared_ptr<spdlog::logger> logger() { return util::log::get("sorvik::decode"); }

std::string av_error_text(int code) {
    std::array<char, AV_ERROR_MAX_STRING_SIZE> buf{};
    av_strerror(code, buf.data(), buf.size());
    return buf.data();
}

// The log level is global to the process, so this silences every user of the libraries here.
// Errors are still reported, through the return codes.
void quiet_library() {
    static std::once_flag once;
    std::call_once(once, [] { av_log_set_level(AV_LOG_QUIET); });
}

// ---- Reading through our own descriptor -------------------------------------------------------

int read_packet(void* opaque, std::uint8_t* buf, int size) {
    const int fd = *static_cast<int*>(opaque);
    for (;;) {
        const ssize_t n = ::read(fd, buf, static_cast<std::size_t>(size));
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return AVERROR(errno);
        // A read of 0 bytes must be turned into AVERROR_EOF: libavformat does not take 0 from this
        // callback as the end of the file.
        if (n == 0) return AVERROR_EOF;
        return static_cast<int>(n);
    }
}

std::int64_t seek_packet(void* opaque, std::int64_t offset, int whence) {
    const int fd = *static_cast<int*>(opaque);
    // AVSEEK_SIZE asks for the file's size and must not move the read position.
    if (whence == AVSEEK_SIZE) {
        struct stat st{};
        return ::fstat(fd, &st) == 0 ? static_cast<std::int64_t>(st.st_size) : AVERROR(errno);
    }
    // AVSEEK_FORCE is a flag of libavformat mixed into whence; lseek would reject it, so it is
    // masked out.
    const off_t r = ::lseek(fd, static_cast<off_t>(offset), whence & ~AVSEEK_FORCE);
    return r < 0 ? AVERROR(errno) : static_cast<std::int64_t>(r);
}

// Owns everything an open file needs. The I/O context keeps a pointer to the int in fd_slot, which
// therefore has to live as long as io; only fd closes the descriptor.
struct Media {
    base::Fd fd;
    std::unique_ptr<int> fd_slot;  // the descriptor, where the I/O callbacks find it
    // Stays 0 when the size cannot be read, which shrinks the reservation in decode_builtin to
    // 1024 samples.
    std::uint64_t file_bytes = 0;
    AVIOContext* io = nullptr;
    AVFormatContext* format = nullptr;

    Media() = default;
    Media(const Media&) = delete;
    Media& operator=(const Media&) = delete;
    ~Media() {
        // The format context goes first because it still refers to io. Custom I/O is not freed
        // with it, so io is released here afterwards, and the descriptor closes last, with the
        // members.
        if (format) avformat_close_input(&format);
        if (io) {
            // Freed through the context and not through the pointer first allocated, since
            // libavformat may have replaced the buffer meanwhile.
            av_freep(&io->buffer);
            avio_context_free(&io);
        }
    }
};

// The extension as a probing hint: after the last "." unless the name starts with it.
std::string extension_hint(const fs::path& path) {
    // "Talk.MP3" gives "mp3" and "a.tar.gz" gives "gz"; ".mp3" and "talk" give nothing.
    const std::string name = path.filename().string();
    if (name == "..") return {};
    const auto dot = name.rfind('.');
    if (dot == std::string::npos || dot == 0) return {};
    std::string ext = name.substr(dot + 1);
    for (std::size_t i = 0; i < ext.size();) {
        // An extension that is not valid UTF-8 gives no hint at all, rather than a broken name for
        // the library.
        const auto c = base::decode_utf8(ext, i);
        if (!c.valid) return {};
        i += c.length;
    }
    std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char ch) { return static_cast<char>(std::tolower(ch)); });
    return ext;
}

// A container that names further files (a playlist's segments) finds none of them opened.
int refuse_nested_open(AVFormatContext*, AVIOContext**, const char*, int, AVDictionary**) { return AVERROR(EPERM); }

// Each early return leaves the cleanup to Media's destructor, so a field must be set as soon as
// its resource exists and must not point at something already freed.
Result<std::unique_ptr<Media>> open_media(const fs::path& path) {
    quiet_library();
    auto m = std::make_unique<Media>();
    const int raw = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (raw < 0) return fail(ErrorChain::os_errno(errno).context(fmt::format("opening {}", base::display(path))));
    m->fd = base::Fd(raw);
    m->fd_slot = std::make_unique<int>(raw);
    struct stat st{};
    if (::fstat(raw, &st) == 0) m->file_bytes = static_cast<std::uint64_t>(st.st_size);
    auto* buffer = static_cast<std::uint8_t*>(av_malloc(kIoBufferBytes));
    if (!buffer) return fail_msg("out of memory");
    m->io = avio_alloc_context(buffer, kIoBufferBytes, 0, m->fd_slot.get(), read_packet, nullptr, seek_packet);
    if (!m->io) {
        // Until the I/O context exists nothing else owns the buffer; Media frees it only through
        // io.
        av_free(buffer);
        return fail_msg("out of memory");
    }
    m->format = avformat_alloc_context();
    if (!m->format) return fail_msg("out of memory");
    m->format->pb = m->io;
    // Tells avformat_close_input to leave pb alone; without it Media's destructor would free the
    // same context again.
    m->format->flags |= AVFMT_FLAG_CUSTOM_IO;
    m->format->io_open = refuse_nested_open;
    AVDictionary* opts = nullptr;
    av_dict_set(&opts, "protocol_whitelist", "file", 0);
    av_dict_set(&opts, "format_whitelist", std::string(kMediaFormats).c_str(), 0);
    const std::string ext = extension_hint(path);
    // The library never sees the real path: it gets a made-up name such as "media.mp3", whose
    // extension helps the format probing, while the bytes come through pb.
    const std::string hint = ext.empty() ? std::string() : "media." + ext;
    int rc = avformat_open_input(&m->format, hint.c_str(), nullptr, &opts);
    // Opening takes out the options it used and leaves the rest in the dictionary, so it is freed
    // on success and on failure.
    av_dict_free(&opts);
    if (rc < 0) {
        m->format = nullptr;  // freed by the failed open
        return fail(unsupported_container_error(av_error_text(rc)));
    }
    // Reads some packets ahead to fill in codec parameters that the header lacks. The library
    // buffers them, so av_read_frame still returns them later.
    rc = avformat_find_stream_info(m->format, nullptr);
    if (rc < 0) return fail(unsupported_container_error(av_error_text(rc)));
    return m;
}

// Takes the library's choice of audio stream, else the first audio stream. No decoder is asked for
// here, so a stream without one can be chosen, and decode_builtin then reports the codec. The
// returned stream belongs to `format`.
Result<AVStream*> choose_track(AVFormatContext* format) {
    const int best = av_find_best_stream(format, AVMEDIA_TYPE_AUDIO, -1, -1, nullptr, 0);
    if (best >= 0) {
        AVStream* s = format->streams[best];
        if (!s->codecpar || s->codecpar->codec_type != AVMEDIA_TYPE_AUDIO) return fail_msg("audio track has no codec parameters");
        return s;
    }
    for (unsigned i = 0; i < format->nb_streams; ++i) {
        if (format->streams[i]->codecpar && format->streams[i]->codecpar->codec_type == AVMEDIA_TYPE_AUDIO) return format->streams[i];
    }
    return fail_msg("no audio track");
}

// The stream's own duration comes first, in units of its time base: 441000 at 1/44100 is 10
// seconds. The container's is the fallback, in microseconds. Both are claims of the file, not
// measured, and zero, negative or unset values give nothing.
std::optional<double> track_seconds(const AVFormatContext* format, const AVStream* s) {
    if (s->duration != AV_NOPTS_VALUE && s->duration > 0 && s->time_base.den != 0) {
        const double secs = static_cast<double>(s->duration) * av_q2d(s->time_base);
        if (secs > 0 && std::isfinite(secs)) return secs;
    }
    if (format->duration != AV_NOPTS_VALUE && format->duration > 0) {
        const double secs = static_cast<double>(format->duration) / AV_TIME_BASE;
        if (secs > 0 && std::isfinite(secs)) return secs;
    }
    return std::nullopt;
}

// FFmpeg's free functions take the address of a pointer so that they can null it; these deleters
// pass the address of their own copy.
struct CodecDeleter {
    void operator()(AVCodecContext* c) const { avcodec_free_context(&c); }
};
struct PacketDeleter {
    void operator()(AVPacket* p) const { av_packet_free(&p); }
};
struct FrameDeleter {
    void operator()(AVFrame* f) const { av_frame_free(&f); }
};

// Scales integer samples to -1..1. Unsigned 8-bit is centred on 128, so 0 becomes -1, 128 becomes
// 0 and 255 about 0.992. The 32 and 64-bit types divide in double and round to float once, which
// takes their largest values to exactly 1.0. Float input passes unscaled and may exceed the range.
template <class T>
float to_float(T v) {
    if constexpr (std::is_same_v<T, float>) return v;
    else if constexpr (std::is_same_v<T, double>) return static_cast<float>(v);
    else if constexpr (std::is_same_v<T, std::uint8_t>) return (static_cast<float>(v) - 128.0f) / 128.0f;
    else if constexpr (std::is_same_v<T, std::int16_t>) return static_cast<float>(v) / 32768.0f;
    else if constexpr (std::is_same_v<T, std::int32_t>) return static_cast<float>(v / 2147483648.0);
    else return static_cast<float>(static_cast<double>(v) / 9223372036854775808.0);
}

// The leading-channel mean of every frame: the first `used` channels, summed in channel order.
template <class T>
void mean_frames(const AVFrame* f, int channels, int used, bool planar, std::vector<float>& mono) {
    const auto n = static_cast<std::size_t>(f->nb_samples);
    for (std::size_t i = 0; i < n; ++i) {
        float sum = 0.0f;
        for (int c = 0; c < used; ++c) {
            // Planar audio has one array per channel; packed audio interleaves all channels in the
            // first array. The stride is `channels` even when fewer are averaged: with 6 channels,
            // frame 2 of channel 1 is at 2 * 6 + 1 = 13. extended_data is used because data has
            // room for eight planes only.
            const T v = planar ? reinterpret_cast<const T*>(f->extended_data[c])[i]
                               : reinterpret_cast<const T*>(f->extended_data[0])[i * static_cast<std::size_t>(channels) + static_cast<std::size_t>(c)];
            sum += to_float(v);
        }
        const float v = used == 1 ? sum : sum / static_cast<float>(used);
        // Float codecs can carry NaN and infinities; no engine downstream may meet one.
        mono[i] = std::isfinite(v) ? v : 0.0f;
    }
}

// The frame's samples as mono by the leading-channel mean.
void frame_to_mono(const AVFrame* f, std::vector<float>& mono) {
    const int channels = std::max(1, f->ch_layout.nb_channels);
    const auto format = static_cast<AVSampleFormat>(f->format);
    const bool planar = av_sample_fmt_is_planar(format) != 0;
    // Must not exceed `channels`, since mean_frames reads that many planes or interleaved values
    // without a check of its own.
    const int used = static_cast<int>(audio::analysed_channels(static_cast<std::size_t>(channels)));
    // Sets the length that mean_frames writes into by index. The zeros also keep the frame's
    // duration when the format is not handled below, so later audio does not move forward.
    mono.assign(static_cast<std::size_t>(f->nb_samples), 0.0f);
    // Mapping to the packed format lets one case serve both layouts of a sample type; `planar`
    // carries the difference.
    switch (av_get_packed_sample_fmt(format)) {
        case AV_SAMPLE_FMT_U8: return mean_frames<std::uint8_t>(f, channels, used, planar, mono);
        case AV_SAMPLE_FMT_S16: return mean_frames<std::int16_t>(f, channels, used, planar, mono);
        case AV_SAMPLE_FMT_S32: return mean_frames<std::int32_t>(f, channels, used, planar, mono);
        case AV_SAMPLE_FMT_S64: return mean_frames<std::int64_t>(f, channels, used, planar, mono);
        case AV_SAMPLE_FMT_FLT: return mean_frames<float>(f, channels, used, planar, mono);
        case AV_SAMPLE_FMT_DBL: return mean_frames<double>(f, channels, used, planar, mono);
        default: return;  // an unknown layout decodes as silence
    }
}

// Where decoded samples go: kept whole in one vector, or handed to a sink in pieces of about
// kPiece samples (the staging vector then holds only the piece being filled).
class Delivery {
public:
    // About 4.1 seconds at 16 kHz. A piece can be larger, because the size is tested only after a
    // whole block has been appended.
    static constexpr std::size_t kPiece = std::size_t{1} << 16;
    explicit Delivery(std::vector<float>& kept) : buffer_(kept) {}
    // Keeps the address of the sink and a reference to the vector, so both must outlive this
    // object.
    Delivery(std::vector<float>& staging, const SampleSink& sink) : buffer_(staging), sink_(&sink) {}

    std::vector<float>& buffer() { return buffer_; }
    bool keeps_whole() const { return sink_ == nullptr; }
    std::uint64_t delivered() const { return delivered_; }
    std::uint64_t total() const { return delivered_ + buffer_.size(); }
    bool sink_failed() const { return sink_failed_; }

    // Hands the buffer to the sink once it has grown to a piece, or whatever it holds when `all`.
    Status spill(bool all) {
        // Without a sink this does nothing, so the kept vector simply grows.
        if (!sink_ || buffer_.empty() || (!all && buffer_.size() < kPiece)) return {};
        auto handed = (*sink_)(buffer_);
        // Counted before the result is looked at: a sink that failed may have used part of the
        // piece, and a nonzero count stops decode_into from starting over.
        delivered_ += buffer_.size();
        buffer_.clear();
        if (!handed) sink_failed_ = true;
        return handed;
    }

private:
    std::vector<float>& buffer_;
    const SampleSink* sink_ = nullptr;
    std::uint64_t delivered_ = 0;
    bool sink_failed_ = false;
};

// Brings blocks of mono samples to the target rate and appends them to the delivery's buffer. out_
// is that same vector, so a spill empties it between calls. finish must follow the last add, or
// the resampler's tail and the last partial piece are lost.
class Output {
public:
    Output(Delivery& delivery, std::uint32_t rate) : delivery_(delivery), out_(delivery.buffer()), rate_(rate) {}
    Status add(std::span<const float> mono, std::uint32_t in_rate) {
        if (in_rate == 0) in_rate = 1;
        // A stream may change its rate midway. The old resampler is flushed first, so its tail
        // lands before the samples at the new rate.
        if (!resampler_ || resampler_->in_rate != in_rate) {
            SORVIK_TRY_VOID(finish());
            resampler_ = audio::sinc_resampler_new(in_rate, rate_);
        }
        // At equal rates the samples are copied unchanged. The resampler made above is then never
        // fed and serves to remember the input rate.
        if (in_rate == rate_) {
            out_.insert(out_.end(), mono.begin(), mono.end());
        } else {
            audio::sinc_resampler_process(*resampler_, mono, out_);
        }
        return delivery_.spill(false);
    }
    Status finish() {
        if (resampler_) audio::sinc_resampler_finish(std::move(*resampler_), out_);
        // Moving out of the optional leaves it engaged; without the reset a later add at the same
        // rate would use the emptied resampler.
        resampler_.reset();
        return delivery_.spill(true);
    }

private:
    Delivery& delivery_;
    std::vector<float>& out_;
    std::uint32_t rate_;
    std::optional<audio::SincResampler> resampler_;
};

// Fails only when no usable audio came out or the sink refused a piece. `media` is declared first
// so that it outlives the track pointer and the decoder.
Status decode_builtin(const fs::path& path, std::uint32_t rate, Delivery& delivery) {
    auto media = SORVIK_TRY(open_media(path));
    AVStream* track = SORVIK_TRY(choose_track(media->format));
    std::vector<float>& out = delivery.buffer();
    // Only the kept vector is reserved; the staging vector of a stream stays near one piece.
    if (auto secs = track_seconds(media->format, track); secs && delivery.keeps_whole()) {
        const double want = std::floor(*secs * rate) + 1024;
        // The smallest of three bounds. Ten claimed seconds at 16 kHz want 161,024 samples, and an
        // 80,000-byte file allows 5,121,024, so 161,024 is reserved; were ten hours claimed, the
        // file's bound would win. The test against 1e18 comes before the cast because converting a
        // double too large for the integer type is undefined.
        const std::uint64_t cap = std::min({kMaxReserve, media->file_bytes * kMaxSamplesPerByte + 1024,
                                            want >= 1e18 ? kMaxReserve : static_cast<std::uint64_t>(want)});
        out.reserve(static_cast<std::size_t>(cap));
    }
    const AVCodec* codec = avcodec_find_decoder(track->codecpar->codec_id);
    if (!codec) return fail(unsupported_codec_error(avcodec_get_name(track->codecpar->codec_id)));
    std::unique_ptr<AVCodecContext, CodecDeleter> ctx(avcodec_alloc_context3(codec));
    if (!ctx) return fail_msg("out of memory");
    int rc = avcodec_parameters_to_context(ctx.get(), track->codecpar);
    if (rc >= 0) rc = avcodec_open2(ctx.get(), codec, nullptr);
    if (rc < 0) return fail(unsupported_codec_error(fmt::format("{}: {}", avcodec_get_name(track->codecpar->codec_id), av_error_text(rc))));
    std::unique_ptr<AVPacket, PacketDeleter> packet(av_packet_alloc());
    std::unique_ptr<AVFrame, FrameDeleter> frame(av_frame_alloc());
    if (!packet || !frame) return fail_msg("out of memory");

    Output output(delivery, rate);
    std::vector<float> mono;
    // Counts frames. While it is 0 an error fails the attempt, which lets decode_into try ffmpeg;
    // afterwards the same error keeps what was decoded.
    std::uint64_t decoded = 0;
    int skipped = 0;
    const std::string shown = base::display(path);

    // Takes every frame the decoder has ready. False ends the loop (a warning was logged).
    auto drain = [&]() -> Result<bool> {
        for (;;) {
            const int r = avcodec_receive_frame(ctx.get(), frame.get());
            // EAGAIN means the decoder wants another packet, EOF that it has been fully drained;
            // neither is an error.
            if (r == AVERROR(EAGAIN) || r == AVERROR_EOF) return true;
            if (r == AVERROR_INVALIDDATA) {
                ++skipped;
                continue;
            }
            if (r < 0) {
                if (decoded == 0) return fail_fmt("decode error: {}", av_error_text(r));
                logger()->warn("{}: decoder error ({}); keeping decoded audio", shown, av_error_text(r));
                return false;
            }
            ++decoded;
            frame_to_mono(frame.get(), mono);
            SORVIK_TRY_VOID(output.add(mono, static_cast<std::uint32_t>(std::max(0, frame->sample_rate))));
            av_frame_unref(frame.get());
        }
    };

    for (bool going = true; going;) {
        rc = av_read_frame(media->format, packet.get());
        // The end of the file is not yet the end of the audio: sending a null packet switches the
        // decoder to draining, so frames it delayed come out.
        if (rc == AVERROR_EOF) {
            // What the decoder still holds.
            if (avcodec_send_packet(ctx.get(), nullptr) >= 0) (void)SORVIK_TRY(drain());
            break;
        }
        if (rc < 0) {
            if (decoded == 0) return fail_fmt("read error: {}", av_error_text(rc));
            logger()->warn("{}: read error after {} packets ({}); keeping decoded audio", shown, decoded, av_error_text(rc));
            break;
        }
        if (packet->stream_index != track->index) {
            // Packets of video or other tracks hold a reference too, which must be dropped before
            // the next read.
            av_packet_unref(packet.get());
            continue;
        }
        const int sent = avcodec_send_packet(ctx.get(), packet.get());
        // The decoder keeps its own reference to what it accepted, so the packet is released
        // before the result is tested and no branch below has to do it.
        av_packet_unref(packet.get());
        // Damage limited to one packet: it is counted and decoding goes on with the next.
        if (sent == AVERROR_INVALIDDATA || sent == AVERROR(EIO)) {
            ++skipped;
        } else if (sent < 0 && sent != AVERROR(EAGAIN)) {
            if (decoded == 0) return fail_fmt("decode error: {}", av_error_text(sent));
            logger()->warn("{}: decoder error ({}); keeping decoded audio", shown, av_error_text(sent));
            break;
        } else {
            going = SORVIK_TRY(drain());
        }
        if (decoded == 0 && skipped > kMaxSkippedBeforeFirst) return fail_msg("could not decode any audio packet");
    }
    // Has to come before the total is tested, since a very short track may still sit in the
    // resampler.
    SORVIK_TRY_VOID(output.finish());
    if (skipped > 0) logger()->warn("{}: skipped {} undecodable packet(s)", shown, skipped);
    if (delivery.total() == 0) return fail_msg("no audio samples decoded");
    return {};
}

// ---- The ffmpeg program ------------------------------------------------------------------------

Status read_f32le(const fs::path& file, Delivery& delivery) {
    // Parses raw little-endian 32-bit floats. A read may end inside a sample, so up to 3 bytes are
    // carried over to the next; such a remainder at the end of the file is dropped.
    std::vector<float>& samples = delivery.buffer();
    const int raw = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
    if (raw < 0) {
        // Not an error here: the total stays 0 and run_ffmpeg reports the program's own message.
        if (errno == ENOENT) return {};  // the program wrote nothing
        return fail(ErrorChain::os_errno(errno).context("reading ffmpeg output"));
    }
    base::Fd fd(raw);
    // The 3 extra bytes leave room for the largest carry in front of a full read.
    std::vector<std::uint8_t> buf(65536 + 3);
    std::size_t carry = 0;
    for (;;) {
        const ssize_t n = ::read(fd.get(), buf.data() + carry, 65536);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return fail(ErrorChain::os_errno(errno).context("reading ffmpeg output"));
        if (n == 0) break;
        const std::size_t have = carry + static_cast<std::size_t>(n);
        // If 10 bytes are at hand, 8 are parsed as two samples and 2 move to the front, where the
        // next read continues behind them.
        const std::size_t whole = have / 4 * 4;
        for (std::size_t i = 0; i < whole; i += 4) {
            float v = 0;
            // Built byte by byte, so the result does not depend on the machine's byte order;
            // memcpy then reinterprets the bits as a float.
            const std::uint32_t u = std::uint32_t(buf[i]) | std::uint32_t(buf[i + 1]) << 8 | std::uint32_t(buf[i + 2]) << 16 |
                                    std::uint32_t(buf[i + 3]) << 24;
            std::memcpy(&v, &u, 4);
            samples.push_back(std::isfinite(v) ? v : 0.0f);
        }
        carry = have - whole;
        std::memmove(buf.data(), buf.data() + whole, carry);
        SORVIK_TRY_VOID(delivery.spill(false));
    }
    return delivery.spill(true);
}

Status run_ffmpeg(const fs::path& program, const fs::path& path, std::uint32_t rate, const DecodeOptions& options,
                  Delivery& delivery) {
    auto scratch = SORVIK_TRY(base::add_context(util::ScratchFolder::unique("sorvik-decode-"),
                                                [] { return std::string("making a scratch folder"); }));
    const fs::path out_file = scratch.path() / "audio.f32";
    winsys::Command cmd;
    cmd.program = program;
    // With -nostdin ffmpeg does not take standard input for interactive commands.
    cmd.args = {"-nostdin", "-hide_banner", "-loglevel", "error"};
    // ffmpeg applies options to the next file named, so the input's options and -i come before the
    // output's.
    for (auto& a : program_input(path)) cmd.args.push_back(std::move(a));
    // Here ffmpeg mixes all channels by its own rules, so a file with several channels can sound
    // different from the library route's leading-channel mean.
    for (const char* a : {"-vn", "-ac", "1", "-ar"}) cmd.args.emplace_back(a);
    cmd.args.push_back(std::to_string(rate));
    for (const char* a : {"-f", "f32le", "-y"}) cmd.args.emplace_back(a);
    // The prefix keeps the name from being read as another protocol or as an option.
    cmd.args.push_back("file:" + out_file.string());
    cmd.env["PATH"] = winsys::extended_path();
    auto run = SORVIK_TRY(winsys::run_supervised(cmd, std::nullopt, options.ffmpeg_limit, std::nullopt,
                                                 [](std::string_view, bool) {}, options.cancelled));
    // The output is read before the exit status is looked at: if ffmpeg wrote any audio it is
    // kept, even when the program ended with a failure.
    SORVIK_TRY_VOID(read_f32le(out_file, delivery));
    if (delivery.total() > 0) return {};
    if (!run.success) return fail_fmt("ffmpeg failed: {}", trim_stderr(run.stderr, 600));
    return fail_fmt("ffmpeg produced no audio (no audio stream?) {}", trim_stderr(run.stderr, 300));
}

}  // namespace

// Uses the same list of formats as open_media, so the fallback does not accept further containers.
// The path is passed as given if it cannot be made absolute.
std::vector<std::string> program_input(const fs::path& path) {
    std::error_code ec;
    const fs::path absolute = fs::absolute(path, ec);
    return {"-protocol_whitelist", "file", "-format_whitelist", std::string(kMediaFormats),
            "-i", "file:" + (ec ? path : absolute).string()};
}

ErrorChain unsupported_container_error(std::string_view platform_error) {
    return ErrorChain::msg(fmt::format("unsupported container: {}", platform_error));
}
ErrorChain unsupported_codec_error(std::string_view platform_error) {
    return ErrorChain::msg(fmt::format("unsupported codec: {}", platform_error));
}

// Keeps the end of the text, where ffmpeg usually states the final error. Positions are whole
// characters, so the cut never splits one. Longer text is cut to its last limit + 1 characters:
// with a limit of 3, "abcdefg" becomes "defg".
std::string trim_stderr(std::string_view text, std::size_t limit) {
    const std::string_view t = base::trim_unicode_space(text);
    std::vector<std::size_t> starts;
    for (std::size_t i = 0; i < t.size();) {
        starts.push_back(i);
        i += base::decode_utf8(t, i).length;
    }
    if (starts.size() <= limit + 1) return std::string(t);
    return std::string(t.substr(starts[starts.size() - (limit + 1)]));
}

namespace {

Status decode_into(const fs::path& path, std::uint32_t target_rate, const DecodeOptions& options, Delivery& delivery) {
    if (target_rate == 0) return fail_msg("target sample rate must be > 0");
    if (!audio::sample_rate_ok(target_rate)) return fail_fmt("unsupported target sample rate: {} Hz", target_rate);
    std::error_code ec;
    // Folders, pipes and devices are turned away here with the same message as a missing file;
    // links to regular files pass.
    if (!fs::is_regular_file(path, ec)) return fail_fmt("file not found: {}", base::display(path));
    auto builtin = decode_builtin(path, target_rate, delivery);
    if (builtin) return {};
    // Samples already handed on cannot be taken back, so the program may not start over.
    if (delivery.sink_failed() || delivery.delivered() > 0) return builtin;
    // ffmpeg decodes from the start again, so nothing of the failed attempt may stay in front of
    // its samples.
    delivery.buffer().clear();
    const ErrorChain first = std::move(builtin.error());
    const std::string shown = base::display(path);
    logger()->info("built-in decoder failed on {}: {}; trying ffmpeg", shown, first.full());
    const auto program = options.locate_ffmpeg ? options.locate_ffmpeg() : winsys::locate_program("ffmpeg");
    if (!program) return fail_fmt("can't decode {}: {}. Install ffmpeg to import this format.", shown, first.full());
    auto ran = run_ffmpeg(*program, path, target_rate, options, delivery);
    // A refusal by the sink is passed on as it is, without the context that would present it as a
    // decoding failure.
    if (ran || delivery.sink_failed()) return ran;
    return base::add_context(std::move(ran),
                             [&] { return fmt::format("decoding {} (built-in decoder: {})", shown, first.full()); });
}

}  // namespace

Result<std::vector<float>> decode_to_mono(const fs::path& path, std::uint32_t target_rate, const DecodeOptions& options) {
    std::vector<float> samples;
    Delivery delivery(samples);
    SORVIK_TRY_VOID(decode_into(path, target_rate, options, delivery));
    return samples;
}

// On failure the sink may already have received some pieces, and they are not taken back. On
// success the last spill has emptied the staging vector, so the total equals what the sink was
// given.
Result<std::uint64_t> decode_to_mono_stream(const fs::path& path, std::uint32_t target_rate, const SampleSink& sink,
                                            const DecodeOptions& options) {
    std::vector<float> staging;
    Delivery delivery(staging, sink);
    SORVIK_TRY_VOID(decode_into(path, target_rate, options, delivery));
    return delivery.total();
}

// Decodes no samples itself: it opens the file and reports the claimed duration. A file that
// cannot be opened, has no audio track or states no usable duration gives nothing.
std::optional<double> probe_duration(const fs::path& path) {
    auto media = open_media(path);
    if (!media) return std::nullopt;
    auto track = choose_track((*media)->format);
    if (!track) return std::nullopt;
    return track_seconds((*media)->format, *track);
}

}  // namespace sorvik::decode
