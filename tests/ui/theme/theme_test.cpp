#include <gtest/gtest.h>
#include <gmock/gmock.h>

#include <array>
#include <cstring>
#include <set>

#include <png.h>

#include "support/testing.hpp"
#include "ui/theme/icons.hpp"
#include "ui/theme/image_file.hpp"
#include "ui/theme/scale.hpp"

namespace sorvik::ui::theme {
namespace {

using Pixel = std::array<int, 4>;

Pixel pixel(const Image& image, std::uint32_t x, std::uint32_t y) {
    const std::size_t at = (std::size_t{y} * image.width + x) * 4;
    return {image.rgba[at], image.rgba[at + 1], image.rgba[at + 2], image.rgba[at + 3]};
}

int alpha(const Image& image, std::uint32_t x, std::uint32_t y) { return pixel(image, x, y)[3]; }

TEST(AppIcon, PixelValues) {
    const Image small = render_app_icon(64);
    ASSERT_EQ(small.width, 64u);
    ASSERT_EQ(small.height, 64u);
    ASSERT_EQ(small.rgba.size(), 64u * 64 * 4);
    EXPECT_EQ(pixel(small, 0, 0), (Pixel{0, 0, 0, 0}));
    EXPECT_EQ(pixel(small, 32, 32), (Pixel{255, 255, 255, 255}));  // the third bar
    // On the rounded square's top edge: 10 of 16 samples inside, coloured by the gradient of those
    // samples alone, not darkened towards the transparent ones.
    EXPECT_EQ(pixel(small, 12, 7), (Pixel{54, 67, 188, 159}));

    const Image large = render_app_icon(256);
    EXPECT_EQ(pixel(large, 177, 77), (Pixel{232, 76, 52, 255}));  // the red dot
    // Just outside the dot lies the gap, in the background colour, although the ring passes there.
    const Pixel gap = pixel(large, 177 + 15, 77);
    EXPECT_EQ(gap[3], 255);
    EXPECT_LT(gap[0], 70);
    EXPECT_GT(gap[2], 140);
    // The gradient runs from the top left to the bottom right.
    EXPECT_GT(pixel(large, 40, 40)[2], pixel(large, 215, 215)[2]);

    EXPECT_EQ(render_app_icon(0), (Image{}));
    EXPECT_EQ(render_app_icon(1).rgba.size(), 4u);
    EXPECT_EQ(render_app_icon(64), small);  // the same size gives the same bytes
}

TEST(TrayIcon, ShapesAndColours) {
    const Image recording = render_tray_icon(true, false);
    EXPECT_EQ(pixel(recording, 22, 22), (Pixel{235, 59, 59, 255}));
    EXPECT_EQ(alpha(recording, 22, 8), 63);  // the disc's edge
    EXPECT_EQ(render_tray_icon(true, true), recording);  // recording wins over paused

    const Image paused = render_tray_icon(false, true);
    EXPECT_EQ(alpha(paused, 22, 22), 0);  // between the bars
    EXPECT_EQ(alpha(paused, 15, 22), 255);
    EXPECT_EQ(alpha(paused, 28, 22), 255);

    const Image idle = render_tray_icon(false, false);
    for (std::uint32_t x : {14u, 19u, 24u}) EXPECT_EQ(alpha(idle, x, 22), 0) << x;  // gaps of ring and bars
    EXPECT_EQ(alpha(idle, 22, 22), 255);  // third bar
    EXPECT_EQ(render_tray_icon(false, false), idle);

    for (const auto& [image, colour] : {std::pair{&recording, Pixel{235, 59, 59}}, std::pair{&paused, Pixel{99, 102, 241}},
                                        std::pair{&idle, Pixel{99, 102, 241}}}) {
        ASSERT_EQ(image->width, kTrayIconSize);
        ASSERT_EQ(image->rgba.size(), 44u * 44 * 4);
        std::set<int> alphas;
        for (std::uint32_t y = 0; y < 44; ++y)
            for (std::uint32_t x = 0; x < 44; ++x) {
                const Pixel p = pixel(*image, x, y);
                ASSERT_EQ((Pixel{p[0], p[1], p[2], 0}), (Pixel{colour[0], colour[1], colour[2], 0})) << x << "," << y;
                alphas.insert(p[3]);
            }
        EXPECT_GT(alphas.size(), 2u);  // smooth edges, not a hard mask
    }
}

// Decodes a PNG file's bytes back into RGBA.
Image decode_png(const std::string& bytes) {
    png_image png;
    std::memset(&png, 0, sizeof png);
    png.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_memory(&png, bytes.data(), bytes.size())) return {};
    png.format = PNG_FORMAT_RGBA;
    Image out{png.width, png.height, std::vector<std::uint8_t>(PNG_IMAGE_SIZE(png))};
    if (!png_image_finish_read(&png, nullptr, out.rgba.data(), 0, nullptr)) return {};
    return out;
}

TEST(ImageFile, WritesPngByExtension) {
    testing::TempDir dir;
    const Image icon = render_app_icon(48);
    for (const char* name : {"icon.png", "ICON.PNG", "sub/folder/icon.png"}) {
        SCOPED_TRACE(name);
        ASSERT_TRUE(write_image_file(dir / name, icon));
        EXPECT_EQ(decode_png(testing::read_file(dir / name)), icon);  // alpha kept straight, bytes exact
    }
}

TEST(ImageFile, Failures) {
    testing::TempDir dir;
    testing::write_file(dir / "old.png", "old");
    struct Case {
        std::string name;
        Image image;
        std::string message;
    };
    const Case cases[] = {
        {"icon.xyz", render_app_icon(8), "writing {dir}/icon.xyz: unknown image format \"xyz\""},
        {"icon", render_app_icon(8), "writing {dir}/icon: no image format: the file name has no extension"},
        {"old.png", render_app_icon(0), "encoding {dir}/old.png: "},
        {"old.png", Image{2, 2, std::vector<std::uint8_t>(3)}, "encoding {dir}/old.png: the image holds 3 bytes"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto status = write_image_file(dir / c.name, c.image);
        ASSERT_FALSE(status);
        std::string expected = c.message;
        expected.replace(expected.find("{dir}"), 5, dir.path().string());
        EXPECT_THAT(status.error().full(), ::testing::StartsWith(expected));
    }
    // Nothing is written, and a failed write leaves the old file as it was.
    EXPECT_FALSE(std::filesystem::exists(dir / "icon.xyz"));
    EXPECT_FALSE(std::filesystem::exists(dir / "icon"));
    EXPECT_EQ(testing::read_file(dir / "old.png"), "old");
}

}  // namespace
}  // namespace sorvik::ui::theme

