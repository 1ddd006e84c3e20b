// The parts of linux_services() that live in files of their own.
#pragma once

#include <memory>

#include "ui/platform/detail/desktop_loop.hpp"
#include "ui/platform/platform.hpp"

namespace sorvik::ui::platform::detail {

std::shared_ptr<Tray> linux_tray();
std::shared_ptr<Appearance> linux_appearance();

}  // namespace sorvik::ui::platform::detail
