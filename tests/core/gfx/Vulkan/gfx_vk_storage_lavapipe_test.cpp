// The storage provider and aliasing storage views of the Vulkan device on
// Mesa's software driver, with the validation layer on: commits give storage
// to attachments, textures and aliased objects and complete once all of it
// exists; an aliasing view takes one block of device memory for all its
// objects and records its barrier only when an image comes alive. Textures
// and framebuffers are the test's own, installed in the device's storage
// seams; aliased images are real images bound inside the view's block.
#include "core/gfx/Vulkan/gfx_vk_aliasing_storage_view.h"
#include "core/gfx/Vulkan/gfx_vk_buffer.h"
#include "core/gfx/Vulkan/gfx_vk_command_buffer.h"
#include "core/gfx/Vulkan/gfx_vk_image.h"
#include "core/gfx/Vulkan/gfx_vk_storage_provider.h"
#include "core/gfx/Vulkan/gfx_vk_texture.h"
#include "core/gfx/Vulkan/vk_gpu_test.h"
#include "core/gfx/gfx_aliasing_objects.h"
#include "core/gfx/gfx_recording_objects.h"
#include "core/gfx/gfx_test_support.h"
#include "core/thread/job_test_support.h"

#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <set>
#include <vector>

namespace {

// Counts the device memory objects made and freed and the images destroyed,
// passing the calls on to the driver (the view's block is made on a
// memory-controller thread, released objects go on a worker).
struct memory_object_counter {
    // The driver entry points in place before the constructor swaps them, called through so the
    // driver still does the work.
    static inline PFN_vkAllocateMemory s_allocate = nullptr;
    static inline PFN_vkFreeMemory s_free = nullptr;
    static inline PFN_vkDestroyImage s_destroy_image = nullptr;
    // Atomic because the block is allocated on a memory-controller thread and released objects are
    // freed on a worker.
    static inline std::atomic<int> s_allocations{0};
    static inline std::atomic<int> s_frees{0};
    static inline std::atomic<int> s_image_destroys{0};
    static inline std::atomic<VkDeviceSize> s_last_size{0};

    // Saves the current entry points, resets the counts and installs the counting ones. The
    // destructor puts the saved ones back, so each counter must be destroyed before the device it
    // counts for goes on.
    memory_object_counter()
    {
        s_allocate = vkAllocateMemory;
        s_free = vkFreeMemory;
        s_destroy_image = vkDestroyImage;
        s_allocations = 0;
        s_frees = 0;
        s_image_destroys = 0;
        vkAllocateMemory = &allocate;
        vkFreeMemory = &free;
        vkDestroyImage = &destroy_image;
    }
    ~memory_object_counter()
    {
        vkAllocateMemory = s_allocate;
        vkFreeMemory = s_free;
        vkDestroyImage = s_destroy_image;
    }
    static VKAPI_ATTR void VKAPI_CALL destroy_image(VkDevice device, VkImage image, const VkAllocationCallbacks* callbacks)
    {
        // Destroying a null image does nothing, so only non-null handles are counted.
        if (image != VK_NULL_HANDLE)
            ++s_image_destroys;
        s_destroy_image(device, image, callbacks);
    }

    static VKAPI_ATTR VkResult VKAPI_CALL allocate(VkDevice device, const VkMemoryAllocateInfo* info,
                                                   const VkAllocationCallbacks* callbacks, VkDeviceMemory* memory)
    {
        ++s_allocations;
        // Keeps the size of the most recent allocation, which the tests compare with the view's
        // memory size.
        s_last_size = info->allocationSize;
        return s_allocate(device, info, callbacks, memory);
    }
    static VKAPI_ATTR void VKAPI_CALL free(VkDevice device, VkDeviceMemory memory, const VkAllocationCallbacks* callbacks)
    {
        // Freeing a null handle is not counted, matching destroy_image.
        if (memory != VK_NULL_HANDLE)
            ++s_frees;
        s_free(device, memory, callbacks);
    }
};

// Records the memory barriers of every vkCmdPipelineBarrier and passes it on.
struct barrier_recorder {
    // One recorded barrier call, with its stages, a copy of its global memory barriers and only
    // the number of its image barriers.
    struct call {
        VkPipelineStageFlags source;
        VkPipelineStageFlags destination;
        std::vector<VkMemoryBarrier> memory;
        std::uint32_t images;
    };
    static inline PFN_vkCmdPipelineBarrier s_driver = nullptr;
    static inline std::vector<call> s_calls;

