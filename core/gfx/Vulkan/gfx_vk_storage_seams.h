#pragma once
// What the storage provider and the aliasing storage views ask of the parts
// of the backend that own textures and framebuffers: the provider gives
// storage to everything collected in one commit, but how a texture makes its
// first image, how an attachment allocates its image and how a framebuffer
// builds its views are theirs. The device holds one of each
// (gfx_vk_logical_device::storage_seams) once those parts are installed; a
// commit that needs one that is missing stops the program.
//
// Threads: called by the committing thread; work that joins a continuation
// group may finish on memory-controller threads. Install before any commit.
#include "core/gfx/Vulkan/gfx_vk_volk.h"
#include "core/gfx/gfx_object.h"
#include "core/thread/UTL_continuation.h"

#include <cstdint>

class gfx_bindable_image;
class gfx_framebuffer;
class gfx_texture;
class gfx_vk_image;
struct gfx_aliasing_object_desc;

class gfx_vk_texture_storage {
public:
    // True while the texture has no image (no VkImage, or an empty image list).
    virtual bool needs_storage(gfx_texture* texture) = 0;
    // Creates the texture's first image with its description's pool and makes
    // it current, cleared when `clear`. With a group the image arrives
    // asynchronously and the group's count stays raised until it has; without
    // one it exists on return.
    virtual void create_first_image(gfx_texture* texture, bool clear, UTL_continuation_group* group) = 0;
    // A new texture of the object's name, description and sampler whose
    // current image (not cleared) is `image`: an image bound inside an
    // aliasing view's memory, with its default view made.
    virtual gfx_object_handle<gfx_bindable_image> adopt_aliased_image(const gfx_aliasing_object_desc& object,
                                                                      gfx_object_handle<gfx_vk_image> image) = 0;

protected:
    ~gfx_vk_texture_storage() = default;
};

class gfx_vk_framebuffer_storage {
public:
    // Allocates an attachment's image: joined to the group, or at once without one.
    virtual void create_attachment_storage(gfx_bindable_image* attachment, UTL_continuation_group* group) = 0;
    // Builds the framebuffer's views once its attachments have storage: once
    // per swapchain image when it has a swapchain attachment, else once.
    virtual void build_views(gfx_framebuffer* framebuffer) = 0;

protected:
    ~gfx_vk_framebuffer_storage() = default;
};

struct gfx_vk_storage_seams {
    gfx_vk_texture_storage* textures = nullptr;
    gfx_vk_framebuffer_storage* framebuffers = nullptr;
};
