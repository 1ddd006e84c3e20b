// Answering one request with a command-line tool: the work folder with the prompt files, each
// tool's fixed argument list, and the answer read from each tool's own output form.
#include <algorithm>
#include <random>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "base/utf8.hpp"
#include "base/ascii.hpp"
#include "llm/cli.hpp"
#include "util/atomic.hpp"
#include "util/text.hpp"

namespace sorvik::llm::cli {

namespace fs = std::filesystem;

namespace {

// Turns one request into a run of a command-line tool and hands back the trimmed answer text.
// make_backend fixes the program, model and limits once; complete passes a request to run, which
// makes a fresh folder, picks the runner for the kind and turns an empty answer into an error. The
// runner writes or stages its input files there, builds the arguments, goes through run_tool and
// then extracts the answer from a JSON object, a file or plain text. The folder has to exist
// before the runner starts, since it is also the tool's current directory.
constexpr std::string_view kTextOnly =
    "This is a text-only task: do not run commands or modify any files. Reply with only the requested output.";
constexpr std::string_view kJsonOnly = "Respond with only valid JSON: no prose, no Markdown code fences.";

std::string trim(std::string_view s) { return std::string(base::trim_unicode_space(s)); }

// Keeps leading whitespace, so an indented first line of a prompt survives. The trimmed view
// points into s, so its end minus the start of s is the length to keep: for "  ab " the view
// starts at 2 and has 2 bytes, which keeps the first 4, "  ab".
std::string trim_end(std::string_view s) {
    const std::string_view t = base::trim_unicode_space(s);
    if (t.empty()) return {};
    return std::string(s.substr(0, static_cast<std::size_t>(t.data() + t.size() - s.data())));
}

// Removes the folder with everything in it when the run ends, however it ends.
struct RemoveOnExit {
    // Stays empty when the caller supplied the work folder; then the destructor removes nothing.
    std::optional<fs::path> folder;
    ~RemoveOnExit() {
        if (!folder) return;
        // The error_code overload is needed because an exception leaving a destructor would end
        // the program; a folder that cannot be removed is left behind silently.
        std::error_code ec;
        fs::remove_all(*folder, ec);
    }
};

// Compares whole path components, not characters, so /tmp/work2 is not inside /tmp/work. A folder
// counts as inside itself. The test is lexical: "." and ".." are folded, but symbolic links are
// not followed and the disk is not read.
bool inside(const fs::path& path, const fs::path& folder) {
    auto p = path.lexically_normal();
    auto f = folder.lexically_normal();
    auto pi = p.begin();
    for (auto fi = f.begin(); fi != f.end(); ++fi, ++pi) {
        if (fi->empty()) continue;  // a trailing separator
        if (pi == p.end() || *pi != *fi) return false;
    }
    return true;
}

// Explicit ASCII ranges keep the result independent of the locale. A space, a quote or any
// non-ASCII byte makes stage_images copy the image under a generated name.
bool plain_name(std::string_view name) {
    return !name.empty() && std::all_of(name.begin(), name.end(), [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '_' || c == '.';
    });
}

// The views point into text, which must outlive them. A final newline yields one more empty line:
// "a\r\nb\n" gives "a", "b" and "". Empty input gives a single empty line, so the result is never
// empty.
std::vector<std::string_view> lines_of(std::string_view text) {
    std::vector<std::string_view> out;
    while (true) {
        const std::size_t eol = text.find('\n');
        std::string_view line = text.substr(0, eol);
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        out.push_back(line);
        if (eol == std::string_view::npos) break;
        text.remove_prefix(eol + 1);
    }
    return out;
}

// The JSON may be surrounded by other text, as only the extracted span is parsed. Parsing without
// exceptions gives a discarded value on bad input, which fails the is_object test just like an
// array or a number does.
std::optional<nlohmann::json> json_object_in(std::string_view text) {
    auto span = util::extract_json_span(text);
    if (!span) return std::nullopt;
    nlohmann::json value = nlohmann::json::parse(*span, nullptr, false);
    if (!value.is_object()) return std::nullopt;
    return value;
}

// A missing key and a value of another type both give an empty string, so callers need only one
// test and get no exception from a changed field.
std::string string_member(const nlohmann::json& object, std::string_view key) {
    auto it = object.find(key);
    return it != object.end() && it->is_string() ? it->get<std::string>() : std::string();
}

// The kind's own error, classified when it reads as a known problem.
ErrorChain tool_error(ProviderKind kind, std::string_view unclassified_prefix, const std::string& message) {
    // The classified explanation goes first and the tool's own words follow on the next line, cut
    // to their last 500 characters. Without a classification the message has to explain itself, so
    // 800 are kept after the prefix.
    if (auto classified = classify_error(kind, message))
        return ErrorChain::msg(fmt::format("{}\n{}", *classified, tail_chars(message, 500)));
    return ErrorChain::msg(fmt::format("{}{}", unclassified_prefix, tail_chars(message, 800)));
}

std::string relative_slash(const fs::path& image, const fs::path& work) {
    std::string text = inside(image, work) ? image.lexically_normal().lexically_relative(work.lexically_normal()).string()
                                           : image.string();
    std::replace(text.begin(), text.end(), '\\', '/');
    return text;
}

// Unlike the other runners, this one keeps the instructions apart from the prompt: they go into a
// system prompt file, while the prompt itself is sent on standard input. Images are not copied;
// the tool opens them where they are through its Read tool.
Result<std::string> run_claude(const CliBackend& b, const LlmRequest& request, const fs::path& work) {
    const std::vector<fs::path>& images = request.images;
    std::string system = trim(request.system);
    // The blank line is added only between two texts, so with no instructions of its own the file
    // starts directly with the JSON rule.
    if (request.wants_json) system += (system.empty() ? "" : "\n\n") + std::string(kJsonOnly);
    const fs::path system_file = work / "system-prompt.md";
    SORVIK_TRY_VOID(util::write_atomic(system_file, system));

    // The turn limit grows with the images, since viewing them takes tool turns: no images allow 3
    // turns, two images allow 5.
    std::vector<std::string> args = {"-p", "--output-format", "stream-json", "--verbose", "--include-partial-messages",
                                     "--no-session-persistence", "--system-prompt-file", system_file.string(),
                                     "--permission-mode", "dontAsk", "--max-turns", std::to_string(images.size() + 3)};
    if (images.empty()) {
        args.insert(args.end(), {"--tools", ""});
    } else {
        args.insert(args.end(), {"--tools", "Read", "--allowedTools", "Read"});
        // Each image's folder has to be opened to the Read tool, but a folder already covered by a
        // listed one is skipped. With /a/x.png followed by /a/b/y.png only /a is added after the
        // work folder; in the opposite order both are.
        std::vector<fs::path> folders = {work};
        for (const auto& image : images) {
            const fs::path parent = image.parent_path();
            if (std::none_of(folders.begin(), folders.end(), [&](const fs::path& f) { return inside(parent, f); }))
                folders.push_back(parent);
        }
        for (const auto& f : folders) args.insert(args.end(), {"--add-dir", f.string()});
    }
    if (!b.model.empty()) args.insert(args.end(), {"--model", b.model});

    std::string input = request.prompt;
    if (!images.empty()) {
        input += "\n\nAttached images (view them with the Read tool):\n";
        for (const auto& image : images) input += fmt::format("- {}\n", image);
    }
    StreamState state;
    // A configured stall limit below a minute is raised to one: 20 becomes 60, while 300 stays
    // 300.
    const auto silence = winsys::Seconds(static_cast<double>(std::max<std::uint64_t>(b.settings.stall_secs, 60)));
    // The handler holds state by reference, so state has to live through both possible runs. It
    // only feeds the progress display; the answer is taken from the collected output below.
    auto handler = [&state](std::string_view line, bool err) { parse_stream_event(state, line, err); };
    winsys::CommandOutput out = SORVIK_TRY(run_tool(b, args, input, work, silence, handler));
    // A tool that does not know the partial-message option names it in its error output, and one
    // more run without it follows. The erase relies on the option being in the fixed list above.
    // In that second run the progress text can still come from whole assistant messages, see
    // parse_stream_event.
    if (!out.success && out.stderr.find("include-partial-messages") != std::string::npos) {
        args.erase(std::find(args.begin(), args.end(), "--include-partial-messages"));
        out = SORVIK_TRY(run_tool(b, args, input, work, silence, handler));
    }

    // The stream holds one JSON event per line and the answer sits in the result event, so the
    // search runs from the end and takes the last match. If no line matches, the whole output is
    // tried instead.
    std::string_view result_line = out.stdout;
    const std::vector<std::string_view> lines = lines_of(out.stdout);
    for (auto it = lines.rbegin(); it != lines.rend(); ++it)
        if (it->find("\"type\":\"result\"") != std::string_view::npos) {
            result_line = *it;
            break;
        }
    // The verdict comes from the object's own fields, not from the exit code. Either is_error
    // being true or a subtype other than "success" means failure; a missing subtype does not.
    if (auto object = json_object_in(result_line); object && (object->contains("type") || object->contains("result"))) {
        const std::string result = string_member(*object, "result");
        const std::string subtype = string_member(*object, "subtype");
        auto is_error = object->find("is_error");
        const bool failed = (is_error != object->end() && is_error->is_boolean() && is_error->get<bool>()) ||
                            (!subtype.empty() && subtype != "success");
        if (!failed) return result;
        // An error without result text is described by its subtype, so an empty result with
        // "error_max_turns" still gives a message that names the cause.
        const std::string message = result.empty() ? subtype : result;
        if (subtype == "error_max_turns")
            return fail_fmt("Claude Code stopped after too many tool turns ({})", message);
        return fail(tool_error(b.kind, "Claude Code error: ", message));
    }
    return fail(failure_message(b.kind, out.success ? "returned unexpected output" : "failed", result_line, out.stderr));
}

Result<std::string> run_codex(const CliBackend& b, const LlmRequest& request, const fs::path& work) {
    // The note about images depends on the staged list, not on the request: if no image could be
    // copied, the prompt does not mention any.
    const std::vector<fs::path> staged = stage_images(request.images, work);
    const std::string input = wrap_prompt(request, staged.empty() ? std::nullopt : std::optional(kImageNote));
    const fs::path last = work / "codex-last-message.txt";
    std::error_code ec;
    // The file is read back as the answer after the run, so an earlier one must not be there to be
    // mistaken for it. A file that does not exist is no error here.
    fs::remove(last, ec);
    winsys::CommandOutput out;
    // The second pass differs only in leaving out --ephemeral. It is reached only when the first
    // run failed and its error output names that option; any other failure ends the loop at once,
    // so a request is not repeated needlessly.
    for (bool first : {true, false}) {
        std::vector<std::string> args = {"exec", "--skip-git-repo-check"};
        if (first) args.push_back("--ephemeral");
        args.insert(args.end(), {"--sandbox", "read-only", "--color", "never", "-C", work.string(),
                                 "--output-last-message", last.string()});
        if (!b.model.empty()) args.insert(args.end(), {"-m", b.model});
        for (const auto& image : staged) args.insert(args.end(), {"--image", image.string()});
        out = SORVIK_TRY(run_tool(b, args, input, work, std::nullopt,
                                  [](std::string_view line, bool err) { show_output_line(ProviderKind::CodexCli, line, err); }));
        if (out.success || !first || out.stderr.find("--ephemeral") == std::string::npos) break;
    }
    // The last-message file is preferred because it holds just the answer. Plain output is the
    // fallback when the file is missing or blank, and neither counts unless the tool succeeded.
    const std::string file_text = util::read_file(last).value_or("");
    if (out.success && !base::is_blank(file_text)) return file_text;
    if (out.success && !base::is_blank(out.stdout)) return out.stdout;
    return fail(failure_message(b.kind, "failed", out.stdout, out.stderr));
}

// Recognises the marks in front of the tool's own activity lines. The caller passes the line
// without leading whitespace, as the mark must be its very first character.
bool status_symbol_line(std::string_view line) {
    for (std::string_view mark : {"\u2713", "\u2717", "\u23FA", "\u2502", "\u2514", "\u25CB", "\u25CF", "\u25D0", "$ "})
        if (line.starts_with(mark)) return true;
    return false;
}

// The prompt travels in prompt.md and standard input stays unused; the argument merely tells the
// tool to read that file. The permissions match this: viewing and reading are allowed, while
// shell, write, url and memory are denied.
Result<std::string> run_copilot(const CliBackend& b, const LlmRequest& request, const fs::path& work) {
    SORVIK_TRY_VOID(util::write_atomic(
        work / "prompt.md", wrap_prompt(request, request.images.empty() ? std::nullopt : std::optional(kImageNote))));
    std::vector<std::string> args = {
        "-p", "Read the file prompt.md in the current directory and follow its instructions exactly. Reply with only the requested output.",
        "--silent", "--no-color", "--no-ask-user", "--no-custom-instructions", "--available-tools=view",
        "--allow-tool=read", "--deny-tool=shell,write,url,memory"};
    if (!b.model.empty()) args.push_back(fmt::format("--model={}", b.model));
    for (const auto& image : request.images) args.insert(args.end(), {"--attachment", image.string()});
    winsys::CommandOutput out = SORVIK_TRY(run_tool(
        b, args, std::nullopt, work, std::nullopt,
        [](std::string_view line, bool err) { show_output_line(ProviderKind::CopilotCli, line, err); }));
    if (!out.success || base::is_blank(out.stdout)) return fail(failure_message(b.kind, "failed", out.stdout, out.stderr));

    const std::vector<std::string_view> lines = lines_of(out.stdout);
    auto left_trimmed = [](std::string_view l) {
        const std::string_view t = base::trim_unicode_space(l);
        return t.empty() ? t : l.substr(static_cast<std::size_t>(t.data() - l.data()));
    };
    // Only the leading block of blank and marked lines is dropped; later lines with such marks
    // belong to the answer. Starting from lines.size() means that output made of nothing else
    // gives an empty answer, which run reports as an error.
    std::size_t first = lines.size();
    for (std::size_t i = 0; i < lines.size(); ++i) {
        const std::string_view l = left_trimmed(lines[i]);
        if (!l.empty() && !status_symbol_line(l)) {
            first = i;
            break;
        }
    }
    // The usage summary and all that follows it are cut off. For the lines "● Read prompt.md", "",
    // "Yes", "Total usage est: 1", first is 2 and end is 3, which leaves "Yes".
    std::size_t end = lines.size();
    for (std::size_t i = 0; i < lines.size(); ++i) {
        const std::string_view l = left_trimmed(lines[i]);
        if (l.starts_with("Total usage est") || l.starts_with("Usage by model") || l.starts_with("Total duration (API)")) {
            end = i;
            break;
        }
    }
    std::string answer;
    for (std::size_t i = first; i < end; ++i) {
        if (i > first) answer += '\n';
        answer += lines[i];
    }
    return trim(answer);
}

// The instructions are in prompt.md and the -p text pulls in that file and the images with @
// references. stage_images puts or finds each image under the work folder, so these references
// come out relative to it.
Result<std::string> run_gemini(const CliBackend& b, const LlmRequest& request, const fs::path& work) {
    const std::vector<fs::path> staged = stage_images(request.images, work);
    SORVIK_TRY_VOID(util::write_atomic(work / "prompt.md",
                                       wrap_prompt(request, staged.empty() ? std::nullopt : std::optional(kImageNote))));
    std::string prompt = "@prompt.md";
    for (const auto& image : staged) prompt += " @" + relative_slash(image, work);
    prompt += " -- The file prompt.md above contains your complete instructions and input; follow them exactly. Reply with only the requested output.";
    std::vector<std::string> args = {"-p", prompt, "--output-format", "json", "--approval-mode", "default"};
    if (!b.model.empty()) args.insert(args.end(), {"-m", b.model});
    winsys::CommandOutput out = SORVIK_TRY(run_tool(
        b, args, std::nullopt, work, std::nullopt,
        [](std::string_view line, bool err) { show_output_line(ProviderKind::GeminiCli, line, err); }));
    // Standard output is tried first, then standard error, because the JSON object may arrive on
    // either. In one object a non-null error wins over a response; an object with neither lets the
    // search go on.
    for (const std::string* stream : {&out.stdout, &out.stderr}) {
        auto object = json_object_in(*stream);
        if (!object) continue;
        if (auto error = object->find("error"); error != object->end() && !error->is_null()) {
            // An error without a text message is shown as its raw JSON. The replace handler keeps
            // dump from throwing on invalid UTF-8.
            const bool has_text = error->is_object() && error->contains("message") && (*error)["message"].is_string();
            const std::string message = has_text ? (*error)["message"].get<std::string>()
                                                 : error->dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
            return fail(tool_error(b.kind, "Gemini CLI error: ", message));
        }
        if (auto response = object->find("response"); response != object->end() && response->is_string())
            return response->get<std::string>();
    }
    if (out.success && !base::is_blank(out.stdout)) return out.stdout;
    return fail(failure_message(b.kind, "failed", out.stdout, out.stderr));
}

}  // namespace

// Builds the single text for tools that get no separate system prompt: instructions between
// markers, the prompt, the optional note, then the text-only rule. The JSON rule follows on that
// same last line. Blank instructions leave out the markers too.
std::string wrap_prompt(const LlmRequest& request, std::optional<std::string_view> note) {
    std::string out;
    const std::string system = trim(request.system);
    if (!system.empty())
        out += fmt::format("=== INSTRUCTIONS (follow these exactly) ===\n{}\n=== END OF INSTRUCTIONS ===\n\n", system);
    out += trim_end(request.prompt) + "\n";
    if (note) out += fmt::format("\n{}\n", *note);
    out += "\n" + std::string(kTextOnly);
    if (request.wants_json) out += " " + std::string(kJsonOnly);
    out += "\n";
    return out;
}

// Returns paths under work_dir that are plain enough for an argument list. An image that already
// qualifies is used in place, others are copied to the images folder. A failed copy is skipped, so
// the result can be shorter than the input.
std::vector<fs::path> stage_images(const std::vector<fs::path>& images, const fs::path& work_dir) {
    std::vector<fs::path> out;
    bool made = false;
    for (std::size_t i = 0; i < images.size(); ++i) {
        const fs::path& image = images[i];
        const std::string name = image.filename().string();
        if (base::is_valid_utf8(name) && plain_name(name) && inside(image, work_dir)) {
            out.push_back(image);
            continue;
        }
        // The extension is carried over in lower case, so photo.PNG as the third image becomes
        // image-03.png. A name without a dot, or with its only dot in front, gets jpg.
        std::string ext = "jpg";
        if (const std::size_t dot = name.rfind('.'); dot != std::string::npos && dot > 0) {
            ext = name.substr(dot + 1);
            ext = base::is_valid_utf8(ext) ? base::ascii_lower(ext) : "jpg";
        }
        const fs::path folder = work_dir / "images";
        std::error_code ec;
        if (!made) {
            (void)util::create_private_folders(folder);  // without it the copy below fails and is skipped
            made = true;
        }
        // The number comes from the position in the request, not from the copies made so far.
        // Equal file names from different folders therefore cannot collide, and a skipped image
        // leaves a gap.
        const fs::path target = folder / fmt::format("image-{:02}.{}", i + 1, ext);
        if (fs::copy_file(image, target, fs::copy_options::overwrite_existing, ec) && !ec) out.push_back(target);
    }
    return out;
}

std::string provider_label(const CliBackend& backend) {
    const std::string_view id = provider_id(backend.kind);
    return backend.model.empty() ? std::string(id) : fmt::format("{}:{}", id, backend.model);
}

std::string CliBackend::name() const { return provider_label(*this); }
Result<std::string> CliBackend::complete(const LlmRequest& request) const { return run(*this, request); }

Result<std::unique_ptr<LlmBackend>> make_backend(ProviderKind kind, const config::LlmConfig& llm) {
    if (is_http_kind(kind)) return fail_fmt("{} is not a CLI provider", provider_id(kind));
    Result<fs::path> program = locate(kind, llm);
    if (!program) return fail_fmt("{}: {}", provider_label(kind), program.error().full());
    auto backend = std::make_unique<CliBackend>();
    backend->program = std::move(*program);
    // A model of only spaces becomes empty here, and the runners then leave out the model argument
    // so that the tool uses its own default.
    backend->model = trim(llm.model);
    backend->settings = llm;
    // Limits under 30 seconds are raised: 10 becomes 30, 600 stays.
    backend->timeout = winsys::Seconds(static_cast<double>(std::max<std::uint64_t>(llm.timeout_secs, 30)));
    backend->kind = kind;
    return std::unique_ptr<LlmBackend>(std::move(backend));
}

Result<std::string> run(const CliBackend& backend, const LlmRequest& request) {
    // Declared before the work starts so that each later return, including the error ones, passes
    // through its destructor.
    RemoveOnExit temporary;
    fs::path work;
    std::error_code ec;
    if (request.work_dir) {
        // Only its own last level: the caller's folder (a meeting's work folder) must be there,
        // or a meeting deleted during a long request would be made again by the next one.
        if (auto made = util::create_private_folders_within(request.work_dir->parent_path(), *request.work_dir); !made)
            return fail(std::move(made.error()).context(fmt::format("creating {}", *request.work_dir)));
        // Requests that share the caller's folder each get a folder of their own inside it, so
        // their prompt and answer files never overwrite each other. It stays with the caller's.
        work = *request.work_dir / ("req-" + util::random_uuid());
        fs::create_directory(work, ec);
        if (ec) return fail(ErrorChain::os(ec).context(fmt::format("creating {}", work)));
    } else {
        work = fs::temp_directory_path(ec) / ("sorvik-llm-" + util::random_uuid());
        if (!ec) fs::create_directory(work, ec);
        if (ec) return fail(ErrorChain::os(ec));
        // Set only once the folder exists, so a failed creation leaves nothing to remove.
        temporary.folder = work;
    }
    if (Result<fs::path> canonical = util::strip_verbatim_prefix(work)) work = *canonical;
    if (is_http_kind(backend.kind)) return fail_fmt("{} is not a CLI provider", provider_id(backend.kind));

    Result<std::string> answer = [&]() -> Result<std::string> {
        // The kinds served over HTTP were turned away above, which is why the default branch can
        // stand for the remaining tool.
        switch (backend.kind) {
            case ProviderKind::ClaudeCli: return run_claude(backend, request, work);
            case ProviderKind::CodexCli: return run_codex(backend, request, work);
            case ProviderKind::CopilotCli: return run_copilot(backend, request, work);
            default: return run_gemini(backend, request, work);
        }
    }();
    if (!answer) return answer;
    // The emptiness test comes after trimming, so an answer of only whitespace is an error as well
    // and callers never receive an empty success.
    std::string trimmed = trim(*answer);
    if (trimmed.empty()) return fail_fmt("{} returned an empty answer", provider_label(backend.kind));
    return trimmed;
}

}  // namespace sorvik::llm::cli