    // Swaps in the recorder in the same way as memory_object_counter. The destructor puts the
    // driver's entry point back.
    barrier_recorder()
    {
        s_driver = vkCmdPipelineBarrier;
        s_calls.clear();
        vkCmdPipelineBarrier = &record;
    }
    ~barrier_recorder() { vkCmdPipelineBarrier = s_driver; }

    static VKAPI_ATTR void VKAPI_CALL record(VkCommandBuffer commands, VkPipelineStageFlags source,
                                             VkPipelineStageFlags destination, VkDependencyFlags flags,
                                             std::uint32_t memory_count, const VkMemoryBarrier* memory,
                                             std::uint32_t buffer_count, const VkBufferMemoryBarrier* buffers,
                                             std::uint32_t image_count, const VkImageMemoryBarrier* images)
    {
        // Copies the memory barriers out before passing the call on, since the caller's array need
        // not outlive the call.
        s_calls.push_back({source, destination, {memory, memory + memory_count}, image_count});
        s_driver(commands, source, destination, flags, memory_count, memory, buffer_count, buffers, image_count, images);
    }
};

// An aliased texture as the test's textures make it: it keeps the image the
// view created and counts the layout changes asked of it.
class aliased_test_texture : public gfx_bindable_image {
public:
    // Adopts the image the view made, so the view's real image stays alive as long as this
    // texture.
    aliased_test_texture(gfx_logical_device* device, const gfx_aliasing_object_desc& object,
                         gfx_object_handle<gfx_vk_image> image)
        : gfx_bindable_image(device, object.name, nullptr, gfx_memory_image, object.image, gfx_image_texture),
          image(std::move(image))
    {
    }
    // Always reports storage, so the provider never asks the test's textures to make any for an
    // aliased object.
    bool has_storage() override { return true; }
    void transition_layout(gfx_command_buffer*, gfx_image_layout layout, bool) override
    {
        transitions.push_back(layout);
    }

    gfx_object_handle<gfx_vk_image> image;
    std::vector<gfx_image_layout> transitions;
};

class test_textures : public gfx_vk_texture_storage {
public:

    struct first_image {
        gfx_texture* texture;
        bool clear;
        bool in_group;
    };

    // Only textures without storage are handed to create_first_image.
    bool needs_storage(gfx_texture* texture) override { return !texture->has_storage(); }
    void create_first_image(gfx_texture* texture, bool clear, UTL_continuation_group* group) override
    {
        // Marks the texture as having storage at once and records whether the call came inside a
        // commit's group, which is null for commit_immediately.
        static_cast<gfx_recording_texture*>(texture)->storage = true;
        first_images.push_back({texture, clear, group != nullptr});
    }
    gfx_object_handle<gfx_bindable_image> adopt_aliased_image(const gfx_aliasing_object_desc& object,
                                                              gfx_object_handle<gfx_vk_image> image) override
    {
        // Locked because the view may adopt its images away from the test's thread.
        std::lock_guard lock(mutex);
        adopted.push_back(object.name);
        return gfx_object_handle<gfx_bindable_image>(new aliased_test_texture(device, object, std::move(image)));
    }

