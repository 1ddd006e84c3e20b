/*
 * Turns an image file into a JPEG of limited size, and separately converts premultiplied pixels to
 * straight alpha. The file is read and decoded into an Image, which owns its pixels and is moved
 * from step to step: shrunk by fit, flattened to RGB by to_rgb, encoded in memory and only then
 * written. A decoding failure marked `refused` ends the work, while any other gets one attempt
 * through ffmpeg, whose PNG goes back through decode_file and so meets the same limits.
 */
#include "context/image.hpp"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <deque>
#include <expected>
#include <memory>
#include <new>
#include <system_error>

#include <fmt/format.h>
#include <stb_image.h>
#include <stb_image_write.h>
#include <webp/decode.h>

#include "util/atomic.hpp"
#include "util/text.hpp"

namespace sorvik::context::media {
namespace fs = std::filesystem;

namespace {

enum class Format { Png, Jpeg, Gif, Webp, Bmp, Unknown };

// Pixels as the decoder allocated them, freed by its own function: a decoded image is never
// copied, so the largest allowed one is held once.
using PixelBuffer = std::unique_ptr<std::uint8_t, void (*)(void*)>;

// 8 bits per channel, `channels` of 1 (grey), 2 (grey, alpha), 3 (RGB) or 4 (RGBA).
struct Image {
    int width = 0;
    int height = 0;
    int channels = 0;
    // A unique_ptr with a function pointer as deleter cannot be default-constructed, so even the
    // empty state names one. Moving a decoder's buffer in replaces the deleter along with the
    // pointer.
    PixelBuffer pixels{nullptr, std::free};
};

// Why an image could not be decoded. `refused` marks an image too large to decode at all, which
// no conversion could help with; every other failure may still be read through ffmpeg.
struct DecodeFailure {
    std::string message;
    bool refused = false;
};

Format format_from_bytes(std::string_view b) {
    if (b.starts_with("\x89PNG\r\n\x1a\n")) return Format::Png;
    if (b.starts_with("\xff\xd8\xff")) return Format::Jpeg;
    if (b.starts_with("GIF87a") || b.starts_with("GIF89a")) return Format::Gif;
    // RIFF is a container that other formats share, so the type at bytes 8 to 11 must match as
    // well; the length field between the two is not looked at.
    if (b.size() >= 12 && b.starts_with("RIFF") && b.substr(8, 4) == "WEBP") return Format::Webp;
    if (b.starts_with("BM")) return Format::Bmp;
    return Format::Unknown;
}

// Consulted by decode_file only when the leading bytes match nothing. A wrong extension then leads
// to an ordinary decoder failure, which ffmpeg may still recover from.
Format format_from_extension(const fs::path& path) {
    const std::string ext = util::lowercase(base::display(path.extension()));
    if (ext == ".png") return Format::Png;
    if (ext == ".jpg" || ext == ".jpeg" || ext == ".jpe" || ext == ".jfif") return Format::Jpeg;
    if (ext == ".gif") return Format::Gif;
    if (ext == ".webp") return Format::Webp;
    if (ext == ".bmp" || ext == ".dib") return Format::Bmp;
    return Format::Unknown;
}

std::string_view format_name(Format f) {
    switch (f) {
        case Format::Png: return "PNG";
        case Format::Jpeg: return "JPEG";
        case Format::Gif: return "GIF";
        case Format::Webp: return "WebP";
        case Format::Bmp: return "BMP";
        case Format::Unknown: break;
    }
    return "unknown";
}

// Leaves `refused` false, so prepare goes on to ffmpeg. The result has the decoders' own return
// type, so that they can return it directly.
std::expected<Image, DecodeFailure> decode_failure(Format f, std::string_view reason) {
    return std::unexpected(DecodeFailure{fmt::format("invalid {} image: {}", format_name(f), reason)});
}

// Nothing means the size is acceptable. Both sides come from fields of at most 32 bits, so the
// 64-bit product cannot wrap. The limit itself is allowed: 10000 x 10000 passes, 10001 x 10000 is
// refused.
std::optional<DecodeFailure> check_pixels(std::uint64_t width, std::uint64_t height) {
    const std::uint64_t pixels = width * height;
    if (pixels <= kMaxImagePixels) return std::nullopt;
    return DecodeFailure{fmt::format("image too large: {}x{} pixels (at most {} megapixels)", width, height,
                                     kMaxImagePixels / 1'000'000),
                         true};
}

std::expected<Image, DecodeFailure> decode_webp(std::string_view bytes) {
    const auto* data = reinterpret_cast<const std::uint8_t*>(bytes.data());
    WebPBitstreamFeatures features;
    if (WebPGetFeatures(data, bytes.size(), &features) != VP8_STATUS_OK) {
        return decode_failure(Format::Webp, "bad header");
    }
    // WebPGetFeatures reads only the header, so this must stay ahead of the decode calls, which
    // allocate the whole picture.
    if (auto refused = check_pixels(std::uint64_t(features.width), std::uint64_t(features.height))) return std::unexpected(*refused);
    Image image;
    image.channels = features.has_alpha ? 4 : 3;
    // The decode call fills in the width and height as it returns the pixels. The memory belongs
    // to libwebp and has to go back through WebPFree; a null result means that decoding failed.
    image.pixels = PixelBuffer(features.has_alpha ? WebPDecodeRGBA(data, bytes.size(), &image.width, &image.height)
                                                  : WebPDecodeRGB(data, bytes.size(), &image.width, &image.height),
                               WebPFree);
    if (!image.pixels) return decode_failure(Format::Webp, "corrupt data");
    return image;
}

// Reads two bytes, high one first: 01 2C gives 300. The cast to an unsigned byte comes first
// because char may be signed, and 0xFF would otherwise widen to a negative number. Nothing here
// checks the range, so callers must have tested the size.
std::uint32_t be16(std::string_view b, std::size_t at) {
    return std::uint32_t(std::uint8_t(b[at])) << 8 | std::uint8_t(b[at + 1]);
}
std::uint32_t be32(std::string_view b, std::size_t at) { return be16(b, at) << 16 | be16(b, at + 2); }
// Low byte first: 2C 01 gives 300. The range is the caller's duty here too.
std::uint32_t le16(std::string_view b, std::size_t at) {
    return std::uint32_t(std::uint8_t(b[at + 1])) << 8 | std::uint8_t(b[at]);
}
std::uint32_t le32(std::string_view b, std::size_t at) { return le16(b, at + 2) << 16 | le16(b, at); }

// The width and height a file's header states, read here so that the size is known before any
// decoder allocates for it; nothing when the header is too short or malformed (the decoder then
// reports that). GIF gives its logical screen, the canvas every frame is drawn on.
std::optional<std::pair<std::uint64_t, std::uint64_t>> stated_size(Format f, std::string_view b) {
    switch (f) {
        case Format::Png:
            // An 8-byte signature, a 4-byte chunk length and the chunk type come before the width
            // at 16 and the height at 20, so 24 bytes are needed.
            if (b.size() < 24 || b.substr(12, 4) != "IHDR") return std::nullopt;
            return std::pair<std::uint64_t, std::uint64_t>{be32(b, 16), be32(b, 20)};
        case Format::Gif:
            if (b.size() < 10) return std::nullopt;
            return std::pair<std::uint64_t, std::uint64_t>{le16(b, 6), le16(b, 8)};
        case Format::Bmp: {
            if (b.size() < 26) return std::nullopt;
            // An info header of 12 bytes is the old core form, which has 16-bit sides at 18 and
            // 20; the longer forms have 32-bit ones at 18 and 22.
            if (le32(b, 14) == 12) return std::pair<std::uint64_t, std::uint64_t>{le16(b, 18), le16(b, 20)};
            const auto h = static_cast<std::int32_t>(le32(b, 22));
            // A negative height means that rows are stored top down, so only its magnitude counts.
            // It is widened before the sign change because -2147483648 has no positive counterpart
            // in 32 bits.
            return std::pair<std::uint64_t, std::uint64_t>{le32(b, 18), std::uint64_t(h < 0 ? -std::int64_t(h) : h)};
        }
        case Format::Jpeg: {
            // The first start-of-frame marker holds the size; every other segment is skipped.
            std::size_t at = 2;
            // Starts after the two-byte start-of-image marker. Each turn needs four bytes, the
            // marker and its length field.
            while (at + 4 <= b.size()) {
                if (std::uint8_t(b[at]) != 0xFF) return std::nullopt;
                const std::uint8_t marker = std::uint8_t(b[at + 1]);
                // A marker may be preceded by extra 0xFF fill bytes; stepping over one at a time
                // leaves `at` on the last of them.
                if (marker == 0xFF) {
                    ++at;
                    continue;
                }
                // C4, C8 and CC lie within the start-of-frame range but are not frame headers:
                // they stand for Huffman tables, a reserved code and arithmetic-coding
                // conditioning.
                const bool sof = marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC;
                if (sof) {
                    if (at + 9 > b.size()) return std::nullopt;
                    // JPEG stores the height first, at offset 5 after the precision byte, and then
                    // the width at 7, so the reads are swapped to give width, height.
                    return std::pair<std::uint64_t, std::uint64_t>{be16(b, at + 7), be16(b, at + 5)};
                }
                // The length counts its own two bytes but not the marker: a segment at 2 with
                // length 16 leads to 20. The fixed 2 also guarantees progress when the stated
                // length is 0.
                at += 2 + be16(b, at + 2);
            }
            return std::nullopt;
        }
        default:
            return std::nullopt;
    }
}

// PNG, JPEG, GIF (its first frame) and BMP; 16-bit channels come back as 8-bit ones.
std::expected<Image, DecodeFailure> decode_stb(Format f, std::string_view bytes) {
    // A header that gives no size is not an error here; the decoder gets to judge the data, and
    // its result is checked afterwards.
    if (const auto size = stated_size(f, bytes)) {
        if (auto refused = check_pixels(size->first, size->second)) return std::unexpected(*refused);
    }
    const auto* data = reinterpret_cast<const stbi_uc*>(bytes.data());
    // stb_image takes an int length; decode_file's limit of 256 MiB lies well below the largest
    // int.
    const int size = static_cast<int>(bytes.size());
    int width = 0, height = 0, channels = 0;
    // The final 0 asks for the file's own number of channels instead of a forced one, which is why
    // the later steps must cope with 1 to 4.
    PixelBuffer decoded(stbi_load_from_memory(data, size, &width, &height, &channels, 0), stbi_image_free);
    if (!decoded) return decode_failure(f, stbi_failure_reason());
    // Covers the images whose size stated_size could not read, now with the decoder's own numbers.
    if (auto refused = check_pixels(std::uint64_t(width), std::uint64_t(height))) return std::unexpected(*refused);
    return Image{width, height, channels, std::move(decoded)};
}

std::expected<Image, DecodeFailure> decode_file(const fs::path& path) {
    std::error_code ec;
    const auto size = fs::file_size(path, ec);
    // A system error is not marked `refused`, so even a missing file goes on to the ffmpeg
    // attempt, and this message then appears inside that error's context.
    if (ec) return std::unexpected(DecodeFailure{ErrorChain::os(ec).full()});
    // Tested before the file is read, so an oversized one never gets into memory.
    if (size > kMaxImageFileBytes) {
        return std::unexpected(DecodeFailure{
            fmt::format("image file too large: {} bytes (at most {} MiB)", size, kMaxImageFileBytes >> 20), true});
    }
    auto bytes = util::read_file(path);
    if (!bytes) return std::unexpected(DecodeFailure{bytes.error().full()});
    Format format = format_from_bytes(*bytes);
    // Content wins over the name: a PNG called photo.jpg is decoded as PNG.
    if (format == Format::Unknown) format = format_from_extension(path);
    switch (format) {
        case Format::Unknown: return std::unexpected(DecodeFailure{"unrecognised image format"});
        case Format::Webp: return decode_webp(*bytes);
        default: return decode_stb(format, *bytes);
    }
}

// The taps of a triangle filter from `in` samples to `out`: for each output sample the first
// input sample it reads and the normalised weights of it and those after it. When shrinking, the
// filter is widened by the ratio, so that every input sample contributes.
struct Taps {
    std::vector<int> first;
    std::vector<int> count;
    std::vector<float> weights;  // `count[i]` weights for output i, one after another
};

// Example for 4 samples to 2: the ratio is 2, output 0 is centred at 1.0 and reads inputs 0 to 2
// with weights 0.75, 0.75 and 0.25. Divided by their sum, 1.75, they become about 0.43, 0.43 and
// 0.14. Both sizes must be at least 1.
Taps triangle_taps(int in, int out) {
    Taps taps;
    const double ratio = static_cast<double>(in) / out;
    // Never below 1, so that enlarging still blends neighbouring samples instead of falling
    // between them.
    const double widen = std::max(ratio, 1.0);
    for (int o = 0; o < out; ++o) {
        const double center = (o + 0.5) * ratio;
        // Taps beyond the edge are cut off rather than repeated; dividing by the sum of those left
        // keeps the borders from turning darker.
        const int left = std::max(0, static_cast<int>(std::floor(center - widen)));
        const int right = std::min(in, static_cast<int>(std::ceil(center + widen)));
        const std::size_t base = taps.weights.size();
        double total = 0;
        for (int i = left; i < right; ++i) {
            const double w = std::max(0.0, 1.0 - std::abs((i + 0.5 - center) / widen));
            taps.weights.push_back(static_cast<float>(w));
            total += w;
        }
        if (total <= 0) {  // cannot happen for in >= 1, but a zero sum must not divide
            taps.weights.resize(base);
            taps.weights.push_back(1.0f);
            taps.first.push_back(std::clamp(static_cast<int>(center), 0, in - 1));
            taps.count.push_back(1);
            continue;
        }
        for (std::size_t k = base; k < taps.weights.size(); ++k) taps.weights[k] = static_cast<float>(taps.weights[k] / total);
        taps.first.push_back(left);
        taps.count.push_back(right - left);
    }
    return taps;
}

// `image` resampled to `width` x `height` with a triangle filter: each output row is the
// weighted sum of a few input rows, each already resampled across. Only the input rows the
// current output row needs are held, so the scratch is a handful of rows whatever the image.
Image resample(const Image& image, int width, int height) {
    const int ch = image.channels;
    const std::size_t out_row = std::size_t(width) * ch;
    const Taps across = triangle_taps(image.width, width);
    const Taps down = triangle_taps(image.height, height);
    auto row_across = [&](int y) {
        // The vector starts at zero, which the sums below rely on.
        std::vector<float> row(out_row);
        const std::uint8_t* src = image.pixels.get() + std::size_t(y) * image.width * ch;
        // Weights lie end to end for all columns, so this index runs on across x and restarts only
        // with a new row.
        std::size_t w = 0;
        for (int x = 0; x < width; ++x) {
            for (int k = 0; k < across.count[x]; ++k, ++w) {
                const std::uint8_t* p = src + std::size_t(across.first[x] + k) * ch;
                for (int c = 0; c < ch; ++c) row[std::size_t(x) * ch + c] += across.weights[w] * p[c];
            }
        }
        return row;
    };
    Image out{width, height, ch,
              PixelBuffer(static_cast<std::uint8_t*>(std::malloc(out_row * height)), std::free)};
    // The malloc result needs its own test; throwing bad_alloc brings it to the same handler in
    // prepare_image as a failed vector allocation.
    if (!out.pixels) throw std::bad_alloc();
    std::deque<std::vector<float>> rows;  // input rows rows_first, rows_first + 1, ...
    int rows_first = 0;
    std::vector<float> acc(out_row);
    std::size_t w = 0;
    for (int y = 0; y < height; ++y) {
        const int first = down.first[y];
        const int end = first + down.count[y];
        // `first` never goes down from one output row to the next, so a dropped input row is not
        // needed again.
        while (rows_first < first && !rows.empty()) {
            rows.pop_front();
            ++rows_first;
        }
        // At the start, or when every held row has been dropped, the window moves straight to the
        // first row needed.
        if (rows.empty()) rows_first = first;
        while (rows_first + static_cast<int>(rows.size()) < end) rows.push_back(row_across(rows_first + int(rows.size())));
        std::fill(acc.begin(), acc.end(), 0.0f);
        for (int k = 0; k < down.count[y]; ++k, ++w) {
            // `rows` is indexed from rows_first, not from input row 0.
            const std::vector<float>& src = rows[std::size_t(first + k - rows_first)];
            const float weight = down.weights[w];
            for (std::size_t i = 0; i < out_row; ++i) acc[i] += weight * src[i];
        }
        std::uint8_t* dst = out.pixels.get() + std::size_t(y) * out_row;
        for (std::size_t i = 0; i < out_row; ++i) {
            // Rounded before the clamp, since float weights may add up to slightly more than 1 and
            // push a white pixel past 255.
            dst[i] = static_cast<std::uint8_t>(std::clamp(std::lround(acc[i]), 0L, 255L));
        }
    }
    return out;
}

// Scaled so that the longer side is kMaxImageSide; smaller ones as they are.
Image fit(Image image) {
    const int longer = std::max(image.width, image.height);
    if (longer <= kMaxImageSide) return image;
    const double s = static_cast<double>(kMaxImageSide) / longer;
    auto side = [&](int v) {
        // 3136 x 1000 becomes 1568 x 500. The lower bound matters for thin images: 4000 x 1 would
        // round its short side from 0.392 to 0, leaving no pixels.
        return static_cast<int>(std::clamp<long long>(std::llround(v * s), 1, kMaxImageSide));
    };
    return resample(image, side(image.width), side(image.height));
}

// 8-bit RGB, every pixel with alpha laid onto white.
std::vector<std::uint8_t> to_rgb(const Image& image) {
    const std::size_t count = std::size_t(image.width) * std::size_t(image.height);
    std::vector<std::uint8_t> rgb(count * 3);
    const bool alpha = image.channels == 2 || image.channels == 4;
    const bool grey = image.channels <= 2;
    for (std::size_t i = 0; i < count; ++i) {
        const std::uint8_t* p = image.pixels.get() + i * std::size_t(image.channels);
        // Alpha is the last channel in both layouts that have one, grey with alpha and RGBA.
        const unsigned a = alpha ? p[image.channels - 1] : 255;
        for (int c = 0; c < 3; ++c) {
            const unsigned v = grey ? p[0] : p[c];
            // Blends with white in whole numbers: value 200 at alpha 128 gives (25600 + 32385) /
            // 255 = 227. At alpha 255 the value is unchanged, at 0 the result is 255.
            rgb[i * 3 + c] = static_cast<std::uint8_t>((v * a + 255 * (255 - a)) / 255);
        }
    }
    return rgb;
}

Result<std::string> encode_jpeg(const std::vector<std::uint8_t>& rgb, int width, int height) {
    std::string out;
    // stb takes a plain function pointer, so the lambda cannot capture `out` and gets it through
    // the context pointer. It appends because the output may arrive in several pieces.
    auto append = [](void* context, void* data, int size) {
        static_cast<std::string*>(context)->append(static_cast<const char*>(data), static_cast<std::size_t>(size));
    };
    if (!stbi_write_jpg_to_func(append, &out, width, height, 3, rgb.data(), kJpegQuality)) {
        return fail(ErrorChain::msg("the JPEG encoder refused the image").context("encoding JPEG"));
    }
    return out;
}

Result<Image> convert_with_ffmpeg(const fs::path& path, const fs::path& work_folder, const std::string& stem,
                                  const std::string& decoder_error, const MediaTools& tools) {
    // The decoder's own message goes into the context, so the user sees why the conversion was
    // needed even when ffmpeg is missing or fails.
    const std::string context = fmt::format("can't read image ({})", decoder_error);
    const auto ffmpeg = detail::locate(tools, "ffmpeg");
    if (!ffmpeg) {
        return fail(ErrorChain::msg("unsupported image format (install ffmpeg to convert it)").context(context));
    }
    const fs::path converted = work_folder / fmt::format("{}-converted.png", stem);
    // The whitelist limits ffmpeg to local files, so an input that refers to other resources
    // cannot make it open network ones. One frame is taken, and -y replaces an earlier scratch
    // file without asking.
    const auto cmd = detail::ffmpeg_command(*ffmpeg, {"-nostdin", "-loglevel", "error", "-y", "-protocol_whitelist", "file",
                                                      "-i", detail::ffmpeg_file_argument(path), "-frames:v", "1",
                                                      detail::ffmpeg_file_argument(converted)});
    auto run = winsys::run_with_timeout(cmd, std::nullopt, tools.convert_limit);
    std::error_code ec;
    // A successful exit is not enough; the output file has to exist as well.
    if (!run || !run->success || !fs::is_regular_file(converted, ec)) {
        return fail(ErrorChain::msg("ffmpeg could not convert it").context(context));
    }
    // The decoded pixels do not depend on the file, so it can be removed before the result is
    // looked at, whether decoding worked or not.
    auto image = decode_file(converted);
    fs::remove(converted, ec);  // only scratch: a file left behind is overwritten next time
    if (!image) return fail_msg(image.error().message);
    return std::move(*image);
}

Result<fs::path> prepare(const fs::path& path, const fs::path& work_folder, const MediaTools& tools) {
    // Comes first because both the ffmpeg scratch file and the final JPEG go into this folder.
    if (auto made = util::create_private_folders(work_folder); !made)
        return fail(std::move(made.error()).context(fmt::format("creating {}", base::display(work_folder))));
    std::error_code ec;
    const std::string stem = output_stem(path);
    const fs::path target = work_folder / fmt::format("{}.jpg", stem);

    auto decoded = decode_file(path);
    Image image;
    if (decoded) {
        image = std::move(*decoded);
    } else if (decoded.error().refused) {
        // ffmpeg is left out on purpose here: converting would mean decoding the very image that
        // was refused for its size.
        return fail_msg(decoded.error().message);
    } else {
        image = SORVIK_TRY(convert_with_ffmpeg(path, work_folder, stem, decoded.error().message, tools));
    }
    // Has to precede fit, which would raise a zero side to 1 and leave triangle_taps without an
    // input sample to read.
    if (image.width == 0 || image.height == 0) return fail_msg("empty image");

    image = fit(std::move(image));
    // Encoding finishes in memory before the target is touched, so an encoder failure leaves an
    // earlier JPEG in place.
    const std::string jpeg = SORVIK_TRY(encode_jpeg(to_rgb(image), image.width, image.height));
    SORVIK_TRY_VOID(util::write_atomic(target, jpeg));
    return target;
}

}  // namespace

// Turns running out of memory at any step into an ordinary failure; other exceptions pass through.
Result<fs::path> prepare_image(const fs::path& path, const fs::path& work_folder, const MediaTools& tools) {
    try {
        return prepare(path, work_folder, tools);
    } catch (const std::bad_alloc&) {
        return fail_msg("not enough memory to prepare the image");
    }
}

void unpremultiply(std::span<const std::uint8_t> rgba, std::vector<std::uint8_t>& out) {
    const std::size_t pixels = rgba.size() / 4;
    // May reallocate `out`, so `rgba` must not view the same vector.
    out.reserve(out.size() + pixels * 4);
    for (std::size_t i = 0; i < pixels; ++i) {
        const std::uint8_t* p = rgba.data() + i * 4;
        const std::uint8_t a = p[3];
        // Alpha 0 would divide by zero below, and at 255 the factor is 1.
        if (a == 0 || a == 255) {
            out.insert(out.end(), p, p + 4);
            continue;
        }
        const float f = 255.0f / static_cast<float>(a);
        for (int c = 0; c < 3; ++c) {
            // Colour 64 at alpha 128 gives 127.5 + 0.5 = 128. A colour above its alpha, which
            // proper premultiplied data does not contain, is held at 255: 200 at alpha 100 would
            // give 510.
            const float v = std::clamp(static_cast<float>(p[c]) * f + 0.5f, 0.0f, 255.0f);
            out.push_back(static_cast<std::uint8_t>(v));
        }
        out.push_back(a);
    }
}

}  // namespace sorvik::context::media
