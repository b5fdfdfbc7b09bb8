#pragma once
// Image sizes the tests choose, answered in place of the image cache while
// an instance lives (the cache makes textures on a device, which GPU-free
// tests do not have): every other name is missing. Sizes are of the whole
// image, whatever the cell grid. Drawn cells of known names are written to a
// list ("<name> <column>,<row> <left> <bottom> <right> <top>", then
// " colour <id>" when it is not 51); every drawn cell, known or not, is kept
// as given. Textures are the ones a test gives. Test thread only.
#include "core/GUI/gui_skin_images.h"

#include <cstdio>
#include <map>
#include <string>
#include <utility>
#include <vector>

class test_skin_images final : public gui_skin_images {
public:
    test_skin_images() : m_previous(gui_get_skin_images()) { gui_set_skin_images(this); }
    ~test_skin_images() override { gui_set_skin_images(m_previous); }
    test_skin_images(const test_skin_images&) = delete;
    test_skin_images& operator=(const test_skin_images&) = delete;

    // The GUI size of the whole image.
    void add(const std::string& name, int width, int height, TEX_obj* texture = nullptr)
    {
        sizes[name] = {width, height};
        if (texture)
            textures[name] = texture;
    }

    int width(const std::string& name, int, int, int, int) override
    {
        auto found = sizes.find(name);
        return found == sizes.end() ? 0 : found->second.first;
    }
    int height(const std::string& name, int, int, int, int) override
    {
        auto found = sizes.find(name);
        return found == sizes.end() ? 0 : found->second.second;
    }
    TEX_obj* texture(const std::string& name) override
    {
        auto found = textures.find(name);
        return found == textures.end() ? nullptr : found->second;
    }
    // Modes 3 and 4 fill the rectangle; 1 centres the cell at its own size,
    // 0 puts it at the left (or bottom), 2 at the right (or top).
    gui_rect cell_rect(const gui_sliced_image& image) override
    {
        auto found = sizes.find(image.name);
        if (found == sizes.end() || image.across <= 0 || image.down <= 0)
            return {};
        const int w = found->second.first / image.across, h = found->second.second / image.down;
        auto place = [](int mode, int low, int high, int size, int& out_low, int& out_high) {
            if (mode >= 3) {
                out_low = low;
                out_high = high;
            } else if (mode == 1) {
                out_low = (low + high - size) / 2;
                out_high = out_low + size;
            } else if (mode == 2) {
                out_high = high;
                out_low = high - size;
            } else {
                out_low = low;
                out_high = low + size;
            }
        };
        const gui_rect& r = image.rect;
        gui_rect out;
        place(image.horizontal_mode, r.left, r.right, w, out.left, out.right);
        place(image.vertical_mode, r.bottom, r.top, h, out.bottom, out.top);
        return out;
    }
    void draw(OGL_draw_context&, const gui_sliced_image& image) override
    {
        cells.push_back(image);
        if (sizes.count(image.name))
            drawn.push_back(image.name + " " + std::to_string(image.column) + "," + std::to_string(image.row) + " " +
                            std::to_string(image.rect.left) + " " + std::to_string(image.rect.bottom) + " " +
                            std::to_string(image.rect.right) + " " + std::to_string(image.rect.top) +
                            (image.colour != 51 ? " colour " + std::to_string(image.colour) : std::string()));
    }

    // Every drawn cell (of the name, when one is given) with its grid row,
    // modes, fit and alpha: "<name> row <r>/<down> <h>,<v> fit <f> [l b r t] alpha <a>".
    std::vector<std::string> cells_drawn(const std::string& name = {}) const
    {
        std::vector<std::string> out;
        for (const gui_sliced_image& c : cells)
            if (name.empty() || c.name == name) {
                char text[256];
                std::snprintf(text, sizeof text, "%s row %d/%d %d,%d fit %d [%d %d %d %d] alpha %g", c.name.c_str(),
                              c.row, c.down, c.horizontal_mode, c.vertical_mode, c.fit, c.rect.left, c.rect.bottom,
                              c.rect.right, c.rect.top, static_cast<double>(c.alpha));
                out.push_back(text);
            }
        return out;
    }
    void clear_drawn()
    {
        drawn.clear();
        cells.clear();
    }

    std::map<std::string, std::pair<int, int>> sizes;
    std::map<std::string, TEX_obj*> textures;
    std::vector<std::string> drawn;
    std::vector<gui_sliced_image> cells;

private:
    gui_skin_images* m_previous;
};
