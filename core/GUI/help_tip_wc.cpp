/*
 * Builds the two hover-help controllers: a padded rounded box whose text widget is bound to the
 * tip string, and an anchor whose switcher holds two arrow images.
 */
#include "core/GUI/help_tip_wc.h"

#include "core/GUI/gui_builder.h"

namespace {

constexpr int tip_style = 54;
constexpr int tip_colour = 51;

} // namespace

help_tip_wc::help_tip_wc() : gui_layout_widget_controller("Help tip WC")
{
    gui_get_text_style(tip_style, m_text_style);
    gui_builder b(this, gui_standard_skin_table(), 1.0f);
    b.begin_packer("Help tip outer packer");
    b.set_packer_gaps(8, 4);
    b.add_rounded_background(4, tip_colour, 1.0f);
    b.pack_fill();
    b.add_bound_text(bind_string(&m_tip_text, false, [] { return false; }), tip_style);
    b.end_container();
    b.finish();
}

help_tip_anchor_wc::help_tip_anchor_wc() : gui_layout_widget_controller("Help tip anchor WC")
{
    gui_builder b(this, gui_standard_skin_table(), 1.0f);
    b.begin_packer("Help tip outer packer");
    b.pack_fill();
    // The switcher shows the child whose id matches its value; the ids 0 and 1 given below are the
    // values that get_value returns from the inverted field.
    b.begin_switcher(0);
    b.add_image("help_tip_anchor.png", 1, 0, 1.0f, 1, false);
    b.set_id(0);
    b.add_image("help_tip_anchor_inverted.png", 1, 0, 1.0f, 1, false);
    b.set_id(1);
    b.end_container();
    b.end_container();
    b.finish();
}
