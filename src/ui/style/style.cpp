#include "ui/style/style.hpp"

#include <imgui.h>

#include <algorithm>
#include <cmath>

#include "base/utf8.hpp"
#include "ui/theme/fallback_fonts.hpp"

namespace sorvik::ui::style {
namespace {

using theme::Color;

ImVec4 vec(Color c) { return {c.r / 255.0f, c.g / 255.0f, c.b / 255.0f, c.a / 255.0f}; }

}  // namespace

unsigned int packed(Color c) { return IM_COL32(c.r, c.g, c.b, c.a); }

void apply_style_sizes(ImGuiStyle& s) {
    s.ItemSpacing = {8, 6};
    // A widget at the body size is 28 points high: 14 + 2 × 7.
    s.FramePadding = {10, (kInteractHeight - kBodySize) / 2};
    s.WindowPadding = {8, 8};
    s.ScrollbarSize = 8;
    s.GrabMinSize = 12;
    s.ScrollbarRounding = 4;
    s.FrameRounding = 8;
    s.GrabRounding = 4;
    s.ChildRounding = 8;
    s.WindowRounding = 12;
    s.PopupRounding = 10;
    s.TabRounding = 8;
    s.WindowBorderSize = 1;
    s.PopupBorderSize = 1;
    s.FrameBorderSize = 1;
    s.ChildBorderSize = 1;
}

void apply_visuals(ImGuiStyle& s, bool dark) {
    const theme::Palette& p = theme::palette(dark);
    const theme::VisualColors& v = theme::visual_colors(dark);
    ImVec4* c = s.Colors;
    c[ImGuiCol_Text] = vec(p.text);
    c[ImGuiCol_TextDisabled] = vec(p.faint_text);
    c[ImGuiCol_WindowBg] = vec(p.background);  // the panels' fill
    c[ImGuiCol_ChildBg] = {0, 0, 0, 0};
    c[ImGuiCol_PopupBg] = vec(p.card);  // windows, menus and dialogs
    c[ImGuiCol_Border] = vec(p.border);
    c[ImGuiCol_BorderShadow] = {0, 0, 0, 0};
    c[ImGuiCol_FrameBg] = vec(v.text_field);
    c[ImGuiCol_FrameBgHovered] = vec(v.text_field);
    c[ImGuiCol_FrameBgActive] = vec(v.text_field);
    c[ImGuiCol_TitleBg] = c[ImGuiCol_TitleBgActive] = c[ImGuiCol_TitleBgCollapsed] = vec(p.card);
    c[ImGuiCol_MenuBarBg] = vec(p.panel_background);
    c[ImGuiCol_ScrollbarBg] = {0, 0, 0, 0};
    ImVec4 handle = vec(p.weak_text);
    handle.w = 0.6f;
    c[ImGuiCol_ScrollbarGrab] = handle;
    handle.w = 0.8f;
    c[ImGuiCol_ScrollbarGrabHovered] = handle;
    handle.w = 1.0f;
    c[ImGuiCol_ScrollbarGrabActive] = handle;
    c[ImGuiCol_CheckMark] = vec(p.primary);
    c[ImGuiCol_SliderGrab] = vec(p.primary);
    c[ImGuiCol_SliderGrabActive] = vec(p.primary);
    c[ImGuiCol_Button] = vec(p.card_alt);         // inactive fill
    c[ImGuiCol_ButtonHovered] = vec(p.card_alt);  // hovered: the border turns primary instead
    c[ImGuiCol_ButtonActive] = vec(p.primary_tint);
    c[ImGuiCol_Header] = vec(p.primary_tint);  // selection
    c[ImGuiCol_HeaderHovered] = vec(p.card_alt);
    c[ImGuiCol_HeaderActive] = vec(p.primary_tint);
    c[ImGuiCol_Separator] = c[ImGuiCol_SeparatorHovered] = c[ImGuiCol_SeparatorActive] = vec(p.border);
    c[ImGuiCol_ResizeGrip] = {0, 0, 0, 0};
    c[ImGuiCol_ResizeGripHovered] = c[ImGuiCol_ResizeGripActive] = vec(v.hover_border);
    c[ImGuiCol_Tab] = vec(p.card_alt);
    c[ImGuiCol_TabHovered] = vec(p.card_alt);
    c[ImGuiCol_TabActive] = vec(p.card);
    c[ImGuiCol_TabUnfocused] = vec(p.card_alt);
    c[ImGuiCol_TabUnfocusedActive] = vec(p.card);
    c[ImGuiCol_TableHeaderBg] = vec(p.card_alt);
    c[ImGuiCol_TableBorderStrong] = c[ImGuiCol_TableBorderLight] = vec(p.border);
    c[ImGuiCol_TableRowBg] = {0, 0, 0, 0};
    c[ImGuiCol_TableRowBgAlt] = vec(p.card);  // striped rows: the faint background
    c[ImGuiCol_TextSelectedBg] = vec(p.primary_tint);
    c[ImGuiCol_DragDropTarget] = vec(p.primary);
    c[ImGuiCol_NavHighlight] = vec(p.primary);
    c[ImGuiCol_NavWindowingHighlight] = vec(p.primary);
    c[ImGuiCol_NavWindowingDimBg] = {0, 0, 0, 100 / 255.0f};
    c[ImGuiCol_ModalWindowDimBg] = {0, 0, 0, 100 / 255.0f};  // dialogs cover the window with black at 100
    c[ImGuiCol_PlotLines] = c[ImGuiCol_PlotHistogram] = vec(p.primary);
    c[ImGuiCol_PlotLinesHovered] = c[ImGuiCol_PlotHistogramHovered] = vec(p.blue);
}

struct Styles::Impl {
    ImGuiStyle light, dark;
};

Styles::Styles() : impl_(new Impl) {
    ImGui::StyleColorsLight(&impl_->light);
    ImGui::StyleColorsDark(&impl_->dark);
    apply_style_sizes(impl_->light);
    apply_style_sizes(impl_->dark);
    apply_visuals(impl_->light, false);
    apply_visuals(impl_->dark, true);
}
Styles::~Styles() { delete impl_; }
ImGuiStyle& Styles::get(bool dark) { return dark ? impl_->dark : impl_->light; }

FontAtlas::FontAtlas(theme::FontDefinitions definitions) : definitions_(std::move(definitions)) {
    // The program's own texts are drawn by the fonts it brings or names: no search for them.
    for (auto [first, last] : coverage_.ranges())
        for (char32_t c = first; c <= last; ++c) resolved_.set(c);
    // What the window shows from its first frame on.
    for (float size : {kSmallSize, kBodySize, kHeadingSize}) wanted_.insert({theme::Family::Proportional, theme::FontStyle::Regular, size});
    wanted_.insert({theme::Family::Proportional, theme::FontStyle::Bold, kBodySize});
    wanted_.insert({theme::Family::Monospace, theme::FontStyle::Regular, kMonospaceSize});
}

FontAtlas::~FontAtlas() = default;

void FontAtlas::apply_fallbacks(theme::FontDefinitions& definitions) const {
    for (const auto& [name, bytes] : fallbacks_) {
        if (definitions.entries.contains(name)) continue;
        theme::add_font(definitions, name, bytes, 0);
        for (auto& [family, faces] : definitions.families) faces.push_back(name);
    }
}

void FontAtlas::add_fallback_faces() {
    const std::vector<std::string> faces = definitions_.family_faces(theme::kProportional, theme::FontStyle::Regular);
    bool added = false;
    for (auto [first, last] : coverage_.ranges()) {
        for (char32_t c = first; c <= last; ++c) {
            if (resolved_.test(c)) continue;
            resolved_.set(c);
            bool covered = false;
            for (const std::string& name : faces) {
                auto entry = definitions_.entries.find(name);
                if (entry != definitions_.entries.end() && theme::has_glyph(entry->second.bytes, c)) {
                    covered = true;
                    break;
                }
            }
            for (const auto& [name, bytes] : fallbacks_) covered = covered || theme::has_glyph(bytes, c);
            if (covered) continue;
            if (auto face = theme::fallback_face_for(c)) {
                const bool known = std::any_of(fallbacks_.begin(), fallbacks_.end(),
                                               [&](const auto& f) { return f.first == face->name; });
                if (!known) {
                    fallbacks_.emplace_back(face->name, face->bytes);
                    added = true;
                }
            }
        }
    }
    if (added) apply_fallbacks(definitions_);
}

void FontAtlas::set_definitions(theme::FontDefinitions definitions) {
    apply_fallbacks(definitions);
    if (definitions == definitions_) return;
    definitions_ = std::move(definitions);
    dirty_ = true;
}

void FontAtlas::note_program_text(std::string_view text) {
    coverage_.note(text);
    for (std::size_t i = 0; i < text.size();) {
        const base::Utf8Char c = base::decode_utf8(text, i);
        i += c.length;
        if (c.code <= 0xFFFF) resolved_.set(c.code);
    }
}

void FontAtlas::set_scale(float scale) {
    if (scale <= 0 || scale == scale_) return;
    scale_ = scale;
    dirty_ = true;
}

FontAtlas::Pick FontAtlas::pick(const theme::FontKey& key) {
    if (auto it = built_.find(key); it != built_.end()) return {it->second, key.size, true};
    if (wanted_.insert(key).second) dirty_ = true;
    // Meanwhile the nearest built size of the same family and style, else of the family, else any.
    const std::map<theme::FontKey, ImFont*>::value_type* best = nullptr;
    int best_rank = 3;
    float best_gap = 1e9f;
    for (const auto& entry : built_) {
        const int rank = entry.first.family == key.family ? (entry.first.style == key.style ? 0 : 1) : 2;
        const float gap = std::abs(entry.first.size - key.size);
        if (rank < best_rank || (rank == best_rank && gap < best_gap)) {
            best = &entry;
            best_rank = rank;
            best_gap = gap;
        }
    }
    if (best) return {best->second, key.size, false};
    return {ImGui::GetCurrentContext() ? ImGui::GetFont() : nullptr, key.size, false};
}

bool FontAtlas::rebuild(ImFontAtlas& atlas) {
    if (!needs_rebuild()) return false;
    add_fallback_faces();
    ranges_.clear();
    for (auto [first, last] : coverage_.ranges()) {
        ranges_.push_back(static_cast<unsigned short>(first));
        ranges_.push_back(static_cast<unsigned short>(last));
    }
    ranges_.push_back(0);
    atlas.Clear();
    built_.clear();
    // Every face is drawn at the em size the bundled text font has at the key's size, so a
    // Japanese or Korean character is as large as the Latin letters beside it (the CJK faces are
    // taller for their em, and a rasteriser sized "in pixels" would shrink them), and every key
    // keeps the text font's line height and baseline whichever face comes first in its family.
    const auto text_metrics = theme::font_metrics(theme::bundled_fonts().sans);
    const double text_height = text_metrics && text_metrics->pixel_height > 0 ? text_metrics->pixel_height : 1.0;
    const double text_ascent = text_metrics ? text_metrics->pixel_ascent : 0.0;
    struct Fix {
        ImFont* font;
        float size, ascent, descent;
    };
    std::vector<Fix> fixes;
    for (const theme::FontKey& key : wanted_) {
        ImFont* font = nullptr;
        bool merge = false;
        // Rasterised in device pixels; measured in points once built.
        const float px = key.size * scale_;
        const float em = static_cast<float>(px / text_height);
        // The toolkit's own rounding of a face's ascent and descent at a size in pixels.
        const auto ascent_at = [](double ascent, double height, float size) {
            return std::floor(static_cast<float>(ascent / height) * size + 1.0f);
        };
        const float ascent = ascent_at(text_ascent, text_height, px);
        float shift = 0;
        for (const std::string& name : definitions_.family_faces(theme::family_name(key.family), key.style)) {
            auto entry = definitions_.entries.find(name);
            if (entry == definitions_.entries.end() || entry->second.bytes.empty()) continue;
            ImFontConfig config;
            // The bytes live as long as the program (embedded) or the process (system fonts).
            // The atlas copies font data it does not own, which for a 20 MB CJK collection
            // merged into every face is most of a rebuild; so it is handed over as owned and
            // taken back after the build, before anything could free it.
            config.FontDataOwnedByAtlas = true;
            config.MergeMode = merge;
            config.OversampleH = 2;
            config.OversampleV = 1;
            // Sized "in pixels" so that its em is the text font's; the first face sets the line,
            // its glyphs moved so its baseline is where the text font's would be.
            const auto m = theme::font_metrics(entry->second.bytes);
            const double height = m && m->pixel_height > 0 ? m->pixel_height : text_height;
            config.SizePixels = static_cast<float>(em * height);
            if (!merge && m) shift = ascent - ascent_at(m->pixel_ascent, height, config.SizePixels);
            config.GlyphOffset.y = static_cast<float>(entry->second.y_offset) * px + shift;
            void* data = const_cast<std::uint8_t*>(entry->second.bytes.data());
            ImFont* added = atlas.AddFontFromMemoryTTF(data, static_cast<int>(entry->second.bytes.size()),
                                                       config.SizePixels, &config, ranges_.data());
            if (!merge) font = added;
            merge = true;
        }
        if (!font) font = atlas.AddFontDefault();
        else fixes.push_back({font, key.size, ascent / scale_, (ascent - px) / scale_});
        built_[key] = font;
    }
    atlas.Build();
    for (ImFontConfig& config : atlas.ConfigData) config.FontDataOwnedByAtlas = false;
    // The line height and baseline of the key's size, whichever face set them.
    for (const Fix& fix : fixes) {
        fix.font->FontSize = fix.size;
        fix.font->Ascent = fix.ascent;
        fix.font->Descent = fix.descent;
        if (scale_ != 1.0f) {
            // The glyphs keep their pixels in the texture and are placed in points: drawn at the
            // screen's scale they come out one texel per pixel.
            for (ImFontGlyph& glyph : fix.font->Glyphs) {
                glyph.X0 /= scale_;
                glyph.Y0 /= scale_;
                glyph.X1 /= scale_;
                glyph.Y1 /= scale_;
                glyph.AdvanceX /= scale_;
            }
            fix.font->BuildLookupTable();
        }
    }
    dirty_ = false;
    coverage_.clear_changed();
    return true;
}

std::vector<theme::FontKey> FontAtlas::built_keys() const {
    std::vector<theme::FontKey> keys;
    for (const auto& entry : built_) keys.push_back(entry.first);
    return keys;
}

float AtlasMetrics::advance(const theme::FontKey& font, char32_t c) const {
    if (c < 0x20) return 0.0f;
    atlas_.note_char(c);
    const FontAtlas::Pick pick = atlas_.pick(font);
    if (!pick.font) return 0.0f;
    const ImWchar code = c <= 0xFFFF ? static_cast<ImWchar>(c) : static_cast<ImWchar>(0xFFFD);
    return pick.font->GetCharAdvance(code) * pick.size / pick.font->FontSize;
}

}  // namespace sorvik::ui::style
