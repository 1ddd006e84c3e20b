#include "ui/widgets/widgets.hpp"
#include "ui/widgets/view_rect.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include <imgui.h>
// The toolkit's context, windows and layout state: the fonts and styles behind the context, text
// wrapping set by fixed-width frames, and the content height of scroll areas.
#include <imgui_internal.h>
#include <imgui_stdlib.h>

#include "base/utf8.hpp"
#include "ui/style/style.hpp"
#include "ui/text/bidi.hpp"
#include "ui/widgets/glyphs.hpp"
#include "ui/widgets/scale.hpp"
#include "ui/theme/palette.hpp"
#include "util/panic.hpp"

namespace sorvik::ui::widgets {

namespace {

// What create_toolkit adds to a toolkit context, kept behind the context's user data: the
// window's fonts and its two styles.
struct Toolkit {
    explicit Toolkit(theme::FontDefinitions definitions) : fonts(std::move(definitions)), metrics(fonts) {}
    style::FontAtlas fonts;
    style::Styles styles;
    style::AtlasMetrics metrics;
    float scale = 1;  // device pixels per point
};

Toolkit& toolkit_of(ImGuiContext* context) { return *static_cast<Toolkit*>(context->IO.UserData); }
Toolkit& toolkit_of(const Gui& g) { return toolkit_of(g.toolkit()); }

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

// What the toolkit draws for `text` in `font`: a character the font has no glyph for comes out
// as the font's replacement glyph, so the log shows U+FFFD there, as the screen does.
std::string shown_in(const ImFont* font, std::string_view text) {
    if (!font) return std::string(text);
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size();) {
        const base::Utf8Char c = base::decode_utf8(text, i);
        const std::string_view piece = text.substr(i, c.length);
        i += c.length;
        // Line breaks and tabs are layout, not glyphs.
        const bool layout = c.code == '\n' || c.code == '\r' || c.code == '\t';
        const bool drawn = layout || (c.code <= 0xFFFF && font->FindGlyphNoFallback(static_cast<ImWchar>(c.code)));
        if (drawn) out += piece;
        else out += "\uFFFD";
    }
    return out;
}

// Kinds whose text the toolkit draws in the current font when they are logged.
bool drawn_in_current_font(Kind kind) {
    switch (kind) {
        case Kind::Label: case Kind::Button: case Kind::Checkbox: case Kind::Selectable: case Kind::TextInput:
        case Kind::ProgressBar: case Kind::Tooltip: case Kind::Section: case Kind::Radio:
            return true;
        default:
            return false;
    }
}

void record(Gui& g, Item item) {
    // Whatever a widget shows goes into the atlas by the next frame, even when no log is kept.
    if (drawn_in_current_font(item.kind)) {
        Toolkit& t = toolkit_of(g);
        t.fonts.note_text(item.text);
        t.fonts.note_text(item.hint);
    }
    if (!g.log()) return;
    if (drawn_in_current_font(item.kind)) {
        const ImFont* font = ImGui::GetFont();
        item.text = shown_in(font, item.text);
        item.hint = shown_in(font, item.hint);
    }
    if (item.scope.empty()) item.scope = current_scope(g);
    if (const float k = toolkit_of(g).scale; k != 1.0f) {
        item.rect = {item.rect.x * k, item.rect.y * k, item.rect.w * k, item.rect.h * k};
        item.hint_width *= k;
    }
    // Inside a disabled stretch (disabled()) every widget is greyed and deaf.
    if (GImGui->CurrentItemFlags & ImGuiItemFlags_Disabled) item.enabled = false;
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

theme::FontStyle font_style(bool strong, bool italic) {
    if (strong && italic) return theme::FontStyle::BoldItalic;
    if (strong) return theme::FontStyle::Bold;
    if (italic) return theme::FontStyle::Italic;
    return theme::FontStyle::Regular;
}

// The face of one font key as the toolkit's current font while it lives. A size the atlas does
// not hold yet is drawn with the nearest face scaled to it, and built at the next rebuild.
class FaceScope {
public:
    FaceScope(Gui& g, const theme::FontKey& key, std::string_view text) {
        Toolkit& t = toolkit_of(g);
        t.fonts.note_text(text);
        const style::FontAtlas::Pick pick = t.fonts.pick(key);
        font_ = pick.font;
        old_scale_ = font_->Scale;
        font_->Scale = pick.size / font_->FontSize;
        ImGui::PushFont(font_);
    }
    ~FaceScope() {
        // The scale goes back first: popping recomputes the size of the font below, which may be
        // this same face.
        font_->Scale = old_scale_;
        ImGui::PopFont();
    }
    FaceScope(const FaceScope&) = delete;
    FaceScope& operator=(const FaceScope&) = delete;

private:
    ImFont* font_ = nullptr;
    float old_scale_ = 1;
};

class ScopeGuard {
public:
    ScopeGuard(Gui& g, std::string id) : g_(g) {
        g_.scopes().push_back(std::move(id));
        g_.area_tops().push_back(ImGui::GetCursorScreenPos().y);
    }
    ~ScopeGuard() {
        g_.scopes().pop_back();
        g_.area_tops().pop_back();
    }
    ScopeGuard(const ScopeGuard&) = delete;
    ScopeGuard& operator=(const ScopeGuard&) = delete;

private:
    Gui& g_;
};

constexpr ImGuiWindowFlags kPanelFlags = ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoMove |
                                         ImGuiWindowFlags_NoSavedSettings | ImGuiWindowFlags_NoBringToFrontOnFocus;

// The grip along a resizable panel's edge (at `edge_x`, in `box`), logged as the Hotspot
// "<id>/edge". While it is dragged: where the edge is to be. It is submitted before the panel's
// body, so it wins the pointer over what the body draws there. `storage` is the memory of the
// area the panel is placed from, which keeps where on the edge it was taken (so the edge does not
// jump to the pointer).
constexpr float kEdgeGrip = 5;
std::optional<float> edge_grip(Gui& g, const std::string& id, const ImRect& box, float edge_x, ImGuiStorage* storage,
                               ImGuiID grab_key) {
    const ImGuiID item = ImGui::GetID("##edge");
    ImGui::ItemAdd(box, item);
    bool hovered = false;
    bool held = false;
    ImGui::ButtonBehavior(box, item, &hovered, &held, ImGuiButtonFlags_MouseButtonLeft);
    const float pointer = ImGui::GetIO().MousePos.x;
    if (ImGui::IsItemActivated()) storage->SetFloat(grab_key, edge_x - pointer);
    if (hovered || held) ImGui::SetMouseCursor(ImGuiMouseCursor_ResizeEW);
    record(g, Item{.kind = Kind::Hotspot, .id = id + "/edge", .rect = {box.Min.x, box.Min.y, box.GetWidth(), box.GetHeight()},
                   .hovered = hovered, .checked = held});
    if (!held) return std::nullopt;
    g.repaint_after(std::chrono::milliseconds(0));
    return pointer + storage->GetFloat(grab_key, 0);
}

void panel_window(Gui& g, const std::string& id, Rect rect, Color fill, Margins margins, const Body& body) {
    ImGui::SetNextWindowPos(ImVec2(rect.x, rect.y));
    ImGui::SetNextWindowSize(ImVec2(rect.w, rect.h));
    ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(margins.left, margins.top));
    ImGui::PushStyleVar(ImGuiStyleVar_WindowRounding, 0.0f);
    ImGui::PushStyleVar(ImGuiStyleVar_WindowBorderSize, 0.0f);
    ImGui::PushStyleColor(ImGuiCol_WindowBg, vec4(fill));
    ImGui::Begin(id.c_str(), nullptr, kPanelFlags);
    ImGui::PopStyleColor();
    ImGui::PopStyleVar(3);
    // The toolkit pads the right and bottom edges as much as the left and top ones: move the end
    // of the content region to the margins asked for.
    ImGuiWindow* window = ImGui::GetCurrentWindow();
    const float wider = margins.left - margins.right, taller = margins.top - margins.bottom;
    window->ContentRegionRect.Max.x += wider;
    window->WorkRect.Max.x += wider;
    window->ContentRegionRect.Max.y += taller;
    window->WorkRect.Max.y += taller;
    record(g, Item{.kind = Kind::Panel, .id = id, .rect = rect, .color = fill});
    {
        ScopeGuard scope(g, id);
        body();
    }
    ImGui::End();
}

// The inside of an open pop-up window (a list, a menu): logged as one menu, with rows of its own so
// the enclosing row's layout neither reaches in nor is disturbed.
void popup_body(Gui& g, const std::string& name, const Body& body) {
    const ImVec2 pos = ImGui::GetWindowPos();
    const ImVec2 size = ImGui::GetWindowSize();
    record(g, Item{.kind = Kind::Menu, .id = name, .text = name, .rect = {pos.x, pos.y, size.x, size.y}});
    std::vector<Gui::Row> outer_rows;
    outer_rows.swap(g.rows());
    {
        ScopeGuard scope(g, name);
        body();
    }
    g.rows().swap(outer_rows);
}

// A child area of the given height at the cursor, logged as an Area under `name`, with rows of
// its own; returns the height its content took.
float child_area(Gui& g, const std::string& name, float height, ImGuiWindowFlags flags, const Body& body) {
    std::vector<Gui::Row> outer_rows;
    outer_rows.swap(g.rows());
    ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(0, 0));
    ImGui::BeginChild(name.c_str(), ImVec2(0, height), false, flags);
    ImGui::PopStyleVar();
    const ImVec2 pos = ImGui::GetWindowPos();
    const ImVec2 size = ImGui::GetWindowSize();
    record(g, Item{.kind = Kind::Area, .id = name, .rect = {pos.x, pos.y, size.x, size.y}});
    float used = 0;
    {
        ScopeGuard scope(g, name);
        body();
        const ImGuiWindow* window = ImGui::GetCurrentWindow();
        used = std::max(0.0f, window->DC.CursorMaxPos.y - window->DC.CursorStartPos.y);
    }
    ImGui::EndChild();
    g.rows().swap(outer_rows);
    return used;
}

