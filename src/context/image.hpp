// Attached images as prompt images: any image file becomes one JPEG of bounded size in the
// analysis run's work folder. PNG, JPEG, GIF (its first frame), WebP and BMP are decoded in
// this process, the format told by the file's leading bytes before its extension; anything else
// (HEIC, TIFF, a damaged file) is first converted to PNG by ffmpeg when it is installed.
//
// An image is refused before it is decoded when its header states more than kMaxImagePixels
// pixels, or when the file is larger than kMaxImageFileBytes, so a small file that claims a huge
// size cannot take gigabytes of memory.
//
// Thread-safety: every function may be called from any thread; calls share nothing.
#pragma once

#include <cstdint>
#include <filesystem>
#include <span>
#include <vector>

#include "base/error.hpp"
#include "context/media.hpp"

namespace sorvik::context::media {

// The longer side of a prepared image at most; larger images are scaled down to it.
inline constexpr int kMaxImageSide = 1568;
inline constexpr int kJpegQuality = 85;
inline constexpr std::uint64_t kMaxImagePixels = 100'000'000;
inline constexpr std::uint64_t kMaxImageFileBytes = std::uint64_t{256} << 20;

// Writes "{stem}.jpg" into `work_folder` (created when missing) and returns its path: the image
// scaled to fit kMaxImageSide with a triangle filter, transparent parts laid onto white, encoded
// with quality 85. Failures, context first:
// - "creating {work folder}": the system error;
// - "can't read image ({decoder error})": "unsupported image format (install ffmpeg to convert
//   it)" without ffmpeg, or "ffmpeg could not convert it";
// - the decoder's error for ffmpeg's converted file, unchanged;
// - "image too large: {w}x{h} pixels (at most 100 megapixels)" or "image file too large: {n}
//   bytes (at most 256 MiB)";
// - "empty image"; "encoding JPEG"; the atomic writer's failure.
Result<std::filesystem::path> prepare_image(const std::filesystem::path& path, const std::filesystem::path& work_folder,
                                            const MediaTools& tools = {});

// Straight-alpha RGBA pixels from premultiplied ones, appended to `out` in the same order: a pixel
// with alpha 0 or 255 is copied, any other has each colour c become c * (255 / a) + 0.5 in single
// precision, limited to 0..255 and truncated. `rgba` holds 4 bytes per pixel; a partial pixel at
// the end is left out.
void unpremultiply(std::span<const std::uint8_t> rgba, std::vector<std::uint8_t>& out);

}  // namespace sorvik::context::media
