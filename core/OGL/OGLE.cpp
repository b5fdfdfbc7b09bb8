/*
 * Implements the editing engine on top of the host operations: the caret and selection state sits
 * behind a pointer, and the text, metrics and drawing are fetched from the host on every call.
 * relayout rebuilds the word-wrapped line starts, and line_of, vertical moves, hit testing, draw
 * and scroll_to_cursor all read them, so every edit path calls host_replace, then relayout, then
 * normalise, and finally scrolls. The exception is replace_range, which does not scroll. The
 * remembered column for up and down survives only a run of vertical key presses.
 */
#include "core/OGL/OGLE.h"

#include "core/utils/UTL_string.h"

#include <algorithm>
#include <cmath>
#include <string_view>

// start and end are byte positions and active_end says which of them is the caret. normalise keeps
// start at or below end and both within the text.
struct OGLE::state {
    std::vector<int> line_starts{0};
    int start = 0;
    int end = 0;
    bool active_end = true; // the end is the moving end (the caret)
    // -1 means no remembered column. The first up or down press sets it; any other key, typing or
    // a mouse press clears it.
    float preferred_x = -1.0f;
};

namespace {

// The host's text as one view, with the positions clamped into it.
struct text_view {
    const char* begin = nullptr;
    int length = 0;

    // Positions outside the text are pulled to its ends: with length 5, clamp(-2) is 0 and
    // clamp(9) is 5.
    int clamp(int position) const { return std::clamp(position, 0, length); }
    const char* at(int position) const { return begin + clamp(position); }
    std::string_view view() const { return {begin, static_cast<std::size_t>(length)}; }
};

bool is_line_break(char c) { return c == '\r' || c == '\n'; }

} // namespace

OGLE::OGLE() : m_state(std::make_unique<state>()) {}

OGLE::~OGLE() = default;

// ---- Default character operations ----

const char* OGLE::host_end_of_next_word(const char* p, const char* end)
{
    // Leading white space is skipped first, so from offset 0 of "  ab c" the result is offset 4,
    // after "ab".
    while (p < end && OGLE_is_space(*p))
        ++p;
    while (p < end && !OGLE_is_space(*p))
        ++p;
    return p;
}

const char* OGLE::host_next_char(const char* p, const char* end)
{
    // At or past the end the step stops at end instead of reading beyond the range.
    if (p >= end)
        return end;
    std::string_view rest(p, static_cast<std::size_t>(end - p));
    return p + utf8_next_index(rest, 0);
}

int OGLE::host_next_char_index(int position)
{
    const char* begin;
    const char* end;
    host_get_text(begin, end);
    std::string_view text(begin, static_cast<std::size_t>(end - begin));
    // A negative position moves one byte up, so -1 steps to 0.
    if (position < 0)
        return position + 1;
    return static_cast<int>(utf8_next_index(text, static_cast<std::size_t>(position)));
}

int OGLE::host_prev_char_index(int position)
{
    // At 0 or below there is no previous character, so -1 is returned.
    if (position <= 0)
        return -1;
    const char* begin;
    const char* end;
    host_get_text(begin, end);
    std::string_view text(begin, static_cast<std::size_t>(end - begin));
    // Past the text's end this steps back one byte without reading any bytes.
    if (static_cast<std::size_t>(position) > text.size())
        return position - 1;
    return static_cast<int>(utf8_prev_index(text, static_cast<std::size_t>(position)));
}

// ---- Layout ----

namespace {

text_view host_text(OGLE& host)
{
    const char* begin;
    const char* end;
    host.host_get_text(begin, end);
    text_view text;
    text.begin = begin;
    // A null begin or an end not after begin yields an empty view of length 0.
    text.length = begin && end > begin ? static_cast<int>(end - begin) : 0;
    return text;
}

} // namespace

