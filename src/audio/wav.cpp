/*
 * Writes mono 16-bit PCM files and reads PCM and float ones, both starting from the same chunk
 * walk, which finds the format and the place of the samples. The writer gathers samples in a
 * buffer, writes them at explicit offsets, and only then patches the two sizes in the header, so
 * the header does not count bytes that were not written. The reader takes the file in sequence
 * from the first sample byte and converts one sample per call, bounded by the data size and not by
 * the end of the file. Errors travel back as results; only the writer's destructor discards one.
 */
#include "audio/wav.hpp"
#include "util/atomic.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cmath>
#include <cstring>

namespace sorvik::audio {

namespace {

constexpr std::size_t kBufferBytes = 8192;

// Stores the lowest byte first by shifting, so the file comes out the same whatever the byte order
// of the machine.
void put_u32(std::uint8_t* p, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) p[i] = static_cast<std::uint8_t>(v >> (8 * i));
}
void put_u16(std::uint8_t* p, std::uint16_t v) {
    p[0] = static_cast<std::uint8_t>(v);
    p[1] = static_cast<std::uint8_t>(v >> 8);
}

// Loops because pwrite may store only part of the data. After a failure some bytes may already be
// in the file, but the caller's offset has not moved, so a retry overwrites the same place.
Status write_all_at(int fd, const std::uint8_t* data, std::size_t n, std::uint64_t offset) {
    while (n > 0) {
        const ssize_t w = ::pwrite(fd, data, n, static_cast<off_t>(offset));
        if (w < 0) {
            if (errno == EINTR) continue;
            return fail(ErrorChain::os_errno(errno));
        }
        // A write that makes no progress would repeat forever, so it is reported as a full disk.
        if (w == 0) return fail(ErrorChain::os_errno(ENOSPC));
        data += w;
        n -= static_cast<std::size_t>(w);
        offset += static_cast<std::uint64_t>(w);
    }
    return {};
}

// Reads up to n bytes at offset; fewer only at the end of the file.
Result<std::size_t> read_at(int fd, std::uint8_t* data, std::size_t n, std::uint64_t offset) {
    std::size_t got = 0;
    while (got < n) {
        const ssize_t r = ::pread(fd, data + got, n - got, static_cast<off_t>(offset + got));
        if (r < 0) {
            if (errno == EINTR) continue;
            return fail(ErrorChain::os_errno(errno));
        }
        if (r == 0) break;
        got += static_cast<std::size_t>(r);
    }
    return got;
}

Result<std::uint64_t> file_length(int fd) {
    struct stat st{};
    if (::fstat(fd, &st) != 0) return fail(ErrorChain::os_errno(errno));
    return static_cast<std::uint64_t>(st.st_size);
}

// The file mode matters only when the flags hold O_CREAT; an existing file keeps its permissions.
Result<base::Fd> open_file(const std::filesystem::path& path, int flags) {
    // A reader takes only a regular file: a FIFO in a track's place would block the open.
    const int fd = flags == O_RDONLY ? util::open_regular_for_reading(path)
                                     : ::open(path.c_str(), flags | O_CLOEXEC, static_cast<mode_t>(util::kPrivateFileMode));
    if (fd < 0) return fail(ErrorChain::os_errno(errno));
    return base::Fd(fd);
}

// The format tag of a float subformat in an extensible header: 3 followed by this GUID tail.
constexpr std::array<std::uint8_t, 14> kGuidTail = {0x00, 0x00, 0x00, 0x00, 0x10, 0x00, 0x80,
                                                    0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71};

struct Layout {
    WavFormat format;
    std::uint64_t data_offset = 0;  // first sample byte
    std::uint64_t data_size = 0;    // as the header says
    std::uint64_t file_length = 0;
};

// Walks the chunks from byte 12 and stops at the data chunk, so whatever follows the data is not
// looked at here. The reads are positional and leave the descriptor's own offset untouched.
Result<Layout> parse_layout(int fd) {
    Layout l;
    l.file_length = SORVIK_TRY(file_length(fd));
    std::array<std::uint8_t, 12> riff{};
    if (SORVIK_TRY(read_at(fd, riff.data(), riff.size(), 0)) < riff.size() || std::memcmp(riff.data(), "RIFF", 4) != 0 ||
        std::memcmp(riff.data() + 8, "WAVE", 4) != 0) {
        return fail_msg("not a RIFF WAVE file");
    }
    bool have_fmt = false;
    std::uint64_t offset = 12;
    while (offset + 8 <= l.file_length) {
        std::array<std::uint8_t, 8> head{};
        if (SORVIK_TRY(read_at(fd, head.data(), 8, offset)) < 8) break;
        const std::uint32_t size = read_u32le(head.data() + 4);
        if (std::memcmp(head.data(), "fmt ", 4) == 0) {
            std::array<std::uint8_t, 40> fmt{};
            // Takes at most the 40 bytes of the extensible form. A longer chunk is still skipped
            // by its full size below, and 16 bytes are enough for the plain form.
            const std::size_t got = SORVIK_TRY(read_at(fd, fmt.data(), std::min<std::size_t>(size, fmt.size()), offset + 8));
            if (got < 16) return fail_msg("fmt chunk too short");
            std::uint16_t tag = read_u16le(fmt.data());
            l.format.channels = read_u16le(fmt.data() + 2);
            l.format.sample_rate = read_u32le(fmt.data() + 4);
            l.format.bits_per_sample = read_u16le(fmt.data() + 14);
            if (tag == 0xFFFE) {
                if (got < 40 || read_u16le(fmt.data() + 16) < 22 ||
                    std::memcmp(fmt.data() + 26, kGuidTail.data(), kGuidTail.size()) != 0) {
                    return fail_msg("unsupported WAV subformat");
                }
                // The first two bytes of the subformat GUID hold the real tag, so extensible files
                // go through the same PCM and float checks as plain ones.
                tag = read_u16le(fmt.data() + 24);
            }
            if (tag == 1) {
                l.format.is_float = false;
                if (l.format.bits_per_sample != 8 && l.format.bits_per_sample != 16 && l.format.bits_per_sample != 24 &&
                    l.format.bits_per_sample != 32) {
                    return fail_fmt("unsupported PCM sample size: {} bits", l.format.bits_per_sample);
                }
            } else if (tag == 3) {
                l.format.is_float = true;
                if (l.format.bits_per_sample != 32 && l.format.bits_per_sample != 64) {
                    return fail_fmt("unsupported float sample size: {} bits", l.format.bits_per_sample);
                }
            } else {
                return fail_fmt("unsupported WAV format tag {:#x}", tag);
            }
            have_fmt = true;
        } else if (std::memcmp(head.data(), "data", 4) == 0) {
            if (!have_fmt) return fail_msg("data chunk before the fmt chunk");
            l.data_offset = offset + 8;
            l.data_size = size;
            return l;
        }
        // Chunks are padded to an even length that their size does not count: a chunk of size 5
        // moves the offset by 8 + 5 + 1 = 14. The sum is 64 bits wide, so a size near 4 GiB cannot
        // wrap and send the walk backwards.
        offset += 8 + std::uint64_t(size) + (size & 1u);
    }
    return fail_msg(have_fmt ? "no data chunk" : "no fmt chunk");
}

}  // namespace

