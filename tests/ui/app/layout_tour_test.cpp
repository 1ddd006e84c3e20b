// A tour of the window over the headless frame log: every page, Settings tab, onboarding card,
// dialog and menu that can be reached without a desktop, in the five interface languages, light
// and dark, small and large, at the window's first size and at twice the screen's scale. Each
// stop's log is checked for what a person would see as broken:
// an item outside its card or container, two texts on top of each other, a strip or fill that
// covers part of a text, a text squeezed to a letter per line or cut short, and the replacement
// glyph where a text should be.
#include <algorithm>
#include <functional>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "app_fixture.hpp"
#include "health/health.hpp"
#include "i18n/i18n.hpp"
#include "meeting/meeting.hpp"
#include "meeting/update.hpp"
#include "model/model.hpp"
#include "project/project.hpp"
#include "ui/app/app.hpp"
#include "ui/app/commands.hpp"
#include "util/atomic.hpp"

namespace sorvik::ui::app {
namespace {

using testing::AppFixture;
using widgets::FrameLog;
using widgets::Item;
using widgets::Kind;
using widgets::Rect;

constexpr std::string_view kReplacement = "\uFFFD";

bool shows_text(Kind k) {
    return k == Kind::Label || k == Kind::Text || k == Kind::Button || k == Kind::Checkbox || k == Kind::Selectable ||
           k == Kind::Radio || k == Kind::Section || k == Kind::TextInput || k == Kind::ProgressBar ||
           k == Kind::Tooltip;
}

bool is_container(Kind k) {
    return k == Kind::Panel || k == Kind::Area || k == Kind::Frame || k == Kind::Dialog || k == Kind::Menu;
}

// The container an item lies in: frames are logged after their content, the other containers
// before it.
const Item* container_of(const std::vector<Item>& items, std::size_t i) {
    const std::string& scope = items[i].scope;
    if (scope.empty()) return nullptr;
    for (std::size_t j = i + 1; j < items.size(); ++j)
        if (items[j].kind == Kind::Frame && items[j].id == scope) return &items[j];
    for (std::size_t j = i; j-- > 0;)
        if (is_container(items[j].kind) && items[j].kind != Kind::Frame && items[j].id == scope) return &items[j];
    return nullptr;
}

// The window an item is drawn in: the nearest enclosing menu, dialog or floating area; "" for the
// panels of the window itself. Items of different windows may overlap.
std::string layer_of(const std::vector<Item>& items, std::size_t i) {
    if (items[i].kind == Kind::Tooltip) return "tooltip";
    std::size_t at = i;
    for (int depth = 0; depth < 64; ++depth) {
        const Item* c = container_of(items, at);
        if (!c) return "";
        if (c->kind == Kind::Menu || c->kind == Kind::Dialog || c->kind == Kind::Area) {
            if (c->kind != Kind::Area || c->id.starts_with("toasts") || c->id.find("float") != std::string::npos)
                return c->id;
        }
        at = static_cast<std::size_t>(c - items.data());
    }
    return "";
}

float overlap(float a0, float a1, float b0, float b1) { return std::min(a1, b1) - std::max(a0, b0); }

bool inside(const Rect& inner, const Rect& outer, float tolerance) {
    return inner.x >= outer.x - tolerance && inner.right() <= outer.right() + tolerance &&
           inner.y >= outer.y - tolerance && inner.bottom() <= outer.bottom() + tolerance;
}

std::string describe(const Item& item) {
    return fmt::format("{} {:?} ({:.1f},{:.1f} {:.1f}x{:.1f}) in {:?}", widgets::kind_name(item.kind),
                       item.text.empty() ? item.id : item.text, item.rect.x, item.rect.y, item.rect.w, item.rect.h,
                       item.scope);
}

constexpr std::string_view kEllipsis = "\u2026";
// A text cut to fit shows at least this many characters of its whole (or the whole), in at least
// this many times its size across: fewer, as "Desig…", say nothing, and the layout should have
// given it room.
constexpr std::size_t kFewestShown = 8;
constexpr float kNarrowestCut = 8;

std::size_t characters(std::string_view text) {
    return static_cast<std::size_t>(
        std::count_if(text.begin(), text.end(), [](char c) { return (static_cast<unsigned char>(c) & 0xC0) != 0x80; }));
}

// The whole of a text cut with an ellipsis: a cut label keeps its whole text as its id; a cut
// title or name is one of the tour's own texts. Empty when the text is not cut.
std::string whole_of_cut(const Item& item, const std::vector<std::string>& data) {
    if (!item.text.ends_with(kEllipsis)) return "";
    const std::string_view kept = std::string_view(item.text).substr(0, item.text.size() - kEllipsis.size());
    if (item.id != item.text && item.id.starts_with(kept) && item.id.size() > item.text.size()) return item.id;
    for (const std::string& d : data)
        if (d.starts_with(kept) && d.size() > kept.size()) return d;
    return "";
}

// Every fault of one frame, one line each; `data` holds the meeting's own texts (its title, its
// transcript) that the window may cut to fit.
std::vector<std::string> layout_faults(const std::vector<Item>& items, const std::vector<std::string>& data) {
    std::vector<std::string> faults;
    std::vector<std::string> layers(items.size());
    for (std::size_t i = 0; i < items.size(); ++i) layers[i] = layer_of(items, i);
    for (std::size_t i = 0; i < items.size(); ++i) {
        const Item& item = items[i];
        if ((shows_text(item.kind) && item.text.find(kReplacement) != std::string::npos) ||
            item.hint.find(kReplacement) != std::string::npos)
            faults.push_back("replacement glyph: " + describe(item));
        if (item.kind == Kind::Tooltip || item.kind == Kind::Menu || item.kind == Kind::Dialog ||
            item.kind == Kind::Hotspot || item.kind == Kind::Line || item.rect.w <= 0 || item.rect.h <= 0)
            continue;
        // Inside its card or menu on every side; inside a panel, dialog or scrolling area across
        // (what is scrolled out of view is above or below it).
        if (const Item* c = container_of(items, i)) {
            const bool whole = c->kind == Kind::Frame || c->kind == Kind::Menu;
            const bool across = item.rect.x >= c->rect.x - 1 && item.rect.right() <= c->rect.right() + 1;
            if (whole ? !inside(item.rect, c->rect, 1) : !across)
                faults.push_back("outside its container: " + describe(item) + " beyond " + describe(*c));
        }
        // Squeezed: a wrapped text narrower than two of its letters over more than two lines.
        if ((item.kind == Kind::Label || item.kind == Kind::Text) && item.size > 0 && item.rect.h > 2.5f * item.size * 1.3f &&
            item.rect.w < 2.5f * item.size)
            faults.push_back("squeezed to a column: " + describe(item));
        // Cut to a few characters of a longer text.
        if (item.kind == Kind::Label || item.kind == Kind::Button || item.kind == Kind::Selectable) {
            const std::string whole = whole_of_cut(item, data);
            const float size = item.size > 0 ? item.size : 14;
            if (!whole.empty() && (characters(item.text) - 1 < std::min(kFewestShown, characters(whole)) ||
                                   item.rect.w < kNarrowestCut * size))
                faults.push_back("cut to a few characters: " + describe(item) + " of " + whole);
        }
    }
    // Texts on texts, and fills covering part of a text, within one window.
    const auto texty = [](const Item& i) {
        return (i.kind == Kind::Label || i.kind == Kind::Text) && !i.text.empty() && i.rect.w > 0;
    };
    for (std::size_t i = 0; i < items.size(); ++i) {
        if (!texty(items[i])) continue;
        const Rect& a = items[i].rect;
        for (std::size_t j = 0; j < items.size(); ++j) {
            if (j == i || layers[i] != layers[j]) continue;
            const Item& other = items[j];
            const Rect& b = other.rect;
            const float w = overlap(a.x, a.right(), b.x, b.right());
            const float h = overlap(a.y, a.bottom(), b.y, b.bottom());
            if (w <= 2 || h <= 2) continue;
            // One text logged twice (a label and its span) is one text.
            const bool same = other.text == items[i].text && std::abs(b.x - a.x) < 0.5f && std::abs(b.y - a.y) < 0.5f;
            if (texty(other) && j > i && !same) {
                faults.push_back("texts overlap: " + describe(items[i]) + " and " + describe(other));
            } else if ((other.kind == Kind::Fill || other.kind == Kind::ProgressBar) && other.color.a > 0 &&
                       !inside(a, b, 1) && j > i) {
                faults.push_back("covered: " + describe(items[i]) + " under " + describe(other));
            }
        }
    }
    // A dot beside a text (a status line) stands on the text's middle.
    for (std::size_t i = 0; i < items.size(); ++i) {
        const Item& dot = items[i];
        if (dot.kind != Kind::Circle || dot.rect.w > 16) continue;
        for (std::size_t j = 0; j < items.size(); ++j) {
            const Item& text = items[j];
            if (!texty(text) || layers[i] != layers[j] || text.scope != dot.scope) continue;
            const float gap = text.rect.x - dot.rect.right();
            const bool beside = gap >= 0 && gap < 16 && overlap(dot.rect.y, dot.rect.bottom(), text.rect.y - 8, text.rect.bottom() + 8) > 0;
            if (beside && std::abs(dot.rect.centre().y - text.rect.centre().y) > 2)
                faults.push_back("dot off-centre: " + describe(dot) + " beside " + describe(text));
        }
    }
    for (std::size_t i = 0; i < items.size(); ++i) {
        const Item& field = items[i];
        if (field.kind != Kind::TextInput || !field.text.empty() || field.hint.empty() || field.hint_width <= 0) continue;
        const Rect hint{field.rect.x, field.rect.y, field.hint_width, field.rect.h};
        for (std::size_t j = 0; j < items.size(); ++j) {
            if (!texty(items[j]) || layers[i] != layers[j]) continue;
            const Rect& b = items[j].rect;
            if (overlap(hint.x, hint.right(), b.x, b.right()) > 2 && overlap(hint.y, hint.bottom(), b.y, b.bottom()) > 2)
                faults.push_back("hint under a text: " + describe(field) + " hint " + field.hint + " under " +
                                 describe(items[j]));
        }
        if (hint.right() > field.rect.right() + 1)
            faults.push_back("hint cut: " + describe(field) + " hint " + field.hint);
    }
    return faults;
}

struct Stop {
    std::string name;
    std::function<void(AppFixture&, App&)> go;
    // The menu or dialog the stop opens (its id, or the start of it), which its frame must show;
    // a menu is closed before the next stop.
    std::string shows = {};
    bool menu = false;
};

std::string config_for(std::string_view language) {
    return std::string(testing::kSettledConfig) + fmt::format("ui_language = \"{}\"\n", language);
}

// A meeting with a transcript and a title in the language of the tour, filed in a project, so the
// meeting pages, the project's card and the list's project dots have something to lay out.
meeting::MeetingEntry add_tour_meeting(AppFixture& f, std::string_view language) {
    const bool cjk = language == "ja" || language == "ko";
    auto m = f.add_meeting(cjk ? (language == "ja" ? "設計レビュー" : "설계 검토") : "Design review",
                           "2025-03-05T14:00:00Z");
    auto filed_in = project::create(cjk ? (language == "ja" ? "新製品" : "신제품") : "Launch");
    EXPECT_TRUE(filed_in.has_value());
    if (filed_in) EXPECT_TRUE(meeting::update_project(m, filed_in->id));
    model::Transcript t;
    t.segments = {{.id = 1, .start = 0, .end = 4, .speaker = "R1",
                   .text = language == "ja" ? "月曜日に出荷します。" : language == "ko" ? "월요일에 출시합니다." : "Dana ships on Monday."},
                  {.id = 2, .start = 4, .end = 8, .speaker = "R2", .text = "Good."}};
    EXPECT_TRUE(util::write_atomic(meeting::transcript_path(m), model::serialize_transcript(t).dump()));
    return m;
}

std::vector<Stop> tour_stops() {
    std::vector<Stop> stops;
    stops.push_back({"meeting list", [](AppFixture&, App& app) {
                         app.page = Page::Meetings;
                         app.meeting_page.meeting.reset();
                     }});
    const std::pair<const char*, MeetingTab> tabs[] = {{"notes", MeetingTab::Notes},
                                                       {"transcript", MeetingTab::Transcript},
                                                       {"speakers", MeetingTab::Speakers},
                                                       {"context", MeetingTab::ContextFiles},
                                                       {"details", MeetingTab::Details}};
    for (const auto& [name, tab] : tabs) {
        stops.push_back({std::string("meeting ") + name, [tab](AppFixture&, App& app) {
                             app.page = Page::Meetings;
                             if (!app.meeting_page.meeting && !app.meetings.empty()) open_meeting(app, app.meetings.front().dir);
                             app.meeting_page.tab = tab;
                         }});
    }
    // The header's menus over the notes, and the project drop-down.
    stops.push_back({"meeting more menu",
                     [](AppFixture& f, App& app) {
                         app.meeting_page.tab = MeetingTab::Notes;
                         f.runner.run(1);
                         f.runner.click_id("header-more");
                     },
                     "header-more-menu", true});
    stops.push_back({"meeting export menu", [](AppFixture& f, App&) { f.runner.click_id("header-export"); },
                     "header-export-menu", true});
    stops.push_back({"meeting project drop-down",
                     [](AppFixture& f, App&) { f.runner.gui().flag("dropdown:header-project", false) = true; },
                     "header-project-menu"});
    stops.push_back({"delete meeting dialog",
                     [](AppFixture& f, App& app) {
                         f.runner.gui().flag("dropdown:header-project", false) = false;
                         app.confirm = DeleteMeeting{app.meeting_page.meeting->entry.dir};
                     },
                     "confirm"});
    stops.push_back({"meeting list menu",
                     [](AppFixture& f, App& app) {
                         app.confirm.reset();
                         app.meeting_page.meeting.reset();
                         f.runner.run(1);
                         f.runner.right_click_id("meeting-row-click/" + app.meetings.front().meta.id);
                     },
                     "meeting-menu/", true});
    stops.push_back({"feedback dialog",
                     [](AppFixture&, App& app) {
                         app.page = Page::Meetings;
                         app.feedback.open_requested = true;
                     },
                     "feedback"});
    stops.push_back({"projects", [](AppFixture&, App& app) {
                         app.feedback.form.open = false;
                         app.page = Page::Projects;
                     }});
    stops.push_back({"new project", [](AppFixture&, App& app) { app.projects_page.new_project = true; }});
    stops.push_back({"a project's meetings", [](AppFixture&, App& app) {
                         app.projects_page.new_project = false;
                         app.page = Page::Meetings;
                         if (!app.projects.empty()) app.meeting_list.project_filter = app.projects.front().id;
                     }});
    for (std::uint8_t tab = 0; tab < 8; ++tab) {
        // The Permissions tab shows the checks it was given.
        stops.push_back({fmt::format("settings tab {}", tab),
                         [tab](AppFixture&, App& app) {
                             app.meeting_list.project_filter.reset();
                             app.page = Page::Settings;
                             app.settings.tab = tab;
                         },
                         tab == 6 ? "checks-banner" : ""});
    }
    stops.push_back({"recording", [](AppFixture& f, App& app) {
                         app.page = Page::Meetings;
                         f.write_state("recording", {"Zoom"}, 65);
                     }});
    stops.push_back({"shortcut list", [](AppFixture&, App& app) { app.shortcuts_open = true; }});
    for (std::uint32_t step = 0; step < 5; ++step) {
        stops.push_back({fmt::format("onboarding card {}", step), [step](AppFixture&, App& app) {
                             app.shortcuts_open = false;
                             app.onboarding.emplace();
                             app.onboarding->step = step;
                         }});
    }
    return stops;
}

// One configuration of the tour: the interface language, the window's size in points and the
// screen's scale (device pixels per point).
struct TourConfig {
    const char* language;
    bool dark;
    widgets::Vec2 display;
    float scale = 1;
};

// What the window's jobs bring a page (the system checks of the Permissions tab and of the
// onboarding, the AI tab's detection) has arrived, so that each stop is checked as it settles.
void settle_jobs(App& app) {
    const auto done = [](const auto& job) { return !job || job->has_result(); };
    EXPECT_TRUE(sorvik::testing::eventually([&] {
        return done(app.setup.checks_job) && done(app.ai.probe_job) && done(app.ai.local_job) &&
               (!app.onboarding || (done(app.onboarding->checks_job) && done(app.onboarding->probe_job)));
    }));
}

// The last frame's items with their rectangles in points, whatever the screen's scale: the
// checks' margins are in points.
std::vector<Item> items_in_points(const FrameLog& log, float scale) {
    std::vector<Item> items = log.items();
    if (scale != 1)
        for (Item& item : items) {
            item.rect = {item.rect.x / scale, item.rect.y / scale, item.rect.w / scale, item.rect.h / scale};
            item.hint_width /= scale;
        }
    return items;
}

// Runs the tour in one configuration; each stop is checked on its third frame (the first frame
// of a page measures what it lays out and starts its jobs, whose results the second draws) and,
// for the replacement glyph in the program's own texts, on its first.
std::vector<std::string> run_tour(const TourConfig& config) {
    const bool dark = config.dark;
    AppFixture f(config_for(config.language), {.display = config.display, .dark = dark, .scale = config.scale});
    const meeting::MeetingEntry m = add_tour_meeting(f, config.language);
    std::vector<std::string> data{m.meta.title};
    if (auto t = meeting::load_transcript(m))
        for (const auto& segment : t->segments) data.push_back(segment.text);
    App& app = f.start();
    // The Permissions tab as a user with something to fix sees it: a problem and a warning,
    // each with its fix.
    app.setup.run_checks = [] {
        using health::HealthLevel;
        return std::vector<health::HealthCheck>{
            {.id = "microphone", .group = "permissions", .title = "Microphone access", .level = HealthLevel::Problem,
             .message = std::string(i18n::tr("No microphone is connected, so your voice cannot be recorded. Connect a "
                                             "microphone or headset.")),
             .fixes = {{.label = "Sound settings", .action = health::FixAction::OpenSoundSettings}}},
            {.id = "notifications", .group = "permissions", .title = "Notifications", .level = HealthLevel::Warning,
             .message = std::string(i18n::tr("Recording notifications are turned off in Sorvik's settings.")),
             .fixes = {{.label = "Open Settings", .action = health::FixAction::OpenUrl}}}};
    };
    f.runner.gui().set_dark(dark);
    f.runner.run(2);
    std::vector<std::string> faults;
    bool menu_open = false;
    for (const Stop& stop : tour_stops()) {
        // A click on the window's far corner, where nothing reacts, closes the last stop's menu.
        if (std::exchange(menu_open, stop.menu))
            f.runner.click_at({config.display.x * config.scale - 3, config.display.y * config.scale - 3});
        stop.go(f, app);
        for (int frame = 0; frame < 3; ++frame) {
            f.runner.run(1);
            if (frame == 0) {
                settle_jobs(app);
                // The program's own texts have their glyphs from the first frame; the meeting's
                // (its title, its transcript) get theirs by the next one.
                for (const Item& item : f.runner.log().items())
                    if ((item.text.find(kReplacement) != std::string::npos ||
                         item.hint.find(kReplacement) != std::string::npos) &&
                        !std::any_of(data.begin(), data.end(),
                                     [&](const std::string& d) { return item.id.find(d) != std::string::npos; }))
                        faults.push_back(fmt::format("{}: first frame: replacement glyph: {}", stop.name,
                                                     describe(item)));
            }
        }
        const auto& items = f.runner.log().items();
        if (!stop.shows.empty() &&
            std::none_of(items.begin(), items.end(), [&](const Item& i) { return i.id.starts_with(stop.shows); }))
            faults.push_back(fmt::format("{}: not shown: {}", stop.name, stop.shows));
        for (const std::string& fault : layout_faults(items_in_points(f.runner.log(), config.scale), data))
            faults.push_back(fmt::format("{}: {}", stop.name, fault));
    }
    return faults;
}

void PrintTo(const TourConfig& c, std::ostream* out) {
    *out << fmt::format("{} {} {}x{} at scale {}", c.language, c.dark ? "dark" : "light", c.display.x, c.display.y,
                        c.scale);
}

// One configuration a test, so that ctest runs them side by side.
class LayoutTour : public ::testing::TestWithParam<TourConfig> {};

TEST_P(LayoutTour, EveryStop) {
    const std::vector<std::string> faults = run_tour(GetParam());
    std::string all;
    for (const std::string& fault : faults) all += fault + "\n";
    EXPECT_TRUE(faults.empty()) << faults.size() << " faults:\n" << all;
}

std::vector<TourConfig> tour_configs() {
    std::vector<TourConfig> configs;
    bool dark_at_twice = false;
    for (const char* language : {"en", "ja", "ru", "uz", "ko"}) {
        for (const bool dark : {false, true}) {
            configs.push_back({language, dark, {800, 500}});
            configs.push_back({language, dark, {1600, 1000}});
        }
        // The window's first size, where the meeting list stands beside the meeting.
        configs.push_back({language, false, {1240, 800}});
        // A 192 dpi desktop: the small window's points drawn with twice the pixels, light and
        // dark in turn.
        configs.push_back({language, dark_at_twice, {800, 500}, 2});
        dark_at_twice = !dark_at_twice;
    }
    return configs;
}

INSTANTIATE_TEST_SUITE_P(Everywhere, LayoutTour, ::testing::ValuesIn(tour_configs()),
                         [](const ::testing::TestParamInfo<TourConfig>& info) {
                             const TourConfig& c = info.param;
                             return fmt::format("{}_{}_{}x{}{}", c.language, c.dark ? "dark" : "light", c.display.x,
                                                c.display.y, c.scale != 1 ? fmt::format("_scale{}", c.scale) : "");
                         });

}  // namespace
}  // namespace sorvik::ui::app

