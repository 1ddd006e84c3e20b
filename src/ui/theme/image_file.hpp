// Writing an RGBA image to a file whose format follows the file's extension. PNG (".png", any
// letter case) is the one format written; the file is replaced atomically.
//
// Thread-safety: any thread, at once.
#pragma once

#include <filesystem>
#include <string>

#include "ui/theme/icons.hpp"
#include "base/error.hpp"

namespace sorvik::ui::theme {

// The PNG file bytes of `image` (8 bits per channel, RGBA). Fails with the encoder's message for
// an image it cannot hold (an empty one, for example).
Result<std::string> encode_png(const Image& image);

// Writes `image` to `path` in the format its extension names.
// Failures: "unknown image format \"{ext}\"" (or "no image format: the file name has no
// extension") under "writing {path}"; the encoder's message under "encoding {path}"; the
// atomic writer's errors as they are. Nothing is written on a failure.
Status write_image_file(const std::filesystem::path& path, const Image& image);

}  // namespace sorvik::ui::theme
