#include "util/log.hpp"

#include "util/atomic.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <chrono>
#include <iterator>
#include <map>
#include <mutex>
#include <string>

#include <spdlog/sinks/ansicolor_sink.h>
#include <spdlog/sinks/base_sink.h>

#include "util/redact.hpp"

namespace sorvik::util::log {

namespace {

std::string_view level_name(spdlog::level::level_enum level) {
    switch (level) {
        case spdlog::level::trace: return "TRACE";
        case spdlog::level::debug: return "DEBUG";
        case spdlog::level::info: return "INFO";
        case spdlog::level::warn: return "WARN";
        default: return "ERROR";
    }
}

// __FILE__ holds the compiler's path of the source; from "src/" on it is the same on every
// machine and short enough for a log line.
std::string_view short_file(std::string_view file) {
    for (std::string_view marker : {"/src/", "/tests/"}) {
        if (auto at = file.rfind(marker); at != std::string_view::npos) return file.substr(at + 1);
    }
    return file;
}

class LineFormatter final : public spdlog::formatter {
public:
    void format(const spdlog::details::log_msg& msg, spdlog::memory_buf_t& dest) override {
        using namespace std::chrono;
        const auto now = floor<seconds>(msg.time);
        const hh_mm_ss time_of_day(now - floor<days>(now));
        auto out = std::back_inserter(dest);
        fmt::format_to(out, "{:02}:{:02}:{:02} [", time_of_day.hours().count(),
                       time_of_day.minutes().count(), time_of_day.seconds().count());
        msg.color_range_start = dest.size();
        const auto name = level_name(msg.level);
        dest.append(name.data(), name.data() + name.size());
        msg.color_range_end = dest.size();
        dest.append(std::string_view("] "));
        if (msg.level <= spdlog::level::debug) {
            fmt::format_to(out, "({}) {}: ", msg.thread_id,
                           std::string_view(msg.logger_name.data(), msg.logger_name.size()));
        }
        // Records logged without a location (plain logger calls rather than SORVIK_TRACE) have
        // none to show.
        if (msg.level == spdlog::level::trace && !msg.source.empty()) {
            fmt::format_to(out, "[{}:{}] ", short_file(msg.source.filename), msg.source.line);
        }
        // Log files travel with crash reports and feedback; an address with its credentials
        // must not be in them.
        const std::string message = redact_secrets(std::string_view(msg.payload.data(), msg.payload.size()));
        dest.append(message.data(), message.data() + message.size());
        dest.push_back('\n');
    }

    std::unique_ptr<spdlog::formatter> clone() const override { return std::make_unique<LineFormatter>(); }
};

// Appends whole lines to a descriptor opened with O_APPEND: one write per line keeps lines of
// several processes sharing the file from cutting into each other.
class AppendFileSink final : public spdlog::sinks::base_sink<std::mutex> {
public:
    explicit AppendFileSink(int fd) : fd_(fd) {}
    ~AppendFileSink() override { ::close(fd_); }
    AppendFileSink(const AppendFileSink&) = delete;
    AppendFileSink& operator=(const AppendFileSink&) = delete;

protected:
    void sink_it_(const spdlog::details::log_msg& msg) override {
        spdlog::memory_buf_t line;
        formatter_->format(msg, line);
        const char* data = line.data();
        size_t left = line.size();
        while (left > 0) {
            ssize_t n = ::write(fd_, data, left);
            if (n < 0 && errno == EINTR) continue;
            // A full disk or a vanished file loses the line; logging must never stop the program.
            if (n <= 0) return;
            data += n;
            left -= static_cast<size_t>(n);
        }
    }
    void flush_() override {}

private:
    int fd_;
};

// The one sink every logger holds. It forwards each record to the writers installed at that
// moment, so loggers made before installation need no change when writers arrive.
class Dispatch final : public spdlog::sinks::sink {
public:
    struct Set {
        std::vector<Writer> writers;
        bool mute_libraries = false;
    };