// ---- Writer ---------------------------------------------------------------------------------

std::array<std::uint8_t, 44> pcm16_mono_header(std::uint32_t sample_rate, std::uint64_t data_bytes) {
    // Clamped before the cast, so that 36 + data below still fits in 32 bits.
    const auto data = std::uint32_t(std::min(data_bytes, kMaxWavDataBytes));
    std::array<std::uint8_t, 44> h{};
    std::memcpy(h.data(), "RIFF", 4);
    put_u32(h.data() + 4, 36 + data);
    std::memcpy(h.data() + 8, "WAVEfmt ", 8);
    put_u32(h.data() + 16, 16);
    put_u16(h.data() + 20, 1);
    put_u16(h.data() + 22, 1);
    put_u32(h.data() + 24, sample_rate);
    // Bytes per second, at two bytes per mono sample: 96000 for a rate of 48000.
    put_u32(h.data() + 28, sample_rate * 2);
    put_u16(h.data() + 32, 2);
    put_u16(h.data() + 34, 16);
    std::memcpy(h.data() + 36, "data", 4);
    put_u32(h.data() + 40, data);
    return h;
}

Result<WavWriter> WavWriter::create(const std::filesystem::path& path, std::uint32_t sample_rate,
                                    std::uint64_t max_data_bytes) {
    WavWriter w;
    w.path_ = path;
    w.fd_ = SORVIK_TRY(open_file(path, O_RDWR | O_CREAT | O_TRUNC));
    w.sample_rate_ = sample_rate;
    // Rounded down to whole samples: a limit of 5 becomes 4, which admits two samples and refuses
    // the third.
    w.max_data_ = std::min(max_data_bytes, kMaxWavDataBytes) & ~std::uint64_t{1};
    w.buffer_.reserve(kBufferBytes);
    const std::array<std::uint8_t, 44> h = pcm16_mono_header(sample_rate, 0);
    SORVIK_TRY_VOID(write_all_at(w.fd_.get(), h.data(), h.size(), 0));
    return w;
}

