#include "main/startup.hpp"

#include <spdlog/sinks/sink.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <system_error>

#include "autostart/autostart.hpp"
#include "cli/cli.hpp"
#include "cli/terminal.hpp"
#include "main/console.hpp"
#include "util/redact.hpp"
#include "winsys/console.hpp"
#include "util/atomic.hpp"

namespace sorvik::main {

namespace fs = std::filesystem;
using util::log::Level;

std::optional<std::string_view> log_file_name(std::string_view subcommand) {
    if (subcommand.empty() || subcommand == "app" || subcommand == "ui") return "app.log";
    if (subcommand == "daemon") return "daemon.log";
    return std::nullopt;
}

Level console_level(std::uint8_t verbose) {
    return static_cast<Level>(std::min<int>(verbose + 2, static_cast<int>(Level::Trace)));
}

Level file_level(std::uint8_t verbose) { return std::max(console_level(verbose), Level::Info); }

bool mutes_libraries(std::uint8_t verbose) { return verbose < 3; }

void rotate_if_large(const fs::path& log_file) {
    std::error_code ec;
    const auto size = fs::file_size(log_file, ec);
    if (ec || size <= kLogRotateAboveBytes) return;
    fs::path rotated = log_file;
    rotated += ".1";
    // rename replaces an older rotated file in one step.
    fs::rename(log_file, rotated, ec);
}

void install_logging(const LogPlan& plan) {
    std::vector<util::log::Writer> writers;
    if (plan.console) writers.push_back({plan.console, console_level(plan.verbose)});
    if (plan.file) {
        (void)util::create_private_folders(plan.file->parent_path());
        rotate_if_large(*plan.file);
        if (auto sink = util::log::file_writer(*plan.file)) writers.push_back({*sink, file_level(plan.verbose)});
    }
    util::log::install(std::move(writers), mutes_libraries(plan.verbose));
}

void report_moves(const paths::StorageMoves& storage) {
    auto log = util::log::get("sorvik");
    for (const auto& m : storage.moves) log->info("moved {} to {} (Taldrim is now Sorvik)", m.from, m.to);
    if (!storage.settings)
        log->warn("the settings may still name the former folder: {}", storage.settings.error().full());
}

void apply_gpu_switch(const crash::GpuBlockState& state) {
    if (state.whisper_blocked) ::setenv("VK_LOADER_DRIVERS_DISABLE", "*", 1);
}

void log_failure(const std::filesystem::path& log_file, const ErrorChain& error) {
    // Only the file: a console, when there is one, gets the "error:" line from finish().
    auto sink = util::log::file_writer(log_file);
    if (!sink) return;
    (*sink)->set_formatter(util::log::line_formatter());
    spdlog::logger file_only("sorvik", *sink);
    file_only.error("error: {}", util::redact_secrets(error.full()));
    file_only.flush();
}

int finish(const Status& outcome, std::FILE* err) {
    // What the command printed comes before the error line, and output that never arrived (a
    // full disk, a closed pipe) fails the command too.
    const int out_error = cli::stdout_failure();
    if (outcome && out_error == 0) return 0;
    const ErrorChain error = outcome ? ErrorChain::os_errno(out_error).context("writing to standard output")
                                     : outcome.error();
    // A message may carry an address the user configured with its credentials in it, and a
    // server's own words, which a terminal must not obey.
    const std::string text = util::redact_secrets(error.full());
    fmt::print(err, "error: {}\n",
               err == stderr ? cli::outside_text(cli::Stream::Err, text, util::Controls::KeepLines) : text);
    std::fflush(err);
    return 1;
}

int run_program(int argc, char** argv, Status (*dispatch)(const cli::Cli&)) {
    winsys::attach_parent_console();
    fill_closed_std_descriptors();
    const cli::Cli cli = cli::parse_or_exit(argc, argv);
    // Logging does not exist yet; the moves are reported once it does.
    const auto storage = paths::resolve_storage();
    // A data folder an older version made readable to every account becomes the user's alone;
    // what it holds is then out of reach whatever its own mode.
    (void)util::make_folder_private(paths::app_dir());

    const auto log_name = log_file_name(cli::subcommand_name(cli));
    bool console = true;
    if (log_name) {
        console = winsys::console_usable();
        if (!console) {
            winsys::detach_console();
            winsys::redirect_console_handles_to_null();
        }
    }
    LogPlan plan{.verbose = cli.verbose};
    if (console) plan.console = util::log::console_writer();
    if (log_name) plan.file = paths::logs_dir() / *log_name;
    install_logging(plan);

    crash::install_panic_hook();
    apply_gpu_switch(crash::gpu_block_state());
    report_moves(storage);
    if (autostart::reconcile()) util::log::get("sorvik")->info("start at login now opens Sorvik instead of Taldrim");

    const auto outcome = dispatch(cli);
    if (!outcome && plan.file) log_failure(*plan.file, outcome.error());
    // A window started from the desktop's menu or at login has nobody reading its standard
    // error: why it did not open goes into the error box.
    if (!outcome && !console && log_name == "app.log")
        crash::show_error_box_once("Sorvik error", fmt::format("Sorvik could not start:\n\n{}\n\nDetails are in the log:\n{}",
                                                               util::redact_secrets(outcome.error().full()),
                                                               base::display(*plan.file)));
    return finish(outcome, stderr);
}

}  // namespace sorvik::main
