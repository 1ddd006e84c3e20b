// The in-process M4A encoder, on FFmpeg's native AAC encoder and its MP4 muxer.
#include <algorithm>
#include <memory>
#include <mutex>

#include <fmt/format.h>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
#include <libavutil/error.h>
}

#include "audio/resample.hpp"
#include "audio/wav.hpp"
#include "export/audio_export.hpp"

namespace sorvik::export_ {

namespace fs = std::filesystem;

namespace {

constexpr std::uint32_t kRate = 48'000;
constexpr std::int64_t kBitRate = 96'000;
// Input is handled in blocks of 65,536 frames, so memory use does not grow with the length of the
// recording. At 48 kHz one block lasts about 1.4 seconds.
constexpr std::size_t kChunkFrames = 65'536;

ErrorChain av_error(int code, std::string_view call) {
    char text[AV_ERROR_MAX_STRING_SIZE] = {};
    av_strerror(code, text, sizeof text);
    return ErrorChain::msg(fmt::format("{}: {}", call, text));
}

struct CodecFree {
    void operator()(AVCodecContext* c) const { avcodec_free_context(&c); }
};
struct FrameFree {
    void operator()(AVFrame* f) const { av_frame_free(&f); }
};
struct PacketFree {
    void operator()(AVPacket* p) const { av_packet_free(&p); }
};
// Closes the file if it is still open, which is the case when encoding failed before finish closed
// it. avformat_free_context leaves pb alone, so without this the file handle would leak. finish
// nulls pb through avio_closep, so nothing is closed twice.
struct OutputFree {
    void operator()(AVFormatContext* f) const {
        if (f->pb) avio_closep(&f->pb);
        avformat_free_context(f);
    }
};

// Turns mono float samples at 48 kHz into an M4A file. Call open once, then add as often as
// needed, then finish once; after a failed call the object is only fit to be destroyed. pts_
// counts the samples handed to the encoder and gives each frame its time.
class Encoder {
public:
    Status open(const fs::path& output) {
        // The library's own lines would land on the user's terminal; failures come back as values.
        static std::once_flag once;
        std::call_once(once, [] { av_log_set_level(AV_LOG_QUIET); });
        const AVCodec* codec = avcodec_find_encoder_by_name("aac");
        if (!codec) return fail_msg("the AAC encoder is not available");
        codec_.reset(avcodec_alloc_context3(codec));
        if (!codec_) return fail_msg("the AAC encoder is not available");
        // The native AAC encoder takes planar float only. With one channel that is a single plane,
        // which send fills through data[0].
        codec_->sample_fmt = AV_SAMPLE_FMT_FLTP;
        codec_->sample_rate = int(kRate);
        av_channel_layout_default(&codec_->ch_layout, 1);
        codec_->bit_rate = kBitRate;
        codec_->time_base = AVRational{1, int(kRate)};

        AVFormatContext* raw = nullptr;
        if (int rc = avformat_alloc_output_context2(&raw, nullptr, "ipod", nullptr); rc < 0 || !raw)
            return fail(ErrorChain::caused_by(ErrorChain::msg(fmt::format("creating {}", base::display(output))),
                                              av_error(rc, "avformat_alloc_output_context2")));
        out_.reset(raw);
        // MP4 keeps the codec setup in the file header instead of in the packets. The flag has to
        // be set before avcodec_open2, which then produces that setup for the stream parameters
        // copied below.
        if (out_->oformat->flags & AVFMT_GLOBALHEADER) codec_->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
        if (int rc = avcodec_open2(codec_.get(), codec, nullptr); rc < 0)
            return fail(ErrorChain::caused_by(ErrorChain::msg("the AAC encoder is not available"), av_error(rc, "avcodec_open2")));
        stream_ = avformat_new_stream(out_.get(), nullptr);
        if (!stream_) return fail_msg("avformat_new_stream failed");
        stream_->time_base = codec_->time_base;
        if (int rc = avcodec_parameters_from_context(stream_->codecpar, codec_.get()); rc < 0)
            return fail(av_error(rc, "avcodec_parameters_from_context"));
        // "file:" so the name is only ever a file, whatever it looks like.
        const std::string url = "file:" + fs::absolute(output).string();
        // The muxer opens the file again by this name to move the index to the front.
        av_free(out_->url);
        out_->url = av_strdup(url.c_str());
        if (int rc = avio_open(&out_->pb, url.c_str(), AVIO_FLAG_WRITE); rc < 0)
            return fail(ErrorChain::caused_by(ErrorChain::msg(fmt::format("creating {}", base::display(output))),
                                              av_error(rc, "avio_open")));
        AVDictionary* options = nullptr;
        av_dict_set(&options, "movflags", "+faststart", 0);
        const int rc = avformat_write_header(out_.get(), &options);
        av_dict_free(&options);
        if (rc < 0) return fail(av_error(rc, "avformat_write_header"));
        frame_.reset(av_frame_alloc());
        packet_.reset(av_packet_alloc());
        if (!frame_ || !packet_) return fail_msg("out of memory");
        frame_size_ = codec_->frame_size > 0 ? std::size_t(codec_->frame_size) : 1024;
        return {};
    }

