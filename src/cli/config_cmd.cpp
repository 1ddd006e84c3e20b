// `config path | show | edit | set KEY VALUE`.
#include "cli/detail/arms.hpp"

#include <cstdio>
#include <cstdlib>

#include <fmt/format.h>

#include "cli/terminal.hpp"
#include "config/show_set.hpp"
#include "winsys/process.hpp"
#include "util/text.hpp"

namespace sorvik::cli::detail {

namespace {

// Turns plain output into a Status, so the arms below can return it directly.
Status print(const std::string& text) {
    write_out(text);
    return {};
}

// The editor is one program: its whole value names it, nothing is split into words.
Status run_editor(const std::string& editor, const std::filesystem::path& file) {
    winsys::Command command{.program = editor, .args = {file.native()}};
    auto ran = winsys::run_attached(command);
    // Only a failure to run the program is an error; the editor's exit code is not examined.
    if (!ran) return fail(std::move(ran.error()));
    return {};
}

// The desktop's default application for the file.
Status open_default(const std::filesystem::path& file) {
    // Looked up before launching, so that a missing opener gets a message of its own.
    auto opener = winsys::locate_program("xdg-open");
    if (!opener) return fail_fmt("no program to open {} with (xdg-open was not found)", base::display(file));
    winsys::Command command{.program = *opener, .args = {file.native()}};
    auto ran = SORVIK_TRY(winsys::run_attached(command));
    // Here the exit code does count: a nonzero one means the file was not opened, even though the
    // opener itself ran.
    if (ran != 0) return fail_fmt("xdg-open could not open {} (exit code {})", base::display(file), ran);
    return {};
}

}  // namespace

// std::visit picks the overload for the alternative held. An alternative added to ConfigCommand
// without a matching overload does not compile.
Status run_config(const ConfigCommand& command) {
    struct Arms {
        Status operator()(const ConfigPath&) const { return print(config::path_command()); }
        Status operator()(const ConfigShow&) const {
            auto text = SORVIK_TRY(config::show_command());
            return print(text);
        }
        Status operator()(const ConfigEdit&) const {
            // Passes both launchers on as callables; the choice between them is not made here.
            return config::edit_command(config::EditLaunchers{.run_editor = run_editor, .open_default = open_default});
        }
        Status operator()(const ConfigSet& set) const {
            // On failure SORVIK_TRY returns the error before anything is printed.
            auto text = SORVIK_TRY(config::set_command(set.key, set.value));
            return print(text);
        }
    };
    return std::visit(Arms{}, command);
}

}  // namespace sorvik::cli::detail