// The face of a button's or menu entry's text: the button size unless the style says otherwise.
theme::FontKey entry_face(const ButtonStyle& style) {
    return {style.family.value_or(theme::Family::Proportional), font_style(style.strong, false),
            style.text_size > 0 ? style.text_size : kButtonSize};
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

void Gui::set_dark(bool dark) {
    dark_ = dark;
    parts_.toolkit->Style = toolkit_of(*this).styles.get(dark);
}

float screen_scale(const Gui& g) { return toolkit_of(g).scale; }

void note_program_text(Gui& g, std::string_view text) { toolkit_of(g).fonts.note_program_text(text); }

void set_screen_scale(Gui& g, float scale) {
    Toolkit& t = toolkit_of(g);
    t.scale = scale > 0 ? scale : 1.0f;
    t.fonts.set_scale(t.scale);
}

void Gui::set_fonts_language(i18n::UiLanguage language) {
    toolkit_of(*this).fonts.set_definitions(theme::install_fonts(language));
}

const theme::FontDefinitions& Gui::font_definitions() const { return toolkit_of(*this).fonts.definitions(); }

bool Gui::rebuild_fonts() {
    Toolkit& t = toolkit_of(*this);
    ImFontAtlas& atlas = *parts_.toolkit->IO.Fonts;
    if (!t.fonts.rebuild(atlas)) return false;
    // The old faces are gone with the rebuild: the default font is the body face again.
    parts_.toolkit->IO.FontDefault =
        t.fonts.pick({theme::Family::Proportional, theme::FontStyle::Regular, kBodySize}).font;
    unsigned char* pixels = nullptr;
    int width = 0;
    int height = 0;
    atlas.GetTexDataAsRGBA32(&pixels, &width, &height);
    ++fonts_generation_;
    parts_.repaint->request_after(std::chrono::milliseconds(0));
    return true;
}

namespace {

// 64-bit mixing over whole words (the buffers are large: a few hundred kilobytes a frame).
class Fingerprint {
public:
    void add(const void* data, std::size_t size) {
        const auto* bytes = static_cast<const unsigned char*>(data);
        std::size_t i = 0;
        for (; i + 8 <= size; i += 8) {
            std::uint64_t word = 0;
            std::memcpy(&word, bytes + i, 8);
            mix(word);
        }
        std::uint64_t tail = size;
        for (; i < size; ++i) tail = (tail << 8) | bytes[i];
        mix(tail);
    }
    template <typename T>
    void add_value(const T& value) {
        add(&value, sizeof value);
    }
    std::uint64_t value() const { return h_ ^ (h_ >> 29); }

private:
    void mix(std::uint64_t word) {
        h_ ^= word * 0x9E3779B97F4A7C15ULL;
        h_ = (h_ << 27 | h_ >> 37) * 0xBF58476D1CE4E5B9ULL;
    }
    std::uint64_t h_ = 0x243F6A8885A308D3ULL;
};

}  // namespace

std::uint64_t drawn_fingerprint() {
    const ImDrawData* data = ImGui::GetDrawData();
    Fingerprint f;
    if (!data || !data->Valid) return f.value();
    f.add_value(data->DisplayPos);
    f.add_value(data->DisplaySize);
    f.add_value(data->FramebufferScale);
    f.add_value(data->CmdListsCount);
    for (int n = 0; n < data->CmdListsCount; ++n) {
        const ImDrawList* list = data->CmdLists[n];
        f.add(list->VtxBuffer.Data, static_cast<std::size_t>(list->VtxBuffer.Size) * sizeof(ImDrawVert));
        f.add(list->IdxBuffer.Data, static_cast<std::size_t>(list->IdxBuffer.Size) * sizeof(ImDrawIdx));
        for (const ImDrawCmd& cmd : list->CmdBuffer) {
            f.add_value(cmd.ClipRect);
            f.add_value(cmd.TextureId);
            f.add_value(cmd.VtxOffset);
            f.add_value(cmd.IdxOffset);
            f.add_value(cmd.ElemCount);
            // A callback draws what the buffers do not say: never the same twice.
            if (cmd.UserCallback) f.add_value(reinterpret_cast<std::uintptr_t>(&cmd) ^ ImGui::GetFrameCount());
        }
    }
    return f.value();
}

void Gui::add_ime_event(ImeEvent event) {
    if (event.kind == ImeEvent::Kind::Disabled)
        composition_.clear();
    else
        composition_ = event.text;
    ime_events_.push_back(std::move(event));
}

void Gui::begin_frame() {
    ++frame_;
    taken_.clear();
    caret_.reset();
    space_ = {};
    scopes_.clear();
    area_tops_.clear();
    rows_.clear();
    if (log_) log_->clear();
}

void Gui::end_frame() {
    SORVIK_ASSERT(scopes_.empty() && rows_.empty(), "a panel or row was left open at the end of the frame");
    ime_events_.clear();
    // A composition belongs to the field it is typed into: gone when the focus leaves it.
    if (!caret_ || caret_field_ != composing_field_) composition_.clear();
    composing_field_ = caret_ ? caret_field_ : std::string();
    // A dialog not drawn in this frame is gone; one drawn again later appears anew, in front.
    std::erase_if(dialog_order_, [&](const std::string& id) {
        return std::find(dialogs_drawn_.begin(), dialogs_drawn_.end(), id) == dialogs_drawn_.end();
    });
    dialogs_drawn_.clear();
    // A list not drawn for a minute of idle frames (or a few seconds of busy ones) is forgotten.
    constexpr std::uint64_t kListMemoryFrames = 600;
    std::erase_if(virtual_lists_, [&](const auto& entry) { return entry.second.used + kListMemoryFrames < frame_; });
}

// ---- Containers ---------------------------------------------------------------------------------

void side_panel(Gui& g, const SidePanel& panel, const Body& body) {
    Gui::PanelSpace& space = g.panel_space();
    const Vec2 display = g.display_size();
    const bool resizable = panel.max_width > panel.min_width;
    // The width lives in the memory of the area the panel is placed from, as the panel's own
    // window is not begun yet when its size is chosen.
    ImGuiStorage* storage = ImGui::GetStateStorage();
    const ImGuiID width_key = ImGui::GetID((panel.id + "/width").c_str());
    const ImGuiID grab_key = ImGui::GetID((panel.id + "/grab").c_str());
    const float width = resizable
                            ? std::clamp(storage->GetFloat(width_key, panel.width), panel.min_width, panel.max_width)
                            : panel.width;
    const Rect rect{space.left, space.top, width, std::max(0.0f, display.y - space.top - space.bottom)};
    space.left += width;
    panel_window(g, panel.id, rect, panel.fill, Margins::both(panel.padding.x, panel.padding.y), [&] {
        if (resizable) {
            const ImRect box(ImVec2(rect.right() - kEdgeGrip, rect.y), ImVec2(rect.right(), rect.bottom()));
            if (const auto edge = edge_grip(g, panel.id, box, rect.right(), storage, grab_key))
                storage->SetFloat(width_key, std::clamp(*edge - rect.x, panel.min_width, panel.max_width));
        }
        body();
        if (panel.edge) {
            // The window clips within its margins; the line sits on its very edge.
            ImDrawList* draw = ImGui::GetWindowDrawList();
            draw->PushClipRect(ImVec2(rect.x, rect.y), ImVec2(rect.right(), rect.bottom()));
            draw->AddLine(ImVec2(rect.right() - 0.5f, rect.y), ImVec2(rect.right() - 0.5f, rect.bottom()),
                          packed(*panel.edge), 1.0f);
            draw->PopClipRect();
            record(g, Item{.kind = Kind::Line, .id = panel.id + "/edge-line",
                           .rect = {rect.right() - 0.5f, rect.y, 0, rect.h}, .color = *panel.edge});
        }
    });
}

void with_right_pane(Gui& g, const RightPane& pane, const Body& side, const Body& main) {
    before_item(g);
    std::vector<Gui::Row> outer_rows;
    outer_rows.swap(g.rows());
    ImGuiStorage* storage = ImGui::GetStateStorage();
    const ImGuiID width_key = ImGui::GetID((pane.id + "/width").c_str());
    const ImGuiID grab_key = ImGui::GetID((pane.id + "/grab").c_str());
    const bool resizable = pane.max_width > pane.min_width;
    const float available = std::max(1.0f, ImGui::GetContentRegionAvail().x);
    const float kept = resizable ? std::clamp(storage->GetFloat(width_key, pane.width), pane.min_width, pane.max_width)
                                 : pane.width;
    const float width = std::clamp(kept, 1.0f, available);
    const float height = std::max(1.0f, pane.height);
    const ImVec2 start = ImGui::GetCursorScreenPos();
    const float right = start.x + available;
    const float left = right - width;
    constexpr ImGuiWindowFlags kFlags =
        ImGuiWindowFlags_NoBackground | ImGuiWindowFlags_NoScrollbar | ImGuiWindowFlags_NoScrollWithMouse;

    ImGui::SetCursorScreenPos(ImVec2(left, start.y));
    ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, im(pane.padding));
    ImGui::BeginChild(pane.id.c_str(), ImVec2(width, height), false, kFlags | ImGuiWindowFlags_AlwaysUseWindowPadding);
    ImGui::PopStyleVar();
    record(g, Item{.kind = Kind::Area, .id = pane.id, .rect = {left, start.y, width, height}});
    if (resizable) {
        const ImRect box(ImVec2(left, start.y), ImVec2(left + kEdgeGrip, start.y + height));
        if (const auto edge = edge_grip(g, pane.id, box, left, storage, grab_key))
            storage->SetFloat(width_key, std::clamp(right - *edge, pane.min_width, pane.max_width));
    }
    {
        ScopeGuard scope(g, pane.id);
        side();
    }
    if (pane.edge) {
        ImDrawList* draw = ImGui::GetWindowDrawList();
        draw->PushClipRect(ImVec2(left, start.y), ImVec2(right, start.y + height));
        draw->AddLine(ImVec2(left + 0.5f, start.y), ImVec2(left + 0.5f, start.y + height), packed(*pane.edge), 1.0f);
        draw->PopClipRect();
        record(g, Item{.kind = Kind::Line, .id = pane.id + "/edge-line", .rect = {left + 0.5f, start.y, 0, height},
                       .color = *pane.edge});
    }
    ImGui::EndChild();

    const std::string main_id = pane.id + "/main";
    ImGui::SetCursorScreenPos(start);
    ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(0, 0));
    ImGui::BeginChild(main_id.c_str(), ImVec2(std::max(1.0f, available - width), height), false, kFlags);
    ImGui::PopStyleVar();
    record(g, Item{.kind = Kind::Area, .id = main_id, .rect = {start.x, start.y, available - width, height}});
    {
        ScopeGuard scope(g, main_id);
        main();
    }
    ImGui::EndChild();
    g.rows().swap(outer_rows);
}

