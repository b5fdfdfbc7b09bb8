/*
 * Implements an editable text box on top of the OGLE text engine, which it derives from.
 * gui_edit_text keeps the text in m_text and mirrors it to and from a gui_text_provider under its
 * id. It turns keys, clicks and clipboard actions into engine calls, and answers the engine's host
 * callbacks for bounds, measuring, fitting, replacing, scrolling and drawing. Drawing reloads the
 * provider's text while unfocused, draws the frame, then lets the engine draw inside a clip.
 * gui_search_box is a one-line box with a search skin and a "Search" hint, plus a magnifier icon
 * that turns into a clear button while the box is focused or not empty.
 */
#include "core/GUI/gui_edit_text.h"

#include "core/GUI/gui_basic_button.h"
#include "core/GUI/gui_skin_images.h"
#include "core/GUI/gui_sliced_image.h"
#include "core/GUI/gui_text_style.h"
#include "core/OGL/OGL_draw_context.h"
#include "core/OGL/OGL_font.h"
#include "core/platform/win32_platform_services.h"
#include "core/ui/xtim_class.h"
#include "core/utils/UTL_string.h"
#include "core/utils/UTL_translation.h"

#include <algorithm>
#include <cmath>

namespace {

// The command mask the constructor sets on every edit box.
constexpr int mask_edit_box = 8190;
// Cursor ids handed out by query_cursor.
constexpr int cursor_default = 0, cursor_text = 25;
// Offset from the left edge used as the open right end of one-line view bounds and as the width
// given for drawing text.
constexpr float far_right = 9999.0f;

// The key codes the boxes read (the key events' numbering).
enum : int {
    key_backspace = 8,
    key_enter = 13,
    key_escape = 27,
    key_end = 35,
    key_home = 36,
    key_left = 37,
    key_right = 39,
    key_delete = 46,
    key_a = 65,
    key_c = 67,
    key_v = 86,
    key_x = 88,
    // Treated exactly like key_enter by handle_key.
    key_enter_alt = 187,
};

// Half the logical height of a 1 x 2 sheet: one cell; 0 when missing.
int half_image_height(const std::string& name)
{
    return gui_skin_image_height(name, 1, 2) / 2;
}

// "fill_box_text.png" -> "fill_box_text-disabled.png".
std::string disabled_name(const std::string& name)
{
    std::string base, extension;
    str_split_extension(name, base, extension);
    // A name without an extension just gets the suffix, e.g. "frame" -> "frame-disabled".
    return extension.empty() ? base + "-disabled" : base + "-disabled." + extension;
}

} // namespace

gui_edit_text::gui_edit_text(int id, gui_text_provider* provider, OGL_font* font, gui_widget* parent,
                             bool commit_on_change, int layout_mode, int min_width, int inset, std::string frame_image,
                             UTL_postcard change_postcard)
    : gui_widget(id, parent, 0), m_provider(provider), m_frame_image(std::move(frame_image)),
      m_change_postcard(std::move(change_postcard)), m_layout_mode(layout_mode), m_font(font), m_min_width(min_width),
      m_commit_on_change(commit_on_change), m_inset(inset)
{
    // The initial text goes through the engine's replace_range so its layout matches m_text; an
    // empty value skips the call.
    set_command_mask(mask_edit_box);
    std::string initial;
    m_provider->get_text(id, initial);
    if (!initial.empty())
        replace_range(0, 0, initial.data(), initial.data() + initial.size());
    // Registers for the provider's text notifications for this id.
    m_provider->watch_text(id, this, 0, 0);
}

gui_edit_text::~gui_edit_text() = default;

// ---- Focus and provider ----

bool gui_edit_text::accepts_focus()
{
    // Read-only boxes refuse focus. A box that accepts starts editing from the provider's current
    // value, not from stale text.
    if (!m_provider->is_editable(id()))
        return false;
    reload_from_provider();
    return true;
}

void gui_edit_text::focus_lost()
{
    // In commit-on-change mode every key has already written the text. Otherwise the edit reaches
    // the provider only here, when focus leaves.
    if (!m_commit_on_change)
        m_provider->set_text(id(), m_text);
}

