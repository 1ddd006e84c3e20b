// Logging by source name ("sorvik", "sorvik::util", "sorvik::crash"…). The entry installs the
// writers once at start-up; until then, and in processes without writers, records are dropped.
//
// Every source's logger writes through one process-wide set of writers, so a logger taken before
// the writers are installed writes to them afterwards. Each writer has its own level and writes
// whole lines under its own lock.
//
// Line form, the same on every writer:
//   "HH:MM:SS [LEVEL] message"                                   error, warning, info
//   "HH:MM:SS [DEBUG] (thread-id) source: message"               debug
//   "HH:MM:SS [TRACE] (thread-id) source: [file:line] message"   trace
// The time is the UTC time of day. Credentials in messages (an address's userinfo, key-like
// query values, bearer tokens) are masked before any writer sees them. Only the console writer colours the level, and only when
// standard error is a terminal that supports colour.
//
// Thread-safety: every function may be called from any thread.
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string_view>
#include <vector>

#include <spdlog/spdlog.h>

#include "base/error.hpp"

namespace sorvik::util::log {

// Verbosity on the scale the command line's -v count is mapped to.
enum class Level : std::uint8_t { Off = 0, Error = 1, Warning = 2, Info = 3, Debug = 4, Trace = 5 };

spdlog::level::level_enum to_spdlog(Level level);

// The sources under which the wrappers of the noisy third-party libraries log, one per library:
// HTTP client, TLS layer, speech recognition, neural-network runtime, audio decoder, native
// window and event loop, GUI application frame, GUI toolkit, graphics API layer, shader
// translator. A wrapper forwarding a library's own messages logs them under its name here (or a
// name that begins with it, "whisper::vad"), so that they are held back unless the user asks for
// trace output.
inline constexpr std::array<std::string_view, 10> kMutedSources = {
    "curl", "openssl", "whisper", "onnxruntime", "ffmpeg", "sdl", "gui", "imgui", "gpu", "shader",
};

// Whether `source` begins with one of kMutedSources (a plain prefix test).
bool is_library_source(std::string_view source);

// The logger of one source. Created on first use; shares the process-wide writers.
std::shared_ptr<spdlog::logger> get(std::string_view source);

// One writer of the process-wide set: where lines go and the most verbose level it takes.
struct Writer {
    spdlog::sink_ptr sink;
    Level level = Level::Off;
};

// Makes `writers` the process-wide writers of every logger, earlier and later ones, replacing
// those installed before. Each gets the line form above. With `mute_libraries`, records of the
// sources of kMutedSources are dropped by every writer. The level of every logger becomes the
// most verbose level among the writers (Off when there are none).
void install(std::vector<Writer> writers, bool mute_libraries);

// Whether a record of `source` at `level` reaches at least one writer.
bool enabled(std::string_view source, Level level);

// The console writer: standard error, level coloured when it is a colour terminal.
spdlog::sink_ptr console_writer();

// A writer appending to `file` (created when missing, never truncated). Each line goes out in one
// write on a descriptor opened in append mode, so processes sharing the file don't cut each
// other's lines; the descriptor is not inherited by child processes.
Result<spdlog::sink_ptr> file_writer(const std::filesystem::path& file);

// The formatter of the line form above, for writers built elsewhere.
std::unique_ptr<spdlog::formatter> line_formatter();

}  // namespace sorvik::util::log

// Logging with the caller's file and line, which trace lines show.
#define SORVIK_LOG(logger, level, ...) SPDLOG_LOGGER_CALL((logger), (level), __VA_ARGS__)
#define SORVIK_TRACE(logger, ...) SORVIK_LOG(logger, spdlog::level::trace, __VA_ARGS__)
#define SORVIK_DEBUG(logger, ...) SORVIK_LOG(logger, spdlog::level::debug, __VA_ARGS__)