void central_panel(Gui& g, const CentralPanel& panel, const Body& body) {
    const Gui::PanelSpace& space = g.panel_space();
    const Vec2 display = g.display_size();
    const Rect rect{space.left, space.top, std::max(0.0f, display.x - space.left - space.right),
                    std::max(0.0f, display.y - space.top - space.bottom)};
    panel_window(g, panel.id, rect, panel.fill, panel.margins, body);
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
    ImGuiWindow* window = ImGui::GetCurrentWindow();
    const float old_content_max = window->ContentRegionRect.Max.x;
    const float old_work_max = window->WorkRect.Max.x;
    if (frame.content_width > 0 && frame.limit_width) {
        const float right = std::min(old_content_max, ImGui::GetCursorScreenPos().x + frame.content_width);
        window->ContentRegionRect.Max.x = right;
        window->WorkRect.Max.x = std::min(old_work_max, right);
    }
    {
        ScopeGuard scope(g, frame.id);
        body();
    }
    if (frame.content_width > 0 && frame.limit_width) {
        window->ContentRegionRect.Max.x = old_content_max;
        window->WorkRect.Max.x = old_work_max;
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
                   .border = frame.border, .hovered = hovered, .rounding = frame.rounding, .width = frame.border_width});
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

Response label(Gui& g, std::string_view whole, const TextStyle& style) {
    std::string cut;
    std::string_view text = whole;
    if (style.truncate) {
        TextStyle plain = style;
        plain.truncate = false;
        cut = cut_to_width(g, whole, plain, available_width(g));
        text = cut;
    }
    // Right-to-left runs in the order they are drawn in, Arabic letters joined.
    std::string visual;
    if (text::has_rtl(text)) {
        visual = text::visual_order(text);
        text = visual;
    }
    before_item(g);
    const theme::FontKey key{style.family.value_or(theme::Family::Proportional), font_style(style.strong, style.italic),
                             style.size > 0 ? style.size : kBodySize};
    FaceScope face(g, key, text);
    if (!g.rows().empty()) ImGui::AlignTextToFramePadding();
    if (style.color) ImGui::PushStyleColor(ImGuiCol_Text, vec4(*style.color));
    const Color shown = from_vec4(ImGui::GetStyleColorVec4(ImGuiCol_Text));
    // Wrapping at the area's right edge, unless a fixed-width frame set a wrap width already.
    const bool own_wrap = style.wrap && ImGui::GetCurrentWindow()->DC.TextWrapPos < 0;
    if (own_wrap) ImGui::PushTextWrapPos(0.0f);
    ImGui::TextUnformatted(text.data(), text.data() + text.size());
    if (own_wrap) ImGui::PopTextWrapPos();
    if (style.color) ImGui::PopStyleColor();
    Response r{.clicked = ImGui::IsItemClicked(), .hovered = ImGui::IsItemHovered(), .rect = last_item_rect()};
    record(g, Item{.kind = Kind::Label, .id = std::string(whole), .text = std::string(text), .rect = r.rect,
                   .color = shown, .size = key.size, .hovered = r.hovered, .clicked = r.clicked,
                   .font = std::string(theme::family_name(key.family)), .strong = style.strong});
    return r;
}