void gui_edit_text::reload_from_provider()
{
    std::string fresh;
    m_provider->get_text(id(), fresh);
    // Equal text skips the replace, so the selection and layout stay untouched when nothing
    // changed.
    if (fresh == m_text)
        return;
    replace_range(0, static_cast<int>(m_text.size()), fresh.data(), fresh.data() + fresh.size());
}

void gui_edit_text::commit_to_provider()
{
    // Reading back right after writing makes the box show whatever the provider kept. If the
    // provider alters or rejects the value, the box follows it.
    m_provider->set_text(id(), m_text);
    reload_from_provider();
}

void gui_edit_text::receive(std::int64_t, std::int64_t)
{
    // Any notification re-applies the current selection and re-lays out. The text itself is
    // reloaded on the next unfocused draw or on focus.
    int start, end;
    get_selection(&start, &end);
    set_selection(start, end);
    relayout();
}

// E.g. name "Width" and text "12" give "Width: 12"; with no name, just "12".
std::string gui_edit_text::describe_widget() { return m_name.empty() ? m_text : m_name + ": " + m_text; }

// ---- Keys ----

void gui_edit_text::paste()
{
    std::string pasted;
    if (!win32_get_clipboard_text(pasted))
        return;
    // One-line boxes turn each line break into one blank. "\r\n" is replaced first, so a CRLF
    // gives one blank, not two.
    if (m_layout_mode == one_line) {
        str_replace_all(pasted, "\r\n", " ");
        str_replace_all(pasted, "\r", " ");
        str_replace_all(pasted, "\n", " ");
    }
    int start, end;
    get_selection(&start, &end);
    // The selection is replaced and the caret lands after the pasted bytes, e.g. selection 2..5
    // and "abc" give caret 5.
    replace_range(start, end, pasted.data(), pasted.data() + pasted.size());
    const int after = start + static_cast<int>(pasted.size());
    set_selection(after, after);
    scroll_to_cursor();
}

bool gui_edit_text::handle_key(int character, int key_code, int key_flags)
{
    // Key-up events are swallowed with no effect and no commit.
    if (key_flags & gui_key_up)
        return true;
    const bool extend = (key_flags & gui_key_shift) != 0;
    const bool control = (key_flags & gui_key_control) != 0;
    int start, end;
    get_selection(&start, &end);
    const bool selected = start < end;

    if (control && key_code == key_x) {
        // Without a selection the key is its character, a control code: nothing.
        if (selected) {
            win32_set_clipboard_text(m_text.substr(static_cast<std::size_t>(start),
                                                   static_cast<std::size_t>(end - start))
                                         .c_str());
            // Cut copies the selected bytes, then deletes them through the engine's backspace.
            OGLE::handle_key(OGLE_key_backspace, extend);
        }
    } else if (control && key_code == key_c) {
        if (selected)
            win32_set_clipboard_text(
                m_text.substr(static_cast<std::size_t>(start), static_cast<std::size_t>(end - start)).c_str());
    } else if (control && key_code == key_v) {
        paste();
    } else if (control && key_code == key_a) {
        set_selection(0, static_cast<int>(m_text.size()));
    } else if (key_code == key_backspace) {
        OGLE::handle_key(OGLE_key_backspace, extend);
    } else if (key_code == key_enter || key_code == key_enter_alt) {
        // Enter moves focus back from a focused child to the box. In a focused box it drops focus
        // (one-line only) and sends the change postcard. Otherwise it takes focus.
        if (focused_child()) {
            gui_commander::take_focus(this);
        } else if (has_focus()) {
            if (m_layout_mode == one_line)
                gui_commander::release_focus(this);
            m_change_postcard.send();
        } else {
            gui_commander::take_focus(this);
        }
    } else if (key_code == key_escape) {
        // Escape throws away uncommitted edits by reloading the provider's text before giving up
        // focus.
        reload_from_provider();
        gui_commander::release_focus(this);
    } else if (key_code == key_end || key_code == key_home || key_code == key_left || key_code == key_right ||
               key_code == key_delete) {
        // Maps the window key codes onto the engine's keys; key_delete is the remaining case.
        const int engine_key = key_code == key_end    ? OGLE_key_text_end
                               : key_code == key_home ? OGLE_key_text_start
                               : key_code == key_left ? OGLE_key_left
                               : key_code == key_right ? OGLE_key_right
                                                       : OGLE_key_delete;
        OGLE::handle_key(engine_key, extend);
    } else {
        std::string bytes;
        // Control characters below 32 and characters utf8_append cannot encode return early, so
        // they cause no commit.
        if (character < 32 || !utf8_append(static_cast<std::uint32_t>(character), bytes))
            return true;
        type_text(static_cast<int>(bytes.size()), bytes.data(), extend);
    }
    // Every other key that reaches here, arrows and copy included, writes the text in
    // commit-on-change mode.
    if (m_commit_on_change)
        commit_to_provider();
    return true;
}

