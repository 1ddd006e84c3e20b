#include "ui/widgets/widgets.hpp"

#include <algorithm>
#include <cmath>

#include <imgui.h>
#include <imgui_stdlib.h>

#include "util/panic.hpp"

namespace sorvik::ui::widgets {

namespace {

ImVec2 im(Vec2 v) { return {v.x, v.y}; }

ImU32 packed(Color c) { return IM_COL32(c.r, c.g, c.b, c.a); }

ImVec4 vec4(Color c) { return ImGui::ColorConvertU32ToFloat4(packed(c)); }

Color from_vec4(const ImVec4& v) {
    const ImU32 u = ImGui::ColorConvertFloat4ToU32(v);
    return {static_cast<std::uint8_t>(u >> IM_COL32_R_SHIFT), static_cast<std::uint8_t>(u >> IM_COL32_G_SHIFT),
            static_cast<std::uint8_t>(u >> IM_COL32_B_SHIFT), static_cast<std::uint8_t>(u >> IM_COL32_A_SHIFT)};
}

Rect last_item_rect() {
    const ImVec2 min = ImGui::GetItemRectMin();
    const ImVec2 max = ImGui::GetItemRectMax();
    return {min.x, min.y, max.x - min.x, max.y - min.y};
}

std::string current_scope(Gui& g) { return g.scopes().empty() ? std::string() : g.scopes().back(); }

// Places the next widget beside the previous one inside a horizontal row.
void before_item(Gui& g) {
    if (g.rows().empty()) return;
    Gui::Row& row = g.rows().back();
    const std::optional<float> asked = row.next_spacing;
    row.next_spacing.reset();
    if (row.first) {
        row.first = false;
        if (!asked) return;
        ImGui::Dummy(ImVec2(*asked, 0));
        ImGui::SameLine(0, 0);
        return;
    }
    ImGui::SameLine(0, asked.value_or(row.spacing));
}

void record(Gui& g, Item item) {
    if (!g.log()) return;
    if (item.scope.empty()) item.scope = current_scope(g);
    g.log()->add(std::move(item));
}

// The toolkit label of a widget: the shown text with the id after "###", so that two widgets
// showing the same text stay apart and a widget keeps its id when its text changes.
std::string toolkit_label(std::string_view text, std::string_view id) {
    std::string out(text);
    out += "###";
    out += id.empty() ? text : id;
    return out;
}

std::string id_or_text(std::string_view id, std::string_view text) { return std::string(id.empty() ? text : id); }

void record_tooltip(Gui& g, const std::string& hint) {
    if (hint.empty() || !ImGui::IsItemHovered(ImGuiHoveredFlags_AllowWhenDisabled)) return;
    ImGui::SetTooltip("%s", hint.c_str());
    record(g, Item{.kind = Kind::Tooltip, .id = hint, .text = hint, .rect = last_item_rect()});
}

class ScopeGuard {
public:
    ScopeGuard(Gui& g, std::string id) : g_(g) { g_.scopes().push_back(std::move(id)); }
    ~ScopeGuard() { g_.scopes().pop_back(); }
    ScopeGuard(const ScopeGuard&) = delete;
    ScopeGuard& operator=(const ScopeGuard&) = delete;

private:
    Gui& g_;
};

constexpr ImGuiWindowFlags kPanelFlags = ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoMove |
                                         ImGuiWindowFlags_NoSavedSettings | ImGuiWindowFlags_NoBringToFrontOnFocus;

void panel_window(Gui& g, const std::string& id, Rect rect, Color fill, Vec2 padding, const Body& body) {
    ImGui::SetNextWindowPos(ImVec2(rect.x, rect.y));
    ImGui::SetNextWindowSize(ImVec2(rect.w, rect.h));
    ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, im(padding));
    ImGui::PushStyleVar(ImGuiStyleVar_WindowRounding, 0.0f);
    ImGui::PushStyleVar(ImGuiStyleVar_WindowBorderSize, 0.0f);
    ImGui::PushStyleColor(ImGuiCol_WindowBg, vec4(fill));
    ImGui::Begin(id.c_str(), nullptr, kPanelFlags);
    ImGui::PopStyleColor();
    ImGui::PopStyleVar(3);
    record(g, Item{.kind = Kind::Panel, .id = id, .rect = rect, .color = fill});
    {
        ScopeGuard scope(g, id);
        body();
    }
    ImGui::End();
}

}  // namespace

// ---- RecordingRepaint ---------------------------------------------------------------------------