Response button(Gui& g, std::string_view text, const ButtonStyle& style) {
    before_item(g);
    const theme::FontKey key = entry_face(style);
    FaceScope face(g, key, text);
    const bool rounded = style.rounding >= 0;
    if (rounded) ImGui::PushStyleVar(ImGuiStyleVar_FrameRounding, style.rounding);
    int colours = 0;
    // A fill rounded on some corners only is painted here, under a button without its own fill.
    const bool own_fill = style.fill && !style.frameless && style.corners != ButtonStyle::Corners::All;
    const ImDrawFlags corner_flags = style.corners == ButtonStyle::Corners::Left    ? ImDrawFlags_RoundCornersLeft
                                     : style.corners == ButtonStyle::Corners::Right ? ImDrawFlags_RoundCornersRight
                                                                                    : ImDrawFlags_None;
    if (style.frameless) {
        ImGui::PushStyleColor(ImGuiCol_Button, ImVec4(0, 0, 0, 0));
        ++colours;
    } else if (own_fill) {
        for (ImGuiCol col : {ImGuiCol_Button, ImGuiCol_ButtonHovered, ImGuiCol_ButtonActive})
            ImGui::PushStyleColor(col, ImVec4(0, 0, 0, 0));
        colours += 3;
    } else if (style.fill) {
        // A filled button keeps its fill under the pointer and while pressed; the hover shows in
        // its border.
        for (ImGuiCol col : {ImGuiCol_Button, ImGuiCol_ButtonHovered, ImGuiCol_ButtonActive})
            ImGui::PushStyleColor(col, vec4(*style.fill));
        colours += 3;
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
    if (own_fill) {
        const ImVec2 at = ImGui::GetCursorScreenPos();
        // Through the style's colour lookup, so a disabled button's fill is dimmed like the rest.
        ImGui::GetWindowDrawList()->AddRectFilled(at, ImVec2(at.x + size.x, at.y + size.y),
                                                  ImGui::GetColorU32(vec4(*style.fill)),
                                                  ImGui::GetStyle().FrameRounding, corner_flags);
    }
    const bool clicked = ImGui::Button(im_label.c_str(), size);
    ImGui::EndDisabled();
    ImGui::PopStyleColor(colours);
    const float rounding = ImGui::GetStyle().FrameRounding;
    if (rounded) ImGui::PopStyleVar();
    Response r{.clicked = clicked && style.enabled,
               .hovered = ImGui::IsItemHovered(ImGuiHoveredFlags_AllowWhenDisabled),
               .rect = last_item_rect()};
    // The visual sets: the pointing hand over what reacts, and the hovered border.
    if (r.hovered && style.enabled) ImGui::SetMouseCursor(ImGuiMouseCursor_Hand);
    if (r.hovered && style.enabled && !ImGui::IsItemActive())
        ImGui::GetWindowDrawList()->AddRect(ImGui::GetItemRectMin(), ImGui::GetItemRectMax(),
                                            packed(theme::visual_colors(g.dark()).hover_border), rounding,
                                            corner_flags);
    record(g, Item{.kind = Kind::Button, .id = id, .text = std::string(text), .rect = r.rect, .color = shown,
                   .size = key.size, .enabled = style.enabled, .hovered = r.hovered, .clicked = r.clicked,
                   .background = style.fill, .font = std::string(theme::family_name(key.family)),
                   .strong = style.strong, .rounding = rounding});
    record_tooltip(g, style.hint);
    return r;
}

Response checkbox(Gui& g, std::string_view text, bool& value, std::string_view id) {
    before_item(g);
    const std::string item_id = id_or_text(id, text);
    const theme::FontKey key{theme::family_for_text(text), theme::FontStyle::Regular, kBodySize};
    FaceScope face(g, key, text);
    const bool changed = ImGui::Checkbox(toolkit_label(text, item_id).c_str(), &value);
    pointer_hand(g);
    Response r{.clicked = changed, .hovered = ImGui::IsItemHovered(), .changed = changed, .rect = last_item_rect()};
    record(g, Item{.kind = Kind::Checkbox, .id = item_id, .text = std::string(text), .rect = r.rect,
                   .color = from_vec4(ImGui::GetStyleColorVec4(ImGuiCol_Text)), .size = key.size,
                   .hovered = r.hovered, .clicked = changed, .checked = value,
                   .font = std::string(theme::family_name(key.family))});
    return r;
}

namespace {
// The response and log item of a row or button just drawn that can be chosen.
Response chosen_item(Gui& g, Kind kind, const std::string& id, std::string_view text, bool clicked, bool selected) {
    pointer_hand(g);
    Response r{.clicked = clicked, .hovered = ImGui::IsItemHovered(), .rect = last_item_rect()};
    record(g, Item{.kind = kind, .id = id, .text = std::string(text), .rect = r.rect,
                   .color = from_vec4(ImGui::GetStyleColorVec4(ImGuiCol_Text)), .hovered = r.hovered,
                   .clicked = clicked, .checked = selected});
    return r;
}
}  // namespace

Response selectable(Gui& g, std::string_view text, bool selected, std::string_view id) {
    before_item(g);
    const std::string item_id = id_or_text(id, text);
    const bool clicked = ImGui::Selectable(toolkit_label(text, item_id).c_str(), selected);
    return chosen_item(g, Kind::Selectable, item_id, text, clicked, selected);
}

namespace {
// For the focused field, just drawn: its caret for the input method's candidate window, and the
// text being composed drawn at the caret, underlined, over what follows it (the toolkit's field
// knows nothing of it until it is confirmed).
void show_composition(Gui& g, const std::string& item_id, float size) {
    const ImGuiContext& context = *ImGui::GetCurrentContext();
    // The field notes its caret there while it is active (the top of the caret's line, less one).
    if (context.PlatformImePos.x == FLT_MAX) return;
    const float line = ImGui::GetTextLineHeight();
    const Vec2 at{context.PlatformImePos.x + 1, context.PlatformImePos.y};
    g.set_text_caret(Rect{at.x, at.y, 1, line}, item_id);
    const std::string& text = g.composition();
    if (text.empty()) return;
    FaceScope face(g, {theme::family_for_text(text), theme::FontStyle::Regular, size}, text);
    const ImVec2 extent = ImGui::CalcTextSize(text.c_str());
    const ImVec2 from(at.x, at.y);
    const ImVec2 to(at.x + extent.x, at.y + std::max(line, extent.y));
    ImDrawList* draw = ImGui::GetForegroundDrawList();
    ImVec4 fill = ImGui::GetStyleColorVec4(ImGuiCol_FrameBg);
    fill.w = 1;
    const ImU32 ink = ImGui::GetColorU32(ImGuiCol_Text);
    draw->AddRectFilled(from, to, ImGui::ColorConvertFloat4ToU32(fill));
    draw->AddText(ImGui::GetFont(), ImGui::GetFontSize(), from, ink, text.c_str());
    draw->AddLine(ImVec2(from.x, to.y - 1), ImVec2(to.x, to.y - 1), ink, 1.0f);
    record(g, Item{.kind = Kind::Label, .id = item_id + "/composition", .text = text,
                   .rect = {from.x, from.y, to.x - from.x, to.y - from.y}, .color = from_vec4(ImGui::GetStyleColorVec4(ImGuiCol_Text)),
                   .size = size, .font = std::string(theme::family_name(theme::family_for_text(text)))});
}
}  // namespace

Response text_input(Gui& g, std::string_view id, std::string& text, std::string_view hint) {
    before_item(g);
    const std::string item_id(id);
    const std::string hint_text(hint);
    const bool changed = ImGui::InputTextWithHint(("###" + item_id).c_str(), hint_text.c_str(), &text);
    if (ImGui::IsItemActive()) show_composition(g, item_id, kBodySize);
    Response r{.clicked = ImGui::IsItemClicked(), .hovered = ImGui::IsItemHovered(), .changed = changed,
               .rect = last_item_rect()};
    record(g, Item{.kind = Kind::TextInput, .id = item_id, .text = text, .rect = r.rect,
                   .color = from_vec4(ImGui::GetStyleColorVec4(ImGuiCol_Text)), .hovered = r.hovered,
                   .clicked = changed, .hint = hint_text,
                   .hint_width = text.empty() && !hint_text.empty()
                                     ? ImGui::GetStyle().FramePadding.x + ImGui::CalcTextSize(hint_text.c_str()).x
                                     : 0.0f});
    return r;
}

namespace {

// The width of a character as the toolkit's field measures it (which knows 16-bit characters
// only and skips carriage returns), in the current face.
text::CharAdvance field_advance() {
    const ImFont* font = ImGui::GetFont();
    const float scale = ImGui::GetFontSize() / font->FontSize;
    return [font, scale](char32_t c) {
        if (c == '\r') return 0.0f;
        return font->GetCharAdvance(static_cast<ImWchar>(c <= 0xFFFF ? c : 0xFFFD)) * scale;
    };
}

struct WrapEditing {
    Gui::WrappedFieldMemory* memory = nullptr;
    float row_width = 0;
    text::CharAdvance advance;
    bool* caret_to_end = nullptr;
};

constexpr std::size_t kUndoSteps = 200;

bool shortcut_pressed(ImGuiKey key, bool shift) {
    const ImGuiIO& io = ImGui::GetIO();
    return io.KeyCtrl && io.KeyShift == shift && !io.KeyAlt && !io.KeySuper &&
           ImGui::IsKeyPressed(ImGui::GetKeyIndex(key));
}

// Every frame the field holds the focus, after the toolkit applied the keys: the edit read back
// into the text, undo and redo, and the text wrapped again for the field's width with the caret
// and selection where they were in the text.
int wrap_callback(ImGuiInputTextCallbackData* data) {
    WrapEditing& editing = *static_cast<WrapEditing*>(data->UserData);
    Gui::WrappedFieldMemory& m = *editing.memory;
    const std::string_view buffer(data->Buf, static_cast<std::size_t>(data->BufTextLen));
    const auto at = [&](int offset) { return static_cast<std::size_t>(std::max(0, offset)); };
    const std::string before = text::unwrapped(m.shown);
    // Copying and cutting put the selection on the clipboard as the text holds it, without the
    // soft breaks the toolkit copied along (a cut took it out of the buffer already).
    const bool copy = shortcut_pressed(ImGuiKey_C, false) || shortcut_pressed(ImGuiKey_X, false) ||
                      (ImGui::GetIO().KeyCtrl && ImGui::IsKeyPressed(ImGui::GetKeyIndex(ImGuiKey_Insert))) ||
                      (ImGui::GetIO().KeyShift && ImGui::IsKeyPressed(ImGui::GetKeyIndex(ImGuiKey_Delete)));
    if (copy && m.selection_start != m.selection_end) {
        const text::TextPlace a = text::text_place(m.shown, std::min(m.selection_start, m.selection_end));
        const text::TextPlace b = text::text_place(m.shown, std::max(m.selection_start, m.selection_end));
        ImGui::SetClipboardText(before.substr(a.offset, b.offset - a.offset).c_str());
    }
    text::FieldEdit edit{m.shown, at(data->CursorPos)};
    if (buffer != m.shown.shown) edit = text::apply_field_edit(m.shown, buffer, m.caret, at(data->CursorPos));
    std::string now = text::unwrapped(edit.field);
    text::TextPlace caret = text::text_place(edit.field, edit.caret);
    text::TextPlace selection_start = caret;
    text::TextPlace selection_end = caret;
    if (edit.field.shown == buffer) {
        selection_start = text::text_place(edit.field, at(data->SelectionStart));
        selection_end = text::text_place(edit.field, at(data->SelectionEnd));
    }
    if (now != before) {
        m.undo.push_back({before, text::text_place(m.shown, m.caret)});
        if (m.undo.size() > kUndoSteps) m.undo.erase(m.undo.begin());
        m.redo.clear();
    }
    const auto step = [&](std::vector<Gui::WrappedFieldMemory::Step>& from, std::vector<Gui::WrappedFieldMemory::Step>& to) {
        if (from.empty()) return;
        to.push_back({now, caret});
        now = std::move(from.back().text);
        caret = selection_start = selection_end = from.back().caret;
        from.pop_back();
    };
    if (shortcut_pressed(ImGuiKey_Z, false))
        step(m.undo, m.redo);
    else if (shortcut_pressed(ImGuiKey_Y, false) || shortcut_pressed(ImGuiKey_Z, true))
        step(m.redo, m.undo);
    text::WrappedText next = text::wrap_text(now, editing.row_width, editing.advance);
    std::size_t cursor = text::shown_offset(next, caret);
    std::size_t start = text::shown_offset(next, selection_start);
    std::size_t end = text::shown_offset(next, selection_end);
    if (*editing.caret_to_end) {
        cursor = start = end = next.shown.size();
        *editing.caret_to_end = false;
    }
    if (next.shown != buffer) {
        data->DeleteChars(0, data->BufTextLen);
        data->InsertChars(0, next.shown.data(), next.shown.data() + next.shown.size());
    }
    data->CursorPos = static_cast<int>(cursor);
    data->SelectionStart = static_cast<int>(start);
    data->SelectionEnd = static_cast<int>(end);
    m.shown = std::move(next);
    m.caret = cursor;
    m.selection_start = start;
    m.selection_end = end;
    return 0;
}

// The toolkit's field of rows, which breaks rows at line feeds only, shown the text with soft
// breaks put in; `text` stays the text without them. True when the text changed.
// The field is `size.x` wide and tall enough for `rows` rows (at least `size.y`), or with
// `max_rows` above `rows` for the rows its text shows, up to that many.
bool wrapping_field(Gui& g, const std::string& label, const std::string& item_id, ImGuiID toolkit_id,
                    std::string& text, ImVec2 size, int rows, int max_rows, float row_width, bool& caret_to_end) {
    const text::CharAdvance advance = field_advance();
    Gui::WrappedFieldMemory& m = g.wrapped_fields()[item_id];
    if (ImGui::GetActiveID() != toolkit_id) {
        // Not being typed in: the text as it stands, wrapped for this frame's width.
        m = {};
        m.shown = text::wrap_text(text, row_width, advance);
        m.initial = m.shown;
    }
    std::string shown = m.shown.shown;
    if (max_rows > rows) {
        const int shown_rows = 1 + static_cast<int>(std::count(shown.begin(), shown.end(), '\n'));
        const float line = ImGui::GetTextLineHeight();
        size.y += static_cast<float>(std::clamp(shown_rows, rows, max_rows) - rows) * line;
    }
    WrapEditing editing{&m, row_width, advance, &caret_to_end};
    ImGui::InputTextMultiline(label.c_str(), &shown, size,
                              ImGuiInputTextFlags_CallbackAlways | ImGuiInputTextFlags_NoUndoRedo |
                                  ImGuiInputTextFlags_NoHorizontalScroll,
                              wrap_callback, &editing);
    // Escape put back what the field showed when it took the focus, without asking us.
    if (shown != m.shown.shown && shown == m.initial.shown) m.shown = m.initial;
    if (shown != m.shown.shown) m.shown = text::apply_field_edit(m.shown, shown, m.caret, shown.size()).field;
    std::string now = text::unwrapped(m.shown);
    const bool changed = now != text;
    if (changed) text = std::move(now);
    if (ImGui::GetActiveID() != toolkit_id) g.wrapped_fields().erase(item_id);
    return changed;
}

}  // namespace

Response text_field(Gui& g, std::string_view id, std::string& text, const FieldStyle& style) {
    before_item(g);
    const std::string item_id(id);
    const std::string im_label = "###" + item_id;
    const theme::FontKey key{style.family.value_or(theme::family_for_text(text)), theme::FontStyle::Regular,
                             style.text_size > 0 ? style.text_size : kBodySize};
    FaceScope face(g, key, text);
    toolkit_of(g).fonts.note_text(style.hint);
    ImVec2 pad = style.padding ? im(*style.padding) : ImGui::GetStyle().FramePadding;
    const float line = ImGui::GetTextLineHeight();
    // A one-line field is as high as its text and margins: a taller one gets larger margins.
    if (style.rows <= 0 && style.min_height > line + 2 * pad.y) pad.y = (style.min_height - line) / 2;
    // The row has placed the cursor already (before_item): what is left is the toolkit's reading.
    const float width = style.width > 0 ? style.width : std::max(1.0f, ImGui::GetContentRegionAvail().x);
    const ImGuiID toolkit_id = ImGui::GetID(im_label.c_str());
    // A field focused by the program is there to go on with its text: the caret goes to the end
    // on the frame the field takes the focus (the toolkit would put it at the start).
    ImGuiStorage* storage = ImGui::GetStateStorage();
    const ImGuiID caret_key = toolkit_id ^ 0x0CA7E7u;
    bool caret_to_end = storage->GetBool(caret_key, false);
    if (style.request_focus) {
        ImGui::SetKeyboardFocusHere();
        caret_to_end = true;
    }
    const auto move_caret = [](ImGuiInputTextCallbackData* data) {
        bool* pending = static_cast<bool*>(data->UserData);
        if (*pending) {
            data->CursorPos = data->SelectionStart = data->SelectionEnd = data->BufTextLen;
            *pending = false;
        }
        return 0;
    };
    ImGui::PushStyleVar(ImGuiStyleVar_FramePadding, pad);
    bool changed = false;
    if (style.rows > 0 && style.wrap) {
        const float height = std::max(style.min_height, static_cast<float>(style.rows) * line + 2 * pad.y);
        // The rows end short of the scroll bar's room, so that the bar coming and going with the
        // height never wraps the text anew.
        const float row_width = std::max(1.0f, width - 2 * pad.x - ImGui::GetStyle().ScrollbarSize);
        changed = wrapping_field(g, im_label, item_id, toolkit_id, text, ImVec2(width, height), style.rows,
                                 style.max_rows, row_width, caret_to_end);
    } else if (style.rows > 0) {
        const float height = std::max(style.min_height, static_cast<float>(style.rows) * line + 2 * pad.y);
        changed = ImGui::InputTextMultiline(im_label.c_str(), &text, ImVec2(width, height),
                                            caret_to_end ? ImGuiInputTextFlags_CallbackAlways : 0, move_caret,
                                            &caret_to_end);
    } else {
        ImGui::SetNextItemWidth(width);
        changed = ImGui::InputTextWithHint(im_label.c_str(), style.hint.c_str(), &text,
                                           (style.password ? ImGuiInputTextFlags_Password : ImGuiInputTextFlags_None) |
                                               (caret_to_end ? ImGuiInputTextFlags_CallbackAlways : 0),
                                           move_caret, &caret_to_end);
    }
    ImGui::PopStyleVar();
    if (caret_to_end || storage->GetBool(caret_key, false)) storage->SetBool(caret_key, caret_to_end);
    const bool focused = ImGui::GetActiveID() == toolkit_id;
    const Rect rect = last_item_rect();
    if (focused) show_composition(g, item_id, key.size);
    // The toolkit's multi-line field shows no hint of its own.
    // (wrapped inside the field: a long translation would run past its right edge).
    const float hint_wrap = std::max(1.0f, rect.w - 2 * pad.x);
    if (style.rows > 0 && text.empty() && !focused && !style.hint.empty())
        ImGui::GetWindowDrawList()->AddText(ImGui::GetFont(), ImGui::GetFontSize(), ImVec2(rect.x + pad.x, rect.y + pad.y),
                                            ImGui::GetColorU32(ImGuiCol_TextDisabled), style.hint.c_str(), nullptr,
                                            hint_wrap);
    Response r{.clicked = ImGui::IsItemClicked(), .hovered = ImGui::IsItemHovered(), .changed = changed,
               .rect = rect, .focused = focused, .focus_lost = ImGui::IsItemDeactivated()};
    const float hint_width =
        text.empty() && !style.hint.empty()
            ? pad.x + ImGui::CalcTextSize(style.hint.data(), style.hint.data() + style.hint.size(), false,
                                          style.rows > 0 ? hint_wrap : -1.0f).x
            : 0.0f;
    record(g, Item{.kind = Kind::TextInput, .id = item_id,
                   .text = style.password ? std::string(base::utf8_length(text), '*') : text, .rect = r.rect,
                   .color = from_vec4(ImGui::GetStyleColorVec4(ImGuiCol_Text)), .size = key.size, .hovered = r.hovered,
                   .clicked = changed, .checked = focused, .font = std::string(theme::family_name(key.family)),
                   .hint = style.hint, .hint_width = hint_width});
    return r;
}

Response radio(Gui& g, std::string_view text, bool selected, std::string_view id) {
    before_item(g);
    const std::string item_id = id_or_text(id, text);
    const bool clicked = ImGui::RadioButton(toolkit_label(text, item_id).c_str(), selected);
    return chosen_item(g, Kind::Radio, item_id, text, clicked, selected);
}

void combo(Gui& g, std::string_view id, std::string_view shown, const Body& body, float width) {
    before_item(g);
    const std::string item_id(id);
    const std::string preview(shown);
    FaceScope face(g, {theme::Family::Proportional, theme::FontStyle::Regular, kBodySize}, shown);
    // Without a width of its own the box takes the toolkit's default, cut to what the row has
    // left: a default counted from the whole window would run past the card it stands in.
    // (The row has placed the cursor already: what is left is the toolkit's own reading.)
    ImGui::SetNextItemWidth(width > 0 ? width
                                      : std::max(1.0f, std::min(ImGui::CalcItemWidth(), ImGui::GetContentRegionAvail().x)));
    // The box's place, measured first: while the list is open the last item is the pop-up's.
    const ImVec2 at = ImGui::GetCursorScreenPos();
    const Rect measured{at.x, at.y, ImGui::CalcItemWidth(), ImGui::GetFrameHeight()};
    const bool open = ImGui::BeginCombo(("###" + item_id).c_str(), preview.c_str(), ImGuiComboFlags_HeightLarge);
    const Rect box = open ? measured : last_item_rect();
    if (!open) {
        pointer_hand(g);
        record(g, Item{.kind = Kind::Button, .id = item_id, .text = preview, .rect = box,
                       .color = from_vec4(ImGui::GetStyleColorVec4(ImGuiCol_Text)), .hovered = ImGui::IsItemHovered()});
        return;
    }
    record(g, Item{.kind = Kind::Button, .id = item_id, .text = preview, .rect = box,
                   .color = from_vec4(ImGui::GetStyleColorVec4(ImGuiCol_Text)), .checked = true});
    popup_body(g, item_id, body);
    ImGui::EndCombo();
}

namespace {
// A number field is as wide as its longest value and its margins, within what the row has left:
// the toolkit's default (two thirds of the window) would push what follows it off its card.
void number_field_width(std::string_view longest) {
    const float text = ImGui::CalcTextSize(longest.data(), longest.data() + longest.size()).x;
    const float wanted = std::clamp(text + 2 * ImGui::GetStyle().FramePadding.x + 12, 56.0f, 160.0f);
    ImGui::SetNextItemWidth(std::max(1.0f, std::min(wanted, ImGui::GetContentRegionAvail().x)));
}
}  // namespace

Response drag_float(Gui& g, std::string_view id, float& value, float min, float max, std::string_view format) {
    const std::string fmt_text(format);
    before_item(g);
    char longest[64];
    std::snprintf(longest, sizeof longest, fmt_text.c_str(), static_cast<double>(max));
    number_field_width(longest);
    const std::string item_id(id);
    const bool changed = ImGui::DragFloat(("###" + item_id).c_str(), &value, 1.0f, min, max, fmt_text.c_str(),
                                          ImGuiSliderFlags_AlwaysClamp);
    value = std::clamp(value, min, max);
    Response r{.clicked = changed, .hovered = ImGui::IsItemHovered(), .changed = changed, .rect = last_item_rect(),
               .focus_lost = ImGui::IsItemDeactivated()};
    char shown[64];
    std::snprintf(shown, sizeof shown, fmt_text.c_str(), static_cast<double>(value));
    record(g, Item{.kind = Kind::TextInput, .id = item_id, .text = shown, .rect = r.rect,
                   .color = from_vec4(ImGui::GetStyleColorVec4(ImGuiCol_Text)), .hovered = r.hovered,
                   .clicked = changed});
    return r;
}

Response drag_count(Gui& g, std::string_view id, std::uint64_t& value, std::uint64_t min, std::uint64_t max) {
    before_item(g);
    number_field_width(std::to_string(max));
    const std::string item_id(id);
    const bool changed = ImGui::DragScalar(("###" + item_id).c_str(), ImGuiDataType_U64, &value, 1.0f, &min, &max,
                                           "%llu", ImGuiSliderFlags_AlwaysClamp);
    value = std::clamp(value, min, max);
    Response r{.clicked = changed, .hovered = ImGui::IsItemHovered(), .changed = changed, .rect = last_item_rect(),
               .focus_lost = ImGui::IsItemDeactivated()};
    record(g, Item{.kind = Kind::TextInput, .id = item_id, .text = std::to_string(value), .rect = r.rect,
                   .color = from_vec4(ImGui::GetStyleColorVec4(ImGuiCol_Text)), .hovered = r.hovered,
                   .clicked = changed});
    return r;
}

void disabled(Gui&, bool off, const Body& body) {
    ImGui::BeginDisabled(off);
    body();
    ImGui::EndDisabled();
}

bool collapsing(Gui& g, std::string_view title, std::string_view id, bool initially_open, const Body& body) {
    const std::string item_id = id_or_text(id, title);
    const bool open = ImGui::CollapsingHeader(toolkit_label(title, item_id).c_str(),
                                              initially_open ? ImGuiTreeNodeFlags_DefaultOpen : 0);
    pointer_hand(g);
    record(g, Item{.kind = Kind::Section, .id = item_id, .text = std::string(title), .rect = last_item_rect(),
                   .color = from_vec4(ImGui::GetStyleColorVec4(ImGuiCol_Text)), .hovered = ImGui::IsItemHovered(),
                   .clicked = ImGui::IsItemClicked(), .checked = open});
    if (open) {
        ScopeGuard scope(g, item_id);
        body();
    }
    return open;
}

Response progress_bar(Gui& g, float fraction, Vec2 size, std::string_view text, std::optional<Color> color) {
    before_item(g);
    const float held = std::isfinite(fraction) ? std::clamp(fraction, 0.0f, 1.0f) : 0.0f;
    const std::string overlay(text);
    if (color) ImGui::PushStyleColor(ImGuiCol_PlotHistogram, vec4(*color));
    const Color filled = from_vec4(ImGui::GetStyleColorVec4(ImGuiCol_PlotHistogram));
    ImGui::ProgressBar(held, im(size), overlay.empty() ? nullptr : overlay.c_str());
    if (color) ImGui::PopStyleColor();
    Response r{.hovered = ImGui::IsItemHovered(), .rect = last_item_rect()};
    record(g, Item{.kind = Kind::ProgressBar, .id = overlay, .text = overlay, .rect = r.rect, .color = filled,
                   .hovered = r.hovered});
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
    // Across the area it stands in (a card's inside), not the whole window as the toolkit's own
    // separator would run, through the card's border.
    before_item(g);
    const ImVec2 at = ImGui::GetCursorScreenPos();
    const float width = std::max(1.0f, ImGui::GetContentRegionAvail().x);
    ImGui::Dummy(ImVec2(width, 1));
    const Color colour = from_vec4(ImGui::GetStyleColorVec4(ImGuiCol_Separator));
    ImGui::GetWindowDrawList()->AddLine(ImVec2(at.x, at.y + 0.5f), ImVec2(at.x + width, at.y + 0.5f), packed(colour));
    record(g, Item{.kind = Kind::Separator, .rect = last_item_rect(), .color = colour});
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

void add_space(Gui& g, float points) {
    const float spacing = ImGui::GetStyle().ItemSpacing.y;
    if (!g.rows().empty()) {
        Gui::Row& row = g.rows().back();
        const float usual = row.spacing >= 0 ? row.spacing : ImGui::GetStyle().ItemSpacing.x;
        row.next_spacing = row.next_spacing.value_or(usual) + points;
        return;
    }
    // A dummy of the height moves the cursor by it plus the spacing, and counts as content.
    ImGui::Dummy(ImVec2(0, std::max(points, 0.0f)));
    ImGui::SetCursorPosY(ImGui::GetCursorPosY() - spacing);
}

float area_used_height(Gui& g) {
    const float top = g.area_tops().empty() ? ImGui::GetWindowPos().y : g.area_tops().back();
    const float y = ImGui::GetCursorScreenPos().y;
    return y <= top ? 0.0f : std::max(0.0f, y - top - ImGui::GetStyle().ItemSpacing.y);
}

float available_height(Gui&) { return ImGui::GetContentRegionAvail().y; }

void log_item(Gui& g, Item item) { record(g, std::move(item)); }

namespace {

// Where the next item goes. Inside a row the toolkit moves an item beside the last one only when
// it is placed (before_item), so until then its cursor stands at the start of the next line: read
// as the toolkit would place the item, or every width measured inside a row would start at the
// row's left edge and overrun the area by what the row holds already.
ImVec2 next_item_position(Gui& g) {
    const ImGuiWindow* window = ImGui::GetCurrentWindow();
    if (g.rows().empty()) return window->DC.CursorPos;
    const Gui::Row& row = g.rows().back();
    if (row.first) return ImVec2(window->DC.CursorPos.x + row.next_spacing.value_or(0), window->DC.CursorPos.y);
    const float spacing = row.next_spacing.value_or(row.spacing);
    return ImVec2(window->DC.CursorPosPrevLine.x + (spacing < 0 ? ImGui::GetStyle().ItemSpacing.x : spacing),
                  window->DC.CursorPosPrevLine.y);
}

}  // namespace

void space_to_right(Gui& g, float width) {
    if (g.rows().empty()) return;
    const ImGuiWindow* window = ImGui::GetCurrentWindow();
    // The gap counts from the end of the last item (or the row's start): it replaces the spacing.
    const float from = g.rows().back().first ? window->DC.CursorPos.x : window->DC.CursorPosPrevLine.x;
    space(g, std::max(ImGui::GetStyle().ItemSpacing.x, ImGui::GetContentRegionMaxAbs().x - from - width));
}

Vec2 cursor(Gui& g) {
    const ImVec2 p = next_item_position(g);
    return {p.x, p.y};
}

float available_width(Gui& g) {
    return std::max(0.0f, ImGui::GetContentRegionMaxAbs().x - next_item_position(g).x);
}

// ---- Shapes, hot spots and scrolling --------------------------------------------------------------

void stroke_rect(Gui& g, const Rect& rect, Color color, float width, float rounding, std::string_view id) {
    ImGui::GetWindowDrawList()->AddRect(ImVec2(rect.x, rect.y), ImVec2(rect.right(), rect.bottom()), packed(color),
                                        rounding, 0, width);
    record(g, Item{.kind = Kind::Stroke, .id = std::string(id), .rect = rect, .color = color, .rounding = rounding,
                   .width = width});
}

void line(Gui& g, Vec2 from, Vec2 to, Color color, float width, std::string_view id) {
    ImGui::GetWindowDrawList()->AddLine(im(from), im(to), packed(color), width);
    record(g, Item{.kind = Kind::Line, .id = std::string(id), .rect = {from.x, from.y, to.x - from.x, to.y - from.y},
                   .color = color, .width = width});
}

Response hotspot(Gui& g, std::string_view id, Vec2 size, bool clickable) {
    before_item(g);
    const std::string item_id(id);
    // The toolkit refuses an empty item; a zero-sized one still takes its place in the layout.
    const ImVec2 room(std::max(size.x, 0.0f), std::max(size.y, 0.0f));
    bool clicked = false;
    if (clickable && room.x > 0 && room.y > 0) {
        clicked = ImGui::InvisibleButton(item_id.c_str(), room);
    } else {
        ImGui::Dummy(room);
    }
    Response r{.clicked = clicked, .hovered = ImGui::IsItemHovered(), .rect = last_item_rect()};
    record(g, Item{.kind = Kind::Hotspot, .id = item_id, .rect = r.rect, .hovered = r.hovered, .clicked = clicked});
    return r;
}

Response drag_hotspot(Gui& g, std::string_view id, Vec2 size) {
    before_item(g);
    const std::string item_id(id);
    const ImVec2 room(std::max(size.x, 1.0f), std::max(size.y, 1.0f));
    const bool released = ImGui::InvisibleButton(item_id.c_str(), room,
                                                 ImGuiButtonFlags_MouseButtonLeft | ImGuiButtonFlags_MouseButtonRight);
    const bool dragged = ImGui::IsItemActive() && ImGui::IsMouseDragging(ImGuiMouseButton_Left);
    // The toolkit reports the release of a drag over the same item as a click; a drag is not one.
    const bool primary = released && ImGui::IsMouseReleased(ImGuiMouseButton_Left) &&
                         !ImGui::IsMouseDragPastThreshold(ImGuiMouseButton_Left);
    const bool secondary = released && ImGui::IsMouseReleased(ImGuiMouseButton_Right);
    Response r{.clicked = primary, .hovered = ImGui::IsItemHovered(), .rect = last_item_rect(),
               .secondary_clicked = secondary, .dragged = dragged};
    record(g, Item{.kind = Kind::Hotspot, .id = item_id, .rect = r.rect, .hovered = r.hovered, .clicked = primary,
                   .checked = dragged});
    return r;
}

Response sense_rect(Gui& g, std::string_view id, const Rect& rect) {
    const std::string item_id(id);
    const ImGuiID toolkit_id = ImGui::GetID(item_id.c_str());
    const ImRect box(ImVec2(rect.x, rect.y), ImVec2(rect.right(), rect.bottom()));
    // Added as an item without a place in the layout: the cursor stays where it is.
    ImGui::ItemAdd(box, toolkit_id);
    bool hovered = false;
    bool held = false;
    const bool released = ImGui::ButtonBehavior(box, toolkit_id, &hovered, &held,
                                                ImGuiButtonFlags_MouseButtonLeft | ImGuiButtonFlags_MouseButtonRight);
    const bool primary = released && ImGui::IsMouseReleased(ImGuiMouseButton_Left);
    const bool secondary = released && ImGui::IsMouseReleased(ImGuiMouseButton_Right);
    Response r{.clicked = primary, .hovered = ImGui::IsItemHovered(), .rect = rect, .secondary_clicked = secondary};
    record(g, Item{.kind = Kind::Hotspot, .id = item_id, .rect = rect, .hovered = r.hovered, .clicked = primary});
    return r;
}

void hover_text(Gui& g, std::string_view text) { record_tooltip(g, std::string(text)); }

void pointer_hand(Gui&) {
    if (ImGui::IsItemHovered()) ImGui::SetMouseCursor(ImGuiMouseCursor_Hand);
}

void scroll_to(Gui&, const Rect& rect) {
    const float window_top = ImGui::GetWindowPos().y;
    ImGui::SetScrollFromPosY(rect.y + rect.h / 2 - window_top, 0.5f);
}

void lazy_block(Gui& g, std::string_view id, const Body& body) {
    const std::string name(id);
    ImGuiStorage* storage = ImGui::GetStateStorage();
    const ImGuiID key = ImGui::GetID((name + "/height").c_str());
    const float known = storage->GetFloat(key, -1.0f);
    if (known >= 0 && g.rows().empty()) {
        const ImRect& view = ImGui::GetCurrentWindow()->ClipRect;
        const float top = ImGui::GetCursorScreenPos().y;
        if (top + known < view.Min.y || top > view.Max.y) {
            ImGui::Dummy(ImVec2(0, known));
            return;
        }
    }
    before_item(g);
    ImGui::BeginGroup();
    body();
    ImGui::EndGroup();
    storage->SetFloat(key, ImGui::GetItemRectSize().y);
}

std::optional<Rect> visible_rect(Gui& g) {
    if (!g.rows().empty()) return std::nullopt;
    const ImRect& clip = ImGui::GetCurrentWindow()->ClipRect;
    return Rect{clip.Min.x, clip.Min.y, clip.GetWidth(), clip.GetHeight()};
}

void virtual_list(Gui& g, const VirtualList& list, const std::function<float(std::size_t)>& estimate,
                  const std::function<void(std::size_t)>& row,
                  const std::function<void(std::size_t, std::size_t)>& skipped) {
    if (!g.rows().empty()) {
        for (std::size_t i = 0; i < list.count; ++i) row(i);
        return;
    }
    Gui::VirtualListMemory& memory = g.virtual_lists()[list.id];
    memory.used = g.frame_number();
    const float width = available_width(g);
    // What the heights were measured for: the rows' content, their number and the fonts.
    const std::uint64_t content = list.content ^ (static_cast<std::uint64_t>(list.count) << 1) ^
                                  (g.fonts_generation() * 0x9E3779B97F4A7C15ULL);
    if (memory.content != content || memory.rows.size() != list.count) {
        std::vector<float> estimates(list.count);
        for (std::size_t i = 0; i < list.count; ++i) estimates[i] = estimate(i);
        memory.rows.reset(std::move(estimates), width, 0);
        memory.content = content;
    }
    memory.rows.set_width(width);
    text::VirtualRows& rows = memory.rows;

    ImGuiWindow* window = ImGui::GetCurrentWindow();
    const float spacing = ImGui::GetStyle().ItemSpacing.y;
    const float origin = window->DC.CursorPos.y;
    const ImRect& view = window->ClipRect;
    const text::VirtualRows::Range shown = rows.visible(view.Min.y - origin, view.Max.y - view.Min.y);
    std::vector<std::size_t> drawn;
    for (std::size_t i = shown.first; i < shown.last; ++i) drawn.push_back(i);
    for (const std::size_t p : list.pinned)
        if (p < list.count) drawn.push_back(p);
    std::sort(drawn.begin(), drawn.end());
    drawn.erase(std::unique(drawn.begin(), drawn.end()), drawn.end());
    // Moves the cursor down to `y` (window coordinates): the gap counts as content.
    const auto move_to = [&](float y) {
        const float gap = y - window->DC.CursorPos.y;
        if (gap <= 0) return;
        ImGui::Dummy(ImVec2(0, gap));
        ImGui::SetCursorPosY(ImGui::GetCursorPosY() - spacing);
    };
    std::size_t next = 0;  // the first row not handled yet
    for (const std::size_t i : drawn) {
        if (i > next && skipped) skipped(next, i);
        move_to(origin + rows.top(i));
        const float top = window->DC.CursorPos.y;
        row(i);
        rows.set_height(i, std::max(0.0f, window->DC.CursorPos.y - top));
        next = i + 1;
    }
    if (next < list.count && skipped) skipped(next, list.count);
    move_to(origin + rows.total_height());
}

void scroll_area(Gui& g, std::string_view id, float max_height, const Body& body) {
    before_item(g);
    const std::string name(id);
    // The content's height of the last frame, kept in the toolkit's memory of the enclosing area.
    ImGuiStorage* storage = ImGui::GetStateStorage();
    const ImGuiID key = ImGui::GetID((name + "/content").c_str());
    const float content = storage->GetFloat(key, max_height);
    const float height = std::max(1.0f, std::min(max_height, content));
    const float used = child_area(g, name, height, ImGuiWindowFlags_NoBackground, body);
    storage->SetFloat(key, used);
    if (std::abs(used - content) > 0.5f) g.repaint_after(std::chrono::milliseconds(0));
}

// ---- Menus ------------------------------------------------------------------------------------------

bool context_menu(Gui& g, std::string_view id, const Body& body) {
    const std::string name(id);
    if (!ImGui::BeginPopupContextItem(name.c_str(), ImGuiPopupFlags_MouseButtonRight)) return false;
    popup_body(g, name, body);
    ImGui::EndPopup();
    return true;
}

Response menu_button(Gui& g, std::string_view text, const ButtonStyle& style) {
    const std::string id = id_or_text(style.id, text);
    const theme::FontKey key = entry_face(style);
    FaceScope face(g, key, text);
    if (style.text_color) ImGui::PushStyleColor(ImGuiCol_Text, vec4(*style.text_color));
    const Color shown = from_vec4(ImGui::GetStyleColorVec4(ImGuiCol_Text));
    const bool clicked = ImGui::Selectable(toolkit_label(text, id).c_str(), false);
    if (style.text_color) ImGui::PopStyleColor();
    Response r{.clicked = clicked, .hovered = ImGui::IsItemHovered(), .rect = last_item_rect()};
    record(g, Item{.kind = Kind::Button, .id = id, .text = std::string(text), .rect = r.rect, .color = shown,
                   .size = key.size, .hovered = r.hovered, .clicked = clicked,
                   .font = std::string(theme::family_name(key.family))});
    record_tooltip(g, style.hint);
    return r;
}

Response menu_item(Gui& g, std::string_view text, std::string_view shortcut, const ButtonStyle& style) {
    const std::string id = id_or_text(style.id, text);
    const theme::FontKey key = entry_face(style);
    FaceScope face(g, key, text);
    if (style.text_color) ImGui::PushStyleColor(ImGuiCol_Text, vec4(*style.text_color));
    const Color shown = from_vec4(ImGui::GetStyleColorVec4(ImGuiCol_Text));
    const std::string hint(shortcut);
    const bool clicked = ImGui::MenuItem(toolkit_label(text, id).c_str(), hint.empty() ? nullptr : hint.c_str(), false,
                                         style.enabled);
    if (style.text_color) ImGui::PopStyleColor();
    Response r{.clicked = clicked, .hovered = ImGui::IsItemHovered(ImGuiHoveredFlags_AllowWhenDisabled),
               .rect = last_item_rect()};
    record(g, Item{.kind = Kind::Button, .id = id, .text = std::string(text), .rect = r.rect, .color = shown,
                   .size = key.size, .enabled = style.enabled, .hovered = r.hovered, .clicked = clicked,
                   .font = std::string(theme::family_name(key.family))});
    record_tooltip(g, style.hint);
    return r;
}

void submenu(Gui& g, std::string_view text, const Body& body) {
    const std::string label(text);
    FaceScope face(g, {theme::Family::Proportional, theme::FontStyle::Regular, kButtonSize}, text);
    const bool open = ImGui::BeginMenu(toolkit_label(text, text).c_str());
    record(g, Item{.kind = Kind::Button, .id = label, .text = label, .rect = last_item_rect(),
                   .color = from_vec4(ImGui::GetStyleColorVec4(ImGuiCol_Text)), .hovered = ImGui::IsItemHovered(),
                   .checked = open});
    if (!open) return;
    const ImVec2 pos = ImGui::GetWindowPos();
    const ImVec2 size = ImGui::GetWindowSize();
    record(g, Item{.kind = Kind::Menu, .id = label, .text = label, .rect = {pos.x, pos.y, size.x, size.y}});
    {
        ScopeGuard scope(g, label);
        body();
    }
    ImGui::EndMenu();
}

void close_menu(Gui&) { ImGui::CloseCurrentPopup(); }

bool button_menu(Gui& g, std::string_view id, bool open_now, const Body& body) {
    const std::string name(id);
    if (open_now) ImGui::OpenPopup(name.c_str());
    // Under the button it belongs to (the toolkit would open it at the pointer).
    ImGui::SetNextWindowPos(ImVec2(ImGui::GetItemRectMin().x, ImGui::GetItemRectMax().y), ImGuiCond_Appearing);
    if (!ImGui::BeginPopup(name.c_str())) return false;
    popup_body(g, name, body);
    ImGui::EndPopup();
    return true;
}

// ---- Dialogs ----------------------------------------------------------------------------------------

DialogResponse modal_dialog(Gui& g, const DialogStyle& style, const Body& body) {
    std::vector<std::string>& order = g.dialog_order();
    const bool appearing = std::find(order.begin(), order.end(), style.id) == order.end();
    if (appearing) order.push_back(style.id);
    g.dialogs_drawn().push_back(style.id);
    const bool front = order.back() == style.id;
    const Vec2 display = g.display_size();
    // The cover: a window over the whole display, in front of the panels and of the dialogs
    // that were there before this one, behind this one. It takes the pointer, so nothing under
    // it reacts.
    constexpr ImGuiWindowFlags kFixed = ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoMove |
                                        ImGuiWindowFlags_NoSavedSettings | ImGuiWindowFlags_NoBringToFrontOnFocus |
                                        ImGuiWindowFlags_NoNav;
    ImGui::SetNextWindowPos(ImVec2(0, 0));
    ImGui::SetNextWindowSize(im(display));
    ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(0, 0));
    ImGui::PushStyleVar(ImGuiStyleVar_WindowRounding, 0.0f);
    ImGui::PushStyleVar(ImGuiStyleVar_WindowBorderSize, 0.0f);
    ImGui::PushStyleColor(ImGuiCol_WindowBg, vec4(kDialogCover));
    ImGui::Begin((style.id + "##cover").c_str(), nullptr, kFixed | ImGuiWindowFlags_NoFocusOnAppearing);
    if (appearing) ImGui::BringWindowToDisplayFront(ImGui::GetCurrentWindow());
    ImGui::End();
    ImGui::PopStyleColor();
    ImGui::PopStyleVar(3);

    ImGui::SetNextWindowPos(ImVec2(display.x / 2, display.y / 2), ImGuiCond_Always, ImVec2(0.5f, 0.5f));
    ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, im(style.padding));
    // A dialog taller than the window scrolls rather than losing its end below the window.
    ImGui::SetNextWindowSizeConstraints(ImVec2(0, 0), ImVec2(display.x, std::max(1.0f, display.y - 16)));
    ImGui::Begin(style.id.c_str(), nullptr,
                 (kFixed & ~ImGuiWindowFlags_NoScrollbar) | ImGuiWindowFlags_AlwaysAutoResize);
    ImGui::PopStyleVar();
    ImGuiWindow* window = ImGui::GetCurrentWindow();
    if (appearing) {
        ImGui::BringWindowToDisplayFront(window);
        ImGui::FocusWindow(window);
    }
    const Rect rect{window->Pos.x, window->Pos.y, window->Size.x, window->Size.y};
    record(g, Item{.kind = Kind::Dialog, .id = style.id, .rect = rect, .color = from_vec4(ImGui::GetStyleColorVec4(ImGuiCol_WindowBg)),
                   .background = kDialogCover});
    std::vector<Gui::Row> outer_rows;
    outer_rows.swap(g.rows());
    if (style.content_width > 0) {
        const ImVec2 here = ImGui::GetCursorScreenPos();
        ImGui::Dummy(ImVec2(style.content_width, 0));
        ImGui::SetCursorScreenPos(here);
        ImGui::PushTextWrapPos(ImGui::GetCursorPos().x + style.content_width);
    }
    {
        ScopeGuard scope(g, style.id);
        body();
    }
    if (style.content_width > 0) ImGui::PopTextWrapPos();
    g.rows().swap(outer_rows);
    DialogResponse response{.rect = rect};
    // The frame it appears in has no size yet; no click can have been meant for it.
    if (front && !appearing && !ImGui::IsPopupOpen("", ImGuiPopupFlags_AnyPopupId)) {
        if (g.take_shortcut(Key::Escape, {})) {
            response.dismissed = true;
        } else if (ImGui::IsMouseClicked(ImGuiMouseButton_Left)) {
            const ImVec2 p = ImGui::GetMousePos();
            response.dismissed = p.x < rect.x || p.y < rect.y || p.x >= rect.right() || p.y >= rect.bottom();
        }
    }
    ImGui::End();
    return response;
}