// ---- Mouse ----

gui_mouse_result gui_edit_text::mouse_down(float x, float y, int button, int clicks)
{
    // Two or more clicks select everything by passing bounds past both ends of the text.
    if (clicks >= 2)
        set_selection(-99999, 99999);
    else
        OGLE::mouse_down(x, y, win32_is_shift_down());
    gui_commander::take_focus(this);
    return gui_handled;
}

gui_mouse_result gui_edit_text::mouse_drag(float x, float y, int button)
{
    OGLE::mouse_drag(x, y);
    return gui_handled;
}

gui_mouse_result gui_edit_text::query_cursor(float x, float y, int& cursor)
{
    gui_rect visible;
    // The rectangle runs bottom-up (bottom < top); left and bottom edges count as inside, right
    // and top do not.
    if (!get_visible_rect(visible) || x < static_cast<float>(visible.left) || x >= static_cast<float>(visible.right) ||
        y < static_cast<float>(visible.bottom) || y >= static_cast<float>(visible.top))
        return gui_not_handled;
    // The text cursor is shown only while the box has focus.
    cursor = has_focus() ? cursor_text : cursor_default;
    return gui_handled;
}

// ---- Measuring ----

int gui_edit_text::measure_width()
{
    // The hint's width counts only for one-line boxes, e.g. min 10, hint 40.2 -> 41, inset 3 ->
    // 47.
    int width = m_min_width;
    if (m_layout_mode == one_line && m_font)
        width = std::max(width, static_cast<int>(std::ceil(m_font->measure_string(m_hint))));
    return width + 2 * m_inset;
}

int gui_edit_text::measure_height(int width)
{
    // One-line boxes take one frame cell. Wrapped boxes take content plus insets, but never less
    // than the frame. Multi-line boxes take at least the parent's height. All of them take at
    // least one line spacing, rounded up.
    const int frame = half_image_height(m_frame_image);
    int height = frame;
    if (m_layout_mode == wrapped)
        height = std::max(m_content_height + 2 * m_inset, frame);
    else if (m_layout_mode == multi_line)
        height = std::max(m_content_height + 2 * m_inset, parent() ? parent()->rect().top - parent()->rect().bottom : 0);
    const int spacing = m_font ? static_cast<int>(std::ceil(m_font->get_line_spacing())) : 0;
    return std::max(height, spacing);
}

// ---- Drawing ----

void gui_edit_text::draw_frame(OGL_draw_context& context, const gui_rect& rect)
{
    if (m_frame_image.empty())
        return;
    gui_sliced_image cell = gui_skin_image_over(
            m_provider->is_editable(id()) ? m_frame_image : disabled_name(m_frame_image), rect, 3, 3);
    cell.down = 2;
    gui_draw_skin_image(context, cell);
}

