/*
 * Gathers framebuffer attachments, textures and aliasing views that still lack storage, holding a
 * reference on each, so that a backend `commit` can create all of their storage together.
 * Framebuffers, textures and views are kept in their own lists. The images attached to a
 * framebuffer go into a set, so an image used in more than one slot is stored once.
 * `commit_aliasing_storage` asks the device for each object's memory requirements and lets
 * `gfx_place_aliased_items` group the objects into shared blocks. It then passes each group to the
 * backend's allocation callback and completes the view when the continuation group finishes.
 */
#include "core/gfx/gfx_storage_provider.h"

#include "core/gfx/gfx_fatal.h"
#include "core/gfx/gfx_logical_device.h"

namespace {

const char* const source_name = "core/gfx/gfx_storage_provider";

// Takes an extra reference with `retain` and wraps the pointer in a handle, so an object that has
// been added stays alive while it sits in the provider's lists.
template <class T>
gfx_object_handle<T> take_reference(T* object)
{
    gfx_object::retain(object);
    return gfx_object_handle<T>(object);
}

// Completes an aliasing view once its allocations are done and drops the
// reference the placement took on it; frees itself.
struct view_ready_item : resume_base {
    // Holds a raw pointer to the view; the matching reference is the `retain` taken in
    // `commit_aliasing_storage`.
    explicit view_ready_item(gfx_aliasing_storage_view* v) : view(v)
    {
        run = [](resume_base* self) {
            auto* item = static_cast<view_ready_item*>(self);
            // The view pointer is copied out before the item deletes itself, because the item's
            // memory is gone after `delete`.
            gfx_aliasing_storage_view* ready = item->view;
            delete item;
            // The view is marked done before the reference is released, so `mark_done` always runs
            // on a live object.
            ready->mark_done();
            gfx_object::release(ready);
        };
    }
    gfx_aliasing_storage_view* view;
};

} // namespace

// `m_attachments` is not checked here; only the three lists that hold references are.
gfx_storage_provider::~gfx_storage_provider()
{
    if (!m_framebuffers.empty())
        gfx_assert_msg("m_framebuffers.empty()", source_name, 16, "Framebuffers not empty. Did you forget to call commit()?");
    if (!m_textures.empty())
        gfx_assert_msg("m_textures.empty()", source_name, 17, "Textures not empty. Did you forget to call commit()?");
    if (!m_aliasing_storage.empty())
        gfx_assert_msg("m_aliasing_storage.empty()", source_name, 18,
                       "Aliasing allocations not empty. Did you forget to call commit()");
}

void gfx_storage_provider::add_framebuffer(gfx_framebuffer* framebuffer)
{
    m_framebuffers.push_back(take_reference(framebuffer));
    // Null slots and images that already have storage are skipped; the set ignores an image that
    // is already in it.
    auto collect = [this](gfx_bindable_image* image) {
        if (image && attachment_needs_storage(image))
            m_attachments.insert(image);
    };
    // Output and colour attachments share the slot index range; the depth attachment is then added
    // once after the loop.
    for (int index = 0; index < gfx_framebuffer::color_slots; ++index) {
        collect(framebuffer->get_output_attachment(index));
        collect(framebuffer->get_color_attachment(index));
    }
    collect(framebuffer->get_depth_attachment());
}

void gfx_storage_provider::add_texture(gfx_texture* texture, std::uint8_t flag)
{
    // A texture that needs no storage is not retained at all; the flag is stored with it for the
    // backend's commit.
    if (texture_needs_storage(texture, flag))
        m_textures.push_back({take_reference(texture), flag});
}

void gfx_storage_provider::add_aliasing_storage(gfx_aliasing_storage_view* view)
{
    if (aliasing_storage_needs_storage(view))
        m_aliasing_storage.push_back(take_reference(view));
}

// Counts attachments too, so a framebuffer whose attachments all had storage still makes the
// provider non-empty.
bool gfx_storage_provider::is_empty() const
{
    return m_framebuffers.empty() && m_attachments.empty() && m_textures.empty() && m_aliasing_storage.empty();
}

