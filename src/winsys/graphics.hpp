// The graphics adapters of the machine, for the identity a GPU crash record is checked against:
// when the hardware or its driver changes, an old record no longer blocks the GPU.
//
// On Linux the adapters are the DRM cards of /sys/class/drm; a card's driver version is its
// kernel module's own version where the module states one (vendor drivers do), else the
// kernel's release, since the in-tree drivers change with it.
//
// Thread-safety: any thread; nothing is cached here.
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace sorvik::winsys {

struct GraphicsAdapter {
    std::string description;                  // "i915 8086:9a49": driver, vendor and device ids
    std::array<std::uint16_t, 4> version{};  // driver version, most significant first
    friend bool operator==(const GraphicsAdapter&, const GraphicsAdapter&) = default;
};

// The hardware adapters, in card order.
std::vector<GraphicsAdapter> graphics_adapters();
// The same from a folder laid out like /sys/class/drm, with the module folder (/sys/module) and
// the kernel release given.
std::vector<GraphicsAdapter> graphics_adapters_at(const std::filesystem::path& drm_class,
                                                  const std::filesystem::path& modules,
                                                  std::string_view kernel_release);

// Up to four numbers of a version text ("6.1.0-18-amd64" gives 6.1.0.18; "535.154.05" gives
// 535.154.5.0), each held to 0..65535; missing ones are 0.
std::array<std::uint16_t, 4> version_numbers(std::string_view text);

// "description a.b.c.d" per adapter, joined by "; "; empty without adapters.
std::string graphics_identity(const std::vector<GraphicsAdapter>& adapters);

}  // namespace sorvik::winsys
