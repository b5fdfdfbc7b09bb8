/*
 * Adapts the image cache and sliced-image drawing to the gui_image_source interface and holds the
 * process-wide override pointer. gui_get_image_source returns the override when one is set, else a
 * function-local cache-backed instance.
 */
#include "core/GUI/gui_image_source.h"

#include "core/GUI/gui_image_cache.h"
#include "core/GUI/gui_sliced_image.h"

#include <cmath>

namespace {

// The toolkit's image cache and sliced-image drawing.
class cache_image_source final : public gui_image_source {
public:
    bool image_size(const std::string& name, int load_type, int& width, int& height) override
    {
        // Every query uses gui_report_always, so a missing name is logged and alerted on each
        // call; the 1 x 1 cell counts only matter if this call makes the cache entry.
        const gui_image_entry* entry = gui_get_image(name, 1, 1, gui_report_always, load_type);
        width = entry ? static_cast<int>(static_cast<float>(entry->pixel_width) / entry->scale) : 0;
        height = entry ? static_cast<int>(static_cast<float>(entry->pixel_height) / entry->scale) : 0;
        return entry != nullptr;
    }
    gui_rect cell_rect(const gui_image_source_cell& cell, const gui_rect& rect) override
    {
        const gui_image_entry* entry = gui_get_image(cell.name, cell.columns, cell.rows, gui_report_always, cell.load_type);
        if (!entry)
            return {};
        const gui_sliced_geometry g = gui_slice_image_cell(*entry, rect, {cell.column, cell.row, cell.columns, cell.rows},
                                                           cell.horizontal_mode, cell.vertical_mode, cell.fit);
        // The cell itself, without a padded sheet's shadow margin.
        const float p = static_cast<float>(entry->cell_padding);
        // The outer slice edges x[0], x[3] and y[0], y[3] are moved inward by the cell padding,
        // then truncated: with padding 7 an outer left edge of 10.6 becomes 17.
        return {static_cast<int>(g.x[0] + p), static_cast<int>(g.y[0] + p), static_cast<int>(g.x[3] - p),
                static_cast<int>(g.y[3] - p)};
    }
    void draw_cell(OGL_draw_context& context, const gui_image_source_cell& cell, const gui_rect& rect, int color,
                   float alpha) override
    {
        gui_draw_sliced_image(context, cell.name, rect.left, rect.bottom, rect.right, rect.top, cell.column, cell.row,
                              cell.columns, cell.rows, cell.horizontal_mode, cell.vertical_mode, cell.fit, color, alpha,
                              cell.load_type);
    }
};

cache_image_source& cache_source()
{
    static cache_image_source source;
    return source;
}

gui_image_source* g_image_source = nullptr;

} // namespace

// A null override falls back to the cache source, so callers never receive null.
gui_image_source* gui_get_image_source() { return g_image_source ? g_image_source : &cache_source(); }

void gui_set_image_source(gui_image_source* source) { g_image_source = source; }