// ---- Pointer ----------------------------------------------------------------------------------------

std::optional<Vec2> pointer_position(Gui&) {
    if (!ImGui::IsMousePosValid()) return std::nullopt;
    const ImVec2 p = ImGui::GetMousePos();
    return Vec2{p.x, p.y};
}

bool pointer_released(Gui&) {
    for (int button = 0; button < ImGuiMouseButton_COUNT; ++button)
        if (ImGui::IsMouseReleased(button)) return true;
    return false;
}

// The toolkit has no grabbing hand; the four-way arrow is the cursor that means "moving".
void moving_cursor(Gui&) { ImGui::SetMouseCursor(ImGuiMouseCursor_ResizeAll); }

Response spinner(Gui& g, float size, Color color, std::string_view hint) {
    before_item(g);
    const ImVec2 start = ImGui::GetCursorScreenPos();
    const float side = std::max(size, 1.0f);
    ImGui::Dummy(ImVec2(side, side));
    const Rect rect = last_item_rect();
    const float t = static_cast<float>(ImGui::GetTime());
    const float radius = side / 2 - 1;
    const ImVec2 centre(start.x + side / 2, start.y + side / 2);
    ImDrawList* draw = ImGui::GetWindowDrawList();
    const float from = t * 6.0f;
    draw->PathArcTo(centre, std::max(radius, 0.5f), from, from + 4.2f, 16);
    draw->PathStroke(packed(color), 0, std::max(1.0f, side / 6));
    Response r{.hovered = ImGui::IsItemHovered(), .rect = rect};
    record(g, Item{.kind = Kind::Spinner, .id = std::string(hint), .text = std::string(hint), .rect = rect, .color = color,
                   .hovered = r.hovered});
    record_tooltip(g, std::string(hint));
    g.repaint_after(std::chrono::milliseconds(100));
    return r;
}

