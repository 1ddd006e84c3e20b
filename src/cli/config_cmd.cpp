// `config path | show | edit | set KEY VALUE`.
#include "cli/detail/arms.hpp"

#include <fmt/format.h>

namespace sorvik::cli::detail {

namespace {

std::string_view config_name(const ConfigCommand& command) {
    struct Names {
        std::string_view operator()(const ConfigPath&) const { return "config path"; }
        std::string_view operator()(const ConfigShow&) const { return "config show"; }
        std::string_view operator()(const ConfigEdit&) const { return "config edit"; }
        std::string_view operator()(const ConfigSet&) const { return "config set"; }
    };
    return std::visit(Names{}, command);
}

}  // namespace

Status run_config(const ConfigCommand& command) {
    // The settings module is not linked into the command line yet.
    return fail_fmt("`{}` is not available in this build yet", config_name(command));
}

}  // namespace sorvik::cli::detail
