// The window's widget layer: every draw of the window goes through these functions, which call
// the GUI toolkit (Dear ImGui) and, when a frame log is attached, record what they drew (kind, id,
// text, rectangle, colour, state). Pages are written against this header only; the toolkit's own
// header appears in the shell, the headless frame runner and this module's sources.
//
// Layout model: the toolkit's. Widgets are placed one below the other inside the current panel,
// area or frame; `horizontal` places the widgets of its body side by side. Sizes are points.
//
// Thread-safety: the window thread only, between the shell's (or the frame runner's) start and
// end of a frame. The one exception is Repaint, which any thread may use.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "i18n/i18n.hpp"
#include "ui/text/field_wrap.hpp"
#include "ui/text/rich_text.hpp"
#include "ui/text/virtual_rows.hpp"
#include "ui/theme/fonts.hpp"
#include "ui/widgets/frame_log.hpp"
#include "ui/widgets/geometry.hpp"

struct ImGuiContext;
struct ImFont;

namespace sorvik::ui::widgets {

using Instant = std::chrono::steady_clock::time_point;
using Clock = std::function<Instant()>;

// ---- Keys ---------------------------------------------------------------------------------------

// Keys by their USB HID usage (SDL's scancodes, which the shell's SDL back-end and the headless
// runner both write into the toolkit's key table), so a shortcut means the same key position on
// every keyboard layout.
enum class Key : std::uint16_t {
    A = 4, B, C, D, E, F, G, H, I, J, K, L, M, N, O, P, Q, R, S, T, U, V, W, X, Y, Z,
    Digit1 = 30, Digit2, Digit3, Digit4, Digit5, Digit6, Digit7, Digit8, Digit9, Digit0,
    Enter = 40, Escape = 41, Backspace = 42, Tab = 43, Space = 44,
    Comma = 54, Period = 55, Slash = 56,
    F1 = 58, F2 = 59,
    Insert = 73, Home = 74, PageUp = 75, Delete = 76, End = 77, PageDown = 78,
    Right = 79, Left = 80, Down = 81, Up = 82,
};

struct Mods {
    bool ctrl = false;
    bool shift = false;
    bool alt = false;
    friend bool operator==(const Mods&, const Mods&) = default;
};

// ---- The window shell's side --------------------------------------------------------------------

// The window's viewport commands. The SDL shell carries them out on the real window; the headless
// runner records them.
class Viewport {
public:
    virtual ~Viewport() = default;
    virtual void set_visible(bool visible) = 0;
    virtual void unminimise() = 0;
    // Minimises the window to the task bar (it stays shown there).
    virtual void minimise() = 0;
    virtual void focus() = 0;
    // Whether a close request (the window's close button, the desktop's close) reached this frame.
    virtual bool close_requested() const = 0;
    // Keeps the window open after a close request of this frame.
    virtual void cancel_close() = 0;
    // Asks the window to close: the next frame sees a close request; unless that frame cancels it,
    // the event loop ends after it.
    virtual void close() = 0;
    // Asks for a picture of the window as drawn by the next frame; take_screenshot delivers it on a
    // later frame (RGBA, rows top to bottom).
    virtual void request_screenshot() = 0;
    struct Screenshot {
        std::uint32_t width = 0;
        std::uint32_t height = 0;
        std::vector<std::uint8_t> rgba;
    };
    virtual std::optional<Screenshot> take_screenshot() = 0;
};

// Asks the window for another frame. Thread-safe: jobs, the tray's thread and the GPU layer call it.
class Repaint {
public:
    virtual ~Repaint() = default;
    // A frame no later than `after` from now (0: as soon as possible). The earliest request wins.
    virtual void request_after(std::chrono::milliseconds after) = 0;
};
using RepaintHandle = std::shared_ptr<Repaint>;

// A repaint signal that only keeps the requests, in order (the headless runner's, and what tests
// of jobs and handlers hand out).
class RecordingRepaint final : public Repaint {
public:
    void request_after(std::chrono::milliseconds after) override;
    std::vector<std::chrono::milliseconds> requests() const;
    // The earliest request since the last clear, if any.
    std::optional<std::chrono::milliseconds> earliest() const;
    void clear();

private:
    mutable std::mutex mutex_;
    std::vector<std::chrono::milliseconds> requests_;
};

// A texture the toolkit can draw: the shell uploads it to the GPU, the runner only names it.
struct Texture {
    std::uintptr_t id = 0;
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    explicit operator bool() const { return id != 0; }
};
class TextureLoader {
public:
    virtual ~TextureLoader() = default;
    // `rgba` holds width × height × 4 bytes (straight alpha). Nothing (an empty texture) on failure.
    virtual Texture load(std::uint32_t width, std::uint32_t height, std::span<const std::uint8_t> rgba,
                         bool linear_filtering) = 0;
    // Frees a texture made by `load` (nothing for an empty one); it is not drawn afterwards.
    virtual void release(const Texture& texture) = 0;
};

// ---- Input methods ----------------------------------------------------------------------------

// What the desktop's input method reported before a frame: the text being composed (empty when
// the composition went away: confirmed or cancelled), or the input method switched off.
struct ImeEvent {
    enum class Kind : std::uint8_t { Composition, Disabled };
    Kind kind = Kind::Composition;
    std::string text;
};

// ---- The GUI context ----------------------------------------------------------------------------

// What every drawing function takes first: the toolkit, the viewport commands, the repaint
// signal, the clock of this frame, the appearance and the frame log. Made once per window by the
// shell or the runner and kept across frames.
class Gui {
public:
    struct Parts {
        ImGuiContext* toolkit = nullptr;
        Clock clock;
        Viewport* viewport = nullptr;
        RepaintHandle repaint;
        TextureLoader* textures = nullptr;
    };
    explicit Gui(Parts parts);

