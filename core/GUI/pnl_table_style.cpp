/*
 * Builds a table style from a preset number. Numbers outside 1–3 become 0. Presets 1 and 2 set
 * tall rows, wider indents and the dropdown choice image, and preset 3 sets shorter striped rows.
 * Each preset picks its own cell, header and group text styles. Last, the row height is raised to
 * the cell font's line spacing, so preset 3's 22 becomes 25 under a 25-unit spacing.
 */
#include "core/GUI/pnl_table_style.h"

#include "core/OGL/OGL_font.h"

pnl_table_style pnl_table_style_preset(int preset)
{
    if (preset < 1 || preset > 3)
        preset = 0;
    pnl_table_style style;
    int cell = 16, header = 16, group = 16;
    if (preset == 1 || preset == 2) {
        style.row_height = 43;
        style.indent_step = 33.0f;
        style.tall_caret = true;
        style.list_offset_x = 0.0f;
        style.choice_image = "dropdown.png";
        // Only preset 1 turns on row separators and tree bands.
        style.row_separators = style.tree_decoration = preset == 1;
        cell = 45, header = 17, group = 35;
    } else if (preset == 3) {
        style.row_height = 22;
        style.indent_step = 33.0f;
        style.tall_caret = true;
        style.list_offset_x = 0.0f;
        style.choice_image = "dropdown.png";
        style.striped = true;
        cell = 19, header = 18, group = 20;
    }
    gui_get_text_style(cell, style.cell_text_style);
    gui_get_text_style(header, style.header_text_style);
    gui_get_text_style(47, style.list_text_style);
    gui_get_text_style(group, style.group_text_style);
    if (OGL_font* font = style.cell_text_style.get_font()) {
        const int spacing = static_cast<int>(font->get_line_spacing());
        if (spacing > style.row_height)
            style.row_height = spacing;
    }
    return style;
}