void gui_edit_text::draw(OGL_draw_context& context, const gui_rect& rect, const gui_rect& visible)
{
    // Lays out first. A wrapped box whose width changed stores the new width and lays out again,
    // so wrapping follows the current rectangle.
    relayout();
    const int width = rect.right - rect.left;
    if (m_layout_mode == wrapped && width != m_wrap_width) {
        m_wrap_width = width;
        relayout();
    }
    const bool focused = has_focus();
    // Unfocused boxes follow the provider on every draw; a focused box keeps the user's unsaved
    // edit.
    if (!focused)
        reload_from_provider();
    draw_frame(context, rect);

    const gui_rect inner = inset_rect();
    if (!gui_rect_is_empty(inner) && m_font) {
        // The clip is inset horizontally and starts at the rectangle's bottom. Its height is at
        // least the text height plus one inset, rounded up.
        const float clip_width = static_cast<float>(width - 2 * m_inset);
        const float clip_height = std::ceil(std::max(static_cast<float>(rect.top - rect.bottom - 2 * m_inset),
                                                     m_font->get_text_height() + static_cast<float>(m_inset)));
        OGL_clip_scope clip(context, static_cast<float>(rect.left + m_inset), static_cast<float>(rect.bottom),
                            clip_width, clip_height);
        // m_context is set only for the engine's draw. host_draw_text and host_draw_mark return
        // early whenever it is null.
        m_context = &context;
        OGLE::draw(focused);
        m_context = nullptr;
    }
    // The hint shows only in an empty, unfocused box, cut to the box width with an ellipsis.
    if (!m_hint.empty() && m_text.empty() && !focused && m_font) {
        OGLE_rect view;
        view_bounds(view);
        const std::string shown = truncate_with_ellipsis(m_hint, *m_font, static_cast<float>(width));
        const float baseline = m_font->baseline_for_center(view.y0, view.y1) + 1.0f;
        context.draw_string(1, m_font, m_colors.hint, m_colors.hint, view.x0, baseline, shown, 0.0f,
                            static_cast<float>(width), 0, 1.0f);
    }
    draw_decorations(context, rect);
    gui_draw_focus_image(context, this, focus_image());
}

// ---- Engine host ----

gui_rect gui_edit_text::inset_rect() const
{
    gui_rect visible;
    if (!get_visible_rect(visible))
        return {};
    // Empty when the box has no visible rectangle, which keeps draw from running the engine.
    return {visible.left + m_inset, visible.bottom + m_inset, visible.right - m_inset, visible.top - m_inset};
}

float gui_edit_text::centred_line_bottom() const
{
    const float spacing = m_font ? m_font->get_line_spacing() : 0.0f;
    // Centres one line spacing in the rectangle, e.g. bottom 0, top 24 and spacing 16 give bottom
    // 4; centred_line_top gives 20.
    return static_cast<float>(rect().bottom) + (static_cast<float>(rect().top - rect().bottom) - spacing) / 2.0f;
}

float gui_edit_text::centred_line_top() const
{
    const float spacing = m_font ? m_font->get_line_spacing() : 0.0f;
    return static_cast<float>(rect().top) - (static_cast<float>(rect().top - rect().bottom) - spacing) / 2.0f;
}

void gui_edit_text::text_bounds(OGLE_rect& out)
{
    const gui_rect inner = inset_rect();
    out = {static_cast<float>(inner.left), static_cast<float>(inner.bottom), static_cast<float>(inner.right),
           static_cast<float>(inner.top)};
}

void gui_edit_text::view_bounds(OGLE_rect& out)
{
    const gui_rect& r = rect();
    switch (m_layout_mode) {
    case one_line: {
        // The top is the centred baseline plus the ascent. The left edge moves left by the
        // horizontal scroll, and the right end is left open.
        const float top = m_font ? m_font->baseline_for_center(static_cast<float>(r.bottom), static_cast<float>(r.top)) +
                                       m_font->get_ascent()
                                 : static_cast<float>(r.top);
        out = {static_cast<float>(r.left + m_inset - m_horizontal_scroll), static_cast<float>(r.bottom + m_inset),
               static_cast<float>(r.left) + far_right, top};
        break;
    }
    case wrapped:
        text_bounds(out);
        break;
    // Multi-line boxes use the inset visible rectangle.
    default: {
        const gui_rect inner = inset_rect();
        out = {static_cast<float>(inner.left), static_cast<float>(inner.bottom), static_cast<float>(inner.right),
               static_cast<float>(inner.top)};
        break;
    }
    }
}

void gui_edit_text::host_text_bounds(OGLE_rect& out) { text_bounds(out); }
void gui_edit_text::host_view_bounds(OGLE_rect& out) { view_bounds(out); }

void gui_edit_text::host_set_content_height(float height)
{
    // Heights are truncated to whole units. Only a change in the whole value marks the height
    // dirty, so re-measuring happens only when it matters.
    const int whole = static_cast<int>(height);
    if (whole == m_content_height)
        return;
    m_content_height = whole;
    mark_dirty(gui_dirty_height);
}