    // Queues samples and encodes every whole frame.
    Status add(std::span<const float> samples) {
        pending_.insert(pending_.end(), samples.begin(), samples.end());
        std::size_t at = 0;
        // With 1024-sample frames, 2,500 queued samples give two sends and leave 452 for the next
        // call. The sent part is erased once after the loop, so the remainder is moved only once.
        while (pending_.size() - at >= frame_size_) {
            SORVIK_TRY_VOID(send({pending_.data() + at, frame_size_}));
            at += frame_size_;
        }
        pending_.erase(pending_.begin(), pending_.begin() + std::ptrdiff_t(at));
        return {};
    }

    std::uint64_t samples_sent() const { return pts_; }

    Status finish() {
        if (!pending_.empty()) {
            // The last frame is padded with silence unless the encoder takes a short one.
            if (!(codec_->codec->capabilities & AV_CODEC_CAP_SMALL_LAST_FRAME)) pending_.resize(frame_size_, 0.0f);
            SORVIK_TRY_VOID(send(pending_));
            pending_.clear();
        }
        // A null frame tells the encoder that the input has ended; drain then collects the delayed
        // packets until AVERROR_EOF. They must be written before the trailer, which completes the
        // index.
        if (int rc = avcodec_send_frame(codec_.get(), nullptr); rc < 0) return fail(av_error(rc, "avcodec_send_frame"));
        SORVIK_TRY_VOID(drain());
        if (int rc = av_write_trailer(out_.get()); rc < 0)
            return fail(ErrorChain::caused_by(ErrorChain::msg("finishing the M4A file"), av_error(rc, "av_write_trailer")));
        // Closing flushes the last buffered bytes, so a write error such as a full disk can first
        // show up here and has to be reported.
        if (int rc = avio_closep(&out_->pb); rc < 0)
            return fail(ErrorChain::caused_by(ErrorChain::msg("finishing the M4A file"), av_error(rc, "avio_closep")));
        return {};
    }

private:
    Status send(std::span<const float> samples) {
        // The encoder may still hold a reference to the previous buffer, so each send drops ours
        // and gets a new one. Format, sample count and channel layout must be set before
        // av_frame_get_buffer, which sizes the buffer from them.
        av_frame_unref(frame_.get());
        frame_->format = AV_SAMPLE_FMT_FLTP;
        frame_->sample_rate = int(kRate);
        frame_->nb_samples = int(samples.size());
        if (int rc = av_channel_layout_copy(&frame_->ch_layout, &codec_->ch_layout); rc < 0)
            return fail(av_error(rc, "av_channel_layout_copy"));
        if (int rc = av_frame_get_buffer(frame_.get(), 0); rc < 0) return fail(av_error(rc, "av_frame_get_buffer"));
        auto* dst = reinterpret_cast<float*>(frame_->data[0]);
        // Limited to full scale, as the 16-bit path would be; NaN becomes silence.
        for (std::size_t i = 0; i < samples.size(); ++i) {
            const float x = samples[i];
            // NaN is tested first because std::clamp would return it unchanged: comparisons with
            // NaN are false.
            dst[i] = x != x ? 0.0f : std::clamp(x, -1.0f, 32767.0f / 32768.0f);
        }
        frame_->pts = std::int64_t(pts_);
        pts_ += samples.size();
        if (int rc = avcodec_send_frame(codec_.get(), frame_.get()); rc < 0) return fail(av_error(rc, "avcodec_send_frame"));
        return drain();
    }

