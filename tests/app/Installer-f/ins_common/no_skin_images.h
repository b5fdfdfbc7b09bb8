#pragma once
// While an instance lives, the toolkit's widgets find every image sheet
// missing (size 0), so that screens can be built and laid out without the
// image cache and its textures. Nothing is drawn. Test thread only.
#include "core/GUI/gui_image_source.h"
#include "core/GUI/test_skin_images.h"

class no_skin_images final : public gui_image_source {
public:
    no_skin_images() { gui_set_image_source(this); }
    ~no_skin_images() override { gui_set_image_source(nullptr); }
    no_skin_images(const no_skin_images&) = delete;
    no_skin_images& operator=(const no_skin_images&) = delete;

    bool image_size(const std::string&, int, int& width, int& height) override
    {
        width = height = 0;
        return false;
    }
    gui_rect cell_rect(const gui_image_source_cell&, const gui_rect&) override { return {}; }
    void draw_cell(OGL_draw_context&, const gui_image_source_cell&, const gui_rect&, int, float) override {}

private:
    test_skin_images m_sheets;
};