    void log(const spdlog::details::log_msg& msg) override {
        auto set = current();
        if (set->mute_libraries &&
            is_library_source(std::string_view(msg.logger_name.data(), msg.logger_name.size())))
            return;
        for (const auto& w : set->writers)
            if (w.sink->should_log(msg.level)) w.sink->log(msg);
    }
    void flush() override {
        for (const auto& w : current()->writers) w.sink->flush();
    }
    // The line form is fixed; the writers have it already.
    void set_pattern(const std::string&) override {}
    void set_formatter(std::unique_ptr<spdlog::formatter>) override {}

    void replace(std::shared_ptr<const Set> set) {
        std::lock_guard lock(mu_);
        set_ = std::move(set);
    }

private:
    std::shared_ptr<const Set> current() {
        std::lock_guard lock(mu_);
        return set_;
    }

    std::mutex mu_;
    std::shared_ptr<const Set> set_ = std::make_shared<Set>();
};

struct Registry {
    std::mutex mu;
    std::map<std::string, std::shared_ptr<spdlog::logger>, std::less<>> loggers;
    std::shared_ptr<Dispatch> dispatch = std::make_shared<Dispatch>();
    Level level = Level::Off;
    bool mute_libraries = false;

    spdlog::level::level_enum level_of(std::string_view source) const {
        if (mute_libraries && is_library_source(source)) return spdlog::level::off;
        return to_spdlog(level);
    }
};

// Never destroyed: threads that outlive main may still log while the process ends.
Registry& registry() {
    static auto* r = new Registry;
    return *r;
}

}  // namespace

spdlog::level::level_enum to_spdlog(Level level) {
    switch (level) {
        case Level::Error: return spdlog::level::err;
        case Level::Warning: return spdlog::level::warn;
        case Level::Info: return spdlog::level::info;
        case Level::Debug: return spdlog::level::debug;
        case Level::Trace: return spdlog::level::trace;
        case Level::Off: break;
    }
    return spdlog::level::off;
}

bool is_library_source(std::string_view source) {
    for (auto prefix : kMutedSources)
        if (source.starts_with(prefix)) return true;
    return false;
}

std::shared_ptr<spdlog::logger> get(std::string_view source) {
    auto& r = registry();
    std::lock_guard lock(r.mu);
    auto it = r.loggers.find(source);
    if (it != r.loggers.end()) return it->second;
    auto logger = std::make_shared<spdlog::logger>(std::string(source), r.dispatch);
    logger->set_level(r.level_of(source));
    r.loggers.emplace(std::string(source), logger);
    return logger;
}

void install(std::vector<Writer> writers, bool mute_libraries) {
    auto set = std::make_shared<Dispatch::Set>();
    Level most = Level::Off;
    for (auto& w : writers) {
        if (!w.sink) continue;
        w.sink->set_formatter(line_formatter());
        w.sink->set_level(to_spdlog(w.level));
        if (w.level > most) most = w.level;
        set->writers.push_back(std::move(w));
    }
    set->mute_libraries = mute_libraries;

    auto& r = registry();
    std::lock_guard lock(r.mu);
    r.level = most;
    r.mute_libraries = mute_libraries;
    r.dispatch->replace(std::move(set));
    for (auto& [name, logger] : r.loggers) logger->set_level(r.level_of(name));
}

bool enabled(std::string_view source, Level level) {
    return level != Level::Off && get(source)->should_log(to_spdlog(level));
}

spdlog::sink_ptr console_writer() {
    // Colour only on a terminal (the sink's automatic mode) and only when NO_COLOR does not ask
    // for none: any value but an empty one turns it off.
    const char* no_color = std::getenv("NO_COLOR");
    const bool plain = no_color != nullptr && *no_color != '\0';
    return std::make_shared<spdlog::sinks::ansicolor_stderr_sink_mt>(plain ? spdlog::color_mode::never
                                                                           : spdlog::color_mode::automatic);
}

Result<spdlog::sink_ptr> file_writer(const std::filesystem::path& file) {
    int fd = ::open(file.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, static_cast<mode_t>(kPrivateFileMode));
    if (fd < 0) {
        return fail(std::move(ErrorChain::os_errno(errno)).context(fmt::format("opening {}", base::display(file))));
    }
    return std::make_shared<AppendFileSink>(fd);
}

std::unique_ptr<spdlog::formatter> line_formatter() { return std::make_unique<LineFormatter>(); }

}  // namespace sorvik::util::log
