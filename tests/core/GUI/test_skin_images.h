#pragma once
// Image sizes the tests choose, answered in place of the image cache while
// an instance lives: every other name is missing. Drawn cells are written to
// a list ("<name> <column>,<row> <left> <bottom> <right> <top>", then
// " colour <id>" when it is not 51); textures
// are the ones a test gives. Test thread only.
#include "core/GUI/gui_skin_images.h"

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

    int width(const std::string& name, int, int) override
    {
        auto found = sizes.find(name);
        return found == sizes.end() ? 0 : found->second.first;
    }
    int height(const std::string& name, int, int) override
    {
        auto found = sizes.find(name);
        return found == sizes.end() ? 0 : found->second.second;
    }
    TEX_obj* texture(const std::string& name) override
    {
        auto found = textures.find(name);
        return found == textures.end() ? nullptr : found->second;
    }
    void draw(OGL_draw_context&, const gui_sliced_image& image) override
    {
        if (sizes.count(image.name))
            drawn.push_back(image.name + " " + std::to_string(image.column) + "," + std::to_string(image.row) + " " +
                            std::to_string(image.rect.left) + " " + std::to_string(image.rect.bottom) + " " +
                            std::to_string(image.rect.right) + " " + std::to_string(image.rect.top) +
                            (image.colour != 51 ? " colour " + std::to_string(image.colour) : std::string()));
    }

    std::map<std::string, std::pair<int, int>> sizes;
    std::map<std::string, TEX_obj*> textures;
    std::vector<std::string> drawn;

private:
    gui_skin_images* m_previous;
};