    Instant now() const { return parts_.clock(); }
    const Clock& clock() const { return parts_.clock; }
    Viewport& viewport() const { return *parts_.viewport; }
    const RepaintHandle& repaint() const { return parts_.repaint; }
    void repaint_after(std::chrono::milliseconds after) const { parts_.repaint->request_after(after); }
    TextureLoader& textures() const { return *parts_.textures; }
    ImGuiContext* toolkit() const { return parts_.toolkit; }

    // The look: dark or light, from the desktop's appearance (the shell sets it each frame, before
    // the frame); installs the toolkit's style of that visual set.
    bool dark() const { return dark_; }
    void set_dark(bool dark);

    // Whether the window holds the keyboard focus, as the shell last heard from the desktop (a
    // window without a shell, as in tests, counts as focused).
    bool window_focused() const { return window_focused_; }
    void set_window_focused(bool focused) { window_focused_ = focused; }

    // The frame log every widget writes to while one is attached (null: none).
    FrameLog* log() const { return log_; }
    void attach_log(FrameLog* log) { log_ = log; }

    // The window's size in points.
    Vec2 display_size() const;
    // The number of frames begun so far.
    std::uint64_t frame_number() const { return frame_; }

    // Keyboard. `pressed`: went down in this frame and was not taken by a shortcut yet.
    bool key_down(Key key) const;
    bool key_pressed(Key key) const;
    Mods mods() const;
    // A shortcut: `key` pressed in this frame with Ctrl exactly as `mods.ctrl` says and Shift and
    // Alt held when `mods` names them (held or not when it does not). Takes the press, so later
    // shortcuts of this frame do not see it.
    bool take_shortcut(Key key, Mods mods);
    // Whether a widget holds the keyboard focus (a text field being typed in).
    bool text_focus() const;

    // Small view flags kept for the life of the window, never written anywhere (the toolkit's
    // memory; "recorder-expanded" and the like).
    bool& flag(const std::string& key, bool initial);

    // Called by the shell and the runner around every frame, inside the toolkit's frame.
    void begin_frame();
    void end_frame();