// Greedy word wrap. Each line takes runs of blanks and whole words while their measured width fits
// the view width. A line break ends the line and belongs to it. Example with 10-point characters,
// width 50 and the text "ab cd ef": "ab", " " and "cd" reach 50, the blank after "cd" brings it to
// 60, and "ef" would make 80, so the second line starts at byte 6 and the blank stays on the first
// line.
void OGLE::relayout()
{
    OGLE_rect view;
    host_view_bounds(view);
    const float width = view.x1 - view.x0;
    const text_view text = host_text(*this);
    const float line_height = host_line_height();
    const char* const end = text.begin + text.length;

    std::vector<int>& starts = m_state->line_starts;
    starts.assign(1, 0);
    // A step that would not move ends the line one byte on, so that text the
    // host's operations do not advance through is still laid out.
    auto next = [&](const char* p) { return std::max(p + 1, std::min(host_next_char(p, end), end)); };

    const char* line = text.begin;
    while (line < end) {
        const char* p = line;
        float line_width = 0.0f;
        for (;;) {
            const char* blank = p;
            // Blanks never force a wrap, so trailing spaces hang past the view width on their own
            // line.
            while (blank < end && OGLE_is_space(*blank) && !is_line_break(*blank))
                blank = next(blank);
            if (blank > p)
                line_width += host_measure(p, blank);
            p = blank;
            if (p >= end)
                break;
            if (is_line_break(*p)) {
                p = next(p);
                break;
            }
            // The clamp keeps a host override from returning a word end outside p..end.
            const char* word_end = std::clamp(host_end_of_next_word(p, end), p, end);
            if (word_end == p)
                word_end = next(p);
            const float word_width = host_measure(p, word_end);
            if (line_width + word_width > width) {
                // The line ends before the word, but holds at least one
                // character: a word wider than the view goes one character
                // per line.
                if (p == line)
                    p = next(p);
                break;
            }
            line_width += word_width;
            p = word_end;
        }
        // A new start is recorded only while text remains, so the end of the text never begins a
        // line here.
        line = std::min(p, end);
        if (line < end)
            starts.push_back(static_cast<int>(line - text.begin));
    }
    // A final line break opens an empty last line, which gives a caret placed after it a line to
    // sit on.
    if (text.length > 0 && is_line_break(text.begin[text.length - 1]))
        starts.push_back(text.length);
    host_set_content_height(static_cast<float>(starts.size()) * line_height);
}

// Example: with starts {0, 6}, position 5 gives 0 and positions 6 and beyond give 1.
int OGLE::line_of(int position) const
{
    if (position < 0)
        return -1;
    const std::vector<int>& starts = m_state->line_starts;
    auto after = std::upper_bound(starts.begin(), starts.end(), position);
    return static_cast<int>(after - starts.begin()) - 1;
}

const std::vector<int>& OGLE::line_starts() const { return m_state->line_starts; }
bool OGLE::active_end_is_end() const { return m_state->active_end; }
float OGLE::preferred_x() const { return m_state->preferred_x; }

namespace {

// The byte range of a line; the last line runs to the text end.
struct line_range {
    int begin = 0;
    int end = 0;
};

// Callers pass an index within line_starts: vertical and scroll_to_cursor use line_of clamped to
// 0, and draw loops below the start count.
line_range range_of_line(const std::vector<int>& starts, int line, const text_view& text)
{
    line_range range;
    range.begin = text.clamp(starts[static_cast<std::size_t>(line)]);
    range.end = line + 1 < static_cast<int>(starts.size()) ? text.clamp(starts[static_cast<std::size_t>(line) + 1])
                                                           : text.length;
    // If stale starts lie beyond a shortened text, clamping could put end below begin; this keeps
    // the range from being negative.
    range.end = std::max(range.end, range.begin);
    return range;
}

// The same without its trailing carriage return or line feed.
line_range without_break(line_range range, const text_view& text)
{
    // Only the single last byte is removed.
    if (range.end > range.begin && is_line_break(text.begin[range.end - 1]))
        --range.end;
    return range;
}

} // namespace

// ---- Points and lines ----

namespace {

int fit_in_line(OGLE& host, const text_view& text, line_range range, float width)
{
    // A negative width is treated as 0, and the host's count is clamped into the line, so the
    // result always lies within begin..end of the range.
    int fitted = host.host_fit(text.at(range.begin), text.at(range.end), std::max(width, 0.0f));
    return range.begin + std::clamp(fitted, 0, range.end - range.begin);
}

} // namespace

