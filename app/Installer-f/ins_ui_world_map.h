#pragma once
// The world map screen part: the scenery picker widget over a row with
// "Select All" and "Select None". It opens with the regions that cover the
// installed scenery selected, writes the cells of the selected regions into
// the wanted-cells grid every frame (the install engine's file comparison
// reads it), and recomputes the selection totals after every change.
// Main thread only.
#include "app/Installer-f/ins_region_table.h"
#include "core/GUI/gui_widget_controller.h"

class scenery_picker_widget;

class ins_ui_world_map : public gui_layout_widget_controller {
public:
    enum : int { command_select_all = 0, command_select_none = 1 };

    // Builds the region table when it is empty, selects the installed
    // regions and builds the widget tree.
    ins_ui_world_map();
    // Logs the regions the user settled on.
    ~ins_ui_world_map() override;

    // gui_command_provider
    void run_command(int id) override;
    bool is_command_enabled(int id) override;
    // Every frame before layout.
    void prepare() override { write_wanted_cells(); }

    // The cells of the selected regions into the wanted-cells grid.
    void write_wanted_cells();
    // The selection from the best cover of the wanted-cells grid (which holds
    // the installed cells, or a new installation's default cells, now), with
    // the log of what was found.
    void select_installed_regions();

    // The region selection; a change made here is written at the next frame.
    ins_region_selection& selection() { return m_selection; }
    const ins_region_selection& selection() const { return m_selection; }
    scenery_picker_widget* picker() const { return m_picker; }

private:
    // The grid written from the new selection, then the totals computed from it.
    void selection_changed();

    ins_region_selection m_selection;
    scenery_picker_widget* m_picker = nullptr;
};
