/*
 * Implements a skinned button widget that draws one cell of an image sheet and one label per
 * state, then four kinds built on it. get_state turns enabled, pressed, on and hover into a state
 * index. That index picks the sheet cell through m_cells, the label through m_labels and the style
 * through m_styles, and the measuring and drawing code read all three by it. A mouse press inside
 * the hit rectangle is recorded, a release inside it calls activate, and each subclass fixes its
 * cell order and what activation does.
 */
#include "core/GUI/gui_basic_button.h"

#include "core/GUI/gui_sliced_image.h"
#include "core/OGL/OGL_draw_context.h"
#include "core/OGL/OGL_font.h"
#include "core/ui/app_ui_state.h"
#include "core/ui/window_mgr.h"
#include "core/utils/UTL_string.h"

#include <algorithm>
#include <cmath>
#include <initializer_list>
#include <utility>

namespace {

constexpr int cursor_button = 18;
// Pixels added to each side of the image when only the image, not the whole rect, is clickable.
constexpr int hit_margin = 10;
// Pixels the focus frame extends beyond the rectangle it surrounds.
constexpr int focus_margin = 2;

// Edges count as inside here, while inside_half_open below leaves out the right and top edges;
// presses use this test and hover uses the other.
bool inside_closed(const gui_rect& r, int x, int y) { return x >= r.left && x <= r.right && y >= r.bottom && y <= r.top; }

bool inside_half_open(const gui_rect& r, float x, float y)
{
    return x >= static_cast<float>(r.left) && x < static_cast<float>(r.right) && y >= static_cast<float>(r.bottom) &&
           y < static_cast<float>(r.top);
}

gui_rect grown(const gui_rect& r, int by) { return {r.left - by, r.bottom - by, r.right + by, r.top + by}; }

void draw_focus_cell(OGL_draw_context& context, const std::string& image, const gui_rect& rect)
{
    gui_draw_skin_image(context, gui_skin_image_over(image, rect, 3, 3));
}

} // namespace

void gui_draw_focus_image_over(OGL_draw_context& context, gui_widget* widget, const std::string& image,
                               const gui_rect& rect)
{
    if (image.empty() || !widget->has_focus())
        return;
    draw_focus_cell(context, image, grown(rect, focus_margin));
}

// ---- gui_basic_button ----

gui_basic_button::gui_basic_button(int id, gui_widget* parent, std::string image, std::string focus_image,
                                   int cell_count, bool stretch, const gui_text_style& style, int fit_mode,
                                   bool whole_rect_clickable, bool has_hover_cell, int image_load_type)
    : gui_widget(id, parent, 0), m_has_hover_cell(has_hover_cell), m_image(std::move(image)),
      m_cell_count(cell_count), m_stretch(stretch), m_fit_mode(fit_mode), m_whole_rect_clickable(whole_rect_clickable),
      m_image_load_type(image_load_type)
{
    // Every state starts with the same style; set_state_label later changes one state's colour
    // alone.
    m_styles.fill(style);
    set_focus_image(focus_image);
    // Looked up once now, so that a missing image is reported at construction;
    // in the sheet's own layout, which a padded sheet's entry keeps.
    gui_skin_image_width(m_image, 1, std::max(1, m_cell_count), m_image_load_type, gui_report_always);
}

int gui_basic_button::get_state()
{
    // The order of checks is disabled, pressed, on, hover, normal, so a pressed button reports
    // pressed even while hovered, and hover shows only when the sheet has a hover cell. The base
    // gui_widget test is called directly here, not this class's hit-rectangle version below.
    const bool hovered = gui_widget::is_mouse_over();
    if (!is_enabled())
        return is_on() ? gui_button_disabled_on : gui_button_disabled;
    if (m_pressed)
        return is_on() ? gui_button_pressed_on : gui_button_pressed;
    if (is_on())
        return gui_button_on;
    if (hovered && m_has_hover_cell)
        return gui_button_hover;
    return gui_button_normal;
}

std::string gui_basic_button::get_text() { return m_labels[static_cast<std::size_t>(get_state())]; }

bool gui_basic_button::set_label(const std::string& text)
{
    bool changed = false;
    // Sets the same text for every state; only a real change marks width and height dirty, so
    // repeated calls with unchanged text cause no re-layout.
    for (std::string& label : m_labels)
        if (label != text) {
            label = text;
            changed = true;
        }
    if (changed)
        mark_dirty(gui_dirty_width | gui_dirty_height);
    return changed;
}