void RecordingRepaint::request_after(std::chrono::milliseconds after) {
    std::lock_guard lock(mutex_);
    requests_.push_back(after);
}

std::vector<std::chrono::milliseconds> RecordingRepaint::requests() const {
    std::lock_guard lock(mutex_);
    return requests_;
}

std::optional<std::chrono::milliseconds> RecordingRepaint::earliest() const {
    std::lock_guard lock(mutex_);
    if (requests_.empty()) return std::nullopt;
    return *std::min_element(requests_.begin(), requests_.end());
}

void RecordingRepaint::clear() {
    std::lock_guard lock(mutex_);
    requests_.clear();
}

// ---- Gui ----------------------------------------------------------------------------------------

Gui::Gui(Parts parts) : parts_(std::move(parts)) {
    SORVIK_ASSERT(parts_.toolkit && parts_.clock && parts_.viewport && parts_.repaint && parts_.textures,
                  "a GUI context needs all its parts");
}

Vec2 Gui::display_size() const {
    const ImVec2 size = ImGui::GetIO().DisplaySize;
    return {size.x, size.y};
}

bool Gui::key_down(Key key) const { return ImGui::IsKeyDown(static_cast<int>(key)); }

bool Gui::key_pressed(Key key) const {
    return ImGui::IsKeyPressed(static_cast<int>(key), false) && !taken_.contains(key);
}

Mods Gui::mods() const {
    const ImGuiIO& io = ImGui::GetIO();
    return {io.KeyCtrl, io.KeyShift, io.KeyAlt};
}

bool Gui::take_shortcut(Key key, Mods wanted) {
    if (!key_pressed(key)) return false;
    const Mods held = mods();
    if (held.ctrl != wanted.ctrl) return false;
    if (wanted.shift && !held.shift) return false;
    if (wanted.alt && !held.alt) return false;
    taken_.insert(key);
    return true;
}

bool Gui::text_focus() const { return ImGui::GetIO().WantTextInput; }

bool& Gui::flag(const std::string& key, bool initial) { return flags_.try_emplace(key, initial).first->second; }

void Gui::begin_frame() {
    ++frame_;
    taken_.clear();
    space_ = {};
    scopes_.clear();
    rows_.clear();
    if (log_) log_->clear();
}

void Gui::end_frame() {
    SORVIK_ASSERT(scopes_.empty() && rows_.empty(), "a panel or row was left open at the end of the frame");
}

// ---- Containers ---------------------------------------------------------------------------------

void side_panel(Gui& g, const SidePanel& panel, const Body& body) {
    Gui::PanelSpace& space = g.panel_space();
    const Vec2 display = g.display_size();
    const Rect rect{space.left, space.top, panel.width, std::max(0.0f, display.y - space.top - space.bottom)};
    space.left += panel.width;
    panel_window(g, panel.id, rect, panel.fill, panel.padding, body);
}

void central_panel(Gui& g, const CentralPanel& panel, const Body& body) {
    const Gui::PanelSpace& space = g.panel_space();
    const Vec2 display = g.display_size();
    const Rect rect{space.left, space.top, std::max(0.0f, display.x - space.left - space.right),
                    std::max(0.0f, display.y - space.top - space.bottom)};
    panel_window(g, panel.id, rect, panel.fill, panel.padding, body);
}

void floating_area(Gui& g, const FloatingArea& area, const Body& body) {
    const Vec2 display = g.display_size();
    const bool right = area.corner == Corner::TopRight || area.corner == Corner::BottomRight;
    const bool bottom = area.corner == Corner::BottomLeft || area.corner == Corner::BottomRight;
    const ImVec2 pos(right ? display.x - area.offset.x : area.offset.x,
                     bottom ? display.y - area.offset.y : area.offset.y);
    ImGui::SetNextWindowPos(pos, ImGuiCond_Always, ImVec2(right ? 1.0f : 0.0f, bottom ? 1.0f : 0.0f));
    ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(0, 0));
    ImGui::PushStyleVar(ImGuiStyleVar_WindowBorderSize, 0.0f);
    ImGui::Begin(area.id.c_str(), nullptr,
                 ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoMove | ImGuiWindowFlags_NoSavedSettings |
                     ImGuiWindowFlags_AlwaysAutoResize | ImGuiWindowFlags_NoBackground |
                     ImGuiWindowFlags_NoFocusOnAppearing | ImGuiWindowFlags_NoNav);
    ImGui::PopStyleVar(2);
    const ImVec2 wpos = ImGui::GetWindowPos();
    const ImVec2 wsize = ImGui::GetWindowSize();
    record(g, Item{.kind = Kind::Area, .id = area.id, .rect = {wpos.x, wpos.y, wsize.x, wsize.y}});
    {
        ScopeGuard scope(g, area.id);
        body();
    }
    ImGui::End();
}

