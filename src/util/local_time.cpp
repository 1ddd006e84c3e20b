#include "util/local_time.hpp"

#include <cstdlib>
#include <string>

#include <date/tz.h>

namespace sorvik::util {

namespace {

// The zone database throws for a name it doesn't know; such a TZ falls back to the system zone
// and then to UTC, so a conversion never fails.
const date::time_zone* local_zone() {
    thread_local std::string cached_name;
    thread_local const date::time_zone* cached = nullptr;
    const char* env = std::getenv("TZ");
    std::string name = env ? env : "";
    if (!name.empty() && name.front() == ':') name.erase(0, 1);
    if (cached && name == cached_name) return cached;
    const date::time_zone* zone = nullptr;
    try {
        zone = name.empty() ? date::current_zone() : date::locate_zone(name);
    } catch (const std::exception&) {
        try {
            zone = date::current_zone();
        } catch (const std::exception&) {
            zone = nullptr;
        }
    }
    cached_name = std::move(name);
    cached = zone;
    return zone;
}

}  // namespace

std::chrono::seconds local_offset_at(std::chrono::sys_seconds instant) {
    const date::time_zone* zone = local_zone();
    if (!zone) return std::chrono::seconds{0};
    return zone->get_info(date::sys_seconds{instant.time_since_epoch()}).offset;
}

std::optional<std::chrono::sys_seconds> local_to_instant(std::chrono::local_seconds local) {
    const date::time_zone* zone = local_zone();
    const date::local_seconds wall{local.time_since_epoch()};
    if (!zone) return std::chrono::sys_seconds{local.time_since_epoch()};
    const date::local_info info = zone->get_info(wall);
    switch (info.result) {
        case date::local_info::unique:
        case date::local_info::ambiguous:
            // For an ambiguous time `first` is the offset in force before the change: the earlier instant.
            return std::chrono::sys_seconds{wall.time_since_epoch() - info.first.offset};
        case date::local_info::nonexistent:
        default:
            return std::nullopt;
    }
}

std::tm wall_fields(std::chrono::sys_seconds wall) {
    const std::time_t t = wall.time_since_epoch().count();
    std::tm fields{};
    ::gmtime_r(&t, &fields);
    return fields;
}

std::tm local_fields(std::chrono::sys_seconds instant) {
    const std::time_t t = instant.time_since_epoch().count();
    std::tm fields{};
    ::tzset();  // localtime_r need not notice a changed TZ on its own
    ::localtime_r(&t, &fields);
    return fields;
}

std::string local_time_text(std::chrono::sys_seconds instant, const char* format) {
    const std::tm fields = local_fields(instant);
    char buf[128];
    const std::size_t n = std::strftime(buf, sizeof buf, format, &fields);
    return std::string(buf, n);
}

}  // namespace sorvik::util