namespace sorvik::ui::theme {
namespace {

TEST(ScreenScale, FromTheDesktopsSettingsInOrder) {
    EXPECT_EQ(xft_dpi("Xft.antialias:\t1\nXft.dpi:\t192\nXft.hinting:\t1\n"), 192.0);
    EXPECT_EQ(xft_dpi("Xft.dpi: 144"), 144.0);
    EXPECT_EQ(xft_dpi("Xft.dpi:\t96\nXft.dpi:\t120\n"), 120.0);  // the last entry wins
    EXPECT_EQ(xft_dpi("Xft.dpix:\t192\n*dpi: 192\n"), std::nullopt);
    EXPECT_EQ(xft_dpi("Xft.dpi:\tlarge\n"), std::nullopt);
    EXPECT_EQ(xft_dpi(""), std::nullopt);
    struct Case {
        std::optional<double> xft;
        std::optional<std::string_view> gdk;
        std::optional<double> display;
        float scale;
    };
    const Case cases[] = {
        {192.0, std::nullopt, std::nullopt, 2.0f}, {144.0, "1", 96.0, 1.5f},     {std::nullopt, "2", 96.0, 2.0f},
        {std::nullopt, "x", 192.0, 2.0f},          {std::nullopt, std::nullopt, 110.0, 1.0f}, {std::nullopt, std::nullopt, 200.0, 2.0f},
        {std::nullopt, std::nullopt, std::nullopt, 1.0f}, {48.0, std::nullopt, std::nullopt, 1.0f},
        {960.0, std::nullopt, std::nullopt, 4.0f},
    };
    for (const Case& c : cases) EXPECT_EQ(screen_scale(c.xft, c.gdk, c.display), c.scale);
}

}  // namespace
}  // namespace sorvik::ui::theme
