#include "util/log.hpp"

#include <map>
#include <mutex>
#include <string>

namespace sorvik::util::log {

// Placeholder: loggers without writers until the entry's log set-up lands.
std::shared_ptr<spdlog::logger> get(std::string_view source) {
    static std::mutex mu;
    static std::map<std::string, std::shared_ptr<spdlog::logger>, std::less<>> loggers;
    std::lock_guard lock(mu);
    auto it = loggers.find(source);
    if (it != loggers.end()) return it->second;
    auto l = std::make_shared<spdlog::logger>(std::string(source));
    loggers.emplace(std::string(source), l);
    return l;
}

}  // namespace sorvik::util::log