namespace {

int position_of_point(OGLE& host, const std::vector<int>& starts, float x, float y)
{
    OGLE_rect view;
    host.host_view_bounds(view);
    const float line_height = host.host_line_height();
    const text_view text = host_text(host);
    // The negated test also rejects a NaN line height, not just zero or negative ones.
    if (!(line_height > 0.0f))
        return 0;
    const double line = std::floor((static_cast<double>(view.y1) - y) / line_height);
    if (line < 0)
        return 0;
    // Points above the first line map to 0; points below the last line map to the text's end.
    if (line >= static_cast<double>(starts.size()))
        return text.length;
    line_range range = without_break(range_of_line(starts, static_cast<int>(line), text), text);
    // The max keeps the upper bound at or above the lower one for an inverted view, which
    // std::clamp requires.
    float clamped_x = std::clamp(x, view.x0, std::max(view.x0, view.x1));
    return fit_in_line(host, text, range, clamped_x - view.x0);
}

} // namespace

// ---- Selection ----

namespace {

// Swapping flips active_end so the caret keeps its position. Example: start 7, end 3, caret at end
// becomes start 3, end 7, caret at start.
void normalise(int& start, int& end, bool& active_end, int length)
{
    if (end < start) {
        std::swap(start, end);
        active_end = !active_end;
    }
    start = std::clamp(start, 0, length);
    end = std::clamp(end, 0, length);
}

} // namespace

void OGLE::get_selection(int* start, int* end) const
{
    if (start)
        *start = m_state->start;
    if (end)
        *end = m_state->end;
}

void OGLE::set_selection(int start, int end)
{
    m_state->start = start;
    m_state->end = end;
    // active_end is left as it was, unless the swap in normalise flips it.
    normalise(m_state->start, m_state->end, m_state->active_end, host_text(*this).length);
}

// ---- Keys ----

void OGLE::handle_key(int key_code, bool extend)
{
    state& s = *m_state;
    text_view text = host_text(*this);
    // Any key other than up or down ends the run in which the column is remembered.
    if (key_code != OGLE_key_up && key_code != OGLE_key_down)
        s.preferred_x = -1.0f;
    // Normalising first makes start the lower end, which the key cases below rely on.
    normalise(s.start, s.end, s.active_end, text.length);
    int& active = s.active_end ? s.end : s.start;
    // The min and max ensure each step moves at least one byte even when a host override does not
    // advance. -1, or a position past the end, is clamped by the final normalise.
    auto prev = [&](int p) { return p <= 0 ? -1 : std::min(host_prev_char_index(p), p - 1); };
    auto next = [&](int p) { return std::max(host_next_char_index(p), p + 1); };
    // The column measured on the first press is reused. Example: the caret at x 30 moves down to a
    // shorter line and lands at its end; the next press down still aims at x 30. Moving above the
    // first line goes to 0, and moving below the last line goes to the text's end.
    auto vertical = [&](int position, int direction) {
        const int line = std::max(line_of(position), 0);
        const line_range here = range_of_line(s.line_starts, line, text);
        if (s.preferred_x == -1.0f)
            s.preferred_x = host_measure(text.at(here.begin), text.at(std::max(position, here.begin)));
        const int target = line + direction;
        if (target < 0)
            return 0;
        if (target >= static_cast<int>(s.line_starts.size()))
            return text.length;
        return fit_in_line(*this, text, without_break(range_of_line(s.line_starts, target, text), text),
                           s.preferred_x);
    };
    // The relayout here lets the final normalise and scroll see the new lines.
    auto erase = [&](int from, int to) {
        host_replace(from, to, nullptr, nullptr);
        s.start = s.end = from;
        s.active_end = true;
        relayout();
    };

    switch (key_code) {
    case OGLE_key_text_start:
        if (extend)
            active = 0;
        else
            s.start = s.end = 0;
        break;
    case OGLE_key_text_end:
        if (extend)
            active = text.length;
        else
            s.start = s.end = text.length;
        break;
    // With a selection, the selection is erased. Otherwise one character before the caret is
    // erased. At position 0 nothing changes and the method returns without scrolling.
    case OGLE_key_backspace:
        if (s.start < s.end)
            erase(s.start, s.end);
        else if (s.start > 0)
            erase(text.clamp(prev(s.start)), s.start);
        else
            return;
        break;
    // The selection is empty in this branch, so s.end equals s.start.
    case OGLE_key_delete:
        if (s.start < s.end)
            erase(s.start, s.end);
        else if (s.end < text.length)
            erase(s.start, text.clamp(next(s.start)));
        else
            return;
        break;
    // Without extend, a non-empty selection collapses to its start instead of moving.
    case OGLE_key_left:
        if (extend)
            active = prev(active);
        else if (s.start < s.end)
            s.end = s.start;
        else
            s.start = s.end = prev(s.start);
        break;
    case OGLE_key_right:
        if (extend)
            active = next(active);
        else if (s.start < s.end)
            s.start = s.end;
        else
            s.start = s.end = next(s.end);
        break;
    case OGLE_key_up:
    case OGLE_key_down: {
        const int direction = key_code == OGLE_key_up ? -1 : 1;
        if (extend)
            active = vertical(active, direction);
        else if (s.start < s.end && direction < 0)
            s.end = s.start;
        else if (s.start < s.end)
            s.start = s.end;
        else
            s.start = s.end = vertical(s.start, direction);
        break;
    }
    default: {
        // Codes outside 0..255 are ignored. Every other code not handled above replaces the
        // selection with that one byte.
        if (key_code < 0 || key_code > 255)
            return;
        const char byte = static_cast<char>(key_code);
        const int at = s.start;
        host_replace(s.start, s.end, &byte, &byte + 1);
        s.start = s.end = at + 1;
        s.active_end = true;
        relayout();
        break;
    }
    }
    // The host's buffer may have moved during the edit, so the view is fetched again.
    text = host_text(*this);
    normalise(s.start, s.end, s.active_end, text.length);
    scroll_to_cursor();
}