void gui_basic_button::set_state_label(int state, const std::string& text, int color)
{
    // A state outside the table is ignored, and an unchanged text and colour cause no re-layout.
    if (state < 0 || state >= gui_button_state_count)
        return;
    auto index = static_cast<std::size_t>(state);
    if (m_labels[index] == text && m_styles[index].color == color)
        return;
    m_labels[index] = text;
    m_styles[index].color = color;
    mark_dirty(gui_dirty_width | gui_dirty_height);
}

void gui_basic_button::set_image_cells(int cell_count, const std::array<int, gui_button_state_count>& cells,
                                       int label_offset)
{
    m_cell_count = cell_count;
    m_cells = cells;
    m_label_offset = label_offset;
    mark_dirty(gui_dirty_width | gui_dirty_height);
}

void gui_basic_button::set_sizing(int min_width, int text_padding)
{
    m_min_width = min_width;
    m_text_padding = text_padding;
    mark_dirty(gui_dirty_width | gui_dirty_height);
}

// ---- Images and hits ----

gui_sliced_image gui_basic_button::image_cell(int state, const gui_rect& rect, int vertical_mode,
                                              int horizontal_mode) const
{
    // row picks the state's cell and down is the number of cells down the sheet.
    gui_sliced_image cell;
    cell.name = m_image;
    cell.rect = rect;
    cell.row = m_cells[static_cast<std::size_t>(state)];
    cell.down = m_cell_count;
    cell.vertical_mode = vertical_mode;
    cell.horizontal_mode = horizontal_mode;
    cell.fit = m_fit_mode;
    cell.load_type = m_image_load_type;
    return cell;
}

gui_rect gui_basic_button::get_image_rect()
{
    if (m_image.empty())
        return {};
    const int vertical = m_stretch ? 4 : 1;
    gui_sliced_image cell = image_cell(get_state(), rect(), vertical, m_label_offset != 0 ? 0 : vertical);
    cell.fit = 0;
    return gui_skin_image_cell_rect(cell);
}

gui_rect gui_basic_button::get_hit_rect()
{
    const gui_rect& r = rect();
    if (m_whole_rect_clickable)
        return r;
    // Example: an image from 20 to 60 in a widget spanning 0 to 100 gives a hit span of 10 to 70;
    // the clip keeps the hit area inside the widget.
    const gui_rect image = grown(get_image_rect(), hit_margin);
    return {std::max(image.left, r.left), std::max(image.bottom, r.bottom), std::min(image.right, r.right),
            std::min(image.top, r.top)};
}

// ---- Mouse ----

gui_mouse_result gui_basic_button::mouse_down(float x, float y, int, int)
{
    // Coordinates are truncated to ints before the closed test. A press outside the hit rect still
    // returns handled, so the event is consumed with m_pressed left false.
    m_pressed = inside_closed(get_hit_rect(), gui_truncate(x), gui_truncate(y));
    if (m_pressed)
        on_press();
    return gui_handled;
}

void gui_basic_button::mouse_up(float x, float y, int)
{
    // Only the release position and the enabled state decide activation here.
    if (inside_closed(get_hit_rect(), gui_truncate(x), gui_truncate(y)) && is_enabled())
        activate();
    // on_release runs before m_pressed clears, whether or not the button activated.
    on_release();
    m_pressed = false;
}

void gui_basic_button::mouse_cancel(int)
{
    // A cancelled gesture releases the button without activating it.
    on_release();
    m_pressed = false;
}

bool gui_basic_button::is_mouse_over()
{
    const app_mouse_input& mouse = app_shell_ui().mouse;
    // Uses the shell's latest mouse position in UI coordinates, with the half-open test.
    return inside_half_open(get_hit_rect(), mouse.ui_x, mouse.ui_y);
}

gui_mouse_result gui_basic_button::query_cursor(float, float, int& cursor)
{
    if (!is_enabled() || !is_mouse_over())
        return gui_not_handled;
    cursor = cursor_button;
    return gui_handled;
}

bool gui_basic_button::accepts_gesture(gui_gesture_detector* detector)
{
    const auto& own = gesture_detectors();
    // Only detectors registered on this widget are accepted.
    return std::find(own.begin(), own.end(), detector) != own.end();
}

// ---- Measuring ----

