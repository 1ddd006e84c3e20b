/*
 * Checks that an image of whatever format ends up as a bounded, opaque JPEG in the work directory,
 * or as an exact error message. Images are mostly encoded in memory, written to a temporary
 * directory, passed through prepare_image and decoded again, so the checks look at real pixels
 * rather than at calls. A MediaTools value decides whether ffmpeg can be found, which keeps the
 * built-in decoders and the conversion fallback apart. JPEG is lossy, so colours are compared with
 * a tolerance while sizes must match exactly. The last test covers the alpha arithmetic alone.
 */
#include "context/image.hpp"

#include <sys/stat.h>

#include <gtest/gtest.h>
#include <stb_image.h>
#include <stb_image_write.h>
#include <webp/encode.h>

#include "support/testing.hpp"

namespace sorvik::context::media {
namespace {

namespace fs = std::filesystem;
using testing::TempDir;

// The lookup finds nothing for any name, so results do not depend on whether the machine has
// ffmpeg.
MediaTools no_ffmpeg() {
    MediaTools t;
    t.locate = [](std::string_view) { return std::optional<fs::path>(); };
    return t;
}

// The pixel must hold exactly as many bytes as channels says: channels only sizes the reservation,
// while the pixel is what gets repeated.
std::vector<std::uint8_t> solid(int w, int h, int channels, std::vector<std::uint8_t> pixel) {
    std::vector<std::uint8_t> px;
    px.reserve(std::size_t(w) * h * channels);
    for (int i = 0; i < w * h; ++i) px.insert(px.end(), pixel.begin(), pixel.end());
    return px;
}

// Appends because stb's JPEG and BMP writers hand over their output in many small pieces.
void append(void* ctx, void* data, int size) { static_cast<std::string*>(ctx)->append(static_cast<char*>(data), size); }

std::string png(int w, int h, int channels, const std::vector<std::uint8_t>& px) {
    std::string out;
    stbi_write_png_to_func(append, &out, w, h, channels, px.data(), w * channels);
    return out;
}

// Keeps zero sizes and an empty rgb when decoding fails, so a caller has to check before it
// indexes pixels.
struct Decoded {
    int width = 0, height = 0;
    std::vector<std::uint8_t> rgb;
};

Decoded read_jpeg(const fs::path& p) {
    const std::string bytes = testing::read_file(p);
    // The decoder would accept a PNG under a .jpg name just as well, so the JPEG signature is
    // checked separately. EXPECT is used because ASSERT cannot return from a function with a
    // result.
    EXPECT_TRUE(bytes.starts_with("\xff\xd8\xff")) << p;
    Decoded d;
    int channels = 0;
    // Asking for 3 channels expands a grey image to RGB, so the pixel step is 3 for every caller;
    // channels merely receives the count stored in the file.
    stbi_uc* px = stbi_load_from_memory(reinterpret_cast<const stbi_uc*>(bytes.data()), int(bytes.size()), &d.width,
                                        &d.height, &channels, 3);
    // Copied so that stb's buffer can be released at once; freeing a null pointer is harmless.
    if (px) d.rgb.assign(px, px + std::size_t(d.width) * d.height * 3);
    stbi_image_free(px);
    return d;
}

// The longer side is brought down to 1568 and the other follows, rounded but at least 1. For
// 4000x3000 that is 3000 * 1568 / 4000 = 1176, for 10x2000 it is 7.84, so 8, and for 5000x1 it is
// 0.31, which would vanish without the minimum. An image already at the bound keeps its size.
TEST(PrepareImage, LongerSideIsBoundedAndNeverZero) {
    TempDir dir;
    struct Case {
        int w, h, out_w, out_h;
    };
    for (const Case c : {Case{4000, 3000, 1568, 1176}, Case{1568, 20, 1568, 20}, Case{5000, 1, 1568, 1},
                         Case{3000, 2, 1568, 1}, Case{10, 2000, 8, 1568}}) {
        SCOPED_TRACE(fmt::format("{}x{}", c.w, c.h));
        const fs::path src = dir / fmt::format("img{}x{}.png", c.w, c.h);
        testing::write_file(src, png(c.w, c.h, 3, solid(c.w, c.h, 3, {200, 100, 50})));
        auto r = prepare_image(src, dir / "work", no_ffmpeg());
        ASSERT_TRUE(r) << r.error().full();
        EXPECT_EQ(*r, dir / "work" / (output_stem(src) + ".jpg"));
        const auto d = read_jpeg(*r);
        EXPECT_EQ(d.width, c.out_w);
        EXPECT_EQ(d.height, c.out_h);
        ASSERT_FALSE(d.rgb.empty());
        EXPECT_NEAR(d.rgb[0], 200, 4);
        EXPECT_NEAR(d.rgb[2], 50, 4);
    }
}

// A solid colour cannot show a shifted or mirrored result, but a ramp can. One grey level spans
// about 12 source columns, so the tolerance of 4 levels allows a displacement of roughly 49.
TEST(PrepareImage, ShrinkingKeepsAGradientInPlace) {
    TempDir dir;
    const int w = 3136, h = 4;  // exactly twice the bound across
    std::vector<std::uint8_t> grey;
    // Each row is the same and runs from 0 at the left edge to 255 at x = w - 1.
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) grey.push_back(static_cast<std::uint8_t>(x * 255 / (w - 1)));
    testing::write_file(dir / "ramp.png", png(w, h, 1, grey));
    auto r = prepare_image(dir / "ramp.png", dir / "work", no_ffmpeg());
    ASSERT_TRUE(r) << r.error().full();
    const auto d = read_jpeg(*r);
    ASSERT_EQ(d.width, 1568);
    ASSERT_EQ(d.height, 2);
    for (int x : {0, 100, 784, 1400, 1567}) {
        // Output pixel x covers source columns 2x and 2x + 1, whose centre is 2x + 0.5. For x =
        // 100 that is 200.5, so the expected grey is 200.5 * 255 / 3135, about 16.3.
        const double source_x = (x + 0.5) * 2 - 0.5;
        EXPECT_NEAR(d.rgb[std::size_t(x) * 3], source_x * 255 / (w - 1), 4) << x;
    }
}

// The rows with a misleading extension must decode like the others, so the extension cannot choose
// the decoder. All are below the size bound and must not be enlarged.
TEST(PrepareImage, EveryBuiltInFormatDecodesByItsContent) {
    TempDir dir;
    const int w = 16, h = 8;
    const auto rgb = solid(w, h, 3, {10, 200, 30});
    std::string jpg, bmp;
    stbi_write_jpg_to_func(append, &jpg, w, h, 3, rgb.data(), 95);
    stbi_write_bmp_to_func(append, &bmp, w, h, 3, rgb.data());
    std::uint8_t* webp_out = nullptr;
    // The library allocates the output buffer. It has to be copied into the string before WebPFree
    // releases it.
    const std::size_t webp_size = WebPEncodeLosslessRGB(rgb.data(), w, h, w * 3, &webp_out);
    const std::string webp(reinterpret_cast<char*>(webp_out), webp_size);
    WebPFree(webp_out);
    // A 1x1 GIF whose only colour is (10, 200, 30).
    const std::string gif("GIF89a\x01\x00\x01\x00\x80\x00\x00\x0a\xc8\x1e\x00\x00\x00"
                          ",\x00\x00\x00\x00\x01\x00\x01\x00\x00\x02\x02\x44\x01\x00;", 35);
    struct Case {
        const char* name;  // the extension deliberately disagrees with the content for some
        std::string bytes;
        int w, h;
    };
    const std::vector<Case> cases = {
        {"a.png", png(w, h, 3, rgb), w, h}, {"png-saved-as.jpg", png(w, h, 3, rgb), w, h},
        {"b.jpg", jpg, w, h},               {"c.bmp", bmp, w, h},
        {"d.webp", webp, w, h},             {"e.gif", gif, 1, 1},
        {"webp-saved-as.png", webp, w, h},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        testing::write_file(dir / c.name, c.bytes);
        auto r = prepare_image(dir / c.name, dir / "work", no_ffmpeg());
        ASSERT_TRUE(r) << r.error().full();
        const auto d = read_jpeg(*r);
        EXPECT_EQ(d.width, c.w);
        EXPECT_EQ(d.height, c.h);
        ASSERT_FALSE(d.rgb.empty());
        // Green is 200 in every source, including the GIF's palette, so one check serves all rows.
        EXPECT_NEAR(d.rgb[1], 200, 6);
    }
}

// JPEG has no alpha, and merely dropping it would bring out the hidden red or the grey 90. Over
// white, black with alpha 128 gives 255 * (255 - 128) / 255 = 127.
TEST(PrepareImage, TransparencyIsLaidOntoWhite) {
    TempDir dir;
    // Left half fully transparent red, right half black with alpha 128 (grey 127 over white).
    const int w = 32, h = 16;
    std::vector<std::uint8_t> px;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const std::vector<std::uint8_t> p = x < w / 2 ? std::vector<std::uint8_t>{255, 0, 0, 0}
                                                           : std::vector<std::uint8_t>{0, 0, 0, 128};
            px.insert(px.end(), p.begin(), p.end());
        }
    testing::write_file(dir / "t.png", png(w, h, 4, px));
    // The same with a grey and alpha layout.
    std::vector<std::uint8_t> ga;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            ga.push_back(x < w / 2 ? 90 : 0);
            ga.push_back(x < w / 2 ? 0 : 128);
        }
    testing::write_file(dir / "g.png", png(w, h, 2, ga));
    for (const char* name : {"t.png", "g.png"}) {
        SCOPED_TRACE(name);
        auto r = prepare_image(dir / name, dir / "work", no_ffmpeg());
        ASSERT_TRUE(r) << r.error().full();
        const auto d = read_jpeg(*r);
        const auto at = [&](int x, int y, int c) { return int(d.rgb[(std::size_t(y) * d.width + x) * 3 + c]); };
        for (int c = 0; c < 3; ++c) {
            // Both samples lie well away from the seam at x = 16, where JPEG blurs the two halves.
            // All three channels are checked because the grey layout must be spread over each.
            EXPECT_NEAR(at(4, 8, c), 255, 3);
            EXPECT_NEAR(at(27, 8, c), 127, 3);
        }
    }
}

