/*
 * Replaces the desktop with state in memory: a test first sets an outcome (a queued answer, a
 * failure, a missing tray), the code under test makes its calls, and the test reads back copies of
 * what was recorded. Each fake guards its state with its own mutex. The tray is split in two
 * objects, FakeTray and the icon it creates, which share one record of what is shown and the
 * tray's mutex.
 */
#include "ui/platform/fake.hpp"

#include <thread>

#include <fmt/format.h>

namespace sorvik::ui::platform {

namespace fs = std::filesystem;

// ---- FakeTray -----------------------------------------------------------------------------------

class FakeTrayIcon final : public TrayIcon {
public:
    // The tray is held by reference and must outlive the icon, whose destructor still locks its
    // mutex.
    FakeTrayIcon(FakeTray& tray, std::shared_ptr<FakeTray::Shown> shown) : tray_(tray), shown_(std::move(shown)) {}
    ~FakeTrayIcon() override {
        std::lock_guard lock(tray_.mutex_);
        // Compares pointers, not contents: after a second create, destroying the first icon leaves
        // the second one's record in place.
        if (tray_.shown_ == shown_) tray_.shown_.reset();
        tray_.handlers_ = {};
    }

    Status set_item_text(std::size_t entry, const std::string& text) override {
        return change(entry, [&](TrayMenuEntry& e) { e.text = text; });
    }
    Status set_item_enabled(std::size_t entry, bool enabled) override {
        return change(entry, [&](TrayMenuEntry& e) { e.enabled = enabled; });
    }
    Status set_item_checked(std::size_t entry, bool checked) override {
        return change(entry, [&](TrayMenuEntry& e) { e.checked = checked; });
    }
    Status set_icon(const theme::Image& picture) override {
        std::lock_guard lock(tray_.mutex_);
        shown_->picture = picture;
        ++shown_->pictures_set;
        return {};
    }
    Status set_tooltip(const std::string& text) override {
        std::lock_guard lock(tray_.mutex_);
        shown_->tooltip = text;
        return {};
    }
    bool shown() const override {
        std::lock_guard lock(tray_.mutex_);
        // Reports the tray's host flag, not whether a record exists, so set_shown(false) also
        // changes the answer of an icon created earlier.
        return tray_.host_;
    }

private:
    // Checks the index and applies the edit under one lock. With three entries, 0 to 2 are edited
    // and 3 returns an error without calling f.
    template <class F>
    Status change(std::size_t entry, F&& f) {
        std::lock_guard lock(tray_.mutex_);
        if (entry >= shown_->menu.size()) return fail_fmt("the tray menu has no entry {}", entry);
        f(shown_->menu[entry]);
        return {};
    }

