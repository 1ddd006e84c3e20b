// The pages the frame lays out: the left panel and the onboarding (the central area is
// central.hpp). Each page module draws its own; until it lands, these show only what the window
// shell needs.
#pragma once

#include <string_view>

#include "ui/app/app.hpp"

namespace sorvik::ui::app {

// The left panel (left_panel.hpp).
void main_left_panel(App& app, widgets::Gui& gui);
void onboarding_page(App& app, widgets::Gui& gui);
// The About tab: the About card and the Updates card (about_tab.cpp).
void about_tab(App& app, widgets::Gui& gui);

// The Settings page, shown for the setup, AI and settings pages (settings_page.cpp).
void settings_central(App& app, widgets::Gui& gui);

// The translated names of pages and tabs.
std::string_view page_name(Page page);
std::string_view tab_name(MeetingTab tab);

}  // namespace sorvik::ui::app