    // Fonts. A new interface language installs its font families from the next rebuild on.
    void set_fonts_language(i18n::UiLanguage language);
    // The font definitions the next rebuild uses.
    const theme::FontDefinitions& font_definitions() const;
    // Between frames (after the frame was drawn): rebuilds the font atlas when the frame asked
    // for sizes or characters it does not hold yet, and asks for another frame. True when it did:
    // the shell uploads the atlas's texture again.
    bool rebuild_fonts();

    // Input methods: the shell hands over what the input method reported before the frame.
    void add_ime_event(ImeEvent event);
    const std::vector<ImeEvent>& ime_events() const { return ime_events_; }
    // The text the input method is composing (empty when none): the focused text field draws it
    // at its caret until it is confirmed (and arrives as typed text) or dropped.
    const std::string& composition() const { return composition_; }
    // The caret of the focused text field in this frame, in window points; nothing while no field
    // is focused. The shell places the input method's candidate window beside it.
    std::optional<Rect> text_caret() const { return caret_; }
    void set_text_caret(Rect caret, std::string_view field) {
        caret_ = caret;
        caret_field_ = field;
    }
    struct ImeRecord {
        std::uint64_t frame = 0;
        bool composing = false;
        bool ended = false;
    };
    ImeRecord& ime_record() { return ime_; }

    // Animated flags (animate_bool): id → value.
    std::map<std::string, float, std::less<>>& animations() { return animations_; }

    // The font atlas's generation: one more at every rebuild (text measures anew after it).
    std::uint64_t fonts_generation() const { return fonts_generation_; }

    // The row heights of the virtual lists (virtual_list), per id, with what they were measured
    // for and the frame that used them last (a list not drawn for a while is forgotten).
    struct VirtualListMemory {
        text::VirtualRows rows;
        std::uint64_t content = 0;
        std::uint64_t used = 0;
    };
    std::map<std::string, VirtualListMemory, std::less<>>& virtual_lists() { return virtual_lists_; }

    // A wrapping text field (text_field with `wrap`) while it holds the focus, per id: the text as
    // it shows it, its caret and selection there, what it showed when it took the focus (Escape
    // goes back to it) and its own undo history, kept as whole texts (the toolkit's would undo
    // into the soft breaks of an earlier wrapping).
    struct WrappedFieldMemory {
        text::WrappedText shown;
        text::WrappedText initial;
        std::size_t caret = 0, selection_start = 0, selection_end = 0;
        struct Step {
            std::string text;
            text::TextPlace caret;
        };
        std::vector<Step> undo, redo;
    };
    std::map<std::string, WrappedFieldMemory, std::less<>>& wrapped_fields() { return wrapped_fields_; }

