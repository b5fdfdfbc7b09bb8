#pragma once
// The image widget: one cell of an image sheet drawn into the widget's
// rectangle by the sliced-image modes, the image named by a provider for the
// widget's id. Its measured size is the cell's GUI size times a size factor;
// with a fit mode the height follows the width with the cell's aspect.
// Main thread only.
#include "core/GUI/gui_widget.h"

#include <memory>
#include <string>

class gui_image_provider {
public:
    virtual ~gui_image_provider() = default;
    virtual void get_image_name(int id, std::string& out) = 0;
    // Column 0, row 0 of a 1 x 1 sheet unless a provider says otherwise.
    virtual void get_image_cell(int id, int& column, int& row, int& across, int& down);
};

// The same image for every id.
class gui_simple_image_provider : public gui_image_provider {
public:
    explicit gui_simple_image_provider(std::string name) : m_name(std::move(name)) {}
    void get_image_name(int, std::string& out) override { out = m_name; }

private:
    std::string m_name;
};

class gui_image : public gui_widget {
public:
    // The image owns the provider.
    gui_image(gui_widget* parent, int id, std::unique_ptr<gui_image_provider> provider, int horizontal_mode,
              int vertical_mode, int fit_mode, int flags);
    // The provider outlives the image.
    gui_image(gui_widget* parent, int id, gui_image_provider* provider, int horizontal_mode, int vertical_mode,
              int fit_mode, int flags);

    int measure_width() override;
    int measure_height(int width) override;
    void draw(OGL_draw_context& context, const gui_rect& rect, const gui_rect& visible) override;
    std::string describe_widget() override { return image_name(); }

    void set_size_factor(float factor) { m_size_factor = factor; }
    void set_load_type(int load_type) { m_load_type = load_type; }
    std::string image_name();

private:
    struct cell_of_image {
        std::string name;
        int column = 0, row = 0, across = 1, down = 1;
    };
    cell_of_image current_cell();

    int m_horizontal_mode;
    int m_vertical_mode;
    float m_size_factor = 1.0f;
    int m_fit_mode;
    std::unique_ptr<gui_image_provider> m_owned_provider;
    gui_image_provider* m_provider;
    int m_load_type = 0;
};