// The text in parentheses is the decoder's reason; what follows the colon tells whether ffmpeg was
// absent or failed as well.
TEST(PrepareImage, UnreadableFilesAndTheirMessages) {
    TempDir dir;
    testing::write_file(dir / "empty.png", "");
    testing::write_file(dir / "notes.xyz", "plain words");
    const auto ffmpeg = winsys::locate_program("ffmpeg");
    struct Case {
        const char* name;
        bool with_ffmpeg;
        std::string error;
    };
    const std::vector<Case> cases = {
        {"empty.png", false, "can't read image (invalid PNG image: unknown image type): unsupported image format "
                             "(install ffmpeg to convert it)"},
        {"notes.xyz", false, "can't read image (unrecognised image format): unsupported image format (install "
                             "ffmpeg to convert it)"},
        {"empty.png", true, "can't read image (invalid PNG image: unknown image type): ffmpeg could not convert it"},
        {"notes.xyz", true, "can't read image (unrecognised image format): ffmpeg could not convert it"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(fmt::format("{} ffmpeg={}", c.name, c.with_ffmpeg));
        // Passes over just this row, so the rows without ffmpeg are still checked on a machine
        // that lacks it.
        if (c.with_ffmpeg && !ffmpeg) continue;
        auto r = prepare_image(dir / c.name, dir / "work", c.with_ffmpeg ? MediaTools{} : no_ffmpeg());
        ASSERT_FALSE(r);
        EXPECT_EQ(r.error().full(), c.error);
    }
    // A regular file stands where a parent directory is needed, so creating the work directory
    // fails. That error is the one reported although empty.png could not be decoded either.
    testing::write_file(dir / "file", "x");
    auto r = prepare_image(dir / "empty.png", dir / "file" / "work", no_ffmpeg());
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().full(), fmt::format("creating {}: Not a directory (os error 20)", (dir / "file" / "work").string()));
}