namespace sorvik::ui::app {
namespace {

// At twice the scale the window lays out the same points and draws them with twice the pixels:
// every rectangle of the log is twice as large, at twice the distance from the corner.
TEST(ScreenScaleTest, TwiceTheScaleDrawsEveryRectTwiceAsLarge) {
    std::vector<std::vector<Item>> logs;
    for (float scale : {1.0f, 2.0f}) {
        AppFixture f(testing::kSettledConfig, {.display = {1240, 800}, .scale = scale});
        add_tour_meeting(f, "en");
        App& app = f.start();
        app.page = Page::Settings;
        f.runner.run(3);
        logs.push_back(f.runner.log().items());
    }
    ASSERT_EQ(logs[0].size(), logs[1].size());
    ASSERT_GT(logs[0].size(), 50u);
    for (std::size_t i = 0; i < logs[0].size(); ++i) {
        const Item& one = logs[0][i];
        const Item& two = logs[1][i];
        SCOPED_TRACE(describe(one));
        EXPECT_EQ(one.kind, two.kind);
        EXPECT_EQ(one.id, two.id);
        EXPECT_NEAR(two.rect.x, 2 * one.rect.x, 2.1f);
        EXPECT_NEAR(two.rect.y, 2 * one.rect.y, 2.1f);
        EXPECT_NEAR(two.rect.w, 2 * one.rect.w, 2.1f);
        EXPECT_NEAR(two.rect.h, 2 * one.rect.h, 2.1f);
    }
}

}  // namespace
}  // namespace sorvik::ui::app
