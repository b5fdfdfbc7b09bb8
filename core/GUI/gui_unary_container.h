#pragma once
// Containers of one child (the last one): the child gets the whole rectangle
// and the container measures as the child. The placeholder is the slot where
// a child controller's root widget hangs: keyboard focus passes into the
// attached controller, and looking up ids stops at the slot (the child
// controller's widgets are found through that controller).
// Main thread only.
#include "core/GUI/gui_widget.h"

class gui_unary_container : public gui_widget {
public:
    gui_unary_container(int id, gui_widget* parent, int flags) : gui_widget(id, parent, flags) {}
    int measure_width() override;
    int measure_height(int width) override;
    void layout() override;

protected:
    gui_widget* last_child() const { return children().empty() ? nullptr : children().back(); }
};

class gui_wc_placeholder : public gui_unary_container {
public:
    gui_wc_placeholder(int id, gui_widget* parent) : gui_unary_container(id, parent, 0) {}
    std::string describe_widget() override { return "wc placeholder widget"; }
    gui_widget* find_by_id(int id) override { return this->id() == id ? this : nullptr; }
    // The attached controller (or the child itself) becomes the focused
    // child, so that the focus can pass into it.
    void child_added(gui_widget* child) override;
};

// The focus group that keeps Tab inside its subtree (flag 0x100), with the
// image drawn around it while it holds the focus itself. It takes the focus
// only while enabled and holding a child. Directional navigation inside the
// group is not offered: nothing in the program sends navigation commands.
class gui_focus_subgroup : public gui_unary_container {
public:
    gui_focus_subgroup(gui_widget* parent, const std::string& focus_image, bool enabled)
        : gui_unary_container(-1, parent, gui_flag_focus_group), m_enabled(enabled)
    {
        set_focus_image(focus_image);
    }
    bool accepts_focus() override { return m_enabled && last_child() != nullptr; }
    std::string describe_widget() override { return "focus subgroup"; }

private:
    const bool m_enabled;
};

// An empty widget of a fixed size.
class gui_spacer : public gui_widget {
public:
    gui_spacer(gui_widget* parent, int width, int height) : gui_widget(-1, parent, 0), m_width(width), m_height(height)
    {
    }
    int measure_width() override { return m_width; }
    int measure_height(int width) override { return m_height; }

private:
    int m_width, m_height;
};
