// The parts of linux_services() that live in files of their own.
#pragma once

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "ui/platform/detail/desktop_loop.hpp"
#include "ui/platform/platform.hpp"

namespace sorvik::ui::platform::detail {

std::shared_ptr<Tray> linux_tray();
std::shared_ptr<Appearance> linux_appearance();

// The desktop portal's file chooser. Nothing when the session has no portal with one (or it
// refused the dialog): zenity stands in then. Otherwise the answer; empty when cancelled.
std::optional<std::vector<std::filesystem::path>> portal_open_files(const OpenFileRequest& request);
std::optional<std::optional<std::filesystem::path>> portal_save_file(const SaveFileRequest& request);
std::optional<std::optional<std::filesystem::path>> portal_pick_folder(const std::string& title);

}  // namespace sorvik::ui::platform::detail
