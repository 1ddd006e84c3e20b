// A message a screen hands back for the window to show as a toast: its text, already
// translated, and whether it is an error (the long kind).
#pragma once

#include <string>

namespace sorvik::ui::widgets {

struct Notice {
    std::string text;
    bool error = false;
    friend bool operator==(const Notice&, const Notice&) = default;
};

}  // namespace sorvik::ui::widgets