// Continues from the sizes in the header: new samples start right after the last whole sample it
// counts, and the offset of the data comes from the file because other chunks may stand before it.
Result<WavWriter> WavWriter::append(const std::filesystem::path& path, std::uint32_t sample_rate) {
    WavWriter w;
    w.path_ = path;
    w.fd_ = SORVIK_TRY(open_file(path, O_RDWR));
    const Layout l = SORVIK_TRY(parse_layout(w.fd_.get()));
    if (l.format.channels != 1 || l.format.bits_per_sample != 16 || l.format.is_float || l.format.sample_rate != sample_rate) {
        return fail_fmt("not a mono 16-bit PCM file at {} Hz", sample_rate);
    }
    // Appending goes after the data, so the data chunk must end the file (an odd stray byte
    // after it is dropped).
    if (l.data_offset + l.data_size + 1 < l.file_length) return fail_msg("data chunk is not the last chunk");
    w.sample_rate_ = sample_rate;
    w.data_offset_ = l.data_offset;
    w.written_ = l.data_size & ~std::uint64_t{1};
    // A longer header leaves less room under the RIFF limit: data starting at byte 80 instead of
    // 44 lowers the maximum by 36 bytes.
    w.max_data_ = (kMaxWavDataBytes + 44 - l.data_offset) & ~std::uint64_t{1};
    w.buffer_.reserve(kBufferBytes);
    // Cuts the file at the last whole sample, which removes a stray or padding byte before
    // anything is appended.
    if (::ftruncate(w.fd_.get(), static_cast<off_t>(w.data_offset_ + w.written_)) != 0) {
        return fail(ErrorChain::os_errno(errno));
    }
    return w;
}

WavWriter::WavWriter(WavWriter&&) noexcept = default;
WavWriter& WavWriter::operator=(WavWriter&&) noexcept = default;

// Does not write out the buffer: samples still in it are lost, and the header gets only the bytes
// counted in written_. Callers that need every sample, or the error, use finalize().
WavWriter::~WavWriter() {
    // Best effort: whatever reached the disk stays readable.
    if (fd_.get() >= 0 && !header_current_) (void)update_header();
}

// The count advances and the buffer empties only after the whole write succeeded, so a failed call
// can be repeated without losing or doubling samples.
Status WavWriter::write_buffer() {
    if (buffer_.empty()) return {};
    SORVIK_TRY_VOID(write_all_at(fd_.get(), buffer_.data(), buffer_.size(), data_offset_ + written_));
    written_ += buffer_.size();
    buffer_.clear();
    return {};
}

// The data size sits in the four bytes just before the samples, and the RIFF size at byte 4 counts
// everything after its own field. With a 44-byte header and 1000 samples they are 2000 and 2036.
Status WavWriter::update_header() {
    std::array<std::uint8_t, 4> v{};
    put_u32(v.data(), static_cast<std::uint32_t>(written_));
    SORVIK_TRY_VOID(write_all_at(fd_.get(), v.data(), 4, data_offset_ - 4));
    put_u32(v.data(), static_cast<std::uint32_t>(data_offset_ - 8 + written_));
    SORVIK_TRY_VOID(write_all_at(fd_.get(), v.data(), 4, 4));
    header_current_ = true;
    return {};
}

Status WavWriter::write_sample(std::int16_t sample) {
    // Counts the buffered bytes too, so the limit is met to the sample and not only when the
    // buffer is written. The refused sample is not stored, and later calls fail the same way.
    if (written_ + buffer_.size() + 2 > max_data_) {
        SORVIK_TRY_VOID(flush());
        return fail_fmt("{} reached the 4 GiB size limit of a WAV file", base::display(path_));
    }
    // Cleared before the sample is buffered, because a full buffer goes to disk without a header
    // update; the flag is what tells the destructor to make up for it.
    header_current_ = false;
    const auto u = static_cast<std::uint16_t>(sample);
    buffer_.push_back(static_cast<std::uint8_t>(u));
    buffer_.push_back(static_cast<std::uint8_t>(u >> 8));
    if (buffer_.size() >= kBufferBytes) return write_buffer();
    return {};
}

// The flag is cleared first, so if either step fails the destructor still tries the header again.
// Data goes before the header, which therefore never claims samples that are not yet written.
Status WavWriter::flush() {
    header_current_ = false;
    SORVIK_TRY_VOID(write_buffer());
    return update_header();
}

// If the flush fails the file stays open, and the destructor makes one more attempt at the header.
// A failed close is reported too, since a file system may deliver a write error only then.
Status WavWriter::finalize() {
    SORVIK_TRY_VOID(flush());
    if (fd_.close() != 0) return fail(ErrorChain::os_errno(errno));
    return {};
}

// ---- Reader ---------------------------------------------------------------------------------

