// Turning a tool's long, noisy failure output into one short message that says what to do, and
// the command that logs a tool in.
#include <fmt/format.h>

#include "base/utf8.hpp"
#include "llm/cli.hpp"
#include "llm/detail/ascii.hpp"
#include "util/text.hpp"

namespace sorvik::llm::cli {

namespace {

using detail::ascii_lower;

// Case-sensitive substring search: the phrases are lower case, so the caller has to pass text that
// is already lowered.
bool contains_any(std::string_view text, std::initializer_list<std::string_view> phrases) {
    for (auto p : phrases)
        if (text.find(p) != std::string_view::npos) return true;
    return false;
}

}  // namespace

// Counts characters, not bytes, by noting where each UTF-8 sequence starts. With n = 3, "abcde"
// has five starts and the cut falls at the third, giving "…cde"; the ellipsis comes on top of the
// n characters.
std::string tail_chars(std::string_view text, std::size_t n) {
    const std::string_view trimmed = base::trim_unicode_space(text);
    // Start offsets of the characters, to cut at one.
    std::vector<std::size_t> starts;
    for (std::size_t i = 0; i < trimmed.size();) {
        starts.push_back(i);
        // A length of 0 would keep `i` in place for ever, so each step moves at least one byte.
        i += std::max<std::size_t>(1, base::utf8_sequence_length(trimmed, i));
    }
    if (starts.size() <= n) return std::string(trimmed);
    return "\u2026" + std::string(trimmed.substr(starts[starts.size() - n]));
}

// The groups are tested in order and the first match wins: text holding both "unauthorized" and
// "429" is reported as a login problem, not as a limit. Phrases must stay lower case because they
// are compared with the lowered text.
std::optional<std::string> classify_error(ProviderKind kind, std::string_view text) {
    const std::string lower = ascii_lower(text);
    const std::string_view label = provider_label(kind);
    // The status codes count as whole numbers, as the provider health record reads them: a byte
    // count or a request id that holds the digits says nothing about a login or a limit.
    if (contains_any(lower, {"not logged in", "please run /login", "invalid api key", "authentication", "unauthorized",
                             "login required", "please log in", "please set an auth method", "no authentication",
                             "oauth token", "credentials"}) ||
        util::contains_word(lower, "401")) {
        // "expired" counts only after a login phrase has matched; alone it classifies nothing.
        if (lower.find("expired") != std::string::npos)
            return fmt::format("{}: your login has expired (the provider signed you out) \u2014 {}", label, login_hint(kind));
        return fmt::format("{} is not logged in: {}", label, login_hint(kind));
    }
    if (lower.find("not supported when using codex with a chatgpt account") != std::string::npos)
        return fmt::format("{}: the model set as Codex's default isn't available with a ChatGPT login \u2014 choose "
                           "another model in the Codex app (or in ~/.codex/config.toml), or set one for Sorvik in AI & models",
                           label);
    if (contains_any(lower, {"native binary not installed", "command not found", "cannot find module"}))
        return fmt::format("{} is installed but broken (an update did not finish) \u2014 reinstall it, then log in again", label);
    if (contains_any(lower, {"rate limit", "rate_limit", "usage limit", "quota", "too many requests", "limit reached",
                             "resource_exhausted"}) ||
        util::contains_word(lower, "429"))
        return fmt::format("{}: usage/rate limit reached, try again later or switch provider", label);
    return std::nullopt;
}

// Error output goes before normal output and the cut keeps the last 800 characters, so a long
// normal output pushes the error output out. The classification reads this same tail, so a phrase
// that was cut away has no effect. When one stream is empty, the spare line break is trimmed in
// `tail_chars`.
ErrorChain failure_message(ProviderKind kind, std::string_view what, std::string_view out, std::string_view err) {
    const std::string joined = fmt::format("{}\n{}", base::trim_unicode_space(err), base::trim_unicode_space(out));
    const std::string detail = tail_chars(joined, 800);
    if (auto classified = classify_error(kind, detail)) return ErrorChain::msg(fmt::format("{}\n{}", *classified, detail));
    return ErrorChain::msg(fmt::format("{} {}: {}", provider_label(kind), what, detail));
}

// `setup_token` matters for `claude` alone; `copilot` and `gemini` get no arguments, so their
// command is the bare program.
std::string login_command(ProviderKind kind, const config::LlmConfig& llm, bool setup_token) {
    std::string args;
    if (kind == ProviderKind::ClaudeCli) args = setup_token ? "setup-token" : "auth login";
    else if (kind == ProviderKind::CodexCli) args = "login";
    std::string program(program_name(kind));
    if (Result<std::filesystem::path> found = locate(kind, llm)) {
        const bool configured = !base::trim_unicode_space(configured_path(kind, llm)).empty();
        // The full path is used when the user set one or the program sits in a desktop bundle;
        // otherwise the short name stays, as it does when `locate` fails. The quotes let
        // `split_command_line` keep a path with blanks as one word: "\"/opt/my tools/claude\" auth
        // login" gives three words.
        if (configured || install_flavour(*found)) program = fmt::format("\"{}\"", *found);
    }
    return args.empty() ? program : fmt::format("{} {}", program, args);
}

}  // namespace sorvik::llm::cli