// `records` and `items` are filled in step, so one index names the same object in `objects`,
// `records`, `items` and the placer's groups.
void gfx_storage_provider::commit_aliasing_storage(gfx_aliasing_storage_view* view,
                                                   const std::vector<gfx_aliasing_object_desc>& objects,
                                                   const allocation_callback& allocate)
{
    // The assert reports the problem but does not return; the code below still runs on an empty
    // list.
    if (objects.empty())
        gfx_assert_msg("!desc.m_objects.empty()", source_name, 164, "Trying to create an empty aliasing view");
    UTL_counted_handle<UTL_continuation_group> group = UTL_continuation_group::create();
    // This reference keeps the view alive until the continuation group finishes; `view_ready_item`
    // releases it.
    gfx_object::retain(view);

    // What each object needs, from the device.
    std::vector<gfx_aliasing_placement> records;
    std::vector<gfx_aliasing_item> items;
    records.reserve(objects.size());
    items.reserve(objects.size());
    for (const gfx_aliasing_object_desc& object : objects) {
        gfx_aliasing_placement record{object};
        if (object.is_image) {
            record.requirements = m_device->get_texture_memory_requirements(object.image);
        } else {
            // For a buffer the image and sampler descriptions are reset, so the allocation
            // callback sees only buffer data in the record.
            record.object.image = gfx_texture_desc{};
            record.object.sampler = gfx_sampler_desc{};
            record.requirements = m_device->get_buffer_memory_requirements(object.buffer_size, object.buffer_usage);
        }
        // The placer sees only each object's pass range and memory needs; it writes the chosen
        // offset back into `item.offset`.
        items.push_back({object.first_pass, object.pass_count, record.requirements.size,
                         record.requirements.alignment, record.requirements.memory_type_bits});
        records.push_back(std::move(record));
    }

    // The device's buffer-image granularity is passed in so the placer can keep buffers and images
    // that share a block far enough apart.
    std::vector<gfx_aliasing_group> groups = gfx_place_aliased_items(items, m_device->get_buffer_image_granularity());

    // Placed entries are indexed by each object's `result_index`, not by its position in
    // `objects`, so the vector is sized to the object count first.
    view->m_placed.resize(objects.size());
    std::uint64_t total = 0;
    std::uint64_t peak = 0;
    for (const gfx_aliasing_group& group_placed : groups) {
        std::vector<gfx_aliasing_placement> members;
        members.reserve(group_placed.items.size());
        for (std::size_t index : group_placed.items) {
            const gfx_aliasing_item& item = items[index];
            // Every item in a returned group must have been given an offset; the unplaced marker
            // means the placer left it out.
            if (item.offset == gfx_aliasing_unplaced)
                gfx_assert("object.offset != 0xffffffffffffffffui64", source_name, 387);
            gfx_aliasing_placement& record = records[index];
            record.offset = item.offset;
            // Any result index past the object count aborts, because it would write outside
            // `m_placed`.
            if (record.object.result_index >= view->m_placed.size())
                gfx_abort(source_name, __LINE__, "Aliasing object %s has result index %llu, beyond %zu objects",
                          record.object.name.c_str(), static_cast<unsigned long long>(record.object.result_index),
                          view->m_placed.size());
            gfx_aliasing_placed_object& entry = view->m_placed[record.object.result_index];
            // The entry is reset before it is filled, so fields set by an earlier commit of this
            // view do not survive.
            entry = gfx_aliasing_placed_object{};
            entry.first_pass = item.first_pass;
            entry.pass_count = item.pass_count;
            entry.offset = item.offset;
            entry.size = item.size;
            members.push_back(std::move(record));
        }
        // Records are moved into `members`, so `records` must not be read after this point. The
        // callback gets one group's objects and the block parameters, along with the continuation
        // group its work belongs to.
        allocate(members, group_placed.memory_type_bits, group_placed.block_alignment, group_placed.block_size, group);
        // `total` is the sum of the group block sizes; for example, blocks of 1024 and 256 bytes
        // give a memory size of 1280. `peak` adds up each group's peak bytes in the same way.
        total += group_placed.block_size;
        peak += group_placed.peak_bytes;
    }
    view->set_memory_size(total);
    view->m_peak_bytes = peak;

    // The view's completion is attached to the group and runs in the immediate context once all
    // the allocation work added to the group has finished.
    group->add_continuation(UTL_continuation(new view_ready_item(view), job_system::ctx_immediate));
    // Drops this function's handle on the group; from here on, only the work and continuation
    // attached to it keep it going.
    group.reset();
}
