#pragma once
// Every interface image missing (size 0, nothing drawn) while an instance
// lives: the shell's tests run the toolkit's dialogs without a GPU to load
// the skin into. Test thread only.
#include "core/GUI/gui_skin_images.h"

class missing_images final : public gui_skin_images {
public:
    missing_images() : m_previous(gui_get_skin_images()) { gui_set_skin_images(this); }
    ~missing_images() override { gui_set_skin_images(m_previous); }
    missing_images(const missing_images&) = delete;
    missing_images& operator=(const missing_images&) = delete;

    int width(const std::string&, int, int, int, int) override { return 0; }
    int height(const std::string&, int, int, int, int) override { return 0; }
    TEX_obj* texture(const std::string&) override { return nullptr; }
    gui_rect cell_rect(const gui_sliced_image&) override { return {}; }
    void draw(OGL_draw_context&, const gui_sliced_image&) override {}

private:
    gui_skin_images* m_previous;
};