Response framed(Gui& g, const Frame& frame, const Body& body) {
    before_item(g);
    // The body may hold rows of its own; this frame is one item of the enclosing row.
    std::vector<Gui::Row> outer_rows;
    outer_rows.swap(g.rows());
    ImDrawList* draw = ImGui::GetWindowDrawList();
    ImDrawListSplitter splitter;
    splitter.Split(draw, 2);
    splitter.SetCurrentChannel(draw, 1);
    const ImVec2 start = ImGui::GetCursorScreenPos();
    ImGui::SetCursorScreenPos(ImVec2(start.x + frame.padding.x, start.y + frame.padding.y));
    ImGui::BeginGroup();
    if (frame.content_width > 0) {
        // Reserve the width without a line of its own: the cursor goes back to where it was.
        const ImVec2 here = ImGui::GetCursorScreenPos();
        ImGui::Dummy(ImVec2(frame.content_width, 0));
        ImGui::SetCursorScreenPos(here);
        ImGui::PushTextWrapPos(ImGui::GetCursorPos().x + frame.content_width);
    }
    {
        ScopeGuard scope(g, frame.id);
        body();
    }
    if (frame.content_width > 0) ImGui::PopTextWrapPos();
    ImGui::EndGroup();
    const ImVec2 inner_max = ImGui::GetItemRectMax();
    const ImVec2 max(std::max(inner_max.x, start.x + frame.padding.x + frame.content_width) + frame.padding.x,
                     inner_max.y + frame.padding.y);
    splitter.SetCurrentChannel(draw, 0);
    if (frame.fill) draw->AddRectFilled(start, max, packed(*frame.fill), frame.rounding);
    if (frame.border && frame.border_width > 0)
        draw->AddRect(start, max, packed(*frame.border), frame.rounding, 0, frame.border_width);
    splitter.Merge(draw);
    g.rows().swap(outer_rows);
    // The frame as one item of the layout, so what follows goes below (or beside) all of it.
    ImGui::SetCursorScreenPos(start);
    ImGui::Dummy(ImVec2(max.x - start.x, max.y - start.y));
    const Rect rect{start.x, start.y, max.x - start.x, max.y - start.y};
    const bool hovered = ImGui::IsItemHovered();
    record(g, Item{.kind = Kind::Frame, .id = frame.id, .rect = rect, .color = frame.fill.value_or(Color{0, 0, 0, 0}),
                   .border = frame.border, .hovered = hovered});
    return {.hovered = hovered, .rect = rect};
}

void horizontal(Gui& g, const Body& body, float spacing) {
    before_item(g);
    ImGui::BeginGroup();
    g.rows().push_back({.first = true, .spacing = spacing});
    body();
    g.rows().pop_back();
    ImGui::EndGroup();
}

// ---- Widgets ------------------------------------------------------------------------------------

Response label(Gui& g, std::string_view text, const TextStyle& style) {
    before_item(g);
    if (!g.rows().empty()) ImGui::AlignTextToFramePadding();
    if (style.color) ImGui::PushStyleColor(ImGuiCol_Text, vec4(*style.color));
    const Color shown = from_vec4(ImGui::GetStyleColorVec4(ImGuiCol_Text));
    if (style.wrap) ImGui::PushTextWrapPos(0.0f);
    ImGui::TextUnformatted(text.data(), text.data() + text.size());
    if (style.wrap) ImGui::PopTextWrapPos();
    if (style.color) ImGui::PopStyleColor();
    Response r{.clicked = ImGui::IsItemClicked(), .hovered = ImGui::IsItemHovered(), .rect = last_item_rect()};
    record(g, Item{.kind = Kind::Label, .id = std::string(text), .text = std::string(text), .rect = r.rect,
                   .color = shown, .size = style.size, .hovered = r.hovered, .clicked = r.clicked});
    return r;
}