namespace {

struct image_size {
    int width = 0, height = 0;
};

// Asked with the sheet's own layout: a padded sheet's entry is made for the
// layout of its first lookup, and the drawing reads its cells by that layout.
image_size size_of(const std::string& name, int cells_down, int load_type)
{
    const int down = std::max(1, cells_down);
    // Width and height are for the sheet laid out one cell across and cells_down high. The count
    // is at least 1, so an unset count still looks up a valid layout.
    return {gui_skin_image_width(name, 1, down, load_type), gui_skin_image_height(name, 1, down, load_type)};
}

} // namespace

int gui_basic_button::available_label_width(int width) const
{
    // A label beside the image gets what is left after the image and the offset; a centred label
    // loses the padding on both sides, so a width of 200 with padding 8 gives 184.
    if (m_label_offset != 0)
        return width - size_of(m_image, m_cell_count, m_image_load_type).width - m_label_offset;
    return width - 2 * m_text_padding;
}

int gui_basic_button::label_lines(int state, int available_width) const
{
    const std::string& label = m_labels[static_cast<std::size_t>(state)];
    OGL_font* font = m_styles[static_cast<std::size_t>(state)].get_font();
    // Wrapped labels are counted by the font at the available width; unwrapped ones count one line
    // per line break, even without a font.
    if (m_wrap)
        return font && !label.empty() ? font->count_string_lines(label, static_cast<float>(available_width)) : 0;
    return static_cast<int>(str_split_lines(label).size());
}

float gui_basic_button::label_block_height(int state, int available_width) const
{
    OGL_font* font = m_styles[static_cast<std::size_t>(state)].get_font();
    if (!font)
        return 0.0f;
    return static_cast<float>(label_lines(state, available_width)) * font->get_text_height();
}

int gui_basic_button::measure_width()
{
    const int image_part = size_of(m_image, m_cell_count, m_image_load_type).width;
    int text_part = 0;
    // Wrapped labels add no text width and fit whatever width the layout gives. Otherwise the
    // widest line over all states, rounded up, sets the text part, so the button keeps its width
    // as its state changes.
    if (!m_wrap)
        for (int state = 0; state < gui_button_state_count; ++state) {
            OGL_font* font = m_styles[static_cast<std::size_t>(state)].get_font();
            if (!font)
                continue;
            for (const std::string& line : str_split_lines(m_labels[static_cast<std::size_t>(state)]))
                text_part = std::max(text_part, static_cast<int>(std::ceil(font->measure_string(line))));
        }
    // Example: an image 32 wide, an offset of 6 and text 80 wide give 118; a centred label with
    // padding 8 gives max(96, 32) = 96.
    const int width = m_label_offset != 0 ? image_part + m_label_offset + text_part
                                          : std::max(text_part + 2 * m_text_padding, image_part);
    return std::max(width, m_min_width);
}

int gui_basic_button::measure_height(int width)
{
    const image_size image = size_of(m_image, m_cell_count, m_image_load_type);
    int height = 0;
    // Example: width 100 with a sheet 50 wide, 120 high and 4 cells gives 100*120/50/4 = 60;
    // integer division truncates at each step.
    if (m_fit_mode != 0) {
        // The height follows the width at the cell's aspect; without an image
        // (or cells) there is no aspect to follow.
        if (image.width > 0 && m_cell_count > 0)
            height = width * image.height / image.width / m_cell_count;
    } else {
        // One cell's height is raised to the tallest state's label block at this width, so no
        // state's label overflows.
        height = m_cell_count > 0 ? image.height / m_cell_count : 0;
        const int available = available_label_width(width);
        for (int state = 0; state < gui_button_state_count; ++state)
            height = std::max(height, static_cast<int>(std::lround(label_block_height(state, available))));
    }
    return std::max(height, m_min_height);
}

// ---- Drawing ----

