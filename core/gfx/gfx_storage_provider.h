#pragma once
// Collects framebuffers, textures and aliasing views until commit, then has
// the backend create their storage together, asynchronously; its waitable
// completes when everything committed has storage. Also places the objects
// of aliasing views (commit_aliasing_storage), for the backend's commit.
//
// Threads: filled and committed by one thread; the commit's work runs in a
// continuation group on worker threads.
#include "core/gfx/gfx_aliasing_placement.h"
#include "core/gfx/gfx_aliasing_storage_view.h"
#include "core/gfx/gfx_framebuffer.h"
#include "core/gfx/gfx_memory_resource.h"
#include "core/gfx/gfx_object.h"
#include "core/gfx/gfx_texture.h"
#include "core/thread/UTL_continuation.h"

#include <cstdint>
#include <functional>
#include <unordered_set>
#include <vector>

// One aliased object while it is placed: its description, what the device
// requires of its memory, and its offset in its group's block.
struct gfx_aliasing_placement {
    gfx_aliasing_object_desc object;
    gfx_memory_requirements requirements;
    std::uint64_t offset = gfx_aliasing_unplaced;
};

class gfx_storage_provider : public gfx_object, public UTL_continuable {
public:
    // Called once per memory group: allocate one block of `size` bytes with
    // `alignment` from the memory types of `memory_type_bits`, create each
    // object at its offset and store what was made in the view's placed-object
    // entries (at each object's result index). Work it starts belongs to
    // `group`: the view is ready when the group completes.
    using allocation_callback = std::function<void(std::vector<gfx_aliasing_placement>& objects,
                                                   std::uint32_t memory_type_bits, std::uint64_t alignment,
                                                   std::uint64_t size,
                                                   const UTL_counted_handle<UTL_continuation_group>& group)>;

    explicit gfx_storage_provider(gfx_logical_device* device) : m_device(device) {}
    // Destroying a provider that still holds framebuffers, textures or
    // aliasing views (commit was not called) is fatal.
    ~gfx_storage_provider() override;

    // Backend: creates the storage of everything collected, inside one
    // continuation group, and completes the waitable when the group is done;
    // immediately: without a group, returning when everything has storage.
    virtual void commit() = 0;
    virtual void commit_immediately() = 0;

    // Keeps the framebuffer until commit, with every attachment (output and
    // colour slots, depth) that has no storage yet.
    virtual void add_framebuffer(gfx_framebuffer* framebuffer);
    virtual void add_texture(gfx_texture* texture, std::uint8_t flag);
    virtual void add_aliasing_storage(gfx_aliasing_storage_view* view);

    virtual bool attachment_needs_storage(gfx_bindable_image* image) { return !image->has_storage(); }
    virtual bool texture_needs_storage(gfx_texture* texture, std::uint8_t flag) = 0;
    virtual bool aliasing_storage_needs_storage(gfx_aliasing_storage_view* view) { return true; }

    bool is_empty() const;

    // Places the view's objects (its description's objects) into one block per
    // memory group and calls `allocate` for each group; see the header comment.
    void commit_aliasing_storage(gfx_aliasing_storage_view* view, const std::vector<gfx_aliasing_object_desc>& objects,
                                 const allocation_callback& allocate);

    gfx_logical_device* get_device() const { return m_device; }

protected:
    struct texture_entry {
        gfx_object_handle<gfx_texture> texture;
        std::uint8_t flag;
    };

    gfx_logical_device* m_device;
    std::vector<gfx_object_handle<gfx_framebuffer>> m_framebuffers;
    std::unordered_set<gfx_bindable_image*> m_attachments;
    std::vector<texture_entry> m_textures;
    std::vector<gfx_object_handle<gfx_aliasing_storage_view>> m_aliasing_storage;
};
