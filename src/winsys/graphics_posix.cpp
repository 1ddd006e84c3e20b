/*
 * Builds a list of graphics adapters from a sysfs tree and turns it into one comparable line of
 * text. Each card folder with a bound driver yields a driver name, its ids where both can be read,
 * and a version parsed from the module's version file or the kernel release. The list is put in
 * card order before it is returned, because graphics_identity writes the adapters in the order it
 * gets them.
 */
#include "winsys/graphics.hpp"

#include <sys/utsname.h>

#include <algorithm>
#include <charconv>
#include <fstream>
#include <system_error>

namespace sorvik::winsys {

namespace fs = std::filesystem;

namespace {

// A file that is missing or cannot be read gives an empty string, which the callers take as "not
// stated".
std::string first_line_of(const fs::path& file) {
    std::ifstream in(file);
    std::string line;
    std::getline(in, line);
    while (!line.empty() && (line.back() == '\r' || line.back() == ' ')) line.pop_back();
    return line;
}

// "0x8086" → "8086".
std::string hex_id(const fs::path& file) {
    std::string id = first_line_of(file);
    if (id.starts_with("0x") || id.starts_with("0X")) id.erase(0, 2);
    return id;
}

// The card number of "card0", "card12"; -1 for anything else ("card0-HDMI-A-1", "renderD128").
int card_number(std::string_view name) {
    if (!name.starts_with("card") || name.size() == 4) return -1;
    int n = 0;
    const auto* end = name.data() + name.size();
    const auto [ptr, ec] = std::from_chars(name.data() + 4, end, n);
    // The whole rest of the name must be digits: "card0-HDMI-A-1" parses 0 but stops at the '-',
    // so the connector is not taken for a card.
    return ec == std::errc() && ptr == end ? n : -1;
}

}  // namespace

std::array<std::uint16_t, 4> version_numbers(std::string_view text) {
    std::array<std::uint16_t, 4> out{};
    std::size_t filled = 0;
    std::size_t i = 0;
    while (i < text.size() && filled < out.size()) {
        if (text[i] < '0' || text[i] > '9') {
            ++i;
            continue;
        }
        std::uint64_t value = 0;
        while (i < text.size() && text[i] >= '0' && text[i] <= '9') {
            // Capping after each digit keeps the value from overflowing however long the run is:
            // "70000" goes 7, 70, 700, 7000, 65535.
            value = std::min<std::uint64_t>(value * 10 + static_cast<std::uint64_t>(text[i] - '0'), 65535);
            ++i;
        }
        out[filled++] = static_cast<std::uint16_t>(value);
    }
    return out;
}

std::vector<GraphicsAdapter> graphics_adapters_at(const fs::path& drm_class, const fs::path& modules,
                                                  std::string_view kernel_release) {
    std::vector<std::pair<int, GraphicsAdapter>> found;
    std::error_code ec;
    for (fs::directory_iterator it(drm_class, ec), end; !ec && it != end; it.increment(ec)) {
        const int number = card_number(it->path().filename().string());
        if (number < 0) continue;
        const fs::path device = it->path() / "device";
        std::error_code link_ec;
        // The driver's name is the last part of the link's target, so a link ending in
        // "drivers/i915" gives "i915". A card without this link is left out.
        const std::string driver = fs::read_symlink(device / "driver", link_ec).filename().string();
        if (link_ec || driver.empty()) continue;
        GraphicsAdapter adapter;
        adapter.description = driver;
        const std::string vendor = hex_id(device / "vendor");
        const std::string model = hex_id(device / "device");
        if (!vendor.empty() && !model.empty()) adapter.description += " " + vendor + ":" + model;
        const std::string module_version = first_line_of(modules / driver / "version");
        adapter.version = version_numbers(module_version.empty() ? kernel_release : module_version);
        found.emplace_back(number, std::move(adapter));
    }
    // Directory order is unspecified, and sorting by number rather than by name puts card2 before
    // card10.
    std::sort(found.begin(), found.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    std::vector<GraphicsAdapter> out;
    for (auto& [n, adapter] : found) out.push_back(std::move(adapter));
    return out;
}

std::vector<GraphicsAdapter> graphics_adapters() {
    utsname names{};
    // If uname fails, the release is empty and an adapter whose module states no version gets
    // 0.0.0.0.
    const std::string release = ::uname(&names) == 0 ? names.release : "";
    return graphics_adapters_at("/sys/class/drm", "/sys/module", release);
}

std::string graphics_identity(const std::vector<GraphicsAdapter>& adapters) {
    std::string out;
    for (const GraphicsAdapter& a : adapters) {
        if (!out.empty()) out += "; ";
        out += a.description + " " + std::to_string(a.version[0]) + "." + std::to_string(a.version[1]) + "." +
               std::to_string(a.version[2]) + "." + std::to_string(a.version[3]);
    }
    return out;
}

}  // namespace sorvik::winsys