void OGLE::type_text(int count, const char* bytes, bool extend)
{
    // A single byte goes through handle_key, so byte 8 erases and byte 28 moves left. The unsigned
    // cast makes bytes 0x80 and above map to 128..255 instead of negative codes that would be
    // ignored.
    if (count == 1 && bytes) {
        handle_key(static_cast<unsigned char>(bytes[0]), extend);
        return;
    }
    // A count of 0 passes on and replaces the selection with nothing, which erases it.
    if (count < 0 || (count > 0 && !bytes))
        return;
    state& s = *m_state;
    s.preferred_x = -1.0f;
    normalise(s.start, s.end, s.active_end, host_text(*this).length);
    const int at = s.start;
    host_replace(s.start, s.end, bytes, bytes + count);
    s.start = s.end = at + count;
    s.active_end = true;
    relayout();
    normalise(s.start, s.end, s.active_end, host_text(*this).length);
    scroll_to_cursor();
}

// The selection shifts with the edit. Example: selection 6..8 with bytes 2..5 erased gives delta
// -3 and a selection of 3..5. A selection starting inside the replaced range keeps its start, and
// if its end then falls before that start it collapses to the start plus delta, but not before a.
void OGLE::replace_range(int a, int b, const char* new_begin, const char* new_end)
{
    state& s = *m_state;
    const text_view before = host_text(*this);
    a = before.clamp(a);
    b = std::max(before.clamp(b), a);
    const int new_length = new_begin && new_end > new_begin ? static_cast<int>(new_end - new_begin) : 0;
    const int delta = new_length - (b - a);
    const int old_start = s.start;
    if (old_start >= a && old_start < b) {
        s.end += delta;
        if (s.end < old_start) {
            s.start = std::max(old_start + delta, a);
            s.end = s.start;
        }
    } else if (old_start >= b) {
        s.start += delta;
        s.end += delta;
    }
    // An empty replacement is passed as a pair of null pointers.
    host_replace(a, b, new_length ? new_begin : nullptr, new_length ? new_end : nullptr);
    relayout();
    normalise(s.start, s.end, s.active_end, host_text(*this).length);
}

// ---- Mouse ----

void OGLE::mouse_down(float x, float y, bool extend)
{
    state& s = *m_state;
    s.preferred_x = -1.0f;
    const int p = position_of_point(*this, s.line_starts, x, y);
    // Shift-click moves whichever end lies on the click's side and makes that end the caret.
    if (!extend) {
        s.start = s.end = p;
        s.active_end = true;
    } else if (p < s.start) {
        s.start = p;
        s.active_end = false;
    } else {
        s.end = p;
        s.active_end = true;
    }
    normalise(s.start, s.end, s.active_end, host_text(*this).length);
    scroll_to_cursor();
}