void gui_edit_text::host_scroll_to(float offset_x, float offset_y)
{
    if (m_layout_mode == one_line) {
        // One-line boxes scroll themselves through m_horizontal_scroll, which view_bounds applies.
        m_horizontal_scroll = static_cast<int>(offset_x);
    } else if (m_layout_mode == multi_line && parent()) {
        OGLE_rect view;
        view_bounds(view);
        // Multi-line boxes scroll the parent instead, with y flipped to bottom-up, e.g. view 100,
        // content 300 and offset 0 give -200.
        parent()->scroll_to(offset_x, (view.y1 - view.y0) - static_cast<float>(m_content_height) - offset_y);
    }
}

void gui_edit_text::host_get_text(const char*& begin, const char*& end)
{
    begin = m_text.data();
    end = m_text.data() + m_text.size();
}

void gui_edit_text::host_replace(int start, int end, const char* new_begin, const char* new_end)
{
    // A null new_begin deletes the range without inserting.
    m_text.replace(static_cast<std::size_t>(start), static_cast<std::size_t>(end - start),
                   new_begin ? std::string(new_begin, new_end) : std::string());
}

float gui_edit_text::host_line_height() { return m_font ? m_font->get_line_spacing() : 0.0f; }

float gui_edit_text::host_measure(const char* begin, const char* end)
{
    return m_font ? m_font->measure_text(begin, end) : 0.0f;
}

int gui_edit_text::host_fit(const char* begin, const char* end, float width)
{
    // Returns how many bytes from begin fit in width.
    return m_font ? static_cast<int>(m_font->fit_text(begin, end, width, false) - begin) : 0;
}

void gui_edit_text::host_draw_text(const char* begin, const char* end, float x, float y)
{
    if (!m_context || !m_font)
        return;
    const int color = has_focus() ? m_colors.focused_text : m_colors.unfocused_text;
    // Lifts the baseline by the descent plus half the spacing left over by ascent and descent,
    // floored. E.g. descent 4, ascent 12 and spacing 20 give y + 6.
    const float baseline =
        y + std::floor(m_font->get_descent() +
                       (m_font->get_line_spacing() - m_font->get_ascent() - m_font->get_descent()) / 2.0f);
    m_context->draw_text(0, m_font, color, -1, x, baseline, begin, end, 0.0f, far_right, 0, 1.0f);
}

float gui_edit_text::caret_alpha()
{
    // Blinks twice per second: elapsed 0.7 gives 1 (shown) and 1.2 gives 2 (hidden).
    return static_cast<long long>(app_frame_timer().elapsed * 2.0) % 2 == 1 ? 1.0f : 0.0f;
}

void gui_edit_text::host_draw_mark(const OGLE_rect& r)
{
    // Unfocused one-line boxes show neither caret nor selection.
    if (!m_context || (m_layout_mode == one_line && !has_focus()))
        return;
    // A zero-width mark is the caret, drawn one unit wide and blinking. Any wider mark is the
    // selection, drawn opaque.
    if (r.x0 == r.x1) {
        const int x = static_cast<int>(r.x0);
        m_context->draw_rounded_frame({x, static_cast<int>(r.y0), x + 1, static_cast<int>(r.y1)}, 0, m_colors.caret,
                                      caret_alpha());
        return;
    }
    m_context->draw_rounded_frame(
        {static_cast<int>(r.x0), static_cast<int>(r.y0), static_cast<int>(r.x1), static_cast<int>(r.y1)}, 0,
        m_colors.selection, 1.0f);
}

// ---- Search box ----

gui_search_box::gui_search_box(int id, gui_text_provider* provider, int font_index, gui_widget* parent,
                               int commit_mode, UTL_postcard change_postcard, UTL_postcard cleared_postcard)
    : gui_edit_text(id, provider, gui_get_font(font_index), parent, commit_mode == 1, one_line, 10, 3, "fill_box_text.png",
                    std::move(change_postcard)),
      m_cleared_postcard(std::move(cleared_postcard))
{
    m_hint = translate_text("Search");
    set_focus_image("focus_res_search_box.png");
    m_colors.caret = 24;
    m_colors.focused_text = 22;
    m_colors.unfocused_text = 24;
    m_colors.selection = 23;
}

bool gui_search_box::accepts_focus()
{
    if (!gui_edit_text::accepts_focus())
        return false;
    // Focusing selects everything by sending Ctrl+A key-down. A focused child gets it first, and
    // the box handles it itself only if no child took it and its command mask includes letter
    // keys.
    const int control_a_flags = gui_key_control | gui_key_down;
    gui_commander* child = focused_child();
    if (!(child && child->dispatch_key('a', key_a, control_a_flags)) && (command_mask() & gui_keys_letters))
        handle_key('a', key_a, control_a_flags);
    return true;
}