    FakeTray& tray_;
    std::shared_ptr<FakeTray::Shown> shown_;
};

Result<std::unique_ptr<TrayIcon>> FakeTray::create(std::vector<TrayMenuEntry> menu, const std::string& tooltip,
                                                   const theme::Image& picture, TrayHandlers handlers) {
    std::lock_guard lock(mutex_);
    // A failure wins over a missing tray. Neither path counts as a creation or touches the record
    // of an earlier icon.
    if (failure_) return fail_msg(*failure_);
    // A null icon inside a successful result means "no tray here", which callers must tell apart
    // from an error.
    if (!available_) return std::unique_ptr<TrayIcon>();
    ++created_;
    // The icon gets the same record, not a copy, so its later edits appear in FakeTray::shown().
    // The picture count starts at 0; two set_icon calls make it 2.
    shown_ = std::make_shared<Shown>(Shown{std::move(menu), tooltip, picture, 0});
    handlers_ = std::move(handlers);
    return std::unique_ptr<TrayIcon>(std::make_unique<FakeTrayIcon>(*this, shown_));
}

void FakeTray::set_available(bool available) {
    std::lock_guard lock(mutex_);
    available_ = available;
}

void FakeTray::set_shown(bool shown) {
    std::lock_guard lock(mutex_);
    host_ = shown;
}

void FakeTray::set_failure(std::optional<std::string> message) {
    std::lock_guard lock(mutex_);
    failure_ = std::move(message);
}

int FakeTray::created() const {
    std::lock_guard lock(mutex_);
    return created_;
}

std::optional<FakeTray::Shown> FakeTray::shown() const {
    std::lock_guard lock(mutex_);
    if (!shown_) return std::nullopt;
    return *shown_;
}

void FakeTray::choose(std::size_t entry) {
    std::function<void(std::size_t)> handler;
    {
        std::lock_guard lock(mutex_);
        // The handler is copied and the lock dropped before it runs, because it may call the icon
        // or the tray, which lock this same non-recursive mutex.
        handler = handlers_.on_menu;
    }
    // The join keeps the locals captured by reference alive while the handler runs. The entry is
    // passed on without a check against the menu.
    if (handler) std::thread([&] { handler(entry); }).join();
}

void FakeTray::icon_event(const TrayIconEvent& event) {
    std::function<void(const TrayIconEvent&)> handler;
    {
        std::lock_guard lock(mutex_);
        handler = handlers_.on_icon;
    }
    if (handler) std::thread([&] { handler(event); }).join();
}

// ---- FakeFileDialogs ----------------------------------------------------------------------------

void FakeFileDialogs::answer(std::vector<fs::path> paths) {
    std::lock_guard lock(mutex_);
    answers_.push_back(std::move(paths));
}

std::vector<std::string> FakeFileDialogs::requests() const {
    std::lock_guard lock(mutex_);
    return requests_;
}

// The three kinds of dialog share one queue, so answers must be queued in the order the dialogs
// will open. With {a} and {b} queued, the first dialog gets a, the second b and a third an empty
// list; all three requests are recorded.
std::vector<fs::path> FakeFileDialogs::next(std::string request) {
    std::lock_guard lock(mutex_);
    requests_.push_back(std::move(request));
    if (answers_.empty()) return {};
    auto paths = std::move(answers_.front());
    answers_.pop_front();
    return paths;
}

Result<std::vector<fs::path>> FakeFileDialogs::open_files(const OpenFileRequest& request) {
    auto paths = next("open: " + request.title);
    // A single-choice dialog keeps only the first path: three queued paths become one.
    if (!request.multiple && paths.size() > 1) paths.resize(1);
    return paths;
}

Result<std::optional<fs::path>> FakeFileDialogs::save_file(const SaveFileRequest& request) {
    auto paths = next(fmt::format("save: {} ({})", request.title, request.file_name));
    // An empty answer is a success without a path, the sign of a cancelled dialog; paths after the
    // first are ignored.
    if (paths.empty()) return std::optional<fs::path>();
    return std::optional<fs::path>(paths.front());
}

Result<std::optional<fs::path>> FakeFileDialogs::pick_folder(const std::string& title) {
    auto paths = next("folder: " + title);
    if (paths.empty()) return std::optional<fs::path>();
    return std::optional<fs::path>(paths.front());
}

// ---- FakeClipboard ------------------------------------------------------------------------------

Status FakeClipboard::set_text(std::string_view text) {
    std::lock_guard lock(mutex_);
    text_ = std::string(text);
    return {};
}

Result<std::string> FakeClipboard::text() {
    std::lock_guard lock(mutex_);
    return text_;
}

// ---- FakeOpener ---------------------------------------------------------------------------------

Status FakeOpener::open_link(std::string_view url) {
    // The refusal comes before the record, so a rejected link never appears in opened().
    if (!is_openable_link(url)) return fail_fmt("refusing to open \"{}\": not a web or mail link", url);
    std::lock_guard lock(mutex_);
    opened_.push_back(fmt::format("link: {}", url));
    return {};
}

Status FakeOpener::open_path(const fs::path& path) {
    std::lock_guard lock(mutex_);
    // Nothing is looked up on disk, so the path need not exist.
    opened_.push_back(fmt::format("path: {}", path));
    return {};
}

Status FakeOpener::reveal(const fs::path& file) {
    std::lock_guard lock(mutex_);
    opened_.push_back(fmt::format("reveal: {}", file));
    return {};
}

std::vector<std::string> FakeOpener::opened() const {
    std::lock_guard lock(mutex_);
    return opened_;
}

// ---- FakeAppearance -----------------------------------------------------------------------------

std::vector<std::string> FakeAppearance::preferred_languages() {
    std::lock_guard lock(mutex_);
    return languages_;
}

void FakeAppearance::set_languages(std::vector<std::string> languages) {
    std::lock_guard lock(mutex_);
    languages_ = std::move(languages);
}

// ---- FakeLauncher -------------------------------------------------------------------------------

Status FakeLauncher::start_detached(const ProgramLaunch& launch) {
    std::lock_guard lock(mutex_);
    // A failed start is not recorded. The failure is not used up either: it applies to installers
    // too and lasts until set_failure replaces or clears it.
    if (failure_) return fail_msg(*failure_);
    detached_.push_back(launch);
    return {};
}

Status FakeLauncher::run_installer(const ProgramLaunch& launch) {
    std::lock_guard lock(mutex_);
    if (failure_) return fail_msg(*failure_);
    installers_.push_back(launch);
    return {};
}

std::vector<ProgramLaunch> FakeLauncher::detached() const {
    std::lock_guard lock(mutex_);
    return detached_;
}

std::vector<ProgramLaunch> FakeLauncher::installers() const {
    std::lock_guard lock(mutex_);
    return installers_;
}

void FakeLauncher::set_failure(std::optional<std::string> message) {
    std::lock_guard lock(mutex_);
    failure_ = std::move(message);
}

}  // namespace sorvik::ui::platform
