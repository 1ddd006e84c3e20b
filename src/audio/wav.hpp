// The RIFF WAVE mechanics under the track files: a writer of mono 16-bit PCM files (the only
// kind this program writes) and a reader of the PCM and float files it may be given.
//
// A file written here never breaks the RIFF 4 GiB limit: a write that would pass it fails with
// a clear error after the header has been brought up to date, so the file stays valid. A writer
// dropped without finalize() still brings the header up to date with what reached the disk, so
// the samples written before a failure stay readable.
//
// Thread-safety: a reader or writer belongs to one thread at a time.
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <vector>

#include "base/error.hpp"
#include "base/fd.hpp"

namespace sorvik::audio {

// What a file's "fmt " chunk says.
struct WavFormat {
    std::uint16_t channels = 0;
    std::uint32_t sample_rate = 0;
    std::uint16_t bits_per_sample = 0;
    bool is_float = false;
};

// The sample rates a recording can have. A header outside them is damaged (a rate of 1 would
// make every reader resample one sample into thousands), and the reader refuses it.
inline constexpr std::uint32_t kMinWavRate = 8000;
inline constexpr std::uint32_t kMaxWavRate = 192000;

// The most data one file can hold with a 44-byte header: the RIFF size (file size - 8) must fit
// in 32 bits.
inline constexpr std::uint64_t kMaxWavDataBytes = 0xFFFFFFFFull - 36;

// The 44-byte header of a mono 16-bit PCM file holding `data_bytes` of samples (sizes saturate
// at the RIFF limit).
std::array<std::uint8_t, 44> pcm16_mono_header(std::uint32_t sample_rate, std::uint64_t data_bytes);

class WavWriter {
public:
    // Creates (truncates) a mono 16-bit PCM file and writes its header at once. `max_data_bytes`
    // lowers the size limit (tests).
    static Result<WavWriter> create(const std::filesystem::path& path, std::uint32_t sample_rate,
                                    std::uint64_t max_data_bytes = kMaxWavDataBytes);
    // Opens an existing file for appending after its data. Fails when it is not a mono 16-bit
    // PCM file at `sample_rate` or its data chunk is not the file's last chunk.
    static Result<WavWriter> append(const std::filesystem::path& path, std::uint32_t sample_rate);

    WavWriter(WavWriter&&) noexcept;
    WavWriter& operator=(WavWriter&&) noexcept;
    ~WavWriter();

    Status write_sample(std::int16_t sample);
    // Writes out the buffer and brings the header's two sizes up to date.
    Status flush();
    // flush() and close; the writer is unusable afterwards.
    Status finalize();

    // Frames (samples) in the file, buffered ones included.
    std::uint64_t frames() const { return (written_ + buffer_.size()) / 2; }
    std::uint32_t sample_rate() const { return sample_rate_; }
    const std::filesystem::path& path() const { return path_; }

private:
    WavWriter() = default;
    Status write_buffer();
    Status update_header();

    std::filesystem::path path_;
    base::Fd fd_;
    std::uint32_t sample_rate_ = 0;
    std::uint64_t data_offset_ = 44;  // where the samples begin
    std::uint64_t written_ = 0;       // data bytes that reached the file
    std::uint64_t max_data_ = kMaxWavDataBytes;
    std::vector<std::uint8_t> buffer_;
    bool header_current_ = true;
};

class WavReader {
public:
    // Opens and parses the header. The data size is taken from the header but never beyond the
    // file's real length. A rate outside kMinWavRate..kMaxWavRate or no channels is an error.
    static Result<WavReader> open(const std::filesystem::path& path);

    const WavFormat& format() const { return format_; }
    // Samples (all channels) the data chunk holds, by its size.
    std::uint64_t total_samples() const { return data_bytes_ / bytes_per_sample(); }
    // The next sample scaled to float (integers by 2^-(bits-1); a float that is not finite reads
    // as 0, so no engine downstream ever meets one), nothing at the end of the data, or an error
    // (a read error, or the file ends inside a sample).
    Result<std::optional<float>> next_sample();

private:
    WavReader() = default;
    std::size_t bytes_per_sample() const { return (format_.bits_per_sample + 7u) / 8u; }
    Status refill();

    base::Fd fd_;
    WavFormat format_;
    std::uint64_t data_bytes_ = 0;
    std::uint64_t consumed_ = 0;  // data bytes handed out
    std::vector<std::uint8_t> buffer_;
    std::size_t buffer_pos_ = 0;
    bool eof_ = false;
};

// Little-endian helpers shared by the header code.
inline std::uint32_t read_u32le(const std::uint8_t* p) {
    return std::uint32_t(p[0]) | std::uint32_t(p[1]) << 8 | std::uint32_t(p[2]) << 16 | std::uint32_t(p[3]) << 24;
}
inline std::uint16_t read_u16le(const std::uint8_t* p) { return std::uint16_t(p[0] | p[1] << 8); }

}  // namespace sorvik::audio
