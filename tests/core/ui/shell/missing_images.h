#pragma once
// Every interface image missing (size 0, nothing drawn) while an instance
// lives: the shell's tests run the toolkit's dialogs without a GPU to load
// the skin into. Test thread only.
#include "core/GUI/gui_image_source.h"
#include "core/GUI/gui_skin_images.h"

class missing_images final : public gui_image_source, public gui_skin_images {
public:
    missing_images() : m_previous_skin(gui_get_skin_images())
    {
        gui_set_image_source(this);
        gui_set_skin_images(this);
    }
    ~missing_images() override
    {
        gui_set_image_source(nullptr);
        gui_set_skin_images(m_previous_skin);
    }
    missing_images(const missing_images&) = delete;
    missing_images& operator=(const missing_images&) = delete;

    bool image_size(const std::string&, int, int&, int&) override { return false; }
    gui_rect cell_rect(const gui_image_source_cell&, const gui_rect&) override { return {}; }
    void draw_cell(OGL_draw_context&, const gui_image_source_cell&, const gui_rect&, int, float) override {}
    int width(const std::string&, int, int) override { return 0; }
    int height(const std::string&, int, int) override { return 0; }
    TEX_obj* texture(const std::string&) override { return nullptr; }
    void draw(OGL_draw_context&, const gui_sliced_image&) override {}

private:
    gui_skin_images* m_previous_skin;
};
