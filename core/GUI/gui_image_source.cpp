#include "core/GUI/gui_image_source.h"

#include "core/GUI/gui_image_cache.h"
#include "core/GUI/gui_sliced_image.h"

namespace {

// The toolkit's image cache and sliced-image drawing.
class cached_images : public gui_image_source {
public:
    bool image_size(const std::string& name, int columns, int rows, int report_level, int load_type, int& width,
                    int& height) override
    {
        const gui_image_entry* entry = gui_get_image(name, columns, rows, report_level, load_type);
        if (!entry || entry->scale <= 0.0f)
            return false;
        width = static_cast<int>(static_cast<float>(entry->pixel_width) / entry->scale);
        height = static_cast<int>(static_cast<float>(entry->pixel_height) / entry->scale);
        return true;
    }

    gui_rect cell_rect(const gui_sheet_cell& cell, const gui_rect& rect) override
    {
        const gui_image_entry* entry =
            gui_get_image(cell.name, cell.columns, cell.rows, gui_report_log_only, cell.load_type);
        if (!entry)
            return {};
        const gui_sliced_geometry g =
            gui_slice_image_cell(*entry, rect, {cell.column, cell.row, cell.columns, cell.rows},
                                 cell.horizontal_mode, cell.vertical_mode, cell.fit);
        // The outer edges hold a padded sheet's shadow margin.
        const float pad = static_cast<float>(entry->cell_padding);
        return {static_cast<int>(g.x[0] + pad), static_cast<int>(g.y[0] + pad), static_cast<int>(g.x[3] - pad),
                static_cast<int>(g.y[3] - pad)};
    }

    void draw_cell(OGL_draw_context& context, const gui_sheet_cell& cell, const gui_rect& rect, int color,
                   float alpha) override
    {
        gui_draw_sliced_image(context, cell.name, rect.left, rect.bottom, rect.right, rect.top, cell.column, cell.row,
                              cell.columns, cell.rows, cell.horizontal_mode, cell.vertical_mode, cell.fit, color,
                              alpha, cell.load_type);
    }
};

gui_image_source* g_image_source = nullptr;

} // namespace

gui_image_source* gui_get_image_source()
{
    static cached_images cache;
    return g_image_source ? g_image_source : &cache;
}

void gui_set_image_source(gui_image_source* source) { g_image_source = source; }
