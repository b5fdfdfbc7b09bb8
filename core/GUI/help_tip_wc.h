#pragma once
// The hover help: the tip box (help_tip_wc, a rounded box with the text) and
// its anchor (help_tip_anchor_wc, the little arrow pointing at the cursor).
// The shell owns one of each as layer-5 floating windows, writes the text,
// places both and sets the anchor's direction every frame the mouse rests
// over a widget with help text (core/ui's hover code).
// Main thread only.
#include "core/GUI/gui_text_style.h"
#include "core/GUI/gui_widget_controller.h"

#include <string>

class help_tip_wc : public gui_layout_widget_controller {
public:
    help_tip_wc();

    // Shown at the tip's next update through its binding, without a rebuild.
    void set_tip_text(const std::string& text) { m_tip_text = text; }
    const std::string& tip_text() const { return m_tip_text; }
    // Text style 54: the shell measures the tip with its font.
    gui_text_style& text_style() { return m_text_style; }

private:
    gui_text_style m_text_style;
    std::string m_tip_text;
};

class help_tip_anchor_wc : public gui_layout_widget_controller {
public:
    help_tip_anchor_wc();

    // 0 the arrow "help_tip_anchor.png", 1 "help_tip_anchor_inverted.png"
    // (the tip lies below the cursor); shown at the anchor's next update.
    void set_inverted(int inverted) { m_inverted = inverted; }
    int inverted() const { return m_inverted; }
    // Every control's value is the inverted field (the switcher's choice).
    float get_value(int id) override { return static_cast<float>(m_inverted); }

private:
    int m_inverted = 0;
};
