/*
 * Shows the region map with Select All and Select None buttons and keeps the region selection. The
 * constructor builds the region table, then preselects the regions that best cover the installed
 * scenery in ins_selected_cells. Each change, from the map widget or a button, writes the
 * selection back into that grid and then recomputes the selection totals. The destructor logs the
 * final choice.
 */
#include "app/Installer-f/ins_ui_world_map.h"

#include "app/Installer-f/ins_region_search.h"
#include "app/Installer-f/scenery_picker_widget.h"
#include "core/GUI/gui_basic_button.h"
#include "core/GUI/gui_packer.h"
#include "core/GUI/gui_row_col.h"
#include "core/GUI/gui_text_style.h"
#include "core/debug/UTL_log.h"
#include "core/installer/ins_file_compare.h"
#include "core/utils/UTL_translation.h"

#include <algorithm>
#include <cstdio>

namespace {

constexpr const char* log_tag = "SCN";

// The standard look's tertiary push button: the quiet button sheet, label
// style 38, disabled labels in colour 25, a minimum width and a padding
// around the label.
gui_action_button* add_tertiary_button(gui_widget* parent, const std::string& label, int id,
                                       gui_command_provider* commands, int min_width, int padding)
{
    auto* button = new gui_action_button(parent, "button_tertiary.png", "focus_res_major.png", id, false, true,
                                         commands, gui_get_text_style(38), 0, true, label.empty() ? 0 : 1);
    button->set_label(label);
    button->set_state_label(gui_button_disabled, label, 25);
    button->set_state_label(gui_button_disabled_on, label, 25);
    button->set_sizing(min_width, padding);
    button->set_focus_image("focus_res_tertiary.png");
    return button;
}

// Items of ten characters, a line written once it holds 80 or more.
void log_cells(const ins_cell_grid& grid)
{
    std::string line;
    char item[32];
    // Reads all 18 rows, including rows 0..2 that no region holds, so scenery there is logged too.
    for (int column = 0; column < ins_longitude_bands; ++column)
        for (int row = 0; row < ins_latitude_bands; ++row) {
            if (grid[static_cast<std::size_t>(column)][static_cast<std::size_t>(row)] == 0)
                continue;
            // Flushes before appending, so each line holds eight ten-character items: after eight
            // the line is 80 long, and the ninth starts a new one.
            if (line.size() >= 80) {
                UTL_log_printf(UTL_log_debug, log_tag, "\t%s", line.c_str());
                line.clear();
            }
            std::snprintf(item, sizeof item, "(%02d, %02d)  ", column, row);
            line += item;
        }
    if (!line.empty())
        UTL_log_printf(UTL_log_debug, log_tag, "\t%s", line.c_str());
}

void log_selected(const ins_region_selection& selection)
{
    // Skips unselected and out-of-range region numbers.
    for (const auto& [region, selected] : selection)
        if (selected && region >= 0 && region < ins_region_count)
            UTL_log_printf(UTL_log_debug, log_tag, "\t%s", ins_region_names[static_cast<std::size_t>(region)].c_str());
}

} // namespace

ins_ui_world_map::ins_ui_world_map() : gui_layout_widget_controller("World map WC")
{
    // The table must exist before the preselection, which searches over the region masks.
    ins_build_region_masks();
    select_installed_regions();

    auto* container = new gui_packer("", 0, nullptr, "Map scenery picker container");
    set_root_widget(container);
    auto* buttons = new gui_row_col(container, 0, 0, gui_row_col::align_right, 3, "All/none btns");
    buttons->set_int(gui_pack_position, gui_position_bottom);
    buttons->set_insets(0, 0, 0, 0);
    buttons->set_gap(8);
    add_tertiary_button(buttons, translate_text("Select All"), command_select_all, this, 60, 20);
    add_tertiary_button(buttons, translate_text("Select None"), command_select_none, this, 60, 20);
    // The widget edits m_selection directly and calls back, so the grid and totals follow each
    // change.
    m_picker = new scenery_picker_widget(0, container, &m_selection, [this] { selection_changed(); });
    m_picker->set_int(gui_pack_position, gui_position_fill);
}

ins_ui_world_map::~ins_ui_world_map()
{
    UTL_log_printf(UTL_log_debug, log_tag, "Scenery selection complete! User settled on the following regions:");
    log_selected(m_selection);
}

void ins_ui_world_map::run_command(int id)
{
    if (id != command_select_all && id != command_select_none)
        return;
    // Writes all 21 entries: true for Select All, false for Select None.
    for (int region = 0; region < ins_region_count; ++region)
        m_selection[region] = id == command_select_all;
    selection_changed();
}

bool ins_ui_world_map::is_command_enabled(int id)
{
    auto selected = [this](int region) {
        auto found = m_selection.find(region);
        return found != m_selection.end() && found->second;
    };
    bool any_selected = false, any_unselected = false;
    for (int region = 0; region < ins_region_count; ++region)
        (selected(region) ? any_selected : any_unselected) = true;
    if (id == command_select_all)
        return any_unselected;
    if (id == command_select_none)
        return any_selected;
    return false;
}

void ins_ui_world_map::write_wanted_cells() { ins_regions_to_cells(m_selection, ins_region_masks, ins_selected_cells); }

void ins_ui_world_map::selection_changed()
{
    // The totals compare the files with the grid: it must hold this selection first.
    write_wanted_cells();
    ins_compute_selection_totals();
}

void ins_ui_world_map::select_installed_regions()
{
    // A limit of ins_region_count puts no bound on how many regions the cover may hold.
    const std::vector<int> regions = ins_regions_for_cells(ins_selected_cells, ins_region_count);
    // Starts every region false so all 21 entries exist before the cover's regions are set true.
    for (int region = 0; region < ins_region_count; ++region)
        m_selection[region] = false;
    for (int region : regions)
        m_selection[region] = true;
    UTL_log_printf(UTL_log_debug, log_tag, "Found some or all of the scenery tiles in the following 10x10 regions:");
    log_cells(ins_selected_cells);
    UTL_log_printf(UTL_log_debug, log_tag, "Mapped those tiles to the following regions:");
    log_selected(m_selection);
}