Vec2 button_size(Gui& g, std::string_view text, const ButtonStyle& style) {
    const theme::FontKey key = entry_face(style);
    FaceScope face(g, key, text);
    const ImVec2 size = ImGui::CalcTextSize(text.data(), text.data() + text.size());
    const ImVec2 pad = ImGui::GetStyle().FramePadding;
    return {std::max(size.x + 2 * pad.x, style.min_size.x), std::max(size.y + 2 * pad.y, style.min_size.y)};
}

Vec2 text_size(Gui& g, std::string_view text, const TextStyle& style) {
    const theme::FontKey key{style.family.value_or(theme::Family::Proportional), font_style(style.strong, style.italic),
                             style.size > 0 ? style.size : kBodySize};
    FaceScope face(g, key, text);
    const ImVec2 size = ImGui::CalcTextSize(text.data(), text.data() + text.size());
    return {size.x, size.y};
}

std::string cut_to_width(Gui& g, std::string_view text, const TextStyle& style, float width) {
    // One line: a line break ends the text.
    const std::string_view line = text.substr(0, std::min(text.find('\n'), text.size()));
    if (line.size() == text.size() && text_size(g, text, style).x <= width) return std::string(text);
    static constexpr std::string_view kEllipsis = "\u2026";
    // The longest prefix, cut at a character boundary, that leaves room for the ellipsis.
    std::size_t lo = 0, hi = line.size();
    const auto boundary = [&](std::size_t n) {
        while (n > 0 && n < line.size() && (static_cast<unsigned char>(line[n]) & 0xC0) == 0x80) --n;
        return n;
    };
    while (lo < hi) {
        const std::size_t mid = boundary((lo + hi + 1) / 2);
        if (mid <= lo) {
            hi = lo;
            break;
        }
        std::string candidate(line.substr(0, mid));
        candidate += kEllipsis;
        if (text_size(g, candidate, style).x <= width)
            lo = mid;
        else
            hi = mid - 1;
    }
    std::string out(line.substr(0, boundary(lo)));
    while (!out.empty() && out.back() == ' ') out.pop_back();
    out += kEllipsis;
    return out;
}