    std::vector<first_image> first_images;
    std::mutex mutex;
    std::vector<std::string> adopted;
    // Set by the fixture's SetUp, since adopted textures need the device.
    gfx_logical_device* device = nullptr;
};

// Attachments get their storage on a worker (inside the commit's group);
// views are built only for framebuffers whose attachments all have storage.
class test_framebuffers : public gfx_vk_framebuffer_storage {
public:
    // Without a group the storage is made at once. With a group, the group is retained until a
    // background job has set the storage, so the commit cannot complete first.
    void create_attachment_storage(gfx_bindable_image* attachment, UTL_continuation_group* group) override
    {
        auto* image = static_cast<gfx_recording_image*>(attachment);
        ++storage_calls;
        if (!group) {
            image->storage = true;
            return;
        }
        UTL_continuation_group::retain(group);
        job_system::dispatch(job_system::make_function_item([image, group] {
                                 image->storage = true;
                                 UTL_continuation_group::release(group);
                             }),
                             job_system::ctx_background_back);
    }
    void build_views(gfx_framebuffer* framebuffer) override
    {
        auto* recorded = static_cast<gfx_recording_framebuffer*>(framebuffer);
        // Counts as ready only if each present attachment has storage. A missing depth or colour
        // attachment does not block it.
        bool ready = true;
        for (gfx_bindable_image* image : {recorded->color[0], recorded->depth})
            ready = ready && (!image || image->has_storage());
        views_built.push_back({framebuffer, ready});
    }

    std::atomic<int> storage_calls{0};
    std::vector<std::pair<gfx_framebuffer*, bool>> views_built;
};

// A storage buffer of size bytes, alive for pass_count passes from first_pass.
gfx_aliasing_object_desc buffer_object(const char* name, std::uint32_t first_pass, std::uint32_t pass_count,
                                       std::uint64_t size, std::uint64_t result_index)
{
    gfx_aliasing_object_desc object = gfx_aliasing_test_object(name, false, first_pass, pass_count, result_index);
    object.buffer_size = size;
    object.buffer_usage = gfx_buffer_usage::storage;
    return object;
}

// A square rgba8 2D texture that can be sampled and rendered to, alive for pass_count passes from
// first_pass.
gfx_aliasing_object_desc image_object(const char* name, std::uint32_t first_pass, std::uint32_t pass_count,
                                      std::int32_t size, std::uint64_t result_index)
{
    gfx_aliasing_object_desc object = gfx_aliasing_test_object(name, true, first_pass, pass_count, result_index);
    object.image.type = gfx_texture_2d;
    object.image.format = gfx_render_surface_format::rgba8;
    object.image.usage = gfx_texture_usage::sampled | gfx_texture_usage::render_target;
    object.image.width = size;
    object.image.height = size;
    return object;
}

class StorageOnLavapipe : public vk_gpu_test {
protected:
    // Keeps the device's own storage seams and installs the test's textures and framebuffers in
    // their place. textures.device is set first, because adopt_aliased_image needs it.
    void SetUp() override
    {
        vk_gpu_test::SetUp();
        if (!device)
            return;
        textures.device = device;
        device_seams = device->storage_seams();
        device->storage_seams() = {&textures, &framebuffers};
    }
    void TearDown() override
    {
        // Puts the device's seams back before the base teardown destroys the device.
        if (device)
            device->storage_seams() = device_seams;
        vk_gpu_test::TearDown();
    }

    // Waits on the main thread (helping the run loop) for the waitable.
    static void wait_for(UTL_continuable& waitable)
    {
        // Runs queued work on this thread until the waitable reports done, so jobs that need the
        // main thread can finish.
        UTL_help_until([&] { return waitable.is_done(); });
    }

    // Drops the view; its block and its images go back to the driver on a
    // worker once the GPU is done (counted while a memory_object_counter
    // lives).
    void release_view(gfx_object_handle<gfx_aliasing_storage_view>& view, int images)
    {
        // Takes the counts before dropping the view. After settle(), exactly one block must have
        // been freed and exactly images images destroyed.
        const int frees = memory_object_counter::s_frees.load();
        const int destroys = memory_object_counter::s_image_destroys.load();
        view.reset();
        settle();
        EXPECT_EQ(memory_object_counter::s_frees.load(), frees + 1);
        EXPECT_EQ(memory_object_counter::s_image_destroys.load(), destroys + images);
    }

