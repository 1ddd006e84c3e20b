// Recording fakes of the desktop facilities, for tests of the window and of its pages: each does
// what the desktop would in the simplest way and keeps what it was asked. The tray calls its
// handlers on a thread of its own, as a real tray does.
//
// Thread-safety: every fake may be used from any thread; what it recorded is read under its lock.
#pragma once

#include <atomic>
#include <deque>
#include <mutex>

#include "ui/platform/platform.hpp"

namespace sorvik::ui::platform {

class FakeTray final : public Tray {
public:
    // What the icon shows now.
    struct Shown {
        std::vector<TrayMenuEntry> menu;
        std::string tooltip;
        theme::Image picture;
        int pictures_set = 0;  // replacements of the picture after creation
    };

    Result<std::unique_ptr<TrayIcon>> create(std::vector<TrayMenuEntry> menu, const std::string& tooltip,
                                             const theme::Image& picture, TrayHandlers handlers) override;

    // Whether the desktop has a tray (else create gives nothing), and a failure create reports.
    void set_available(bool available);
    // Whether the desktop shows the icon (true at first); the icon's shown() follows at once.
    void set_shown(bool shown);
    void set_failure(std::optional<std::string> message);

    int created() const;
    // A copy of what the icon shows; nothing before create or after the icon went.
    std::optional<Shown> shown() const;
    // The user chooses the menu entry at `entry`, or acts on the icon; the handler runs on another
    // thread and this returns once it has.
    void choose(std::size_t entry);
    void icon_event(const TrayIconEvent& event);

private:
    friend class FakeTrayIcon;
    mutable std::mutex mutex_;
    bool available_ = true;
    bool host_ = true;
    std::optional<std::string> failure_;
    int created_ = 0;
    std::shared_ptr<Shown> shown_;
    TrayHandlers handlers_;
};

class FakeFileDialogs final : public FileDialogs {
public:
    // The answers of the next dialogs, in order; a dialog without a queued answer is cancelled.
    void answer(std::vector<std::filesystem::path> paths);
    // Every request seen: "open: {title}", "save: {title} ({file name})", "folder: {title}".
    std::vector<std::string> requests() const;

    Result<std::vector<std::filesystem::path>> open_files(const OpenFileRequest& request) override;
    Result<std::optional<std::filesystem::path>> save_file(const SaveFileRequest& request) override;
    Result<std::optional<std::filesystem::path>> pick_folder(const std::string& title) override;

private:
    std::vector<std::filesystem::path> next(std::string request);
    mutable std::mutex mutex_;
    std::deque<std::vector<std::filesystem::path>> answers_;
    std::vector<std::string> requests_;
};

class FakeClipboard final : public Clipboard {
public:
    Status set_text(std::string_view text) override;
    Result<std::string> text() override;

private:
    mutable std::mutex mutex_;
    std::string text_;
};

class FakeOpener final : public Opener {
public:
    Status open_link(std::string_view url) override;
    Status open_path(const std::filesystem::path& path) override;
    Status reveal(const std::filesystem::path& file) override;
    // "link: {url}", "path: {path}", "reveal: {path}" for every hand-over that was accepted.
    std::vector<std::string> opened() const;

private:
    mutable std::mutex mutex_;
    std::vector<std::string> opened_;
};

class FakeAppearance final : public Appearance {
public:
    bool dark() override { return dark_.load(); }
    std::vector<std::string> preferred_languages() override;
    void set_dark(bool dark) { dark_ = dark; }
    void set_languages(std::vector<std::string> languages);

private:
    std::atomic<bool> dark_{false};
    mutable std::mutex mutex_;
    std::vector<std::string> languages_{"en-US"};
};

class FakeGraphicsIdentity final : public GraphicsIdentity {
public:
    explicit FakeGraphicsIdentity(std::string text = "Test GPU 1.0.0.0") : text_(std::move(text)) {}
    std::string text() override { return text_; }

private:
    std::string text_;
};

class FakeLauncher final : public Launcher {
public:
    Status start_detached(const ProgramLaunch& launch) override;
    Status run_installer(const ProgramLaunch& launch) override;
    // What would have been started, in order.
    std::vector<ProgramLaunch> detached() const;
    std::vector<ProgramLaunch> installers() const;
    // Makes the next starts fail with `message` (nothing: they succeed).
    void set_failure(std::optional<std::string> message);

private:
    mutable std::mutex mutex_;
    std::vector<ProgramLaunch> detached_;
    std::vector<ProgramLaunch> installers_;
    std::optional<std::string> failure_;
};

// One of each fake, and the Services that hand them out.
struct FakeServices {
    std::shared_ptr<FakeTray> tray = std::make_shared<FakeTray>();
    std::shared_ptr<FakeFileDialogs> dialogs = std::make_shared<FakeFileDialogs>();
    std::shared_ptr<FakeClipboard> clipboard = std::make_shared<FakeClipboard>();
    std::shared_ptr<FakeOpener> opener = std::make_shared<FakeOpener>();
    std::shared_ptr<FakeAppearance> appearance = std::make_shared<FakeAppearance>();
    std::shared_ptr<FakeGraphicsIdentity> graphics = std::make_shared<FakeGraphicsIdentity>();
    std::shared_ptr<FakeLauncher> launcher = std::make_shared<FakeLauncher>();

    Services services() const { return {tray, dialogs, clipboard, opener, appearance, graphics, launcher}; }
};

}  // namespace sorvik::ui::platform