void OGLE::mouse_drag(float x, float y)
{
    state& s = *m_state;
    const int p = position_of_point(*this, s.line_starts, x, y);
    (s.active_end ? s.end : s.start) = p;
    normalise(s.start, s.end, s.active_end, host_text(*this).length);
    scroll_to_cursor();
}

// ---- Drawing and scrolling ----

void OGLE::draw(bool show_caret)
{
    const state& s = *m_state;
    OGLE_rect bounds, view;
    host_text_bounds(bounds);
    host_view_bounds(view);
    const float h = host_line_height();
    const text_view text = host_text(*this);
    if (!(h > 0.0f))
        return;
    const int count = static_cast<int>(s.line_starts.size());
    const int first = std::max(0, static_cast<int>(std::floor((view.y1 - bounds.y1) / h)));
    const int last = std::min(count, static_cast<int>(std::ceil((view.y1 - bounds.y0) / h)));
    auto box_bottom = [&](int line) { return view.y1 - static_cast<float>(line + 1) * h; };
    auto x_at = [&](const line_range& range, int position) {
        return view.x0 + host_measure(text.at(range.begin), text.at(std::max(position, range.begin)));
    };

    const int sel_start = text.clamp(s.start), sel_end = text.clamp(s.end);
    if (sel_start < sel_end) {
        for (int line = first; line < last; ++line) {
            const line_range range = range_of_line(s.line_starts, line, text);
            if (range.begin >= sel_end)
                break;
            if (range.end <= sel_start)
                continue;
            // A line the selection passes through is marked from the view's left edge to its right
            // edge, line break included.
            const float x0 = range.begin <= sel_start ? x_at(range, sel_start) : view.x0;
            const float x1 = sel_end <= range.end ? x_at(range, sel_end) : view.x1;
            // A mark without width would read as the caret.
            if (x1 > x0)
                host_draw_mark({x0, box_bottom(line), x1, box_bottom(line) + h});
        }
    }
    for (int line = first; line < last; ++line) {
        const line_range range = without_break(range_of_line(s.line_starts, line, text), text);
        if (range.end > range.begin)
            host_draw_text(text.at(range.begin), text.at(range.end), view.x0, box_bottom(line));
    }
    if (show_caret && sel_start == sel_end) {
        // A caret at the very start of a line is drawn on that line, not at the end of the
        // previous one.
        const int line = std::max(line_of(sel_start), 0);
        if (line >= first && line < last) {
            const float x = x_at(range_of_line(s.line_starts, line, text), sel_start);
            host_draw_mark({x, box_bottom(line), x, box_bottom(line) + h});
        }
    }
}

void OGLE::scroll_to_cursor()
{
    const state& s = *m_state;
    OGLE_rect bounds, view;
    host_text_bounds(bounds);
    host_view_bounds(view);
    const float h = host_line_height();
    const text_view text = host_text(*this);
    const int caret = text.clamp(s.active_end ? s.end : s.start);
    const int line = std::max(line_of(caret), 0);
    const line_range range = range_of_line(s.line_starts, line, text);
    const float caret_x = view.x0 + host_measure(text.at(range.begin), text.at(std::max(caret, range.begin)));
    // A caret at end is kept in view by its line's bottom, and a caret at start by its line's top.
    const float caret_y = s.active_end ? view.y1 - static_cast<float>(line + 1) * h : view.y1 - static_cast<float>(line) * h;
    const float old_x = bounds.x0 - view.x0, old_y = bounds.y0 - view.y0;
    float new_x = old_x, new_y = old_y;
    // The offset is moved so the caret lands on the nearer edge of the text bounds. Example:
    // bounds.x0 40, view.x0 0 and caret_x 25 give a new x offset of 25.
    if (bounds.x0 > caret_x)
        new_x = caret_x - view.x0;
    else if (caret_x > bounds.x1)
        new_x = caret_x - view.x0 - (bounds.x1 - bounds.x0);
    if (bounds.y0 > caret_y)
        new_y = caret_y - view.y0;
    else if (caret_y > bounds.y1)
        new_y = caret_y - view.y0 - (bounds.y1 - bounds.y0);
    // The host is called only when an offset actually changes.
    if (new_x != old_x || new_y != old_y)
        host_scroll_to(new_x, new_y);
}
