/*
 * Makes the desktop services the window uses on Linux; linux_services() at the end hands them out
 * behind their interfaces. A dialog call asks the desktop portal first and runs zenity as a child
 * process when the portal gives no answer object; both ways read the parent window id from one
 * shared atomic. Links, files and folders pass their checks and then meet in one private step that
 * starts xdg-open and keeps the child in a mutex-guarded list. Clipboard calls need SDL's video
 * subsystem to be initialised first.
 */
#include "ui/platform/linux.hpp"

#include <SDL.h>

#include <atomic>
#include <cctype>
#include <chrono>
#include <mutex>

#include <fmt/format.h>

#include "crash/crash.hpp"
#include "ui/platform/detail/linux_parts.hpp"
#include "util/log.hpp"
#include "util/text.hpp"
#include "winsys/process.hpp"
#include "winsys/folders.hpp"

namespace sorvik::ui::platform {

namespace fs = std::filesystem;

bool is_openable_link(std::string_view url) {
    const std::string lower = util::lowercase(url.substr(0, std::min<std::size_t>(url.size(), 8)));
    std::size_t scheme = 0;
    for (std::string_view s : {"https://", "http://", "mailto:"})
        if (lower.starts_with(s)) scheme = s.size();
    if (scheme == 0 || url.size() == scheme) return false;
    // The cast matters where char is signed: bytes of UTF-8 text from 0x80 up would be negative,
    // fall under 0x20 and get the link refused.
    for (char c : url)
        if (static_cast<unsigned char>(c) <= 0x20 || c == 0x7f) return false;
    return true;
}

bool session_bus_known() {
    const char* address = std::getenv("DBUS_SESSION_BUS_ADDRESS");
    // A non-empty address decides alone; the socket in the runtime directory counts when the
    // variable is unset or empty.
    if (address && *address) return std::string_view(address) != "disabled:";
    const auto runtime = winsys::runtime_dir();
    // With an error code, a failing look-up gives false instead of an exception.
    std::error_code ec;
    return runtime && fs::exists(*runtime / "bus", ec);
}

std::string installer_refusal(const fs::path& installer) {
    return fmt::format(
        "this system installs updates through its package manager, so Sorvik does not run downloaded installers; "
        "the verified download was kept at {}",
        installer);
}

namespace {

auto logger() { return util::log::get("sorvik::ui"); }

// Atomic because the window shell sets it while dialogs read it on job threads.
std::atomic<std::uint64_t> g_dialog_parent{0};

void add_filters(std::vector<std::string>& args, const std::vector<FileFilter>& filters) {
    for (const FileFilter& f : filters) {
        std::string patterns;
        // Patterns are joined by single blanks: "Audio" with "*.wav" and "*.mp4" gives
        // "--file-filter=Audio | *.[wW][aA][vV] *.[mM][pP]4".
        for (const std::string& p : f.patterns) patterns += (patterns.empty() ? "" : " ") + case_insensitive_pattern(p);
        args.push_back(fmt::format("--file-filter={} | {}", f.name, patterns));
    }
}

void add_parent(std::vector<std::string>& args, std::uint64_t parent) {
    args.push_back("--modal");
    // The id is written in decimal here, while the portal takes the same id in hexadecimal.
    if (parent) args.push_back(fmt::format("--attach={}", parent));
}

}  // namespace

void set_dialog_parent(std::uint64_t x11_window) { g_dialog_parent.store(x11_window); }
std::uint64_t dialog_parent() { return g_dialog_parent.load(); }

std::string case_insensitive_pattern(std::string_view pattern) {
    // Expanding letters inside an existing set would nest the brackets: "[ab]" would turn into
    // "[[aA][bB]]", which matches something else.
    if (pattern.find('[') != std::string_view::npos) return std::string(pattern);
    std::string out;
    for (char c : pattern) {
        const char lower = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        const char upper = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        // Digits and signs have equal cases and are copied. Bytes from 0x80 up are copied too,
        // since bracketing one would tear a UTF-8 character apart.
        if (lower != upper && static_cast<unsigned char>(c) < 0x80)
            out += fmt::format("[{}{}]", lower, upper);
        else
            out += c;
    }
    return out;
}

std::vector<std::string> zenity_open_arguments(const OpenFileRequest& request, std::uint64_t parent) {
    std::vector<std::string> args{"--file-selection", "--title=" + request.title};
    add_parent(args, parent);
    if (request.multiple) {
        args.push_back("--multiple");
        // Replaces zenity's default separator "|"; DesktopDialogs::open_files splits the output at
        // line breaks, so the two must change together.
        args.push_back("--separator=\n");
    }
    // Joining with an empty name adds a final slash, "/home/a" becoming "/home/a/", so the dialog
    // starts inside the folder instead of selecting it in its parent.
    if (request.folder) args.push_back("--filename=" + (*request.folder / "").string());
    add_filters(args, request.filters);
    return args;
}

std::vector<std::string> zenity_save_arguments(const SaveFileRequest& request, std::uint64_t parent) {
    std::vector<std::string> args{"--file-selection", "--save", "--confirm-overwrite", "--title=" + request.title};
    add_parent(args, parent);
    const fs::path folder = request.folder.value_or(fs::path());
    // A name without a folder is passed bare; a folder without a name gets the final slash as
    // above; with neither, zenity picks the starting place.
    if (!request.file_name.empty() || request.folder)
        args.push_back("--filename=" + (folder / request.file_name).string());
    add_filters(args, request.filters);
    return args;
}

namespace {

// ---- Dialogs: the desktop portal, else zenity ---------------------------------------------------

// A dialog waits for the person in front of it; the limit only ends one that was forgotten.
constexpr std::chrono::hours kDialogLimit{24};

class DesktopDialogs final : public FileDialogs {
public:
    Result<std::vector<fs::path>> open_files(const OpenFileRequest& request) override {
        // An empty list from the portal still counts as an answer: the person cancelled, and
        // zenity must not then open a second dialog.
        if (auto chosen = detail::portal_open_files(request)) return std::move(*chosen);
        const std::string text = SORVIK_TRY(run(zenity_open_arguments(request, dialog_parent())));
        std::vector<fs::path> paths;
        std::size_t start = 0;
        // Splits at line breaks and skips empty pieces. "/a\n/b" has 5 characters: the first round
        // ends at 2 and takes "/a", the second finds no break, ends at 5, takes "/b" and sets
        // start to 6, which stops the loop. Empty text gives an empty list.
        while (start < text.size()) {
            std::size_t end = text.find('\n', start);
            if (end == std::string::npos) end = text.size();
            if (end > start) paths.emplace_back(text.substr(start, end - start));
            start = end + 1;
        }
        return paths;
    }

