#pragma once
// A framebuffer: the images a pass renders into. The backend keeps the
// attachments; the graphics layer asks for them by slot.
//
// Threads: made and released on any thread; read by recording threads.
#include "core/gfx/gfx_bindable_image.h"
#include "core/gfx/gfx_command_record.h"
#include "core/gfx/gfx_object.h"

class gfx_framebuffer : public gfx_resource {
public:
    static constexpr int color_slots = 6;

    using gfx_resource::gfx_resource;

    // Colour slot 0-5: its resolve attachment when there is one, else its
    // colour attachment, else none.
    virtual gfx_bindable_image* get_output_attachment(int index) = 0;
    virtual gfx_bindable_image* get_depth_attachment() = 0;
    virtual gfx_bindable_image* get_color_attachment(int index) = 0;

    // {0, 0, smallest width, smallest height} over the output and depth
    // attachments; without attachments both sizes are the largest unsigned
    // 32-bit value.
    gfx_rect2d get_render_area();
};