void gui_basic_button::draw(OGL_draw_context& context, const gui_rect& r, const gui_rect&)
{
    const float alpha = get_effective_alpha();
    const int state = get_state();
    const int vertical = !m_stretch ? 1 : m_fit_mode == 0 ? 3 : 4;
    const int horizontal = m_label_offset != 0 ? 0 : vertical;
    if (!m_image.empty()) {
        gui_sliced_image cell = image_cell(state, r, vertical, horizontal);
        cell.alpha = alpha;
        gui_draw_skin_image(context, cell);
    }

    const std::string& label = m_labels[static_cast<std::size_t>(state)];
    gui_text_style& style = m_styles[static_cast<std::size_t>(state)];
    if (OGL_font* label_font = style.get_font(); !label.empty() && label_font) {
        OGL_font& font = *label_font;
        const bool offset = m_label_offset != 0;
        const int image_width = size_of(m_image, m_cell_count, m_image_load_type).width;
        // A label beside the image starts right of the image and is left-aligned (0); otherwise x
        // is the integer centre and the alignment is 1.
        const float x = offset ? static_cast<float>(r.left + m_label_offset + image_width)
                               : static_cast<float>((r.left + r.right) / 2);
        const int alignment = offset ? 0 : 1;
        const int available = available_label_width(r.right - r.left);
        const int n = label_lines(state, available);
        const float block = static_cast<float>(n) * font.get_text_height();
        const int height = r.top - r.bottom;
        // Slack is the spare height split evenly above and below the label block, so lower and
        // upper bound the band that holds all the lines.
        const float slack = (static_cast<float>(height) - block) * 0.5f;
        float lower = static_cast<float>(r.bottom) + slack;
        float upper = static_cast<float>(r.top) - slack;
        const auto text_height = static_cast<long long>(std::floor(font.get_text_height()));
        // When the floored text height and the rect height differ in parity (one odd, one even),
        // the whole band moves up one pixel.
        if ((text_height % 2 != 0) != (height % 2 != 0)) {
            lower += 1.0f;
            upper += 1.0f;
        }
        const float line_alpha =
            alpha * style.alpha * (state == gui_button_disabled || state == gui_button_disabled_on ? 0.5f : 1.0f);
        const std::vector<std::string> lines = str_split_lines(label);
        const float step = n > 0 ? block / static_cast<float>(n) : 0.0f;
        for (std::size_t i = 0; i < lines.size(); ++i) {
            const float fi = static_cast<float>(i);
            const float baseline =
                font.baseline_for_center(lower + static_cast<float>(n - 1) * step - fi * step, upper - fi * step);
            // Wrapped lines pass the available width to draw_string; unwrapped lines are first cut
            // to that width with an ellipsis.
            if (m_wrap)
                context.draw_string(0, &font, style.color, style.second_color, x, baseline, lines[i], 0.0f,
                                    static_cast<float>(available), alignment, line_alpha);
            else
                context.draw_string(0, &font, style.color, style.second_color, x, baseline,
                                    truncate_with_ellipsis(lines[i], font, static_cast<float>(available)), 0.0f,
                                    static_cast<float>(available), alignment, line_alpha);
        }
    }
    // The focus image is drawn last, so it sits over the cell and the label.
    draw_focus(context);
}

void gui_basic_button::draw_focus(OGL_draw_context& context) { gui_draw_focus_image(context, this, focus_image()); }

// ---- The four classes ----

namespace {

int action_cell_count(bool disableable, bool has_hover_cell)
{
    // Normal and pressed are always counted, plus one for a disabled cell and one for a hover
    // cell, giving 2 to 4.
    return 2 + (disableable ? 1 : 0) + (has_hover_cell ? 1 : 0);
}

// Cells 0, 1, 2, ... given to the states in the order listed, each only when
// its condition holds; unlisted states show cell 0.
std::array<int, gui_button_state_count> cells_in_order(std::initializer_list<std::pair<int, bool>> states)
{
    std::array<int, gui_button_state_count> cells{};
    int next = 0;
    // Example: disabled absent and normal, pressed and hover present give normal 0, pressed 1 and
    // hover 2; every other state shows 0.
    for (auto [state, present] : states)
        if (present)
            cells[static_cast<std::size_t>(state)] = next++;
    return cells;
}

} // namespace

gui_action_button::gui_action_button(gui_widget* parent, std::string image, std::string focus_image, int id,
                                     bool disableable, bool stretch, gui_command_provider* commands,
                                     const gui_text_style& style, int fit_mode, bool has_hover_cell,
                                     int image_load_type)
    : gui_basic_button(id, parent, std::move(image), std::move(focus_image),
                       action_cell_count(disableable, has_hover_cell), stretch, style, fit_mode, false, has_hover_cell,
                       image_load_type),
      m_commands(commands)
{
    // The hover cell follows the pressed one even where the sheet has none.
    set_image_cells(cell_count(),
                    cells_in_order({{gui_button_disabled, disableable},
                                    {gui_button_normal, true},
                                    {gui_button_pressed, true},
                                    {gui_button_hover, true}}),
                    0);
}