    Result<std::optional<fs::path>> save_file(const SaveFileRequest& request) override {
        // Two optionals are nested: the outer is empty when the portal could not serve, the inner
        // when the dialog was cancelled.
        if (auto chosen = detail::portal_save_file(request)) return std::move(*chosen);
        const std::string text = SORVIK_TRY(run(zenity_save_arguments(request, dialog_parent())));
        if (text.empty()) return std::optional<fs::path>();
        return std::optional<fs::path>(text);
    }

    Result<std::optional<fs::path>> pick_folder(const std::string& title) override {
        if (auto chosen = detail::portal_pick_folder(title)) return std::move(*chosen);
        std::vector<std::string> args{"--file-selection", "--directory", "--title=" + title};
        add_parent(args, dialog_parent());
        const std::string text = SORVIK_TRY(run(std::move(args)));
        if (text.empty()) return std::optional<fs::path>();
        return std::optional<fs::path>(text);
    }

private:
    // The chosen paths as zenity prints them (without the final line break); empty when the
    // person cancelled.
    static Result<std::string> run(std::vector<std::string> args) {
        const auto zenity = winsys::locate_program("zenity");
        if (!zenity) return fail_msg("no file dialog is available: the program zenity is not installed");
        auto out = winsys::run_with_timeout(winsys::Command{.program = *zenity, .args = std::move(args)}, std::nullopt,
                                            kDialogLimit);
        if (!out) return std::unexpected(std::move(out.error()).context("showing a file dialog"));
        // zenity ends with 1 when cancelled; its warnings about the desktop go to standard error
        // either way, so they are only logged.
        if (!out->stderr.empty()) logger()->debug("zenity: {}", out->stderr);
        // Whatever the exit code, an unsuccessful end becomes empty text, which the callers turn
        // into an empty answer.
        if (!out->success) return std::string();
        std::string text = std::move(out->stdout);
        while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
        return text;
    }
};

// ---- Opener: xdg-open ---------------------------------------------------------------------------

class XdgOpener final : public Opener {
public:
    ~XdgOpener() override {
        // Openers still at work hand over to the applications they start; those must outlive us.
        std::lock_guard lock(mutex_);
        // Children that have ended are collected first; those still running are released before
        // the list is destroyed.
        for (winsys::BackgroundChild& child : children_)
            if (!child.collect()) child.release();
    }

