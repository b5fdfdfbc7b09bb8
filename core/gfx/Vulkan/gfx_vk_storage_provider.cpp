/*
 * Gives storage to everything a provider collected and then finishes the provider. Framebuffer
 * attachments without storage get images, textures that need storage get their first image, and
 * aliasing views place their objects. After that, the framebuffers build their views. commit()
 * does the allocation inside a continuation group and finishes in a continuation once the group
 * completes. commit_immediately() does all of it inline with no group. The allocation itself
 * belongs to the device's texture and framebuffer storage seams, and a missing seam aborts only
 * when collected work actually needs it.
 */
#include "core/gfx/Vulkan/gfx_vk_storage_provider.h"

#include "core/gfx/Vulkan/gfx_vk_aliasing_storage_view.h"
#include "core/gfx/Vulkan/gfx_vk_logical_device.h"
#include "core/gfx/gfx_fatal.h"
#include "core/thread/UTL_main_thread.h"

namespace {

constexpr const char* source_name = "core/gfx/Vulkan/gfx_vk_storage_provider";

// Returns the device's texture seam. It aborts when a texture needs storage but no seam is
// installed.
gfx_vk_texture_storage& texture_storage(gfx_vk_logical_device* device)
{
    gfx_vk_texture_storage* textures = device->storage_seams().textures;
    if (!textures)
        gfx_abort(source_name, __LINE__, "The storage provider was given textures, but the device has no textures");
    return *textures;
}

gfx_vk_framebuffer_storage& framebuffer_storage(gfx_vk_logical_device* device)
{
    gfx_vk_framebuffer_storage* framebuffers = device->storage_seams().framebuffers;
    if (!framebuffers)
        gfx_abort(source_name, __LINE__,
                  "The storage provider was given framebuffers, but the device has no framebuffers");
    return *framebuffers;
}

} // namespace

gfx_vk_storage_provider::gfx_vk_storage_provider(gfx_vk_logical_device* device)
    : gfx_storage_provider(device), m_vk_device(device)
{
}

bool gfx_vk_storage_provider::texture_needs_storage(gfx_texture* texture, std::uint8_t)
{
    return texture_storage(m_vk_device).needs_storage(texture);
}

void gfx_vk_storage_provider::commit()
{
    // With nothing collected, the provider completes at once and no group is made.
    if (is_empty()) {
        mark_done();
        return;
    }
    // The extra reference keeps the provider alive until the continuation releases it, because the
    // group may complete on another thread after commit() has returned.
    gfx_object::retain(this);
    UTL_counted_handle<UTL_continuation_group> group = UTL_continuation_group::create();
    commit_storage(group);
    // The last step runs on the main thread when one is registered. Otherwise it runs immediately
    // on whichever thread completes the group.
    int context = main_thread_registered() ? job_system::ctx_main_thread : job_system::ctx_immediate;
    group->add_continuation(UTL_make_continuation(context, [this] {
        build_framebuffer_views();
        mark_done();
        gfx_object::release(this);
    }));
    // The group completes when the last piece of work joined to it lets go.
    group.reset();
}

void gfx_vk_storage_provider::commit_immediately()
{
    commit_storage({});
    build_framebuffer_views();
    mark_done();
}

void gfx_vk_storage_provider::commit_storage(const UTL_counted_handle<UTL_continuation_group>& group)
{
    for (gfx_bindable_image* attachment : m_attachments) {
        if (!attachment->has_storage())
            framebuffer_storage(m_vk_device).create_attachment_storage(attachment, group.get());
    }

    // The seam is looked up per entry, so a provider with no textures never needs a texture seam.
    // A nonzero flag asks for a cleared first image.
    for (texture_entry& entry : m_textures) {
        gfx_vk_texture_storage& textures = texture_storage(m_vk_device);
        if (textures.needs_storage(entry.texture.get()))
            textures.create_first_image(entry.texture.get(), entry.flag != 0, group.get());
    }
    m_textures.clear();

    // No group means commit_immediately, so each view allocates at once instead of joining a
    // group.
    bool immediate = !group;
    for (gfx_object_handle<gfx_aliasing_storage_view>& held : m_aliasing_storage) {
        auto* view = static_cast<gfx_vk_aliasing_storage_view*>(held.get());
        // commit_aliasing_storage gives the callback the placements together with the combined
        // memory type bits, alignment and size. The view allocates them joined to `view_group`.
        commit_aliasing_storage(view, view->get_objects(),
                                [view, immediate](std::vector<gfx_aliasing_placement>& objects,
                                                  std::uint32_t memory_type_bits, std::uint64_t alignment,
                                                  std::uint64_t size,
                                                  const UTL_counted_handle<UTL_continuation_group>& view_group) {
                                    view->allocate_storage(objects, memory_type_bits, alignment, size, view_group,
                                                           immediate);
                                });
        // The commit waits for the view: its group holds the commit's open
        // until the view is ready.
        if (group)
            view->add_continuation(UTL_make_continuation(job_system::ctx_immediate, [hold = group] {}));
    }
    m_aliasing_storage.clear();
}

void gfx_vk_storage_provider::build_framebuffer_views()
{
    // The lists are emptied afterwards, so a second call builds nothing again.
    for (gfx_object_handle<gfx_framebuffer>& framebuffer : m_framebuffers)
        framebuffer_storage(m_vk_device).build_views(framebuffer.get());
    m_framebuffers.clear();
}