Result<WavReader> WavReader::open(const std::filesystem::path& path) {
    WavReader r;
    r.fd_ = SORVIK_TRY(open_file(path, O_RDONLY));
    const Layout l = SORVIK_TRY(parse_layout(r.fd_.get()));
    if (l.format.channels == 0) return fail_msg("invalid WAV header: no channels");
    if (l.format.sample_rate < kMinWavRate || l.format.sample_rate > kMaxWavRate) {
        return fail_fmt("invalid WAV header: a sample rate of {} Hz (recordings have {} to {})", l.format.sample_rate,
                        kMinWavRate, kMaxWavRate);
    }
    r.format_ = l.format;
    const std::uint64_t present = l.file_length > l.data_offset ? l.file_length - l.data_offset : 0;
    // A header that claims 2000 bytes where the file holds 1500 gives 1500, which is 750 samples
    // at 16 bits.
    r.data_bytes_ = std::min(l.data_size, present);
    // A data size that claims more than the file holds is read up to the real end; a sample cut
    // off there is reported by next_sample().
    if (l.data_size > present) r.data_bytes_ = present;
    // The header was parsed with positional reads, while refill() reads from the descriptor's
    // current offset, so that offset must be put on the first sample.
    if (::lseek(r.fd_.get(), static_cast<off_t>(l.data_offset), SEEK_SET) < 0) return fail(ErrorChain::os_errno(errno));
    return r;
}

// Moves the unread tail to the front and reads behind it, so a sample split between two reads
// becomes contiguous. With 24-bit samples, 8192 bytes hold 2730 samples and leave 2 bytes over. It
// may also pick up bytes of chunks after the data; next_sample() does not hand those out.
Status WavReader::refill() {
    buffer_.erase(buffer_.begin(), buffer_.begin() + static_cast<std::ptrdiff_t>(buffer_pos_));
    buffer_pos_ = 0;
    const std::size_t have = buffer_.size();
    buffer_.resize(have + kBufferBytes);
    for (;;) {
        const ssize_t r = ::read(fd_.get(), buffer_.data() + have, kBufferBytes);
        if (r < 0 && errno == EINTR) continue;
        if (r < 0) {
            buffer_.resize(have);
            return fail(ErrorChain::os_errno(errno));
        }
        buffer_.resize(have + static_cast<std::size_t>(r));
        if (r == 0) eof_ = true;
        return {};
    }
}

Result<std::optional<float>> WavReader::next_sample() {
    const std::size_t n = bytes_per_sample();
    if (consumed_ + n > data_bytes_) {
        if (consumed_ < data_bytes_) {
            // Marking the data as used up makes the error appear once: 5 bytes of 16-bit data give
            // two samples, then this error, then the normal end.
            consumed_ = data_bytes_;
            return fail_msg("file ends inside a sample");
        }
        return std::optional<float>{};
    }
    // Usually runs at most once, but a read may return fewer bytes than one sample needs. Reaching
    // the end here means the file has become shorter since it was opened.
    while (buffer_.size() - buffer_pos_ < n) {
        if (eof_) {
            consumed_ = data_bytes_;
            return fail_msg("file ends inside a sample");
        }
        SORVIK_TRY_VOID(refill());
    }
    const std::uint8_t* p = buffer_.data() + buffer_pos_;
    buffer_pos_ += n;
    consumed_ += n;
    float v = 0.0f;
    if (format_.is_float) {
        if (n == 4) {
            std::uint32_t u = read_u32le(p);
            std::memcpy(&v, &u, 4);
        } else {
            std::uint64_t u = std::uint64_t(read_u32le(p)) | std::uint64_t(read_u32le(p + 4)) << 32;
            double d = 0;
            std::memcpy(&d, &u, 8);
            v = static_cast<float>(d);
        }
        if (!std::isfinite(v)) v = 0.0f;
    } else {
        switch (n) {
            // 8-bit PCM is unsigned with silence at 128, unlike the wider sizes: 0 becomes -1.0
            // and 255 becomes 127/128.
            case 1: v = static_cast<float>(static_cast<int>(p[0]) - 128) / 128.0f; break;
            case 2: v = static_cast<float>(static_cast<std::int16_t>(read_u16le(p))) / 32768.0f; break;
            case 3: {
                // The three bytes go into the top of the word so that the shift back down by 8
                // copies the sign bit: FF FF FF becomes 0xFFFFFF00 and then -1.
                std::int32_t x = static_cast<std::int32_t>(std::uint32_t(p[0]) << 8 | std::uint32_t(p[1]) << 16 | std::uint32_t(p[2]) << 24) >> 8;
                v = static_cast<float>(x) / 8388608.0f;
                break;
            }
            // Only 32-bit samples get here, as the header check admits no other size. The largest
            // one, 2147483647, rounds to exactly 1.0 as a float.
            default: v = static_cast<float>(static_cast<double>(static_cast<std::int32_t>(read_u32le(p))) / 2147483648.0); break;
        }
    }
    return std::optional<float>{v};
}

}  // namespace sorvik::audio
