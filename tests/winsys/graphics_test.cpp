/*
 * Tests the splitting of version texts into four numbers and the listing of graphics adapters from
 * a folder tree shaped like sysfs. The tree is built in a temporary directory and handed to
 * graphics_adapters_at with a kernel release, and the result is checked through the one-line text
 * that graphics_identity makes of it.
 */
#include "winsys/graphics.hpp"

#include <gtest/gtest.h>

#include <filesystem>

#include "support/testing.hpp"

namespace sorvik::winsys {
namespace {

namespace fs = std::filesystem;
using sorvik::testing::TempDir;
using sorvik::testing::write_file;

TEST(GraphicsTest, VersionNumbers) {
    using V = std::array<std::uint16_t, 4>;
    // Dots and dashes both separate numbers, and four are kept: 6, 1, 0 and 18 fill the array, so
    // the 64 of amd64 has no place.
    EXPECT_EQ(version_numbers("6.1.0-18-amd64"), (V{6, 1, 0, 18}));
    EXPECT_EQ(version_numbers("535.154.05"), (V{535, 154, 5, 0}));
    EXPECT_EQ(version_numbers("1.2.3.4.5"), (V{1, 2, 3, 4}));
    // A part too large for 16 bits stops at 65535; plain conversion would wrap 999999 to 16959.
    EXPECT_EQ(version_numbers("999999"), (V{65535, 0, 0, 0}));
    EXPECT_EQ(version_numbers(""), (V{}));
}

// A /sys/class/drm with two cards (listed out of order), a connector and a render node, which
// are not adapters, and a card without a driver.
TEST(GraphicsTest, CardsOfTheDrmClassWithTheirDriversAndVersions) {
    TempDir root;
    const fs::path drm = root / "drm";
    const fs::path modules = root / "module";
    const auto card = [&](const std::string& name, const std::string& driver, const std::string& vendor,
                          const std::string& device) {
        const fs::path dev = drm / name / "device";
        fs::create_directories(dev);
        write_file(dev / "vendor", vendor + "\n");
        write_file(dev / "device", device + "\n");
        if (!driver.empty()) {
            fs::create_directories(root / "drivers" / driver);
            // Inside the card's folder the driver's name appears only as the last part of this
            // link's target.
            fs::create_symlink(root / "drivers" / driver, dev / "driver");
        }
    };
    card("card1", "nvidia", "0x10de", "0x2684");
    card("card0", "i915", "0x8086", "0x9a49");
    card("card2", "", "0x1234", "0x1111");
    fs::create_directories(drm / "card0-HDMI-A-1");
    fs::create_directories(drm / "renderD128");
    fs::create_directories(modules / "nvidia");
    // i915 gets no version file, so its version comes from the kernel release passed below:
    // 6.1.0-18-amd64 becomes 6.1.0.18.
    write_file(modules / "nvidia" / "version", "535.154.05\n");

    const auto adapters = graphics_adapters_at(drm, modules, "6.1.0-18-amd64");
    ASSERT_EQ(adapters.size(), 2u);
    EXPECT_EQ(graphics_identity(adapters), "i915 8086:9a49 6.1.0.18; nvidia 10de:2684 535.154.5.0");
    EXPECT_EQ(graphics_identity({}), "");
    EXPECT_TRUE(graphics_adapters_at(root / "missing", modules, "6.1").empty());
}

}  // namespace
}  // namespace sorvik::winsys
