/*
 * Measures and draws an image widget that shows one cell of an image sheet. A provider, which the
 * widget owns or borrows, names the image and its cell grid; current_cell gathers both on every
 * call. The measure methods look the sheet up in the image cache, convert pixels to points by the
 * entry's scale and divide by the grid. draw passes the cell and the widget's modes to the
 * sliced-image drawer.
 */
#include "core/GUI/gui_image.h"

#include "core/GUI/gui_image_cache.h"
#include "core/GUI/gui_sliced_image.h"

#include <cmath>

void gui_image_provider::get_image_cell(int, int& column, int& row, int& across, int& down)
{
    // The default provider shows the whole image as a single cell.
    column = row = 0;
    across = down = 1;
}

gui_image::gui_image(gui_widget* parent, int id, std::unique_ptr<gui_image_provider> provider, int horizontal_mode,
                     int vertical_mode, int fit_mode, int flags)
    : gui_image(parent, id, provider.get(), horizontal_mode, vertical_mode, fit_mode, flags)
{
    // The delegating constructor has already stored the raw pointer; taking ownership afterwards
    // keeps that pointer valid for the widget's life.
    m_owned_provider = std::move(provider);
}

gui_image::gui_image(gui_widget* parent, int id, gui_image_provider* provider, int horizontal_mode,
                     int vertical_mode, int fit_mode, int flags)
    : gui_widget(id, parent, flags), m_horizontal_mode(horizontal_mode), m_vertical_mode(vertical_mode),
      m_fit_mode(fit_mode), m_provider(provider)
{
}

std::string gui_image::image_name()
{
    std::string name;
    if (m_provider)
        m_provider->get_image_name(id(), name);
    return name;
}

gui_image::cell_of_image gui_image::current_cell()
{
    cell_of_image cell;
    // Without a provider the cell keeps its defaults, including an empty name.
    if (!m_provider)
        return cell;
    m_provider->get_image_name(id(), cell.name);
    m_provider->get_image_cell(id(), cell.column, cell.row, cell.across, cell.down);
    return cell;
}

int gui_image::measure_width()
{
    const cell_of_image cell = current_cell();
    const gui_image_entry* entry = gui_get_image(cell.name, cell.across, cell.down, gui_report_always, 0);
    // Example: a pixel_width of 200 at scale 2 gives 100; with across 3 the cell width is
    // round(33.3) = 33, which is then multiplied by the size factor.
    const int iw = entry ? static_cast<int>(static_cast<float>(entry->pixel_width) / entry->scale) : 0;
    const float cell_width = cell.across > 0 ? std::round(static_cast<float>(iw) / static_cast<float>(cell.across)) : 0;
    return static_cast<int>(cell_width * m_size_factor);
}

int gui_image::measure_height(int width)
{
    const cell_of_image cell = current_cell();
    // The first lookup uses the widget's load type, while the size is read from the lookup with
    // load type 0.
    gui_get_image(cell.name, cell.across, cell.down, gui_report_always, m_load_type);
    const gui_image_entry* entry = gui_get_image(cell.name, cell.across, cell.down, gui_report_always, 0);
    if (!entry || cell.down <= 0 || cell.across <= 0)
        return 0;
    const int iw = static_cast<int>(static_cast<float>(entry->pixel_width) / entry->scale);
    const int ih = static_cast<int>(static_cast<float>(entry->pixel_height) / entry->scale);
    const int cell_height = ih / cell.down;
    if (m_fit_mode != 0) {
        // The height follows the width with the cell's aspect; a sheet
        // without width has none.
        const float cell_width = static_cast<float>(iw) / static_cast<float>(cell.across);
        // Example: iw 100 and across 2 give a cell width of 50; ih 60 and down 1 give a cell
        // height of 60; a width of 25 then yields 60*25/50 = 30.
        return cell_width > 0.0f ? static_cast<int>(static_cast<float>(cell_height) * static_cast<float>(width) / cell_width)
                                 : 0;
    }
    // Without a fit mode the width is not used.
    return static_cast<int>(static_cast<float>(cell_height) * m_size_factor);
}

void gui_image::draw(OGL_draw_context& context, const gui_rect& rect, const gui_rect&)
{
    const cell_of_image cell = current_cell();
    // Looked up with the widget's own load type, which keeps that entry alive.
    gui_get_image(cell.name, cell.across, cell.down, gui_report_always, m_load_type);
    gui_draw_sliced_image(context, cell.name, rect.left, rect.bottom, rect.right, rect.top, cell.column, cell.row,
                          cell.across, cell.down, m_horizontal_mode, m_vertical_mode, m_fit_mode, 51,
                          get_effective_alpha(), 0);
}