    // Layout bookkeeping of the widgets (not for pages).
    struct PanelSpace {
        float left = 0, right = 0, top = 0, bottom = 0;
    };
    PanelSpace& panel_space() { return space_; }
    std::vector<std::string>& scopes() { return scopes_; }
    std::vector<float>& area_tops() { return area_tops_; }
    struct Row {
        bool first = true;
        float spacing = -1;
        std::optional<float> next_spacing;
    };
    std::vector<Row>& rows() { return rows_; }
    // Modal dialogs: those on show, back to front, and those drawn in this frame.
    std::vector<std::string>& dialog_order() { return dialog_order_; }
    std::vector<std::string>& dialogs_drawn() { return dialogs_drawn_; }

private:
    Parts parts_;
    FrameLog* log_ = nullptr;
    bool dark_ = false;
    bool window_focused_ = true;
    std::uint64_t frame_ = 0;
    std::set<Key> taken_;
    std::map<std::string, bool> flags_;
    PanelSpace space_;
    std::vector<std::string> scopes_;
    std::vector<float> area_tops_;
    std::vector<Row> rows_;
    std::vector<std::string> dialog_order_;
    std::vector<std::string> dialogs_drawn_;
    std::vector<ImeEvent> ime_events_;
    std::string composition_;
    std::optional<Rect> caret_;
    std::string caret_field_;
    std::string composing_field_;
    ImeRecord ime_;
    std::map<std::string, float, std::less<>> animations_;
    std::uint64_t fonts_generation_ = 0;
    std::map<std::string, VirtualListMemory, std::less<>> virtual_lists_;
    std::map<std::string, WrappedFieldMemory, std::less<>> wrapped_fields_;
};

// A fingerprint of what the frame rendered last draws: the display's size and scale, and every
// draw list's vertices, indices and commands (clip rectangles, textures, ranges). Two frames
// with one fingerprint put the same pixels on the screen (with the same textures), so the shell
// need not render and swap the second. Call after the toolkit's Render.
std::uint64_t drawn_fingerprint();

// ---- Styles and responses -----------------------------------------------------------------------

struct Response {
    bool clicked = false;
    bool hovered = false;
    bool changed = false;
    Rect rect;
    bool secondary_clicked = false;  // hot spots that sense drags: the right button clicked it
    bool dragged = false;            // hot spots that sense drags: being dragged in this frame
    bool focused = false;            // text fields: holds the keyboard focus (being typed in)
    bool focus_lost = false;         // text fields and drag values: the frame editing ended in
};

struct TextStyle {
    std::optional<Color> color;  // none: the style's text colour
    float size = 0;              // points; 0: the body size
    bool strong = false;
    bool wrap = false;           // wrap at the right edge of the current area
    // The font family; none: the proportional one (which follows the interface language). Text
    // that may be in any language takes theme::family_for_text (script_family below).
    std::optional<theme::Family> family;
    bool italic = false;
    // One line cut with "…" to the available width (logged with the whole text as its id).
    bool truncate = false;
};

struct ButtonStyle {
    std::string id;              // the toolkit id; empty: the text is the id
    bool enabled = true;
    bool frameless = false;      // no fill until hovered
    Vec2 min_size;               // at least this big
    float text_size = 0;         // points; 0: the body size
    std::optional<Color> text_color;
    std::optional<Color> fill;
    std::string hint;            // hover text (already translated)
    bool strong = false;
    std::optional<theme::Family> family;  // none: the proportional family
    float rounding = -1;         // corner radius; negative: the style's
    // Which corners are rounded (the halves of a split button round their outer corners only).
    enum class Corners : std::uint8_t { All, Left, Right } corners = Corners::All;
};

struct Frame {
    std::string id;
    std::optional<Color> fill;
    std::optional<Color> border;
    float border_width = 0;
    float rounding = 0;
    Vec2 padding;                // inner margin
    float content_width = 0;     // 0: as wide as the content
    // With a content width: the body's available width ends there too (not at the area's edge),
    // so rows that fill or measure the available width stay inside the frame.
    bool limit_width = false;
};

// A panel along the left edge (the only side the window uses) with its fill and inner margins,
// from the top to the bottom of the window. Fixed at `width`, or, with a maximum above the
// minimum, resizable: the user drags its right edge (logged as the Hotspot "<id>/edge"), the
// width stays within [min_width, max_width] and the toolkit's memory keeps it under the id
// (`width` is the first one).
struct SidePanel {
    std::string id;
    float width = 0;
    Color fill;
    Vec2 padding;                // inner margins: x left and right, y top and bottom
    float min_width = 0;
    float max_width = 0;
    std::optional<Color> edge;   // a 1-pt separator line along the right edge
};

// A pane along the right edge of the current area, `height` points high, beside what is left of
// the area at its left. `side` is drawn first (in the pane, within its inner margins), then
// `main` in the rest. With a maximum above the minimum the user drags the pane's left edge
// (logged as the Hotspot "<id>/edge"); the width stays within [min_width, max_width] and the
// toolkit's memory keeps it under the id (`width` is the first one). Logged as the Areas "<id>"
// and "<id>/main".
struct RightPane {
    std::string id;
    float width = 0;
    float min_width = 0;
    float max_width = 0;
    float height = 0;
    Vec2 padding;
    std::optional<Color> edge;  // a 1-pt separator line along the pane's left edge
};

// Inner margins with each side on its own.
struct Margins {
    float left = 0, right = 0, top = 0, bottom = 0;
    // `x` left and right, `y` top and bottom.
    static constexpr Margins both(float x, float y) { return {x, x, y, y}; }
};

// The rest of the window, after the side panels of this frame.
struct CentralPanel {
    std::string id = "central";
    Color fill;
    Margins margins;
};

// A floating area pinned by one corner to the same corner of the window, `offset` points inside.
enum class Corner : std::uint8_t { TopLeft, TopRight, BottomLeft, BottomRight };
struct FloatingArea {
    std::string id;
    Corner corner = Corner::BottomRight;
    Vec2 offset;
};

using Body = std::function<void()>;

// ---- Containers ---------------------------------------------------------------------------------

void side_panel(Gui& g, const SidePanel& panel, const Body& body);
void with_right_pane(Gui& g, const RightPane& pane, const Body& side, const Body& main);
void central_panel(Gui& g, const CentralPanel& panel, const Body& body);
void floating_area(Gui& g, const FloatingArea& area, const Body& body);
// A group drawn with a fill, border and inner margin around its content.
Response framed(Gui& g, const Frame& frame, const Body& body);
// The widgets of `body` side by side, `spacing` points apart (negative: the style's spacing),
// vertically centred on the row's controls.
void horizontal(Gui& g, const Body& body, float spacing = -1);

// ---- Widgets ------------------------------------------------------------------------------------

Response label(Gui& g, std::string_view text, const TextStyle& style = {});
Response button(Gui& g, std::string_view text, const ButtonStyle& style = {});
// A check box; flips `value` when clicked (response `changed`).
// A checkbox with its label in the font suited to the label's script.
Response checkbox(Gui& g, std::string_view text, bool& value, std::string_view id = {});
// A row that can be selected; `clicked` when chosen.
Response selectable(Gui& g, std::string_view text, bool selected, std::string_view id = {});
// A one-line text field; `changed` when the text changed in this frame.
Response text_input(Gui& g, std::string_view id, std::string& text, std::string_view hint = {});
// A text field in a given shape: its width (0: the available width), at least `min_height`
// points high, its inner margin, a hint shown while it is empty, and `rows` > 0 for a field of
// that many lines (Enter then starts a new line). `request_focus` gives it the keyboard focus in
// this frame. The response says whether it holds the focus (`focused`), changed, and whether
// the focus left it in this frame (`focus_lost`, edited or not).
struct FieldStyle {
    std::string hint;
    float width = 0;
    float min_height = 0;
    std::optional<Vec2> padding;
    int rows = 0;
    bool request_focus = false;
    // One line whose characters are hidden (a key or a token); the frame log gets dots, never the text.
    bool password = false;
    // The text's size (0: the body size) and family (none: the one suited to the text's script).
    float text_size = 0;
    std::optional<theme::Family> family;
    // A field of rows: its lines wrap at its width (words kept whole, a word wider than the field
    // broken between characters). The text given back holds only the line feeds typed into it.
    bool wrap = false;
    // A wrapping field grows with the rows its text shows, from `rows` up to this many (0: it
    // keeps `rows`); past them it scrolls.
    int max_rows = 0;
};
Response text_field(Gui& g, std::string_view id, std::string& text, const FieldStyle& style);
// A radio button: `clicked` when chosen.
Response radio(Gui& g, std::string_view text, bool selected, std::string_view id = {});
// A section with a header that opens and closes it (open at first when `initially_open`); `body`
// draws its content while it is open. Logged as Kind::Section (checked: open). True while open.
bool collapsing(Gui& g, std::string_view title, std::string_view id, bool initially_open, const Body& body);
// The filled part in `color` (none: the style's).
Response progress_bar(Gui& g, float fraction, Vec2 size, std::string_view text = {},
                      std::optional<Color> color = std::nullopt);
// A drop-down: a box showing `shown`; while it is open, `body` draws its entries (selectables)
// in a pop-up under it, which closes when one is clicked. Logged as a Button with the id and
// the shown text, the open list as a Menu of that id. Width 0: the toolkit's default.
void combo(Gui& g, std::string_view id, std::string_view shown, const Body& body, float width = 0);
// A number dragged with the pointer or typed after a double click, held within [min, max]
// whatever is dragged or typed. `format` is printf's ("%.1f s", "%d"). Logged as a TextInput
// showing the value as formatted.
Response drag_float(Gui& g, std::string_view id, float& value, float min, float max, std::string_view format);
Response drag_count(Gui& g, std::string_view id, std::uint64_t& value, std::uint64_t min, std::uint64_t max);
// The body's widgets greyed and deaf to the pointer while `off`; they are logged not enabled.
void disabled(Gui& g, bool off, const Body& body);

Response image(Gui& g, const Texture& texture, Vec2 size, std::string_view id = {});
void separator(Gui& g);
void space(Gui& g, float points);
// In a row: the gap that puts the next items, `width` wide together, at the area's right edge
// (the usual spacing when they do not fit).
void space_to_right(Gui& g, float width);

// Filled shapes on the current area's layer, in window coordinates (points).
void fill_rect(Gui& g, const Rect& rect, Color color, float rounding = 0, std::string_view id = {});
void fill_circle(Gui& g, Vec2 centre, float radius, Color color, std::string_view id = {});

// Space on top of the spacing that follows every widget: the next widget goes `points` further
// down (in a row: further right) than it would otherwise. (space() instead sets the whole gap.)
void add_space(Gui& g, float points);

// The place the next widget goes (window coordinates) and the room left in the current area.
Vec2 cursor(Gui& g);
float available_width(Gui& g);
float available_height(Gui& g);
// How tall the content of the current panel, area or frame is so far.
float area_used_height(Gui& g);

// For widgets built on hot spots: writes `item` to the frame log (when one is attached), in the
// current scope.
void log_item(Gui& g, Item item);

// ---- Shapes, hot spots and scrolling --------------------------------------------------------------

// The outline of a rectangle and a straight line, in window coordinates.
void stroke_rect(Gui& g, const Rect& rect, Color color, float width = 1, float rounding = 0, std::string_view id = {});
void line(Gui& g, Vec2 from, Vec2 to, Color color, float width = 1, std::string_view id = {});

// Exactly `size` points at the cursor that sense the pointer (and clicks when `clickable`): the
// ground a widget of our own draws on. Logged as Kind::Hotspot under `id`.
Response hotspot(Gui& g, std::string_view id, Vec2 size, bool clickable = true);
// The same ground sensing clicks of both buttons and drags: `dragged` while the primary button
// pressed on it has moved past the toolkit's drag threshold; a press that became a drag is no
// click when it is released.
Response drag_hotspot(Gui& g, std::string_view id, Vec2 size);
// Clicks of both buttons over `rect` (window coordinates), ground already drawn on, taking no
// room in the layout: a row whose whole frame reacts. `clicked` for the primary button,
// `secondary_clicked` for the other; the last item afterwards (for context_menu and hover_text).
// Logged as Kind::Hotspot under `id`.
Response sense_rect(Gui& g, std::string_view id, const Rect& rect);
// While the last item is hovered: `text` as its tooltip.
void hover_text(Gui& g, std::string_view text);
// While the last item is hovered: the pointing hand as the mouse cursor.
void pointer_hand(Gui& g);
// Scrolls the current area so that `rect` (window coordinates) is centred in its view.
void scroll_to(Gui& g, const Rect& rect);

// A block of the layout drawn by `body` only while some of it lies in the view of the current
// area: off the view it keeps the height it had when last drawn, so a list of thousands of rows
// costs only the rows on the screen. `id` names the block in the area (its height is kept in the
// toolkit's memory). A block never drawn yet is drawn.
void lazy_block(Gui& g, std::string_view id, const Body& body);

// A long list of which only the rows in the view of the current area are drawn, and the rows
// `pinned` (one to scroll to, one holding an editor) wherever they are: each row at the place
// the rows above it take, with their heights as last drawn, or `estimate` of a row never drawn.
// The heights are kept per `id` until the width, the fonts or `content` (a stamp of what the
// rows hold) change. `skipped` hears the rows not drawn, in order, so a running count over the
// rows (find's matches) goes on across them. Inside a row of widgets every row is drawn.
struct VirtualList {
    std::string id;
    std::size_t count = 0;
    std::uint64_t content = 0;
    std::vector<std::size_t> pinned;
};
void virtual_list(Gui& g, const VirtualList& list, const std::function<float(std::size_t)>& estimate,
                  const std::function<void(std::size_t)>& row,
                  const std::function<void(std::size_t first, std::size_t last)>& skipped = {});

// A vertically scrolling area across the available width, as tall as its content (as drawn in
// the previous frame) but at most `max_height` points. Logged as Kind::Area under `id`.
void scroll_area(Gui& g, std::string_view id, float max_height, const Body& body);

// ---- Menus ------------------------------------------------------------------------------------------

// The context menu of the item drawn last: a secondary click on it opens the menu, and while it is
// open `body` draws its entries (a click outside closes it). Logged as Kind::Menu under `id`.
// True while it is open.
bool context_menu(Gui& g, std::string_view id, const Body& body);
// An entry of an open menu: its text (in `style.text_color` when given); a click closes the whole
// menu. Logged as Kind::Button.
Response menu_button(Gui& g, std::string_view text, const ButtonStyle& style = {});
// A menu entry with a keyboard hint drawn at its right (shown as written, the entry reacts to no
// key), dimmed and not clickable unless `style.enabled`. Logged as Kind::Button (with `enabled`).
Response menu_item(Gui& g, std::string_view text, std::string_view shortcut, const ButtonStyle& style = {});
// An entry that opens `body` beside the menu while it is hovered or clicked. Logged as a
// Kind::Button for the entry and Kind::Menu under `text` while it is open.
void submenu(Gui& g, std::string_view text, const Body& body);
// Closes the open menu this call is drawn in.
void close_menu(Gui& g);
// A menu that opens under the item drawn last when `open_now` (a click on a button) and stays
// open until a click outside it or an entry closes it; `body` draws its entries while it is open.
// Logged as Kind::Menu under `id`. True while it is open.
bool button_menu(Gui& g, std::string_view id, bool open_now, const Body& body);

// ---- Dialogs ----------------------------------------------------------------------------------------

// A modal dialog in the middle of the window, drawn at the top level of a frame (outside the
// panels) in every frame it is to be shown. The rest of the window is covered with black at an
// opacity of 100 of 255 and takes no pointer input. A dialog that appears comes in front of
// those already shown. `dismissed` reports Escape (which it takes) or a primary click outside its
// window, in a frame in which it is the front dialog and no menu is open. A dialog not drawn in a
// frame is gone. Logged as Kind::Dialog under `id` (background: the cover's colour).
struct DialogStyle {
    std::string id;
    float content_width = 0;  // 0: as wide as the content
    Vec2 padding{16, 16};
};
struct DialogResponse {
    bool dismissed = false;
    Rect rect;
};
DialogResponse modal_dialog(Gui& g, const DialogStyle& style, const Body& body);
// The cover's colour, premultiplied as the toolkit keeps it.
inline constexpr Color kDialogCover{0, 0, 0, 100};

// ---- Pointer ----------------------------------------------------------------------------------------

// Where the pointer is in window coordinates; nothing while it is outside the window.
std::optional<Vec2> pointer_position(Gui& g);
// Whether any pointer button was released in this frame.
bool pointer_released(Gui& g);
// The mouse cursor for this frame: the one that says something is being moved.
void moving_cursor(Gui& g);

// A turning arc that says work is going on: `size` points square, in `color`; asks for a frame
// every 100 ms while it is drawn. Logged as Kind::Spinner (with `hint` as its hover text).
Response spinner(Gui& g, float size, Color color, std::string_view hint = {});

// The size a button would take (text size, padding, minimum size), and a label's text, measured
// before drawing them: for rows whose items are placed from the right edge.
Vec2 button_size(Gui& g, std::string_view text, const ButtonStyle& style = {});
Vec2 text_size(Gui& g, std::string_view text, const TextStyle& style = {});
// `text` as it fits on one line of `width` points in `style`: whole, or cut between characters
// with "…" after it.
std::string cut_to_width(Gui& g, std::string_view text, const TextStyle& style, float width);

// The value of a flag moving towards 0 or 1 over the animation time (a twelfth of a second),
// per id; asks for frames until it arrives.
float animate_bool(Gui& g, std::string_view id, bool value);

// A body that opens and closes over the animation time: closed draws nothing, open draws it
// whole, and in between it is drawn clipped to the height reached so far. Its full height is
// measured whenever it is drawn and kept for the next animation (10 points before the first).
void collapsing_body(Gui& g, std::string_view id, bool open, const Body& body);
inline constexpr float kAnimationSeconds = 1.0f / 12.0f;

// ---- Text in the window's fonts ---------------------------------------------------------------------

// Text styles (points).
inline constexpr float kSmallSize = 11.5f, kBodySize = 14.0f, kButtonSize = 14.0f, kHeadingSize = 21.0f,
                       kMonospaceSize = 12.5f;

// The family `text` needs by its script (theme::family_for_text).
inline theme::Family script_family(std::string_view text) { return theme::family_for_text(text); }

// The widths of characters in the window's fonts, for rich-text layout.
const text::TextMetrics& text_metrics(Gui& g);

// A run of spans laid out as one wrapping text (the available width unless `wrap_width` is
// given) and placed as one item. Spans with a sense react to the pointer: the hovered one shows
// its hover text and the pointing hand, and a click reports it. Each span is logged as a
// Kind::Text item (its text, the union of its pieces, colour, background, size and font).
struct RichTextOptions {
    std::string id;          // the toolkit id; empty: the joined text
    float wrap_width = 0;    // 0: the available width
    float line_spacing = 0;  // between lines
};
struct RichResponse {
    Response response;
    std::optional<std::size_t> hovered_span;
    std::optional<std::size_t> clicked_span;  // only spans with a sense
    std::optional<std::size_t> double_clicked_span;     // the same, the primary button twice
    std::optional<std::size_t> secondary_clicked_span;  // the same, the other button
};
RichResponse rich_text(Gui& g, std::span<const text::Span> spans, const RichTextOptions& options = {});

// Draws spans already laid out, their layout's top left at `origin` (window coordinates), with
// no item of their own: for views that lay out many texts at once inside one hot spot. The span
// under the pointer when `pointer_inside` (the enclosing hot spot is hovered); pieces outside the
// visible part of the area are not drawn.
std::optional<std::size_t> draw_text_layout(Gui& g, Vec2 origin, std::span<const text::Span> spans,
                                            const text::Layout& layout, bool pointer_inside);

// One line of `text` painted with no item of its own, its left edge at `left_centre.x` and its
// middle on `left_centre.y`, in the face of `key`: for widgets of our own that place their texts
// themselves. Returns its size.
Vec2 paint_text(Gui& g, std::string_view text, const theme::FontKey& key, Color color, Vec2 left_centre);
// The size paint_text would take.
Vec2 painted_size(Gui& g, std::string_view text, const theme::FontKey& key);

// ---- Toolkit set-up shared by the shell and the runner ------------------------------------------

// Makes a toolkit context for one window: no settings file (view flags never reach the disk), the
// keyboard table filled with the Key values above, the window's style in its light and dark
// visual sets, and the window's fonts for the interface language in use (the bundled text and
// icon fonts and the system's CJK and Hangul fonts), built with what the first frames show.
ImGuiContext* create_toolkit();
void destroy_toolkit(ImGuiContext* toolkit);

}  // namespace sorvik::ui::widgets