Response button(Gui& g, std::string_view text, const ButtonStyle& style) {
    before_item(g);
    int colours = 0;
    if (style.frameless) {
        ImGui::PushStyleColor(ImGuiCol_Button, ImVec4(0, 0, 0, 0));
        ++colours;
    } else if (style.fill) {
        ImGui::PushStyleColor(ImGuiCol_Button, vec4(*style.fill));
        ++colours;
    }
    if (style.text_color) {
        ImGui::PushStyleColor(ImGuiCol_Text, vec4(*style.text_color));
        ++colours;
    }
    const Color shown = from_vec4(ImGui::GetStyleColorVec4(ImGuiCol_Text));
    const std::string id = id_or_text(style.id, text);
    const std::string im_label = toolkit_label(text, id);
    const ImVec2 text_size = ImGui::CalcTextSize(im_label.c_str(), nullptr, true);
    const ImVec2 pad = ImGui::GetStyle().FramePadding;
    const ImVec2 size(std::max(text_size.x + 2 * pad.x, style.min_size.x),
                      std::max(text_size.y + 2 * pad.y, style.min_size.y));
    ImGui::BeginDisabled(!style.enabled);
    const bool clicked = ImGui::Button(im_label.c_str(), size);
    ImGui::EndDisabled();
    ImGui::PopStyleColor(colours);
    Response r{.clicked = clicked && style.enabled,
               .hovered = ImGui::IsItemHovered(ImGuiHoveredFlags_AllowWhenDisabled),
               .rect = last_item_rect()};
    record(g, Item{.kind = Kind::Button, .id = id, .text = std::string(text), .rect = r.rect, .color = shown,
                   .size = style.text_size, .enabled = style.enabled, .hovered = r.hovered, .clicked = r.clicked});
    record_tooltip(g, style.hint);
    return r;
}

Response checkbox(Gui& g, std::string_view text, bool& value, std::string_view id) {
    before_item(g);
    const std::string item_id = id_or_text(id, text);
    const bool changed = ImGui::Checkbox(toolkit_label(text, item_id).c_str(), &value);
    Response r{.clicked = changed, .hovered = ImGui::IsItemHovered(), .changed = changed, .rect = last_item_rect()};
    record(g, Item{.kind = Kind::Checkbox, .id = item_id, .text = std::string(text), .rect = r.rect,
                   .color = from_vec4(ImGui::GetStyleColorVec4(ImGuiCol_Text)), .hovered = r.hovered,
                   .clicked = changed, .checked = value});
    return r;
}

Response selectable(Gui& g, std::string_view text, bool selected, std::string_view id) {
    before_item(g);
    const std::string item_id = id_or_text(id, text);
    const bool clicked = ImGui::Selectable(toolkit_label(text, item_id).c_str(), selected);
    Response r{.clicked = clicked, .hovered = ImGui::IsItemHovered(), .rect = last_item_rect()};
    record(g, Item{.kind = Kind::Selectable, .id = item_id, .text = std::string(text), .rect = r.rect,
                   .color = from_vec4(ImGui::GetStyleColorVec4(ImGuiCol_Text)), .hovered = r.hovered,
                   .clicked = clicked, .checked = selected});
    return r;
}

Response text_input(Gui& g, std::string_view id, std::string& text, std::string_view hint) {
    before_item(g);
    const std::string item_id(id);
    const std::string hint_text(hint);
    const bool changed = ImGui::InputTextWithHint(("###" + item_id).c_str(), hint_text.c_str(), &text);
    Response r{.clicked = ImGui::IsItemClicked(), .hovered = ImGui::IsItemHovered(), .changed = changed,
               .rect = last_item_rect()};
    record(g, Item{.kind = Kind::TextInput, .id = item_id, .text = text, .rect = r.rect,
                   .color = from_vec4(ImGui::GetStyleColorVec4(ImGuiCol_Text)), .hovered = r.hovered,
                   .clicked = changed});
    return r;
}

Response progress_bar(Gui& g, float fraction, Vec2 size, std::string_view text) {
    before_item(g);
    const float held = std::isfinite(fraction) ? std::clamp(fraction, 0.0f, 1.0f) : 0.0f;
    const std::string overlay(text);
    ImGui::ProgressBar(held, im(size), overlay.empty() ? nullptr : overlay.c_str());
    Response r{.hovered = ImGui::IsItemHovered(), .rect = last_item_rect()};
    record(g, Item{.kind = Kind::ProgressBar, .id = overlay, .text = overlay, .rect = r.rect,
                   .color = from_vec4(ImGui::GetStyleColorVec4(ImGuiCol_PlotHistogram)), .hovered = r.hovered});
    return r;
}

Response image(Gui& g, const Texture& texture, Vec2 size, std::string_view id) {
    before_item(g);
    ImGui::Image(reinterpret_cast<ImTextureID>(texture.id), im(size));
    Response r{.clicked = ImGui::IsItemClicked(), .hovered = ImGui::IsItemHovered(), .rect = last_item_rect()};
    record(g, Item{.kind = Kind::Image, .id = std::string(id), .rect = r.rect, .hovered = r.hovered,
                   .clicked = r.clicked});
    return r;
}