    gfx_vk_storage_seams device_seams; // what the device installed itself
    test_textures textures;
    test_framebuffers framebuffers;
};

using StorageOnLavapipeDeathTest = StorageOnLavapipe;

TEST_F(StorageOnLavapipeDeathTest, AProviderIsCommittedExactlyOnce)
{
    gfx_test_alerts_to_stderr();
    // Nothing pending: done at once, without waiting for any work.
    gfx_object_handle<gfx_storage_provider> provider = device->create_storage_provider();
    // A new provider is not done even with nothing added. Only commit makes it done.
    EXPECT_FALSE(provider->is_done());
    provider->commit();
    EXPECT_TRUE(provider->is_done());
    // A second commit trips the assertion on the done flag.
    EXPECT_DEATH(provider->commit(), "m_done_flag == false");

    // Left uncommitted, the provider names the first list it still holds.
    gfx_object_handle<gfx_framebuffer> framebuffer(new gfx_recording_framebuffer(device, "Target"));
    // The provider dies when destroyed while still holding a framebuffer. Its message names the
    // framebuffer list.
    EXPECT_DEATH(
            {
                gfx_object_handle<gfx_storage_provider> forgotten = device->create_storage_provider();
                forgotten->add_framebuffer(framebuffer.get());
            },
            "Framebuffers not empty. Did you forget to call commit\\(\\)\\?");
}

TEST_F(StorageOnLavapipe, CommitGivesAttachmentsAndTexturesStorageBeforeTheViewsAreBuilt)
{
    gfx_object_handle<gfx_recording_image> color(new gfx_recording_image(device, "Color", 64, 64));
    gfx_object_handle<gfx_recording_image> depth(new gfx_recording_image(device, "Depth", 64, 64, true));
    gfx_object_handle<gfx_recording_framebuffer> framebuffer(new gfx_recording_framebuffer(device, "Target"));
    framebuffer->color[0] = color.get();
    framebuffer->depth = depth.get();
    gfx_object_handle<gfx_recording_texture> empty(new gfx_recording_texture(device, "Empty"));
    gfx_object_handle<gfx_recording_texture> filled(new gfx_recording_texture(device, "Filled", true));

    // Runs once through commit and once through commit_immediately. The colour attachment and the
    // empty texture lose their storage before each round, so both rounds must make it again.
    for (bool immediate : {false, true}) {
        SCOPED_TRACE(immediate ? "commit_immediately" : "commit");
        color->storage = false;
        empty->storage = false;
        framebuffers.views_built.clear();
        textures.first_images.clear();
        gfx_object_handle<gfx_storage_provider> provider = device->create_storage_provider();
        provider->add_framebuffer(framebuffer.get());
        // The second argument 1 reaches create_first_image as clear set to true.
        provider->add_texture(empty.get(), 1);
        provider->add_texture(filled.get(), 0); // has storage: skipped
        if (immediate) {
            provider->commit_immediately();
            EXPECT_TRUE(provider->is_done());
        } else {
            provider->commit();
            wait_for(*provider);
        }
        EXPECT_TRUE(color->storage);
        ASSERT_EQ(textures.first_images.size(), 1u);
        EXPECT_EQ(textures.first_images[0].texture, empty.get());
        EXPECT_TRUE(textures.first_images[0].clear);
        // Only the asynchronous commit passes a group to create_first_image.
        EXPECT_EQ(textures.first_images[0].in_group, !immediate);
        ASSERT_EQ(framebuffers.views_built.size(), 1u);
        EXPECT_EQ(framebuffers.views_built[0].first, framebuffer.get());
        // build_views saw both attachments with storage, so the views were built after the job
        // that gives colour its storage.
        EXPECT_TRUE(framebuffers.views_built[0].second) << "views built before the attachments had storage";
    }
    // The depth attachment had storage when it was added: never asked.
    EXPECT_EQ(framebuffers.storage_calls.load(), 2);
}

TEST_F(StorageOnLavapipe, AnAliasingViewPlacesAllItsObjectsInOneBlockOfDeviceMemory)
{
    memory_object_counter counter;
    // Buffers 0 and 1 share pass 1 and must not overlap; 2 lives alone in
    // pass 3 and may reuse their bytes; the image lives in passes 2 and 3.
    gfx_aliasing_storage_desc desc;
    // Lights lives in passes 0 and 1, Tiles in pass 1, Histogram in pass 3 and Bloom, 64 by 64
    // rgba8, in passes 2 and 3.
    desc.m_objects = {buffer_object("Lights", 0, 2, 65536, 0), buffer_object("Tiles", 1, 1, 32768, 1),
                      buffer_object("Histogram", 3, 1, 65536, 2), image_object("Bloom", 2, 2, 64, 3)};
    const std::size_t objects = desc.m_objects.size();

    gfx_object_handle<gfx_storage_provider> provider = device->create_storage_provider();
    gfx_object_handle<gfx_aliasing_storage_view> view =
            device->create_aliasing_textures_with_desc(desc, provider.get(), "Post-processing");
    EXPECT_FALSE(view->is_done());
    provider->commit();
    wait_for(*provider);
    EXPECT_TRUE(view->is_done());

    auto* vk_view = static_cast<gfx_vk_aliasing_storage_view*>(view.get());
    // One allocation holds all four objects.
    EXPECT_EQ(counter.s_allocations.load(), 1) << "one vkAllocateMemory for " << objects << " objects";
    ASSERT_EQ(vk_view->allocations().size(), 1u);
    gfx_vk_allocation* block = vk_view->allocations()[0];
    EXPECT_TRUE(block->dedicated());
    // The allocation is exactly the view's reported memory size.
    EXPECT_EQ(counter.s_last_size.load(), view->get_memory_size());
    // The sum is 65536 + 32768 + 65536 + 16384 = 180224 bytes. A smaller block means that objects
    // never alive together share bytes.
    EXPECT_LT(view->get_memory_size(), 65536u + 32768u + 65536u + 64u * 64u * 4u) << "nothing shares bytes";

    std::vector<gfx_aliasing_placed_object>& placed = view->placed_objects();
    ASSERT_EQ(placed.size(), objects);
    // The three buffers are placed as memory, each wrapping its own VkBuffer at the size asked.
    // They carry no object.
    for (std::size_t index = 0; index < 3; ++index) {
        auto* buffer = static_cast<gfx_vk_aliasing_buffer_static*>(placed[index].memory.get());
        ASSERT_NE(buffer, nullptr) << index;
        EXPECT_EQ(buffer->get_memory_ref().buffer, reinterpret_cast<std::uint64_t>(buffer->vk_buffer()));
        EXPECT_EQ(buffer->get_size(), desc.m_objects[index].buffer_size);
        EXPECT_EQ(placed[index].object.get(), nullptr);
    }
    // Alive together in pass 1: disjoint bytes.
    EXPECT_TRUE(placed[0].offset + placed[0].size <= placed[1].offset ||
                placed[1].offset + placed[1].size <= placed[0].offset);
    auto* texture = static_cast<aliased_test_texture*>(placed[3].object.get());
    ASSERT_NE(texture, nullptr);
    // Only the image went through the texture seam, and it was adopted with its own name.
    EXPECT_EQ(textures.adopted, std::vector<std::string>{"Bloom"});
    EXPECT_NE(texture->image->image(), VK_NULL_HANDLE);
    EXPECT_NE(texture->image->view(), VK_NULL_HANDLE);
    EXPECT_TRUE(texture->image->owns_handles());

    // Released: the block goes back once the GPU is done, the objects with it.
    release_view(view, 1);
    // The count is 1 because the counter started at zero with this test.
    EXPECT_EQ(counter.s_frees.load(), 1);
}

TEST_F(StorageOnLavapipe, ACommittedAtOnceViewExistsOnReturn)
{
    memory_object_counter counter;
    gfx_aliasing_storage_desc desc;
    // A lives only in pass 0 and B only in pass 1, so they never overlap.
    desc.m_objects = {buffer_object("A", 0, 1, 4096, 1), buffer_object("B", 1, 1, 4096, 0)};
    gfx_object_handle<gfx_storage_provider> provider = device->create_storage_provider();
    gfx_object_handle<gfx_aliasing_storage_view> view =
            device->create_aliasing_textures_with_desc(desc, provider.get(), "At once");
    // Commits on this thread. Both the provider and the view are done on return, with no waiting.
    provider->commit_immediately();
    EXPECT_TRUE(provider->is_done());
    EXPECT_TRUE(view->is_done());
    EXPECT_EQ(counter.s_allocations.load(), 1);
    // Never alive together: both at the block's start.
    EXPECT_EQ(view->placed_objects()[0].offset, 0u);
    EXPECT_EQ(view->placed_objects()[1].offset, 0u);
    EXPECT_NE(view->placed_objects()[0].memory.get(), nullptr);
    EXPECT_NE(view->placed_objects()[1].memory.get(), nullptr);
    release_view(view, 0);
}

TEST_F(StorageOnLavapipe, TheAliasingBarrierIsRecordedOnlyWhenAnImageComesAlive)
{
    memory_object_counter counter;
    gfx_aliasing_storage_desc desc;
    // Early lives in passes 1 and 2, Late in pass 3 and Scratch, a buffer, in pass 4.
    desc.m_objects = {image_object("Early", 1, 2, 32, 0), image_object("Late", 3, 1, 32, 1),
                      buffer_object("Scratch", 4, 1, 4096, 2)};
    gfx_object_handle<gfx_storage_provider> provider = device->create_storage_provider();
    gfx_object_handle<gfx_aliasing_storage_view> view =
            device->create_aliasing_textures_with_desc(desc, provider.get(), "Passes");
    provider->commit_immediately();

    gfx_object_handle<gfx_command_buffer> commands =
            device->create_command_buffer(gfx_queue_capability::graphics | gfx_queue_capability::compute, "Passes");
    commands->begin();
    auto* vk_commands = static_cast<gfx_vk_command_buffer*>(commands.get());
    // Installed after begin(), so only barriers from the activations below are recorded.
    barrier_recorder barriers;
    struct step {
        std::uint32_t pass;
        bool barrier;
    };
    // Pass 1 twice: one barrier. Pass 2 keeps "Early" alive; pass 4 brings
    // only a buffer to life, whose contents nobody keeps.
    for (step s : {step{1, true}, step{1, false}, step{2, false}, step{3, true}, step{3, false}, step{4, false}}) {
        barrier_recorder::s_calls.clear();
        // Returns true only when an image starts its life in that pass, and only the first time
        // that pass is activated.
        EXPECT_EQ(view->activate_placed_object(s.pass, commands.get()), s.barrier) << "pass " << s.pass;
        // Barriers stay pending in the command buffer until flushed, so the recorder sees them
        // only after this call.
        vk_commands->flush_barriers();
        if (!s.barrier) {
            EXPECT_TRUE(barrier_recorder::s_calls.empty()) << "pass " << s.pass;
            continue;
        }
        ASSERT_EQ(barrier_recorder::s_calls.size(), 1u) << "pass " << s.pass;
        const barrier_recorder::call& call = barrier_recorder::s_calls[0];
        // A single barrier over all graphics stages: shader writes before it, shader reads and
        // writes after it.
        EXPECT_EQ(call.source, VkPipelineStageFlags(VK_PIPELINE_STAGE_ALL_GRAPHICS_BIT));
        EXPECT_EQ(call.destination, VkPipelineStageFlags(VK_PIPELINE_STAGE_ALL_GRAPHICS_BIT));
        ASSERT_EQ(call.memory.size(), 1u);
        EXPECT_EQ(call.memory[0].srcAccessMask, VkAccessFlags(VK_ACCESS_SHADER_WRITE_BIT));
        EXPECT_EQ(call.memory[0].dstAccessMask, VkAccessFlags(VK_ACCESS_SHADER_READ_BIT | VK_ACCESS_SHADER_WRITE_BIT));
    }
    commands->end();
    commands->submit();
    auto* early = static_cast<aliased_test_texture*>(view->placed_objects()[0].object.get());
    auto* late = static_cast<aliased_test_texture*>(view->placed_objects()[1].object.get());
    // Each image was told to discard its contents once, when it came alive. This is checked after
    // submit.
    EXPECT_EQ(early->transitions, std::vector<gfx_image_layout>{gfx_image_layout::discard});
    EXPECT_EQ(late->transitions, std::vector<gfx_image_layout>{gfx_image_layout::discard});
    // The GPU must be idle before the view is released. release_view then expects two images
    // destroyed.
    device->wait_idle();
    release_view(view, 2);
}

TEST_F(StorageOnLavapipe, TheDevicesOwnTexturesShareTheBlockAndComeAliveInTheirPasses)
{
    ASSERT_NE(device_seams.textures, nullptr) << "the device installs its textures";
    // Uses the device's own texture seam instead of the test's, so the aliased images become real
    // textures.
    device->storage_seams().textures = device_seams.textures;
    memory_object_counter counter;
    gfx_aliasing_storage_desc desc;
    // Two 128 by 128 images, in passes 1 and 2 only.
    desc.m_objects = {image_object("Bright pass", 1, 1, 128, 0), image_object("Blur", 2, 1, 128, 1)};
    gfx_object_handle<gfx_storage_provider> provider = device->create_storage_provider();
    gfx_object_handle<gfx_aliasing_storage_view> view =
            device->create_aliasing_textures_with_desc(desc, provider.get(), "Bloom");
    provider->commit();
    wait_for(*provider);
    EXPECT_EQ(counter.s_allocations.load(), 1);

    // Never alive together: both at the start of one block of one texture's size.
    std::vector<gfx_aliasing_placed_object>& placed = view->placed_objects();
    EXPECT_EQ(placed[0].offset, 0u);
    EXPECT_EQ(placed[1].offset, 0u);
    // Both sit at offset 0, so the block needs only the size of one texture.
    EXPECT_EQ(view->get_memory_size(), placed[0].size);
    for (gfx_aliasing_placed_object& entry : placed) {
        auto* texture = static_cast<gfx_vk_texture*>(entry.object.get());
        ASSERT_NE(texture, nullptr);
        EXPECT_TRUE(texture->has_storage());
        EXPECT_TRUE(texture->is_done());
        ASSERT_NE(texture->current_image(), nullptr);
        EXPECT_NE(texture->current_image()->view(), VK_NULL_HANDLE);
        EXPECT_FALSE(texture->is_registered()) << "the defragmenter must not move an aliased texture";
    }

    // Each pass brings its texture to life on a real command buffer, and the
    // GPU runs it without a validation message.
    gfx_object_handle<gfx_command_buffer> commands =
            device->create_command_buffer(gfx_queue_capability::graphics | gfx_queue_capability::compute, "Bloom");
    commands->begin();
    EXPECT_TRUE(view->activate_placed_object(1, commands.get()));
    EXPECT_TRUE(view->activate_placed_object(2, commands.get()));
    // Pass 2 is already active, so activating it again records nothing and returns false.
    EXPECT_FALSE(view->activate_placed_object(2, commands.get()));
    commands->end();
    commands->submit();
    device->wait_idle();
    release_view(view, 2);
}

} // namespace
