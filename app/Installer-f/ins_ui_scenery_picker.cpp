/*
 * Lays out the scenery picker: a packer with the disk-space panel packed at the bottom and the
 * world map filling the rest, each placed through a placeholder.
 */
#include "app/Installer-f/ins_ui_scenery_picker.h"

#include "app/Installer-f/ins_common/ins_disk_space.h"
#include "app/Installer-f/ins_ui_world_map.h"
#include "core/GUI/gui_packer.h"
#include "core/GUI/gui_unary_container.h"

ins_ui_scenery_picker::ins_ui_scenery_picker(const std::string& enough_text, const std::string& not_enough_text)
    : gui_layout_widget_controller("Scenery picker WC")
{
    auto* container = new gui_packer("", 0, nullptr, "Scenery picker container");
    set_root_widget(container);
    (new gui_wc_placeholder(placeholder_disk_space, container))->set_int(gui_pack_position, gui_position_bottom);
    (new gui_wc_placeholder(placeholder_map, container))->set_int(gui_pack_position, gui_position_fill);
    // Only the map is kept, for world_map(); the disk-space panel is reached through the tree
    // alone.
    add_child_at(placeholder_disk_space, new ins_ui_show_disk_space(enough_text, not_enough_text));
    m_world_map = new ins_ui_world_map();
    add_child_at(placeholder_map, m_world_map);
}