gui_action_button_dynamic_text::gui_action_button_dynamic_text(gui_widget* parent, std::string image,
                                                               std::string focus_image, int id, bool disableable,
                                                               bool stretch, gui_command_provider* commands,
                                                               gui_text_provider* texts, const gui_text_style& style,
                                                               int fit_mode, bool has_hover_cell)
    : gui_action_button(parent, std::move(image), std::move(focus_image), id, disableable, stretch, commands, style,
                        fit_mode, has_hover_cell, 1),
      m_texts(texts)
{
    // Registers for text-change notices on this id. receive then only marks the size dirty, and
    // the new text is fetched at the next measure or draw.
    m_texts->watch_text(id, this, 0, 0);
}

void gui_action_button_dynamic_text::follow_text()
{
    std::string text;
    m_texts->get_text(id(), text);
    set_label(text);
}

std::string gui_action_button_dynamic_text::get_text()
{
    std::string text;
    // Reads the provider directly rather than the stored label, so the text can be newer than what
    // was last drawn.
    m_texts->get_text(id(), text);
    return text;
}

void gui_action_button_dynamic_text::draw(OGL_draw_context& context, const gui_rect& rect, const gui_rect& visible)
{
    // The label is refreshed before drawing, so the provider's current text shows even without a
    // notice.
    follow_text();
    gui_action_button::draw(context, rect, visible);
}

int gui_action_button_dynamic_text::measure_width()
{
    follow_text();
    return gui_action_button::measure_width();
}

void gui_action_button_dynamic_text::receive(std::int64_t, std::int64_t)
{
    mark_dirty(gui_dirty_width | gui_dirty_height);
}

gui_toggle_button::gui_toggle_button(gui_widget* parent, std::string image, std::string focus_image, int id,
                                     bool disableable, bool stretch, gui_controls_provider* controls,
                                     const gui_text_style& style, int image_load_type)
    : gui_basic_button(id, parent, std::move(image), std::move(focus_image), 4 + (disableable ? 2 : 0), stretch,
                       style, 0, true, false, image_load_type),
      m_controls(controls)
{
    set_image_cells(cell_count(),
                    cells_in_order({{gui_button_disabled, disableable},
                                    {gui_button_disabled_on, disableable},
                                    {gui_button_normal, true},
                                    {gui_button_pressed, true},
                                    {gui_button_on, true},
                                    {gui_button_pressed_on, true}}),
                    0);
}

void gui_toggle_button::activate()
{
    m_controls->begin_edit(id());
    const float value = m_controls->get_value(id());
    // Only an exact 0.0 turns on; anything else (NaN too) turns off.
    m_controls->set_value(id(), value == 0.0f ? 1.0f : 0.0f);
    m_controls->end_edit(id());
}

void gui_toggle_button::draw_focus(OGL_draw_context& context)
{
    // The focus frame surrounds the image cell, grown by focus_margin, rather than the whole
    // widget.
    gui_draw_focus_image_over(context, this, focus_image(), get_image_rect());
}

gui_radio_button::gui_radio_button(gui_widget* parent, std::string image, std::string focus_image, int control_id,
                                   int value, bool stretch, gui_radio_button_provider* radios,
                                   const gui_text_style& style, bool disableable, bool has_hover_cell)
    : gui_basic_button(value, parent, std::move(image), std::move(focus_image),
                       4 + (disableable ? 2 : 0) + (has_hover_cell ? 1 : 0), stretch, style, 0, !stretch,
                       has_hover_cell, 1),
      m_control_id(control_id), m_radios(radios)
{
    // With both options off, normal is 0, pressed 1, on 2 and pressed-on 3; a hover cell, when
    // present, sits between pressed and on.
    set_image_cells(cell_count(),
                    cells_in_order({{gui_button_disabled, disableable},
                                    {gui_button_disabled_on, disableable},
                                    {gui_button_normal, true},
                                    {gui_button_pressed, true},
                                    {gui_button_hover, has_hover_cell},
                                    {gui_button_on, true},
                                    {gui_button_pressed_on, true}}),
                    0);
}

void gui_radio_button::draw_focus(OGL_draw_context& context)
{
    gui_draw_focus_image_over(context, this, focus_image(), get_image_rect());
}
