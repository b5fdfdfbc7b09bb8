#pragma once
// The text-editing engine: keeps a selection in a UTF-8 text, lays the text
// out into word-wrapped lines, maps points to positions, moves the caret by
// keys, inserts and deletes, draws the visible lines, the selection and the
// caret, and keeps the caret in view. It owns neither the text, nor the
// font, nor the drawing: those are the host operations, which a widget
// implements by deriving from OGLE (the text boxes, the tables' cell editor).
//
// Positions are byte offsets into the host's text. Coordinates are points
// with y growing upwards; lines stack downwards from the top of the view
// rectangle. Every position the engine keeps or hands to the host lies in
// 0..text length, also when the host's text is not valid UTF-8.
// Main thread only; no locks.
#include <memory>
#include <vector>

struct OGLE_rect {
    float x0 = 0, y0 = 0, x1 = 0, y1 = 0;
    bool operator==(const OGLE_rect&) const = default;
};

// The key codes of handle_key; any other code from 0 to 255 inserts that byte.
enum : int {
    OGLE_key_text_start = 1,
    OGLE_key_text_end = 4,
    OGLE_key_backspace = 8,
    OGLE_key_left = 28,
    OGLE_key_right = 29,
    OGLE_key_up = 30,
    OGLE_key_down = 31,
    OGLE_key_delete = 127,
};

class OGLE {
public:
    OGLE();
    virtual ~OGLE();
    OGLE(const OGLE&) = delete;
    OGLE& operator=(const OGLE&) = delete;

    // ---- Host operations ----
    // The part of the text area that is visible.
    virtual void host_text_bounds(OGLE_rect& out) = 0;
    // The rectangle the whole text is laid out in: its width is the wrap
    // width; it moves against the text bounds when the text scrolls.
    virtual void host_view_bounds(OGLE_rect& out) = 0;
    // Lines x line height, after every layout.
    virtual void host_set_content_height(float height) = 0;
    // Make the text bounds sit at this offset from the view bounds' lower
    // left corner.
    virtual void host_scroll_to(float offset_x, float offset_y) = 0;
    virtual void host_get_text(const char*& begin, const char*& end) = 0;
    // Replaces bytes [start, end) by the new bytes (an empty range erases).
    virtual void host_replace(int start, int end, const char* new_begin, const char* new_end) = 0;
    virtual float host_line_height() = 0;
    virtual float host_measure(const char* begin, const char* end) = 0;
    // The byte count of the longest prefix that fits the width.
    virtual int host_fit(const char* begin, const char* end, float width) = 0;
    // One line whose line box has its lower left corner at (x, y).
    virtual void host_draw_text(const char* begin, const char* end, float x, float y) = 0;
    // A selection rectangle, or the caret when x0 == x1.
    virtual void host_draw_mark(const OGLE_rect& rect) = 0;
    // Character steps; by default UTF-8 (utf8_next_index / utf8_prev_index)
    // and the ASCII white space of the layout.
    // After skipping white space and then non-white space from p (stops at end).
    virtual const char* host_end_of_next_word(const char* p, const char* end);
    // The start of the character after the one at p, at most end.
    virtual const char* host_next_char(const char* p, const char* end);
    // Position + 1 at or past the end of the text.
    virtual int host_next_char_index(int position);
    // -1 when position is 0.
    virtual int host_prev_char_index(int position);

    // ---- Engine ----
    // Lays the whole text out again.
    void relayout();
    // Selection, visible lines and, when asked and the selection is empty, the caret.
    void draw(bool show_caret);
    void mouse_down(float x, float y, bool extend);
    void mouse_drag(float x, float y);
    void handle_key(int key_code, bool extend);
    // One byte acts as handle_key; more replace the selection.
    void type_text(int count, const char* bytes, bool extend);
    // Replaces text without scrolling; the selection follows the edit.
    void replace_range(int start, int end, const char* new_begin, const char* new_end);
    void get_selection(int* start, int* end) const;
    // Normalises; does not scroll.
    void set_selection(int start, int end);
    void scroll_to_cursor();

    // What the layout and the caret hold (tests and hosts that draw around the text).
    const std::vector<int>& line_starts() const;
    bool active_end_is_end() const;
    float preferred_x() const;
    // The index of the last line start at or before the position; -1 before 0.
    int line_of(int position) const;

private:
    struct state;
    std::unique_ptr<state> m_state;
};

// The white space of layout and word ends: space, tab, LF, VT, FF, CR.
inline bool OGLE_is_space(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}