float animate_bool(Gui& g, std::string_view id, bool value) {
    const float target = value ? 1.0f : 0.0f;
    auto [it, added] = g.animations().try_emplace(std::string(id), target);
    float& t = it->second;
    if (added || t == target) return t;
    const float step = ImGui::GetIO().DeltaTime / kAnimationSeconds;
    t = value ? std::min(1.0f, t + step) : std::max(0.0f, t - step);
    if (t != target) g.repaint_after(std::chrono::milliseconds(0));
    return t;
}

void collapsing_body(Gui& g, std::string_view id, bool open, const Body& body) {
    const std::string name(id);
    const float openness = animate_bool(g, name + "/open", open);
    if (openness <= 0) return;
    ImGuiStorage* storage = ImGui::GetStateStorage();
    const ImGuiID key = ImGui::GetID((name + "/height").c_str());
    before_item(g);
    if (openness >= 1) {
        ImGui::BeginGroup();
        body();
        ImGui::EndGroup();
        storage->SetFloat(key, ImGui::GetItemRectSize().y);
        return;
    }
    const float height = std::max(1.0f, storage->GetFloat(key, 10.0f) * openness);
    storage->SetFloat(key, child_area(g, name, height,
                                      ImGuiWindowFlags_NoBackground | ImGuiWindowFlags_NoScrollbar |
                                          ImGuiWindowFlags_NoScrollWithMouse,
                                      body));
}