void separator(Gui& g) {
    ImGui::Separator();
    record(g, Item{.kind = Kind::Separator, .rect = last_item_rect(),
                   .color = from_vec4(ImGui::GetStyleColorVec4(ImGuiCol_Separator))});
}

void space(Gui& g, float points) {
    if (!g.rows().empty()) {
        // In a row the space replaces the spacing before the next widget.
        g.rows().back().next_spacing = points;
        return;
    }
    // The next widget starts `points` below the end of the previous one, in place of the
    // style's spacing; the space counts as content, so a trailing space makes the area taller.
    const float spacing = ImGui::GetStyle().ItemSpacing.y;
    if (points >= spacing) {
        ImGui::Dummy(ImVec2(0, points - spacing));
        ImGui::SetCursorPosY(ImGui::GetCursorPosY() - spacing);
    } else {
        ImGui::SetCursorPosY(ImGui::GetCursorPosY() - spacing + points);
    }
}

void fill_rect(Gui& g, const Rect& rect, Color color, float rounding, std::string_view id) {
    ImGui::GetWindowDrawList()->AddRectFilled(ImVec2(rect.x, rect.y), ImVec2(rect.right(), rect.bottom()),
                                              packed(color), rounding);
    record(g, Item{.kind = Kind::Fill, .id = std::string(id), .rect = rect, .color = color});
}

void fill_circle(Gui& g, Vec2 centre, float radius, Color color, std::string_view id) {
    ImGui::GetWindowDrawList()->AddCircleFilled(im(centre), radius, packed(color));
    record(g, Item{.kind = Kind::Circle, .id = std::string(id),
                   .rect = {centre.x - radius, centre.y - radius, 2 * radius, 2 * radius}, .color = color});
}

Vec2 cursor(Gui&) {
    const ImVec2 p = ImGui::GetCursorScreenPos();
    return {p.x, p.y};
}

float available_width(Gui&) { return ImGui::GetContentRegionAvail().x; }

// ---- Toolkit set-up -----------------------------------------------------------------------------

ImGuiContext* create_toolkit() {
    IMGUI_CHECKVERSION();
    ImGuiContext* previous = ImGui::GetCurrentContext();
    ImGuiContext* toolkit = ImGui::CreateContext();
    ImGui::SetCurrentContext(toolkit);
    ImGuiIO& io = ImGui::GetIO();
    io.IniFilename = nullptr;
    io.LogFilename = nullptr;
    const std::pair<ImGuiKey, Key> keys[] = {
        {ImGuiKey_Tab, Key::Tab},       {ImGuiKey_LeftArrow, Key::Left},   {ImGuiKey_RightArrow, Key::Right},
        {ImGuiKey_UpArrow, Key::Up},    {ImGuiKey_DownArrow, Key::Down},   {ImGuiKey_PageUp, Key::PageUp},
        {ImGuiKey_PageDown, Key::PageDown}, {ImGuiKey_Home, Key::Home},    {ImGuiKey_End, Key::End},
        {ImGuiKey_Insert, Key::Insert}, {ImGuiKey_Delete, Key::Delete},    {ImGuiKey_Backspace, Key::Backspace},
        {ImGuiKey_Space, Key::Space},   {ImGuiKey_Enter, Key::Enter},      {ImGuiKey_Escape, Key::Escape},
        {ImGuiKey_A, Key::A},           {ImGuiKey_C, Key::C},              {ImGuiKey_V, Key::V},
        {ImGuiKey_X, Key::X},           {ImGuiKey_Y, Key::Y},              {ImGuiKey_Z, Key::Z},
    };
    for (const auto& [imgui_key, key] : keys) io.KeyMap[imgui_key] = static_cast<int>(key);
    // The placeholder font until the bundled fonts are installed: the toolkit's own.
    io.Fonts->AddFontDefault();
    unsigned char* pixels = nullptr;
    int width = 0;
    int height = 0;
    io.Fonts->GetTexDataAsRGBA32(&pixels, &width, &height);
    ImGui::StyleColorsLight();
    ImGui::SetCurrentContext(previous ? previous : toolkit);
    return toolkit;
}

void destroy_toolkit(ImGuiContext* toolkit) {
    if (toolkit) ImGui::DestroyContext(toolkit);
}

}  // namespace sorvik::ui::widgets
