/*
 * Packs child widgets into a cavity that shrinks as each child takes a strip of it.
 * `measure_width` and `measure_height` walk the children from last to first to add up a natural
 * size. `measure_height` first replays the forward packing order so that each child is measured at
 * the width it will really get. `layout` reads those measured sizes, inset the own rectangle by
 * the paddings, and walks the children in order: each takes a slot from the cavity, and the cavity
 * then shrinks by that slot plus a gap. All paddings, positions and background settings are
 * properties on the widget, read through the property table lookups.
 */
#include "core/GUI/gui_packer.h"

#include "core/GUI/gui_image_cache.h"
#include "core/GUI/gui_sliced_image.h"
#include "core/utils/UTL_string.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <vector>

namespace {

int position_of(const gui_widget* child)
{
    // A child with no gui_pack_position property (or a non-int one) counts as fill.
    return child->find_int(gui_pack_position).value_or(gui_position_fill);
}

// Truncates toward zero rather than rounding: 12.9 gives 12 and -0.5 gives 0.
int truncated(float value) { return static_cast<int>(value); }

} // namespace

gui_packer::gui_packer(const std::string& background_image, int background_mode, gui_widget* parent,
                       std::string debug_name)
    : gui_widget(-1, parent, 0), m_debug_name(std::move(debug_name))
{
    // An empty name leaves the property absent, so with_background and draw skip the image
    // entirely.
    if (!background_image.empty())
        set_string(gui_bkgnd_image, background_image);
    set_int(gui_bkgnd_mode, background_mode);
}

// Later calls to set_default_position affect only children added after them.
void gui_packer::child_added(gui_widget* child) { child->set_int(gui_pack_position, m_default_position); }

gui_packer::paddings gui_packer::read_paddings() const
{
    // Each side falls back to its axis padding, then to gui_padding_all, then 0; the gaps fall
    // back to gui_padding_all. For example, gui_padding_all = 4 and gui_padding_left = 2 give left
    // 2, every other side 4 and both gaps 4.
    return {get_float(gui_padding_left, gui_padding_horizontal, gui_padding_all, 0.0f),
            get_float(gui_padding_bottom, gui_padding_vertical, gui_padding_all, 0.0f),
            get_float(gui_padding_right, gui_padding_horizontal, gui_padding_all, 0.0f),
            get_float(gui_padding_top, gui_padding_vertical, gui_padding_all, 0.0f),
            get_float(gui_padding_horizontal, gui_padding_all, 0.0f),
            get_float(gui_padding_vertical, gui_padding_all, 0.0f)};
}

int gui_packer::with_background(int size, bool horizontal) const
{
    const std::string* image = find_string(gui_bkgnd_image);
    if (!image)
        return size;
    // A missing image measures 0 x 0.
    const int image_size = horizontal ? gui_get_image_width(*image, 1, 1, gui_report_always)
                                      : gui_get_image_height(*image, 1, 1, gui_report_always);
    std::optional<int> mode = find_int(gui_bkgnd_mode);
    // The image stretches along this direction: it needs its whole size.
    if (mode == (horizontal ? gui_bkgnd_stretch_y : gui_bkgnd_stretch_x))
        return std::max(size, image_size);
    if (mode == gui_bkgnd_flood)
        return size;
    // In the other modes the image needs only about two thirds of its size: a 30 pixel image
    // raises a 10 pixel measure to 21.
    return std::max(size, 2 * image_size / 3 + 1);
}

int gui_packer::measure_width()
{
    const paddings pad = read_paddings();
    const std::vector<gui_widget*>& kids = children();
    int w = 0;
    // Top and bottom children widen the total to their own width; every other packed position adds
    // its width plus a gap. Two left children of 30 and 40 with gap 5 give 35, then 80.
    for (auto it = kids.rbegin(); it != kids.rend(); ++it) {
        int position = position_of(*it);
        // Positions above fill are not packed and add nothing.
        if (position > gui_position_fill)
            continue;
        int c = (*it)->layout_width(0, 0);
        if (position == gui_position_bottom || position == gui_position_top)
            w = std::max(w, c);
        else
            w = truncated(static_cast<float>(w) + (pad.gap_h + static_cast<float>(c)));
    }
    // One gap too many was added above.
    w = truncated(static_cast<float>(w) + ((pad.left + pad.right) - pad.gap_h));
    return with_background(w, true);
}

