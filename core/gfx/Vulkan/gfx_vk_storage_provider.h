#pragma once
// The Vulkan storage provider: at commit the framebuffer attachments
// allocate their images, each pending texture gets its first image, and each
// aliasing view places its objects into its shared blocks; once all of that
// has finished the framebuffers build their views and the provider's
// waitable completes. A provider is filled, committed once and released by
// its creator.
//
// Threads: one thread fills and commits it; asynchronous allocations finish
// on memory-controller threads, and the last step runs on the main run loop
// when there is one, else on the thread that finishes the last allocation.
#include "core/gfx/gfx_storage_provider.h"

#include <cstdint>

class gfx_vk_logical_device;

class gfx_vk_storage_provider final : public gfx_storage_provider {
public:
    explicit gfx_vk_storage_provider(gfx_vk_logical_device* device);

    // Nothing pending: completes at once. Otherwise the storage is made
    // inside one continuation group and the waitable completes after it.
    void commit() override;
    // The same, finished on return.
    void commit_immediately() override;

    bool texture_needs_storage(gfx_texture* texture, std::uint8_t flag) override;

private:
    void commit_storage(const UTL_counted_handle<UTL_continuation_group>& group);
    void build_framebuffer_views();

    gfx_vk_logical_device* m_vk_device;
};
