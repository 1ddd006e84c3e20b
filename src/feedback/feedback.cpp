/*
 * Sends a user's feedback as a multipart form, on request with a zip of logs, settings and system
 * details. For the zip, the secrets found in the settings and the environment are gathered first,
 * and that one list is then used to scrub both the settings and each log. The destination is
 * settled before the request is built: the built-in address, or an override that must point to
 * this computer. The server's reply ends up as an id or as an error. Nothing is cached between
 * calls, so settings, environment and logs are read afresh each time.
 */
#include "feedback/feedback.hpp"

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <set>
#include <system_error>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "base/utf8.hpp"
#include "config/config.hpp"
#include "config/tree.hpp"
#include "crash/crash.hpp"
#include "i18n/i18n.hpp"
#include "net/http.hpp"
#include "net/url.hpp"
#include "llm/llm.hpp"
#include "paths/paths.hpp"
#include "util/atomic.hpp"
#include "util/json.hpp"
#include "util/redact.hpp"
#include "util/text.hpp"
#include "util/zip.hpp"
#include "winsys/languages.hpp"

extern char** environ;

namespace sorvik::feedback {

namespace fs = std::filesystem;
namespace http = net::http;

namespace {

constexpr std::uint64_t kConnectSecs = 20;
constexpr std::uint64_t kOverallSecs = 120;
constexpr std::size_t kReplyLimit = 1'048'576;
// A shorter value is too likely to be an ordinary word to be scrubbed wherever it appears.
constexpr std::size_t kMinScrubbedSecret = 8;

bool ends_with_log_suffix(std::string_view name) {
    return name.ends_with(".log") || name.ends_with(".log.1") || name.ends_with(".txt");
}

// The secret texts of a tree: what the blanking helper hides, found by comparing with a blanked
// copy, so the rule of what counts as secret lives in one place.
void collect_hidden(const config::Value& before, const config::Value& after, std::set<std::string>& out) {
    // A string that differs after blanking was a secret, so its original text is kept. Tables and
    // lists are walked in step; a key, an item or a type without a counterpart in the blanked copy
    // is passed over.
    if (const auto* text = before.get_if<std::string>()) {
        const auto* now = after.get_if<std::string>();
        if (now && *now != *text) out.insert(*text);
    } else if (const auto* table = before.get_if<config::Table>()) {
        const auto* now = after.get_if<config::Table>();
        if (!now) return;
        for (const auto& [key, value] : *table)
            if (auto it = now->find(key); it != now->end()) collect_hidden(value, it->second, out);
    } else if (const auto* items = before.get_if<config::Array>()) {
        const auto* now = after.get_if<config::Array>();
        if (!now) return;
        for (std::size_t i = 0; i < items->size() && i < now->size(); ++i) collect_hidden((*items)[i], (*now)[i], out);
    }
}

// The table is taken by value because redact_secrets changes it in place. The copy in before must
// be made first, or there would be no difference to find.
void collect_hidden_of(config::Table table, std::set<std::string>& out) {
    const config::Value before(table);
    llm::redact_secrets(table);
    collect_hidden(before, config::Value(std::move(table)), out);
}

void scrub_strings(config::Value& value, const std::vector<std::string>& secrets) {
    if (auto* text = value.get_if<std::string>()) {
        *text = scrub_text(*text, secrets);
    } else if (auto* table = value.get_if<config::Table>()) {
        for (auto& [key, item] : *table) scrub_strings(item, secrets);
    } else if (auto* items = value.get_if<config::Array>()) {
        for (auto& item : *items) scrub_strings(item, secrets);
    }
}

// Keeps the end of the text, where a log normally has its newest lines. The limit counts bytes: 4
// turns "abcdef" into "cdef".
std::string_view tail(std::string_view text, std::size_t limit) {
    return text.size() > limit ? text.substr(text.size() - limit) : text;
}

std::string trimmed(std::string_view text) { return std::string(base::trim_unicode_space(text)); }

}  // namespace

std::string_view kind_text(FeedbackKind kind) {
    switch (kind) {
        case FeedbackKind::Problem: return "problem";
        case FeedbackKind::Idea: return "idea";
        case FeedbackKind::Other: return "other";
    }
    return "other";
}

SplitFiles split_crash_reports(const std::vector<fs::path>& files) {
    SplitFiles out;
    for (const auto& file : files) {
        const std::string name = file.filename().string();
        if (name.starts_with("panic-") || name.starts_with("crash-")) out.crash_reports.push_back(file);
        else out.others.push_back(file);
    }
    return out;
}

std::vector<LogEntry> collect_logs(const std::optional<fs::path>& meeting_dir) {
    std::vector<LogEntry> entries;
    std::vector<fs::path> files;
    std::error_code ec;
    fs::directory_iterator it(paths::logs_dir(), ec);
    for (; !ec && it != fs::directory_iterator(); it.increment(ec)) {
        std::error_code kind;
        if (it->is_regular_file(kind)) files.push_back(it->path());
    }
    // Directory order is unspecified. Sorting by path makes the bundle repeatable, and the stable
    // sort below keeps this order for reports with equal times.
    std::sort(files.begin(), files.end());
    SplitFiles split = split_crash_reports(files);

    struct Dated {
        fs::path path;
        std::optional<fs::file_time_type> time;
    };
    std::vector<Dated> crashes;
    for (auto& path : split.crash_reports) {
        std::error_code time_error;
        const auto time = fs::last_write_time(path, time_error);
        crashes.push_back({std::move(path), time_error ? std::nullopt : std::optional(time)});
    }
    // Newest first, with reports whose time could not be read at the end, so the cut to
    // kMaxCrashReports drops those first.
    std::stable_sort(crashes.begin(), crashes.end(), [](const Dated& a, const Dated& b) {
        if (a.time && b.time) return *a.time > *b.time;
        return a.time.has_value() && !b.time.has_value();
    });
    if (crashes.size() > kMaxCrashReports) crashes.resize(kMaxCrashReports);

    std::vector<fs::path> taken = std::move(split.others);
    for (auto& crash : crashes) taken.push_back(std::move(crash.path));
    for (auto& path : taken) {
        const std::string name = path.filename().string();
        if (ends_with_log_suffix(name)) entries.push_back({"logs/" + name, std::move(path)});
    }
    if (meeting_dir) {
        // Stored without the logs/ prefix, so it cannot clash with a file from the log folder.
        const fs::path log = *meeting_dir / "log.txt";
        std::error_code exists_error;
        if (fs::exists(log, exists_error)) entries.push_back({"meeting-log.txt", log});
    }
    return entries;
}

std::string rfc3339_local_now() {
    std::string text = llm::format_rfc3339_local(std::chrono::system_clock::now());
    // The fraction comes with its trailing zeros cut; it is written in groups of three digits.
    const std::size_t dot = text.find('.');
    if (dot == std::string::npos) return text;
    const std::size_t end = text.find_first_of("Z+-", dot);
    const std::size_t digits = end - dot - 1;
    // ".12" has two digits and gets one zero; ".1234" gets two and becomes ".123400". The zeros go
    // in before the zone, which starts at end.
    if (digits % 3 != 0) text.insert(end, 3 - digits % 3, '0');
    return text;
}

std::string system_info() {
    const std::vector<std::string> languages = winsys::preferred_ui_languages();
    return fmt::format("{}\nlocale: {}\nfeedback written: {}\n", crash::report_header(),
                       languages.empty() ? std::string() : languages.front(), rfc3339_local_now());
}

// Collects secret texts from the settings as written, from the settings as the program reads them,
// and from the environment. The set removes duplicates. Settings that do not parse add nothing,
// and the environment is still searched.
std::vector<std::string> known_secrets(std::string_view settings_text) {
    std::set<std::string> found;
    if (auto tree = config::parse_toml_text(settings_text))
        if (auto* table = tree->get_if<config::Table>()) collect_hidden_of(*table, found);
    // Protected secrets are stored encrypted: what the program reads from them is scrubbed too.
    if (auto settings = config::from_file_text(settings_text)) {
        const config::LlmConfig& llm = settings->llm;
        for (const std::string* secret : {&llm.claude_oauth_token, &llm.anthropic_api_key, &llm.openai_api_key,
                                          &llm.gemini_api_key, &llm.compatible_api_key})
            found.insert(*secret);
    }
    // The variables are put into a table so that redact_secrets judges them by the same rule as
    // the settings.
    config::Table environment;
    for (char** entry = environ; entry && *entry; ++entry) {
        const std::string_view pair(*entry);
        const std::size_t eq = pair.find('=');
        if (eq == std::string_view::npos) continue;
        const std::string_view value = pair.substr(eq + 1);
        if (base::is_valid_utf8(value)) environment.emplace(std::string(pair.substr(0, eq)), std::string(value));
    }
    collect_hidden_of(std::move(environment), found);

    std::vector<std::string> secrets;
    for (const auto& secret : found)
        if (secret.size() >= kMinScrubbedSecret) secrets.push_back(secret);
    // Longest first: if one secret begins with another, replacing the shorter one first would
    // leave the rest of the longer one readable. With "abcdefgh" and "abcdefgh1234", that rest
    // would be "1234".
    std::stable_sort(secrets.begin(), secrets.end(), [](const auto& a, const auto& b) { return a.size() > b.size(); });
    return secrets;
}

// Expects non-empty secrets, which known_secrets ensures through its minimum length. An empty one
// would match at each position, and the loop would not end.
std::string scrub_text(std::string_view text, const std::vector<std::string>& secrets) {
    std::string out(text);
    for (const auto& secret : secrets) {
        for (std::size_t at = out.find(secret); at != std::string::npos; at = out.find(secret, at + kHidden.size()))
            out.replace(at, secret.size(), kHidden);
    }
    // This pass works on the text alone, without the list, so it can also catch secrets that
    // known_secrets did not find.
    return util::redact_secrets(out);
}

std::string redacted_settings(std::string_view settings_text, const std::vector<std::string>& secrets) {
    auto tree = config::parse_toml_text(settings_text);
    // Text that cannot be parsed cannot be blanked entry by entry, so nothing of it is returned.
    if (!tree) return {};
    auto* table = tree->get_if<config::Table>();
    if (!table) return {};
    // First the entries that hold secrets are blanked, then the remaining strings are searched for
    // the same texts, such as a key repeated inside an address.
    llm::redact_secrets(*table);
    scrub_strings(*tree, secrets);
    return config::to_toml_text(*tree);
}

Result<std::string> build_logs_zip(const std::optional<fs::path>& meeting_dir) {
    // Unreadable settings count as empty text; the text as read never goes into the bundle.
    const std::string settings_text = util::read_file(config::path()).value_or(std::string());
    // One list serves the settings and the logs, so a token from the settings is also removed
    // where a log repeats it.
    const std::vector<std::string> secrets = known_secrets(settings_text);

    std::vector<std::pair<std::string, std::string>> parts;
    parts.emplace_back("system.txt", system_info());
    parts.emplace_back("settings.toml", redacted_settings(settings_text, secrets));
    for (const auto& entry : collect_logs(meeting_dir)) {
        auto bytes = util::read_file(entry.path);
        if (!bytes) continue;  // one unreadable log costs only its own entry
        // Scrubbed before the cut, so the cut can never leave the end of a secret at its start.
        parts.emplace_back(entry.name, std::string(tail(scrub_text(*bytes, secrets), kLogTailBytes)));
    }
    std::vector<util::ZipEntry> entries;
    entries.reserve(parts.size());
    for (const auto& [name, content] : parts) entries.push_back({.name = name, .content = content});
    return util::zip_in_memory(entries);
}

// An unset, empty or non-UTF-8 variable selects the built-in address. An address on this computer
// is accepted as given, plain http included. Other addresses are refused, https ones too; the http
// case only gets its own message.
Result<std::string> feedback_endpoint() {
    const char* raw = std::getenv(std::string(kEndpointVariable).c_str());
    if (!raw || !*raw || !base::is_valid_utf8(raw)) return std::string(kBuiltinEndpoint);
    const std::string url(raw);
    if (net::is_loopback_url(url)) return url;
    auto parts = net::parse_url(url);
    if (parts && parts->scheme == "http")
        return fail_fmt("feedback is sent over https only; refusing the plain http address {}", util::redact_address(url));
    return fail_fmt("{} is honoured only for an address on this computer (localhost, 127.0.0.1 or ::1); refusing {}",
                    kEndpointVariable, util::redact_address(url));
}

std::string multipart_body(std::string_view boundary, const std::vector<TextField>& texts,
                           const std::vector<FileField>& files) {
    http::Multipart body{std::string(boundary)};
    for (const auto& field : texts) body.add_text(field.name, field.value);
    for (const auto& file : files) body.add_file(file.name, file.file_name, file.content_type, file.bytes);
    return body.body();
}

// Success needs both a 2xx status and a true "ok"; a reply without an id then gives an empty
// string. Otherwise the server's own error text is preferred: status 200 with
// {"ok":false,"error":"too large"} fails with "too large". Fields of an unexpected type are
// ignored, and a body that is not a JSON object leaves only the status to report.
Result<std::string> read_reply(int status, std::string_view body) {
    auto value = util::parse_json(body);
    FeedbackReply reply;
    const bool object = value && value->is_object();
    if (object) {
        if (auto it = value->find("ok"); it != value->end() && it->is_boolean()) reply.ok = it->get<bool>();
        if (auto it = value->find("id"); it != value->end() && it->is_string()) reply.id = it->get<std::string>();
        if (auto it = value->find("error"); it != value->end() && it->is_string()) reply.error = it->get<std::string>();
    }
    if (status >= 200 && status <= 299 && reply.ok == true) return reply.id.value_or(std::string());
    if (reply.error) return fail_msg(*reply.error);
    return fail_fmt("the server answered {}", status);
}

Result<std::string> send_feedback(const FeedbackRequest& request) {
    std::optional<std::string> bundle;
    // The bundle and the address come before the request, so a failure in either ends the call
    // with nothing sent.
    if (request.include_logs) bundle = SORVIK_TRY(build_logs_zip(request.meeting_dir));
    const std::string endpoint = SORVIK_TRY(feedback_endpoint());

    const std::vector<TextField> texts = {
        {"kind", std::string(kind_text(request.kind))},
        {"message", trimmed(request.message)},
        {"email", trimmed(request.email)},
        {"app_version", std::string(crash::kProgramVersion)},
        {"os", fmt::format("{} {}", crash::kPlatformWord, crash::processor_word())},
        {"language", std::string(ui::ui_language_code(i18n::current_ui_language()))},
    };
    std::vector<FileField> files;
    if (request.screenshot) files.push_back({"screenshot", "screenshot.png", "image/png", *request.screenshot});
    if (bundle) files.push_back({"logs", "logs.zip", "application/zip", *bundle});

    // The boundary must not occur in the content, which the random part makes practically
    // impossible. Without hyphens the UUID has 32 characters, so the boundary has 39, below the
    // limit of 70 for multipart boundaries.
    std::string uuid = util::random_uuid();
    std::erase(uuid, '-');
    const std::string boundary = "sorvik-" + uuid;

    http::Agent agent = http::make_agent(kOverallSecs);
    agent.connect_secs = kConnectSecs;
    agent.min_timeout_secs = 0;
    const http::Request post{
        .url = endpoint,
        .headers = {{"Content-Type", fmt::format("multipart/form-data; boundary={}", boundary)},
                    {"User-Agent", fmt::format("Sorvik/{} ({})", crash::kProgramVersion, crash::kPlatformWord)}},
        .body = multipart_body(boundary, texts, files),
    };
    const std::string shown = util::redact_address(endpoint);
    auto response = http::send(agent, post);
    if (!response) return fail(std::move(response.error()).context(fmt::format("sending to {}", shown)));
    auto body = response->read_body(kReplyLimit);
    if (!body) return fail(std::move(body.error()).context(fmt::format("sending to {}", shown)));
    // The status is not judged before this point, so an error status whose body explains itself is
    // reported in the server's words.
    return read_reply(response->status(), *body);
}

}  // namespace sorvik::feedback
