// `llm` (which AI providers can be used) and `llm --test ID` (does that one answer).
#include <cstdio>

#include <fmt/format.h>

#include "cli/cli.hpp"
#include "cli/terminal.hpp"
#include "config/config.hpp"
#include "llm/backends.hpp"
#include "llm/llm.hpp"
#include "util/text.hpp"

namespace sorvik::cli::detail {

namespace {

Status print(const std::string& text) {
    write_out(text);
    return {};
}

// Turns the empty optional for an unrecognised name into an error that quotes the text as typed;
// after success the caller holds a plain ProviderKind.
Result<llm::ProviderKind> provider_or_error(std::optional<llm::ProviderKind> kind, std::string_view text) {
    if (!kind) return fail_fmt("unknown provider '{}'", text);
    return *kind;
}

}  // namespace

Status run_llm(const cmd::Llm& command) {
    const config::Config settings = SORVIK_TRY(config::load());
    if (!command.test) {
        std::string out = fmt::format("Configured provider: {}\n\n", settings.llm.provider);
        // The widths only pad and never cut, so a label longer than 34 characters pushes the
        // status text to the right.
        for (const llm::ProviderStatus& status : llm::provider_statuses(settings.llm))
            out += fmt::format("  {} {:<18} {:<34} {}\n", status.usable ? "\u2713" : "\u00b7", llm::provider_id(status.kind),
                               llm::provider_label(status.kind), status.text);
        return print(out);
    }
    // The name is checked before the backend is tried, so a mistyped provider fails here and
    // test_backend is not called.
    const llm::ProviderKind kind = SORVIK_TRY(provider_or_error(llm::parse_provider(*command.test), *command.test));
    const llm::TestReply reply = SORVIK_TRY(llm::test_backend(kind, settings.llm));
    // One decimal is kept, so an elapsed count of 1.26 prints as "1.3s".
    return print(fmt::format("{} replied {} in {:.1f}s\n", llm::provider_id(kind), util::quoted(reply.reply), reply.elapsed.count()));
}

}  // namespace sorvik::cli::detail