// The size must be judged from the header: 50000x50000 is 2.5 gigapixels, or 7.5 GB as RGB.
TEST(PrepareImage, GiantImageIsRefusedBeforeDecoding) {
    TempDir dir;
    // Real small files whose headers are made to claim a huge size.
    std::string big_png = png(1, 1, 3, {1, 2, 3});
    // Width and height follow the 8-byte signature and the chunk's length and type, 4 bytes each,
    // as big-endian numbers. The chunk's checksum is left as it was.
    big_png.replace(16, 8, std::string("\x00\x00\xc3\x50\x00\x00\xc3\x50", 8));  // 50000 x 50000
    std::string big_jpg;
    const auto px = solid(8, 8, 3, {1, 2, 3});
    stbi_write_jpg_to_func(append, &big_jpg, 8, 8, 3, px.data(), 90);
    // Five bytes past the start of the frame header marker, after marker, length and precision,
    // come height and width in two bytes each.
    big_jpg.replace(big_jpg.find("\xff\xc0") + 5, 4, "\xea\x60\xea\x60");  // 60000 x 60000
    // Only the screen size in the header is raised to 65535; the frame itself stays 1x1, so the
    // limit applies to the screen.
    const std::string big_gif("GIF89a\xff\xff\xff\xff\x80\x00\x00\x0a\xc8\x1e\x00\x00\x00"
                              ",\x00\x00\x00\x00\x01\x00\x01\x00\x00\x02\x02\x44\x01\x00;", 35);
    const std::vector<std::pair<std::string, std::string>> cases = {
        {big_png, "image too large: 50000x50000 pixels (at most 100 megapixels)"},
        {big_jpg, "image too large: 60000x60000 pixels (at most 100 megapixels)"},
        {big_gif, "image too large: 65535x65535 pixels (at most 100 megapixels)"},
    };
    for (const auto& [bytes, error] : cases) {
        testing::write_file(dir / "huge.img", bytes);
        int lookups = 0;
        MediaTools tools;
        tools.locate = [&](std::string_view) { ++lookups; return std::optional<fs::path>(); };
        auto r = prepare_image(dir / "huge.img", dir / "work", tools);
        ASSERT_FALSE(r);
        EXPECT_EQ(r.error().full(), error);
        EXPECT_EQ(lookups, 0) << "no conversion is tried for an image that is too large";
    }
}

