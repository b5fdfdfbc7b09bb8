#pragma once
// The scenery picker screen: the world map above the disk-space panel. It
// holds nothing of its own; its two child controllers do the work.
// Main thread only.
#include "core/GUI/gui_widget_controller.h"

#include <string>

class ins_ui_world_map;

class ins_ui_scenery_picker : public gui_layout_widget_controller {
public:
    enum : int { placeholder_map = 0, placeholder_disk_space = 1 };

    ins_ui_scenery_picker(const std::string& enough_text, const std::string& not_enough_text);

    ins_ui_world_map* world_map() const { return m_world_map; }

private:
    ins_ui_world_map* m_world_map = nullptr; // a child controller: owned through the tree
};