// ---- Text in the window's fonts ---------------------------------------------------------------------

const text::TextMetrics& text_metrics(Gui& g) { return toolkit_of(g).metrics; }

std::optional<std::size_t> draw_text_layout(Gui& g, Vec2 origin, std::span<const text::Span> spans,
                                            const text::Layout& layout, bool pointer_inside) {
    std::optional<std::size_t> hovered;
    if (pointer_inside) {
        const ImVec2 mouse = ImGui::GetIO().MousePos;
        hovered = text::hit_test(layout, mouse.x - origin.x, mouse.y - origin.y);
    }
    ImDrawList* draw = ImGui::GetWindowDrawList();
    const ImVec2 clip_min = draw->GetClipRectMin();
    const ImVec2 clip_max = draw->GetClipRectMax();
    Toolkit& t = toolkit_of(g);
    // One log item per span: the union of its pieces.
    std::vector<std::optional<Rect>> boxes(g.log() ? spans.size() : 0);
    std::vector<const ImFont*> fonts(g.log() ? spans.size() : 0, nullptr);
    for (const text::Fragment& f : layout.fragments) {
        const text::Span& span = spans[f.span];
        const text::Line& line_of = layout.lines[f.line];
        const Rect box{origin.x + f.x, origin.y + line_of.y, f.width, line_of.height};
        if (g.log()) {
            std::optional<Rect>& u = boxes[f.span];
            if (!u) {
                u = box;
            } else {
                const float x0 = std::min(u->x, box.x), y0 = std::min(u->y, box.y);
                u = Rect{x0, y0, std::max(u->right(), box.right()) - x0, std::max(u->bottom(), box.bottom()) - y0};
            }
        }
        if (box.bottom() < clip_min.y || box.y > clip_max.y || box.right() < clip_min.x || box.x > clip_max.x) continue;
        const text::TextStyle& st = span.style;
        const std::string_view piece = std::string_view(span.text).substr(f.begin, f.end - f.begin);
        t.fonts.note_text(piece);
        if (st.background) draw->AddRectFilled(ImVec2(box.x, box.y), ImVec2(box.right(), box.bottom()), packed(*st.background));
        const style::FontAtlas::Pick pick = t.fonts.pick(st.font);
        if (g.log()) fonts[f.span] = pick.font;
        const float font_h = st.font.size;
        draw->AddText(pick.font, pick.size, ImVec2(box.x, box.y), packed(st.color), piece.data(),
                      piece.data() + piece.size());
        if (st.underline || (hovered == f.span && span.sense)) {
            const float y = box.y + font_h - 1;
            draw->AddLine(ImVec2(box.x, y), ImVec2(box.right(), y), packed(st.color), 1.0f);
        }
        if (st.strike) {
            const float y = box.y + font_h * 0.55f;
            draw->AddLine(ImVec2(box.x, y), ImVec2(box.right(), y), packed(st.color), 1.0f);
        }
    }
    if (g.log()) {
        for (std::size_t i = 0; i < spans.size(); ++i) {
            if (!boxes[i]) continue;
            const text::TextStyle& st = spans[i].style;
            const bool strong = st.font.style == theme::FontStyle::Bold || st.font.style == theme::FontStyle::BoldItalic;
            // Spans drawn at least in part show what their font made of them.
            const std::string shown = fonts[i] ? shown_in(fonts[i], spans[i].text) : spans[i].text;
            record(g, Item{.kind = Kind::Text, .id = spans[i].text, .text = shown, .rect = *boxes[i],
                           .color = st.color, .size = st.font.size, .hovered = hovered == i,
                           .background = st.background, .font = std::string(theme::family_name(st.font.family)),
                           .strong = strong});
        }
    }
    return hovered;
}

namespace {
text::Span painted_span(std::string_view text, const theme::FontKey& key, Color color) {
    text::Span span;
    span.text = text::visual_order(text);
    span.style.font = key;
    span.style.color = color;
    return span;
}
}  // namespace

Vec2 painted_size(Gui& g, std::string_view text, const theme::FontKey& key) {
    const text::Span span = painted_span(text, key, {});
    const text::Layout laid = text::layout({&span, 1}, {}, text_metrics(g));
    return {laid.width, laid.height};
}

Vec2 paint_text(Gui& g, std::string_view text, const theme::FontKey& key, Color color, Vec2 left_centre) {
    const text::Span span = painted_span(text, key, color);
    const text::Layout laid = text::layout({&span, 1}, {}, text_metrics(g));
    draw_text_layout(g, {left_centre.x, left_centre.y - laid.height / 2}, {&span, 1}, laid, false);
    return {laid.width, laid.height};
}

RichResponse rich_text(Gui& g, std::span<const text::Span> logical, const RichTextOptions& options) {
    // Spans holding right-to-left text are laid out in their drawing order.
    std::vector<text::Span> reordered;
    std::span<const text::Span> spans = logical;
    if (std::any_of(logical.begin(), logical.end(), [](const text::Span& s) { return text::has_rtl(s.text); })) {
        reordered.assign(logical.begin(), logical.end());
        for (text::Span& s : reordered) s.text = text::visual_order(s.text);
        spans = reordered;
    }
    before_item(g);
    const float width = options.wrap_width > 0 ? options.wrap_width : std::max(1.0f, ImGui::GetContentRegionAvail().x);
    const text::Layout laid = text::layout(spans, {width, options.line_spacing}, text_metrics(g));
    std::string id = options.id;
    if (id.empty())
        for (const text::Span& span : spans) id += span.text;
    const bool sensed = std::any_of(spans.begin(), spans.end(), [](const text::Span& s) { return s.sense.has_value(); });
    const Vec2 origin = cursor(g);
    // Placed like a label: an empty text still takes one line.
    const float h = laid.lines.empty() ? ImGui::GetTextLineHeight() : laid.height;
    ImGui::PushID(id.c_str());
    const Response spot = [&] {
        std::vector<Gui::Row> rows;  // the hot spot is this item itself, not a new one in the row
        rows.swap(g.rows());
        FrameLog* log = g.log();
        g.attach_log(nullptr);
        Response r = hotspot(g, "text", {laid.width, h}, sensed);
        g.attach_log(log);
        g.rows().swap(rows);
        return r;
    }();
    ImGui::PopID();
    RichResponse out{.response = spot};
    out.hovered_span = draw_text_layout(g, origin, spans, laid, spot.hovered);
    if (out.hovered_span && spans[*out.hovered_span].sense) {
        const text::SpanSense& sense = *spans[*out.hovered_span].sense;
        ImGui::SetMouseCursor(ImGuiMouseCursor_Hand);
        if (!sense.hover_text.empty()) {
            ImGui::SetTooltip("%s", sense.hover_text.c_str());
            record(g, Item{.kind = Kind::Tooltip, .id = sense.hover_text, .text = sense.hover_text, .rect = spot.rect});
        }
        if (spot.clicked) out.clicked_span = out.hovered_span;
        if (ImGui::IsMouseDoubleClicked(ImGuiMouseButton_Left)) out.double_clicked_span = out.hovered_span;
        if (ImGui::IsMouseReleased(ImGuiMouseButton_Right)) out.secondary_clicked_span = out.hovered_span;
    }
    out.response.clicked = out.clicked_span.has_value();
    return out;
}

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
    auto* extras = new Toolkit(theme::install_fonts(i18n::current_ui_language()));
    io.UserData = extras;
    toolkit->Style = extras->styles.get(false);
    extras->fonts.rebuild(*io.Fonts);
    io.FontDefault = extras->fonts.pick({theme::Family::Proportional, theme::FontStyle::Regular, kBodySize}).font;
    unsigned char* pixels = nullptr;
    int width = 0;
    int height = 0;
    io.Fonts->GetTexDataAsRGBA32(&pixels, &width, &height);
    ImGui::SetCurrentContext(previous ? previous : toolkit);
    return toolkit;
}

void destroy_toolkit(ImGuiContext* toolkit) {
    if (!toolkit) return;
    auto* extras = static_cast<Toolkit*>(toolkit->IO.UserData);
    ImGui::DestroyContext(toolkit);
    delete extras;
}

}  // namespace sorvik::ui::widgets