int gui_packer::measure_height(int width)
{
    const paddings pad = read_paddings();
    const std::vector<gui_widget*>& kids = children();
    // First pass, in packing order: left and right children take their natural width and use up
    // that width plus a gap. Top, bottom and fill children get whatever width is left at that
    // point, as layout's cavity would give them. Center children keep their natural width.
    std::vector<int> widths(kids.size());
    int remaining = width;
    for (std::size_t i = 0; i < kids.size(); ++i) {
        int position = position_of(kids[i]);
        if (position == gui_position_left || position == gui_position_right) {
            widths[i] = kids[i]->layout_width(0, 0);
            remaining = truncated(static_cast<float>(remaining) - (pad.gap_h + static_cast<float>(widths[i])));
        } else if (position == gui_position_center) {
            widths[i] = kids[i]->layout_width(0, 0);
        } else {
            // Unpacked children are measured at width 0 but are then skipped below.
            widths[i] = position > gui_position_fill ? 0 : remaining;
        }
    }
    int h = 0;
    // Second pass, last to first: left and right children only raise the height to theirs, the
    // others stack their height plus a vertical gap.
    for (std::size_t i = kids.size(); i-- > 0;) {
        int position = position_of(kids[i]);
        if (position > gui_position_fill)
            continue;
        int c = kids[i]->layout_height(0, 0, widths[i]);
        if (position == gui_position_left || position == gui_position_right)
            h = std::max(h, c);
        else
            h = truncated(static_cast<float>(h) + (static_cast<float>(c) + pad.gap_v));
    }
    // Removes the one vertical gap too many and adds the top and bottom paddings, as measure_width
    // does across.
    h = truncated(static_cast<float>(h) + ((pad.bottom + pad.top) - pad.gap_v));
    return with_background(h, false);
}