// The clear button replaces the magnifier while focused or while text is present.
bool gui_search_box::shows_clear_button() const { return has_focus() || !text().empty(); }

OGLE_rect gui_search_box::icon_rect() const
{
    // An 18-unit-wide icon ending 8 units from the right edge, spanning the centred line.
    return {static_cast<float>(rect().right - 26), centred_line_bottom(), static_cast<float>(rect().right - 8),
            centred_line_top()};
}

bool gui_search_box::in_icon(float x, float y) const
{
    const OGLE_rect icon = icon_rect();
    // Edges count as inside the icon.
    return x >= icon.x0 && x <= icon.x1 && y >= icon.y0 && y <= icon.y1;
}

gui_mouse_result gui_search_box::mouse_down(float x, float y, int button, int clicks)
{
    // A press on the clear button is only recorded; it does not reach the engine or move focus.
    if (shows_clear_button() && in_icon(x, y)) {
        m_pressed = true;
        return gui_handled;
    }
    return gui_edit_text::mouse_down(x, y, button, clicks);
}

void gui_search_box::mouse_up(float x, float y, int button)
{
    const bool was_pressed = m_pressed;
    m_pressed = false;
    // A release after a press elsewhere goes to the m_mouse_up hook, when one is set.
    if (!was_pressed) {
        if (m_mouse_up)
            m_mouse_up();
        return;
    }
    // A press on the clear button only clears if the release is still on the icon.
    if (!in_icon(x, y))
        return;
    if (has_focus())
        gui_commander::release_focus(this);
    // The provider is cleared after focus is released, then the cleared postcard is sent.
    m_provider->set_text(id(), std::string());
    m_cleared_postcard.send();
}

bool gui_search_box::accepts_gesture(gui_gesture_detector* detector)
{
    const auto& own = gesture_detectors();
    // Accepts only gestures from the box's own detectors.
    return std::find(own.begin(), own.end(), detector) != own.end();
}

int gui_search_box::measure_width()
{
    int width = gui_edit_text::measure_width();
    // Never narrower than the search skin image.
    return std::max(width, gui_skin_image_width("search_box.png"));
}

int gui_search_box::measure_height(int)
{
    const int text = m_font ? static_cast<int>(m_font->get_text_height()) : 0;
    // The taller of the font's text height and one search-skin cell.
    return std::max(text, half_image_height("search_box.png"));
}

void gui_search_box::draw_frame(OGL_draw_context& context, const gui_rect& r)
{
    gui_sliced_image cell = gui_skin_image_over("search_box.png", r, 3, 4);
    cell.down = 2;
    // Row 0 of the skin is the focused look, row 1 the unfocused one.
    cell.row = has_focus() ? 0 : 1;
    gui_draw_skin_image(context, cell);
}

void gui_search_box::draw_decorations(OGL_draw_context& context, const gui_rect&)
{
    const OGLE_rect icon = icon_rect();
    gui_sliced_image cell = gui_skin_image_over(
            "icon_magnifying_glass.png",
            {static_cast<int>(icon.x0), static_cast<int>(icon.y0), static_cast<int>(icon.x1), static_cast<int>(icon.y1)},
            4, 4);
    if (shows_clear_button()) {
        cell.name = "icon_cancel.png";
        cell.down = 2;
        // The clear icon uses row 0 while pressed and row 1 otherwise.
        cell.row = m_pressed ? 0 : 1;
    }
    cell.fit = 1;
    gui_draw_skin_image(context, cell);
}

void gui_search_box::text_bounds(OGLE_rect& out)
{
    // Text runs from 12 units inside the left edge to 30 inside the right, clear of the icon at
    // right-26..right-8.
    out = {static_cast<float>(rect().left + 12), centred_line_bottom(), static_cast<float>(rect().right - 30),
           centred_line_top()};
}

void gui_search_box::view_bounds(OGLE_rect& out)
{
    // The same line band, shifted left by the horizontal scroll and open on the right like the
    // base one-line view.
    out = {static_cast<float>(rect().left - m_horizontal_scroll + 12), centred_line_bottom(),
           static_cast<float>(rect().left) + far_right, centred_line_top()};
}