// The built-in decoders do not take TIFF, so a PNG made by ffmpeg serves as the step in between
// and must be gone afterwards.
TEST(PrepareImage, OtherFormatsGoThroughFfmpegAndLeaveNoScratchFile) {
    TempDir dir;
    const auto ffmpeg = winsys::locate_program("ffmpeg");
    if (!ffmpeg) SORVIK_SKIP_WITHOUT_TOOL("ffmpeg is not installed");
    const fs::path tiff = dir / "scan.tiff";
    // ffmpeg draws the source picture itself, one blue frame of 40x30. Its exit code is checked
    // first, so a failure here is not mistaken for one in prepare_image.
    const auto made = testing::run_program({ffmpeg->string(), "-nostdin", "-loglevel", "error", "-f", "lavfi", "-i",
                                            "color=c=blue:s=40x30", "-frames:v", "1", tiff.string()});
    ASSERT_EQ(made.exit_code, 0) << made.err;
    auto r = prepare_image(tiff, dir / "work");
    ASSERT_TRUE(r) << r.error().full();
    const auto d = read_jpeg(*r);
    EXPECT_EQ(d.width, 40);
    EXPECT_EQ(d.height, 30);
    EXPECT_FALSE(fs::exists(dir / "work" / (output_stem(tiff) + "-converted.png")));
    EXPECT_NEAR(d.rgb[2], 255, 6);
}

// Each colour becomes c * 255 / alpha, rounded and capped: 64 at alpha 128 gives 127.5, so 128,
// and 200 at alpha 100 gives 510, so 255. Alpha 0 would divide by zero, so that pixel is copied as
// it is. The leading 7 shows that output is appended, and the trailing 9, 9 that an incomplete
// pixel is ignored.
TEST(Unpremultiply, PixelTable) {
    const std::vector<std::uint8_t> in = {64, 32, 0, 128, 10, 20, 30, 0, 200, 0, 0, 100, 1, 2, 3, 255, 9, 9};
    std::vector<std::uint8_t> out = {7};
    unpremultiply(in, out);
    EXPECT_EQ(out, (std::vector<std::uint8_t>{7, 128, 64, 0, 128, 10, 20, 30, 0, 255, 0, 0, 100, 1, 2, 3, 255}));
    std::vector<std::uint8_t> none;
    unpremultiply({}, none);
    EXPECT_TRUE(none.empty());
}

}  // namespace
}  // namespace sorvik::context::media
