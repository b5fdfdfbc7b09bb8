#pragma once
// The editable text box and the search box. A box hosts the text-editing
// engine over a copy of its provider's text: while it has the keyboard focus
// it edits that copy, otherwise it shows the provider's text. Without commit
// on change the edits reach the provider when the box loses the focus (and
// Escape drops them); with it every key commits and the provider's answer
// (which may normalise the text) comes back into the box. Enter sends the
// change postcard; Ctrl+X, Ctrl+C and Ctrl+V use the clipboard, Ctrl+A
// selects all. The search box is a one-line box with a "Search" hint and an
// icon: a magnifying glass, or, once it has focus or text, a clear button
// that empties it and sends its cleared postcard.
//
// Layout modes: 0 one line scrolling sideways, 1 wrapped to the widget's
// width, 2 multi-line inside a scroller (the parent).
// Main thread only.
#include "core/GUI/gui_providers.h"
#include "core/GUI/gui_widget.h"
#include "core/OGL/OGLE.h"
#include "core/utils/UTL_broadcaster.h"

class OGL_font;

#include <functional>
#include <string>

class gui_edit_text : public gui_widget, public OGLE, public UTL_listener {
public:
    enum layout : int { one_line = 0, wrapped = 1, multi_line = 2 };

    // Takes the provider's text and watches it for changes; command mask 8190.
    gui_edit_text(int id, gui_text_provider* provider, OGL_font* font, gui_widget* parent,
                  bool commit_on_change, int layout_mode, int min_width, int inset, std::string frame_image,
                  UTL_postcard change_postcard);
    ~gui_edit_text() override;

    // gui_commander
    // The provider's is_editable; an editable box reads the provider's text again.
    bool accepts_focus() override;
    // Every key is handled; see the key table in the source.
    bool handle_key(int character, int key_code, int key_flags) override;
    // Without commit on change the text goes to the provider.
    void focus_lost() override;

    // gui_widget
    std::string get_text() override { return m_text; }
    // "name: text", or the text alone without a name.
    std::string describe_widget() override;
    void draw(OGL_draw_context& context, const gui_rect& rect, const gui_rect& visible) override;
    // A double click selects all; else the engine's press (Shift extends); then the box takes the focus.
    gui_mouse_result mouse_down(float x, float y, int button, int clicks) override;
    gui_mouse_result mouse_drag(float x, float y, int button) override;
    // mc_text over a focused box, mc_default over an unfocused one.
    gui_mouse_result query_cursor(float x, float y, int& cursor) override;
    int measure_width() override;
    int measure_height(int width) override;

    virtual void set_name(const std::string& name) { m_name = name; }
    // The frame image (its -disabled form when the text is not editable).
    virtual void draw_frame(OGL_draw_context& context, const gui_rect& rect);
    virtual void draw_decorations(OGL_draw_context& context, const gui_rect& rect) {}

    // The name, else the hint (the test commands find boxes by it).
    std::string get_id_text() const { return m_name.empty() ? m_hint : m_name; }
    const std::string& name() const { return m_name; }
    const std::string& hint() const { return m_hint; }
    void set_hint(std::string hint) { m_hint = std::move(hint); }
    int layout_mode() const { return m_layout_mode; }
    int horizontal_scroll() const { return m_horizontal_scroll; }
    int content_height() const { return m_content_height; }
    OGL_font* font() const { return m_font; }
    // The caret's alpha now: it blinks once a second on the frame timer
    // (shown while the whole half-seconds are odd).
    static float caret_alpha();

    struct colors {
        int caret = 16, focused_text = 75, unfocused_text = 75, selection = 56, hint = 24;
    };
    const colors& text_colors() const { return m_colors; }
    void set_text_colors(const colors& c) { m_colors = c; }

    // UTL_listener: the provider's text changed.
    void receive(std::int64_t message, std::int64_t parameter) override;

    // OGLE host operations.
    void host_text_bounds(OGLE_rect& out) override;
    void host_view_bounds(OGLE_rect& out) override;
    void host_set_content_height(float height) override;
    void host_scroll_to(float offset_x, float offset_y) override;
    void host_get_text(const char*& begin, const char*& end) override;
    void host_replace(int start, int end, const char* new_begin, const char* new_end) override;
    float host_line_height() override;
    float host_measure(const char* begin, const char* end) override;
    int host_fit(const char* begin, const char* end, float width) override;
    void host_draw_text(const char* begin, const char* end, float x, float y) override;
    void host_draw_mark(const OGLE_rect& rect) override;

protected:
    // The visible rectangle shrunk by the inset (all 0 when not visible).
    gui_rect inset_rect() const;
    // The provider's text in place of the box's, laid out.
    void reload_from_provider();
    // The text the box shows now.
    const std::string& text() const { return m_text; }
    // The bottom and top of one line centred in the widget.
    float centred_line_bottom() const;
    float centred_line_top() const;
    // Text bounds and view bounds differ for the search box.
    virtual void text_bounds(OGLE_rect& out);
    virtual void view_bounds(OGLE_rect& out);

    gui_text_provider* m_provider;
    std::string m_frame_image;
    std::string m_name;
    std::string m_text;
    std::string m_hint;
    UTL_postcard m_change_postcard;
    int m_layout_mode;
    OGL_font* m_font;
    int m_min_width;
    int m_content_height = 18;
    int m_horizontal_scroll = 0;
    bool m_commit_on_change;
    int m_wrap_width = 0;
    int m_inset;
    colors m_colors;
    OGL_draw_context* m_context = nullptr; // only while drawing

private:
    void paste();
    void commit_to_provider();
};

class gui_search_box : public gui_edit_text {
public:
    // Font `font_index` of the font table (gui_get_font), commit on change
    // when commit mode is 1, one line, minimum width 10, inset 3, frame
    // "fill_box_text.png", hint: the translated "Search", focus image
    // "focus_res_search_box.png".
    gui_search_box(int id, gui_text_provider* provider, int font_index, gui_widget* parent,
                   int commit_mode, UTL_postcard change_postcard, UTL_postcard cleared_postcard);

    // As the edit box, then Ctrl+A: focusing a search box selects its text.
    bool accepts_focus() override;
    // A press on the clear button arms it; other presses edit.
    gui_mouse_result mouse_down(float x, float y, int button, int clicks) override;
    // A release on the armed clear button empties the text and sends the cleared postcard.
    void mouse_up(float x, float y, int button) override;
    void mouse_cancel(int button) override { m_pressed = false; }
    // Only the box's own gesture detectors.
    bool accepts_gesture(gui_gesture_detector* detector) override;
    int measure_width() override;
    int measure_height(int width) override;
    void draw_frame(OGL_draw_context& context, const gui_rect& rect) override;
    // The magnifying glass, or the clear button once focused or not empty.
    void draw_decorations(OGL_draw_context& context, const gui_rect& rect) override;

    // Called on a release that did not start on the clear button.
    void set_mouse_up_callback(std::function<void()> callback) { m_mouse_up = std::move(callback); }
    bool pressed() const { return m_pressed; }
    // The icon shows the clear button (focused, or text not empty).
    bool shows_clear_button() const;
    // The icon's rectangle: x from right - 26 to right - 8, the centred line box.
    OGLE_rect icon_rect() const;

protected:
    void text_bounds(OGLE_rect& out) override;
    void view_bounds(OGLE_rect& out) override;

private:
    bool in_icon(float x, float y) const;

    bool m_pressed = false;
    std::function<void()> m_mouse_up;
    UTL_postcard m_cleared_postcard;
};