    Status drain() {
        for (;;) {
            const int rc = avcodec_receive_packet(codec_.get(), packet_.get());
            if (rc == AVERROR(EAGAIN) || rc == AVERROR_EOF) return {};
            if (rc < 0) return fail(av_error(rc, "avcodec_receive_packet"));
            // avformat_write_header may have replaced the stream's time base, so the times are
            // converted instead of being passed on as sample counts.
            av_packet_rescale_ts(packet_.get(), codec_->time_base, stream_->time_base);
            packet_->stream_index = stream_->index;
            if (int w = av_interleaved_write_frame(out_.get(), packet_.get()); w < 0)
                return fail(av_error(w, "av_interleaved_write_frame"));
        }
    }

    std::unique_ptr<AVCodecContext, CodecFree> codec_;
    std::unique_ptr<AVFormatContext, OutputFree> out_;
    std::unique_ptr<AVFrame, FrameFree> frame_;
    std::unique_ptr<AVPacket, PacketFree> packet_;
    AVStream* stream_ = nullptr;
    std::size_t frame_size_ = 1024;
    std::vector<float> pending_;
    std::uint64_t pts_ = 0;
};

}  // namespace

Status write_m4a(const fs::path& wav, const fs::path& output) {
    auto reader = base::add_context(audio::WavReader::open(wav), [&] { return fmt::format("reading {}", base::display(wav)); });
    if (!reader) return fail(std::move(reader.error()));
    const auto format = reader->format();
    // The reader counts samples across channels: 96,000 stereo samples are 48,000 frames. The
    // minimum of 1 keeps the divisions below valid if the format reports no channels.
    const std::size_t channels = std::max<std::size_t>(format.channels, 1);
    std::uint64_t frames_left = reader->total_samples() / channels;
    if (frames_left == 0) return fail_msg("the recording is empty");

    std::optional<audio::StreamResampler> resampler;
    if (format.sample_rate != kRate) resampler = SORVIK_TRY(audio::stream_resampler_new(format.sample_rate, kRate));

    Encoder encoder;
    SORVIK_TRY_VOID(encoder.open(output));
    std::vector<float> chunk;
    std::vector<float> raw;
    std::vector<float> resampled;
    chunk.reserve(kChunkFrames);
    while (frames_left > 0) {
        chunk.clear();
        const std::size_t n = std::size_t(std::min<std::uint64_t>(frames_left, kChunkFrames));
        // Samples that cannot be read count as silence.
        raw.assign(n * channels, 0.0f);
        // A read may return fewer samples than asked for, so it is repeated until the block is
        // full. On an error or at the end of the data the rest stays zero, and frames_left still
        // falls by n, so the output keeps the length the input announced.
        for (std::size_t have = 0; have < raw.size();) {
            auto got = reader->read(std::span(raw).subspan(have));
            if (!got || *got == 0) break;
            have += *got;
        }
        // Channels are mixed by their mean, which cannot be louder than the loudest channel: 0.5
        // and -0.1 give 0.2.
        for (std::size_t f = 0; f < n; ++f) {
            double sum = 0.0;
            for (std::size_t c = 0; c < channels; ++c) sum += raw[f * channels + c];
            chunk.push_back(float(sum / double(channels)));
        }
        frames_left -= n;
        if (!resampler) {
            SORVIK_TRY_VOID(encoder.add(chunk));
            continue;
        }
        resampled.clear();
        audio::stream_resampler_process(*resampler, chunk, resampled);
        // The resampler holds back some samples between blocks. They are fetched once, after the
        // last block went in and before finish, or the end of the recording would be lost.
        if (frames_left == 0) audio::stream_resampler_flush(*resampler, resampled);
        SORVIK_TRY_VOID(encoder.add(resampled));
    }
    return encoder.finish();
}

}  // namespace sorvik::export_
