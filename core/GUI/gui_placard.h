#pragma once
// A placard: a background image by its gui_bkgnd_* mode with an optional
// centred line of text in palette colour 3 over it (a separator line when the
// text is empty). Its text comes from a provider, which it watches: a change
// marks its size dirty.
// Main thread only.
#include "core/GUI/gui_widget.h"
#include "core/utils/UTL_broadcaster.h"

#include <string>

class OGL_font;
class gui_text_provider;

class gui_placard : public gui_widget, public UTL_listener {
public:
    // The provider (may be null) and the font are not owned.
    gui_placard(int text_id, gui_text_provider* provider, std::string image_name, int background_mode,
                gui_widget* parent, OGL_font* font);

    std::string get_text() override;
    int measure_width() override;
    int measure_height(int width) override;
    void draw(OGL_draw_context& context, const gui_rect& rect, const gui_rect& visible) override;
    void receive(std::int64_t message, std::int64_t parameter) override;

    OGL_font* font() const { return m_font; }
    // The room the text leaves free across the placard.
    static constexpr int text_margin = 3;

private:
    bool image_sets_size() const;

    int m_text_id;
    gui_text_provider* m_provider;
    std::string m_image_name;
    int m_background_mode;
    OGL_font* m_font;
};
