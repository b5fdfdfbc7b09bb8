#pragma once
// A table's look: row height, indent step, the editor's caret and selection
// colours, the choice cells' image, the decorations (row separators, tree
// bands, stripes) and the text styles of cells, header, lists and group
// rows. A table copies its style when it is made; later changes to the
// record are not seen. The presets are the looks the program uses.
// Main thread only (the presets read fonts).
#include "core/GUI/gui_text_style.h"

#include <string>
#include <vector>

struct pnl_table_style {
    int row_height = 20;
    float indent_step = 10.0f;
    // The editor's caret and selection reach 4 units above and below the
    // line; cell background images get 8 units of extra height instead of 3.
    bool tall_caret = false;
    bool centre_icons = false;
    float list_offset_x = 3.0f;
    int caret_colour = 22;
    int selection_colour = 56;
    std::string choice_image = "fill_box_popup.png";
    int choice_image_rows = 2;
    int choice_image_row = 1;
    int choice_text_inset = 3;
    // Lines between rows; every cell rectangle also moves 8 units right.
    bool row_separators = false;
    bool tree_decoration = false;
    bool striped = false;
    gui_text_style cell_text_style;
    gui_text_style header_text_style;
    gui_text_style list_text_style;
    gui_text_style group_text_style;
    // Per column; grown with copies of the cell style when a table paints
    // more columns than it holds.
    std::vector<gui_text_style> column_text_styles;
};

// Preset 0 (plain), 1 (tall rows with separators and tree bands), 2 (tall
// rows), 3 (striped); any other number gives preset 0. The row height is
// raised to the cell font's line spacing when that is larger.
pnl_table_style pnl_table_style_preset(int preset);
