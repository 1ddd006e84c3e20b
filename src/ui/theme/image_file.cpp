/*
 * Turns an RGBA image into PNG bytes through libpng's simplified API and hands them to the atomic
 * file writer. Encoding runs twice, first without a buffer to learn the size, then into a string
 * of that size, each pass with its own control structure. The extension is checked before
 * encoding, and encoding ends before the path is touched, so a bad name or image leaves an
 * existing file as it was.
 */
#include "ui/theme/image_file.hpp"

#include <cstring>

#include <png.h>

#include "base/ascii.hpp"
#include "util/atomic.hpp"

namespace sorvik::ui::theme {
namespace {

// The simplified libpng writer: no longjmp crosses our frames, failures come back as a message.
class PngImage {
public:
    // libpng expects the structure zeroed, with the version, size and format set before a write.
    explicit PngImage(const Image& image) {
        std::memset(&png_, 0, sizeof png_);
        png_.version = PNG_IMAGE_VERSION;
        png_.width = image.width;
        png_.height = image.height;
        png_.format = PNG_FORMAT_RGBA;
    }
    // A copy would share the internal pointer that the destructor has libpng free.
    PngImage(const PngImage&) = delete;
    PngImage& operator=(const PngImage&) = delete;
    ~PngImage() { png_image_free(&png_); }

    png_image* get() { return &png_; }
    ErrorChain failure() const {
        return ErrorChain::msg(png_.message[0] != '\0' ? png_.message : "the PNG encoder failed");
    }

private:
    png_image png_;
};

}  // namespace

Result<std::string> encode_png(const Image& image) {
    // libpng trusts the stride and height and cannot see the vector's length, so a short buffer
    // would be read past its end. A 2 × 2 image needs 16 bytes.
    if (image.rgba.size() != std::size_t{image.width} * image.height * 4)
        return fail_fmt("the image holds {} bytes, not {} × {} × 4", image.rgba.size(), image.width, image.height);
    const png_int_32 stride = static_cast<png_int_32>(std::size_t{image.width} * 4);
    PngImage sizing(image);
    png_alloc_size_t bytes = 0;
    if (!png_image_write_to_memory(sizing.get(), nullptr, &bytes, 0, image.rgba.data(), stride, nullptr))
        return fail(sizing.failure());
    std::string out(bytes, '\0');
    PngImage writer(image);
    if (!png_image_write_to_memory(writer.get(), out.data(), &bytes, 0, image.rgba.data(), stride, nullptr))
        return fail(writer.failure());
    // The second call sets the count to the bytes it really wrote, so the string is cut to that.
    out.resize(bytes);
    return out;
}

Status write_image_file(const std::filesystem::path& path, const Image& image) {
    // A file named just ".png" has no extension by std::filesystem's rules and fails below.
    const std::string extension = base::ascii_lower(path.extension().string());
    if (extension.empty())
        return fail(ErrorChain::msg("no image format: the file name has no extension")
                        .context(fmt::format("writing {}", path)));
    if (extension != ".png")
        return fail(ErrorChain::msg(fmt::format("unknown image format \"{}\"", extension.substr(1)))
                        .context(fmt::format("writing {}", path)));
    auto bytes = encode_png(image);
    if (!bytes) return fail(std::move(bytes.error()).context(fmt::format("encoding {}", path)));
    return util::write_atomic(path, *bytes);
}

}  // namespace sorvik::ui::theme