    Status open_link(std::string_view url) override {
        if (!is_openable_link(url)) return fail_fmt("refusing to open \"{}\": not a web or mail link", url);
        return start(std::string(url));
    }

    Status open_path(const fs::path& path) override {
        std::error_code ec;
        // An absolute path begins with "/", so xdg-open cannot mistake it for an option.
        if (!path.is_absolute() || !fs::exists(path, ec)) return fail_fmt("cannot open {}: it does not exist", path);
        return start(path.string());
    }

    Status reveal(const fs::path& file) override {
        // A folder is opened itself; "/a/b.wav" opens "/a", even when the file is gone, as long as
        // the folder exists. A relative name leads to a relative or empty folder, which open_path
        // refuses.
        const fs::path folder = fs::is_directory(file) ? file : file.parent_path();
        return open_path(folder);
    }

private:
    Status start(std::string target) {
        const auto program = winsys::locate_program("xdg-open");
        if (!program) return fail_msg("cannot open files or links: the program xdg-open is not installed");
        auto child = winsys::start_background(winsys::Command{.program = *program, .args = {std::move(target)}});
        if (!child) return std::unexpected(std::move(child.error()));
        // Taken after the start, so the lock covers just the list and not the launching of a
        // process.
        std::lock_guard lock(mutex_);
        // Ended children are dropped at each new start, which keeps the list from growing with
        // every link opened.
        std::erase_if(children_, [](winsys::BackgroundChild& c) { return c.collect(); });
        children_.push_back(std::move(*child));
        return {};
    }

    std::mutex mutex_;
    // Guarded by mutex_, as calls may come from different threads.
    std::vector<winsys::BackgroundChild> children_;
};

// ---- Clipboard: SDL's ---------------------------------------------------------------------------

class SdlClipboard final : public Clipboard {
public:
    Status set_text(std::string_view text) override {
        if (SDL_WasInit(SDL_INIT_VIDEO) == 0) return fail_msg("the clipboard needs the window");
        // A string_view need not end in a zero byte, which SDL's C interface requires.
        const std::string copy(text);
        if (SDL_SetClipboardText(copy.c_str()) != 0) return fail_fmt("setting the clipboard: {}", SDL_GetError());
        return {};
    }

    Result<std::string> text() override {
        if (SDL_WasInit(SDL_INIT_VIDEO) == 0) return fail_msg("the clipboard needs the window");
        char* text = SDL_GetClipboardText();
        if (!text) return fail_fmt("reading the clipboard: {}", SDL_GetError());
        // SDL hands over the buffer, so it is copied first and then given back with SDL_free.
        std::string out(text);
        SDL_free(text);
        return out;
    }
};

// ---- Graphics identity --------------------------------------------------------------------------

class CrashGraphicsIdentity final : public GraphicsIdentity {
public:
    std::string text() override { return crash::driver_identity(); }
};

// ---- Launcher -----------------------------------------------------------------------------------

class ProcessLauncher final : public Launcher {
public:
    Status start_detached(const ProgramLaunch& launch) override {
        winsys::Command command{.program = launch.program, .args = launch.args};
        // A name that occurs in launch.env overwrites an entry of that name in the command.
        for (const auto& [name, value] : launch.env) command.env[name] = value;
        return winsys::start_detached(command);
    }

    // Fails without starting anything; the path goes into the text so that the person can find the
    // download.
    Status run_installer(const ProgramLaunch& launch) override { return fail_msg(installer_refusal(launch.program)); }
};

}  // namespace

// Each call makes a new opener with its own list of children, but the dialog parent is shared by
// all sets of services.
Services linux_services() {
    return Services{
        .tray = detail::linux_tray(),
        .dialogs = std::make_shared<DesktopDialogs>(),
        .clipboard = std::make_shared<SdlClipboard>(),
        .opener = std::make_shared<XdgOpener>(),
        .appearance = detail::linux_appearance(),
        .graphics = std::make_shared<CrashGraphicsIdentity>(),
        .launcher = std::make_shared<ProcessLauncher>(),
    };
}

}  // namespace sorvik::ui::platform
