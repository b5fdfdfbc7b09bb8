#pragma once
// A sampled texture: a bindable image whose waitable completes when its
// contents are ready. The backend makes and fills the native images.
//
// Threads: made and released on any thread.
#include "core/gfx/gfx_bindable_image.h"
#include "core/thread/UTL_continuation.h"

class gfx_texture : public gfx_bindable_image, public UTL_continuable {
public:
    gfx_texture(gfx_logical_device* device, std::string name, const gfx_texture_desc& desc)
        : gfx_bindable_image(device, std::move(name), nullptr, gfx_memory_image, desc, gfx_image_texture)
    {
    }
};