void gui_packer::layout()
{
    // Only a float property above 0 turns tracing on; an int stored under gui_trace_repack is not
    // found by find_float.
    const bool trace = find_float(gui_trace_repack).value_or(0.0f) > 0.0f;
    const gui_rect& own = rect();
    const int own_width = own.right - own.left, own_height = own.top - own.bottom;
    if (trace) {
        std::printf("Repack trace for %p (%s)\n", static_cast<void*>(this), describe_widget().c_str());
        std::printf("  Budget: %d,%d,%d,%d (%d x %d)\n", own.left, own.bottom, own.right, own.top, own_width,
                    own_height);
    }
    const paddings pad = read_paddings();
    const int natural_width = get_measured_width();
    // The natural height is taken at the natural width, not at the width actually given.
    const int natural_height = get_measured_height(natural_width);
    // Spare room is clamped at 0 and is handed to each child's layout_width and layout_height.
    const int spare_w = std::max(0, own_width - natural_width);
    const int spare_h = std::max(0, own_height - natural_height);
    // Paddings larger than the rectangle can invert the cavity; the slots are clamped to zero size
    // further down.
    gui_rect cavity{truncated(static_cast<float>(own.left) + pad.left),
                    truncated(static_cast<float>(own.bottom) + pad.bottom),
                    truncated(static_cast<float>(own.right) - pad.right),
                    truncated(static_cast<float>(own.top) - pad.top)};

    // By index: a child's set_rect never changes the list, but stay safe
    // against a layout that adds children.
    for (std::size_t i = 0; i < children().size(); ++i) {
        gui_widget* child = children()[i];
        const int position = position_of(child);
        std::string description = trace ? child->describe_widget() : std::string();
        if (trace)
            std::printf("  Child %d: %p (%s), pos=%s\n", static_cast<int>(i), static_cast<void*>(child),
                        description.c_str(), gui_property_value_name_text(position));
        const int cavity_width = cavity.right - cavity.left, cavity_height = cavity.top - cavity.bottom;
        const int w = child->layout_width(cavity_width, spare_w);
        int effective = w;
        // Children spanning the cavity across (top, bottom, fill, negative positions) are
        // stretched to the full cavity width, unless they set gui_align_h to something other than
        // fill.
        const bool spans = position == gui_position_bottom || position == gui_position_top ||
                           position == gui_position_fill || position < 0;
        std::optional<int> align = child->find_int(gui_align_h);
        if (spans && (!align || *align == gui_position_fill)) {
            effective = cavity_width;
            if (trace)
                std::printf("    Child %s wanted %d but will get %d\n", description.c_str(), w, effective);
        }
        // The height is asked at the width the child will actually get.
        const int h = child->layout_height(cavity_height, spare_h, effective);
        if (trace)
            std::printf("    Child dimensions: w=%d,effective_w=%d,h=%d\n", w, effective, h);

        // The slot starts as the whole cavity; each side case cuts one edge of it and shrinks the
        // cavity by the size plus a gap for the next child.
        gui_rect r = cavity;
        switch (position) {
        case gui_position_left:
            r.right = cavity.left + w;
            // For example, a cavity left of 10, w = 30 and a gap of 5 give a slot right edge of 40
            // and a new cavity left of 45.
            cavity.left = truncated(static_cast<float>(cavity.left + w) + pad.gap_h);
            break;
        case gui_position_right:
            r.left = cavity.right - w;
            cavity.right = truncated(static_cast<float>(cavity.right - w) - pad.gap_h);
            break;
        case gui_position_bottom:
            r.top = cavity.bottom + h;
            cavity.bottom = truncated(static_cast<float>(cavity.bottom + h) + pad.gap_v);
            break;
        case gui_position_top:
            r.bottom = cavity.top - h;
            cavity.top = truncated(static_cast<float>(cavity.top - h) - pad.gap_v);
            break;
        case gui_position_center:
            // Centring leaves the cavity as it was, so later children share that space. A cavity
            // from 0 to 100 and w = 30 give a left edge of floor(70 / 2) = 35 and a slot from 35
            // to 65.
            r.left = truncated(std::floor(static_cast<float>(cavity.right - w + cavity.left) * 0.5f));
            r.bottom = truncated(std::floor(static_cast<float>(cavity.top - h + cavity.bottom) * 0.5f));
            r.right = r.left + w;
            r.top = r.bottom + h;
            break;
        default:
            // Fill (and any value below left) takes the cavity; a position
            // above fill is not packed and gets nothing.
            if (position > gui_position_fill)
                r = {cavity.left, cavity.bottom, cavity.left, cavity.bottom};
            break;
        }
        if (trace)
            std::printf("    Child before clamp and alignment: %d,%d,%d,%d (%d x %d)\n", r.left, r.bottom, r.right,
                        r.top, r.right - r.left, r.top - r.bottom);
        // Inverted slots collapse to zero width or height rather than going negative.
        r.right = std::max(r.right, r.left);
        r.top = std::max(r.top, r.bottom);
        // The child's wanted size and its slot go to place_in before set_rect stores the slot.
        child->place_in(w, h, r);
        child->set_rect(r);
        if (trace)
            std::printf("    Child set to %d,%d,%d,%d (%d x %d)\n", r.left, r.bottom, r.right, r.top,
                        r.right - r.left, r.top - r.bottom);
    }
}

std::string gui_packer::describe_widget() { return string_printf("packer %s", m_debug_name.c_str()); }

void gui_packer::draw(OGL_draw_context& context, const gui_rect& rect, const gui_rect&)
{
    const std::string* image = find_string(gui_bkgnd_image);
    if (!image)
        return;
    // With no gui_bkgnd_mode the image is drawn as gui_bkgnd_stretch_xy, the same default
    // draws_opaque_over uses.
    gui_draw_background_image(context, *image, find_int(gui_bkgnd_mode).value_or(gui_bkgnd_stretch_xy), rect.left,
                              rect.bottom, rect.right, rect.top, get_effective_alpha());
}

bool gui_packer::draws_opaque_over(const gui_rect& area)
{
    const std::string* image = find_string(gui_bkgnd_image);
    // The children only draw over the background; a clipping packer keeps
    // it inside its rectangle.
    if ((flags() & gui_flag_clip) && !gui_rect_contains(rect(), area))
        return false;
    // With no background image nothing is drawn under the children, so the area is not reported
    // opaque.
    return image &&
           gui_background_image_covers(*image, find_int(gui_bkgnd_mode).value_or(gui_bkgnd_stretch_xy), rect(),
                                       get_effective_alpha(), area);
}
