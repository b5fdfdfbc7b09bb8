/*
 * Tests the gfx memory-resource registry, the storage provider and aliasing storage views against
 * a recording device that records what it is asked to do. The registry tests check that resources
 * can be counted and visited while alive, including when several threads create them at once. The
 * provider tests check which framebuffer attachments and textures are collected and that commit
 * releases the references taken when they were added. Destroying a provider without commit is
 * expected to be fatal with a specific alert. The aliasing tests capture commit's allocate
 * callback to see how objects are grouped and offset, then drive pass activation to check which
 * images are discarded.
 */
#include "core/gfx/gfx_aliasing_storage_view.h"
#include "core/gfx/gfx_memory_resource.h"
#include "core/gfx/gfx_storage_provider.h"

#include "core/gfx/gfx_aliasing_objects.h"
#include "core/gfx/gfx_test_support.h"
#include "core/gfx/gfx_recording_device.h"

#include <gtest/gtest.h>

#include <set>

namespace {

TEST(GfxMemoryResources, LiveResourcesAreRegisteredFromConstructionToDestruction)
{
    gfx_recording_device device;
    // Counts are compared to this baseline, so resources registered before the test don't affect
    // it.
    std::size_t before = gfx_memory_resource_count();
    {
        gfx_object_handle<gfx_recording_image> image(new gfx_recording_image(&device, "image", 4, 4));
        gfx_object_handle<gfx_memory_resource> block(
            new gfx_memory_resource(&device, "block", &device, gfx_memory_host, gfx_memory_plugin_allocation));
        block->set_memory_size(4096);
        block->set_address(0x1000);
        // Both the image and the block are expected to register, so each adds one.
        EXPECT_EQ(gfx_memory_resource_count(), before + 2);

        std::set<std::string> seen;
        // The visitor is called for each registered resource. The block is checked field by field,
        // and the names of all resources are collected.
        gfx_visit_memory_resources([&](const gfx_memory_resource& resource) {
            if (&resource == block.get()) {
                EXPECT_EQ(resource.get_kind(), gfx_memory_plugin_allocation);
                EXPECT_EQ(resource.get_region(), gfx_memory_host);
                EXPECT_EQ(resource.get_memory_size(), 4096u);
                EXPECT_EQ(resource.get_address(), 0x1000u);
                EXPECT_EQ(resource.get_owner(), &device);
            }
            seen.insert(resource.get_name());
        });
        EXPECT_TRUE(seen.count("image") && seen.count("block"));
    }
    // Leaving the scope drops both handles, which must unregister both resources.
    EXPECT_EQ(gfx_memory_resource_count(), before);
}

TEST(GfxMemoryResources, ResourcesMadeAndDroppedOnManyThreads)
{
    gfx_recording_device device;
    std::size_t before = gfx_memory_resource_count();
    std::vector<std::thread> threads;
    // Four threads each create and drop 200 resources while visiting the registry, so
    // registration, removal and visiting run concurrently. The count must still return to the
    // baseline.
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&device] {
            for (int i = 0; i < 200; ++i) {
                gfx_object_handle<gfx_memory_resource> resource(
                    new gfx_memory_resource(&device, "r", nullptr, gfx_memory_device, gfx_memory_buffer));
                gfx_visit_memory_resources([](const gfx_memory_resource&) {});
            }
        });
    }
    for (std::thread& thread : threads)
        thread.join();
    EXPECT_EQ(gfx_memory_resource_count(), before);
}

TEST(GfxStorageProvider, CollectsWhatNeedsStorage)
{
    gfx_recording_device device;
    gfx_recording_storage_provider provider(&device);
    EXPECT_TRUE(provider.is_empty());

    gfx_object_handle<gfx_recording_image> color(new gfx_recording_image(&device, "color", 8, 8));
    gfx_object_handle<gfx_recording_image> resolved(new gfx_recording_image(&device, "resolved", 8, 8));
    gfx_object_handle<gfx_recording_image> depth(new gfx_recording_image(&device, "depth", 8, 8, true));
    gfx_object_handle<gfx_recording_framebuffer> framebuffer(new gfx_recording_framebuffer(&device, "fb"));
    // The framebuffer slots hold raw pointers, and the handles above keep the images alive.
    framebuffer->color[0] = color.get();
    framebuffer->resolve[0] = resolved.get();
    framebuffer->depth = depth.get();
    provider.add_framebuffer(framebuffer.get());

    EXPECT_EQ(framebuffer->reference_count(), 2) << "the provider keeps a reference";
    // The depth image is built with the extra true flag and is excluded. Only the colour and
    // resolve images are collected.
    EXPECT_EQ(provider.attachments(), (std::unordered_set<gfx_bindable_image*>{color.get(), resolved.get()}))
        << "the colour image behind a resolve image is collected too; the depth image has storage";

    gfx_object_handle<gfx_recording_texture> bare(new gfx_recording_texture(&device, "bare"));
    gfx_object_handle<gfx_recording_texture> stored(new gfx_recording_texture(&device, "stored", true));
    // The texture built with true is skipped, so only the bare one is counted and retained,
    // raising its count to 2.
    provider.add_texture(bare.get(), 1);
    provider.add_texture(stored.get(), 1);
    EXPECT_EQ(provider.texture_count(), 1u);
    EXPECT_EQ(bare->reference_count(), 2);

    // Commit is expected to drop each reference the provider took, returning both counts to 1.
    provider.commit();
    EXPECT_TRUE(provider.is_done());
    EXPECT_EQ(framebuffer->reference_count(), 1) << "commit releases the framebuffers";
    EXPECT_EQ(bare->reference_count(), 1);
}

// One alert text as the test handler writes it, escaped for a death test's pattern.
std::string bracketed(const std::string& text)
{
    // Wraps the text in escaped brackets and escapes the regex metacharacters ( ) ? [ ] and the
    // dot. For example, "a.b()" becomes "\[a\.b\(\)\]".
    std::string pattern = "\\[";
    for (char ch : text) {
        if (std::string("()?[].").find(ch) != std::string::npos)
            pattern += '\\';
        pattern += ch;
    }
    return pattern + "\\]";
}

template <class To, class From>
gfx_object_handle<To> share(const gfx_object_handle<From>& handle)
{
    // A handle built from a raw pointer takes over an existing reference, as with new above.
    // Retaining first gives the second handle its own count, so the two handles don't release the
    // same reference.
    gfx_object::retain(handle.get());
    return gfx_object_handle<To>(handle.get());
}

// One case names which provider list to fill, plus the asserted expression and the message
// expected in the alert.
struct forgotten_commit_case {
    const char* what;
    const char* expression;
    const char* message;
};

// Each case fills one list of a provider and drops it without commit.
TEST(GfxStorageProviderDeathTest, DestroyingWithoutCommitNamesWhatWasLeft)
{
    const forgotten_commit_case cases[] = {
        {"framebuffer", "m_framebuffers.empty()", "Framebuffers not empty. Did you forget to call commit()?"},
        {"texture", "m_textures.empty()", "Textures not empty. Did you forget to call commit()?"},
        {"aliasing", "m_aliasing_storage.empty()", "Aliasing allocations not empty. Did you forget to call commit()"},
    };
    for (const forgotten_commit_case& c : cases) {
        std::string what = c.what;
        // The character class lets one pattern match the location of each of the three assertions.
        // The message line and the expression line follow, each bracketed.
        std::string escaped = "core/gfx/gfx_storage_provider:1[678] unusable=1\n" + bracketed(c.message) + "\n" +
                              bracketed(c.expression);
        // Alerts go to stderr so the death test can match them. Only the list named by the case is
        // filled, so deleting the provider reports exactly that list.
        EXPECT_DEATH(
            {
                gfx_test_alerts_to_stderr();
                gfx_recording_device device;
                auto* provider = new gfx_recording_storage_provider(&device);
                gfx_recording_framebuffer framebuffer(&device, "fb");
                gfx_recording_texture texture(&device, "t");
                gfx_object::retain(&framebuffer);
                gfx_object::retain(&texture);
                gfx_aliasing_storage_view view(&device, "view", {});
                gfx_object::retain(&view);
                if (what == "framebuffer")
                    provider->add_framebuffer(&framebuffer);
                else if (what == "texture")
                    provider->add_texture(&texture, 0);
                else
                    provider->add_aliasing_storage(&view);
                delete provider;
            },
            escaped)
            << c.what;
    }
}

// Builds an image description of the given size. Anisotropy is set so the sampler has a
// non-default value.
gfx_aliasing_object_desc image_object(std::string name, std::uint32_t first_pass, std::uint32_t pass_count,
                                      std::int32_t width, std::int32_t height, std::uint64_t result_index)
{
    gfx_aliasing_object_desc object =
            gfx_aliasing_test_object(std::move(name), true, first_pass, pass_count, result_index);
    object.image.width = width;
    object.image.height = height;
    object.sampler.max_anisotropy = 8.0f;
    return object;
}

gfx_aliasing_object_desc buffer_object(std::string name, std::uint32_t first_pass, std::uint32_t pass_count,
                                       std::uint64_t size, std::uint64_t result_index)
{
    gfx_aliasing_object_desc object =
            gfx_aliasing_test_object(std::move(name), false, first_pass, pass_count, result_index);
    object.buffer_size = size;
    object.buffer_usage = 4;
    // The allocate callback checks that a buffer arrives with the default sampler, so this value
    // must be dropped.
    object.sampler.max_anisotropy = 8.0f; // not carried for a buffer
    return object;
}

// Records the arguments of one allocate call: the names and offsets of the placed objects, plus
// the memory bits, alignment and size.
struct allocated_group {
    std::vector<std::string> names;
    std::vector<std::uint64_t> offsets;
    std::uint32_t bits;
    std::uint64_t alignment;
    std::uint64_t size;
};

// A 1 MiB image is 512 x 512; images use memory types 0x3, buffers 0x4.
gfx_recording_setup placement_setup()
{
    // Images need width*height*4 bytes at 65536 alignment, so 512*512*4 = 1048576 is exactly 1
    // MiB. Buffers need their own size at 256 alignment. The two bit masks share no bit.
    gfx_recording_setup setup;
    setup.texture_requirements = [](const gfx_texture_desc& desc) {
        return gfx_memory_requirements{std::uint64_t(desc.width) * std::uint64_t(desc.height) * 4, 65536, 0x3};
    };
    setup.buffer_requirements = [](std::uint64_t size, std::uint32_t) {
        return gfx_memory_requirements{size, 256, 0x4};
    };
    setup.buffer_image_granularity = 1024;
    return setup;
}

TEST(GfxAliasingStorage, CommitPlacesObjectsPerMemoryGroupAndCompletesTheView)
{
    gfx_recording_device device(placement_setup());
    gfx_object_handle<gfx_storage_provider> provider = device.create_storage_provider();
    auto* recording = static_cast<gfx_recording_storage_provider*>(provider.get());

    gfx_aliasing_storage_desc desc;
    // Live passes are early 0-1, late 2-3, overlapping 1-2 and scratch 0-3. Result indices are 2,
    // 0, 1 and 3.
    desc.m_objects = {image_object("early", 0, 2, 512, 512, 2), image_object("late", 2, 2, 512, 512, 0),
                      image_object("overlapping", 1, 2, 512, 512, 1), buffer_object("scratch", 0, 4, 1000, 3)};
    gfx_object_handle<gfx_aliasing_storage_view> view =
        device.create_aliasing_textures_with_desc(desc, provider.get(), "aliased");
    EXPECT_EQ(recording->aliasing_count(), 1u);

    std::vector<allocated_group> groups;
    UTL_counted_handle<UTL_continuation_group> held;
    // Replaces the provider's allocation with a recorder, so commit's placement decisions can be
    // inspected without real memory.
    recording->allocate = [&](std::vector<gfx_aliasing_placement>& objects, std::uint32_t bits, std::uint64_t alignment,
                              std::uint64_t size, const UTL_counted_handle<UTL_continuation_group>& group) {
        allocated_group g{{}, {}, bits, alignment, size};
        for (const gfx_aliasing_placement& placed : objects) {
            g.names.push_back(placed.object.name);
            g.offsets.push_back(placed.offset);
            if (!placed.object.is_image) {
                EXPECT_EQ(placed.object.sampler, gfx_sampler_desc{}) << "a buffer keeps the default sampler";
            }
        }
        groups.push_back(g);
        // Holding the group keeps the allocation pending. The view must not report done until it
        // is released.
        held = group; // an allocation still running
    };
    provider->commit();

    ASSERT_EQ(groups.size(), 2u);
    EXPECT_EQ(groups[0].names, (std::vector<std::string>{"early", "late", "overlapping"}));
    // Early and late never share a pass, so both sit at 0. Overlapping shares passes with both, so
    // it goes after them at 1 MiB, giving a 2 MiB group.
    EXPECT_EQ(groups[0].offsets, (std::vector<std::uint64_t>{0, 0, MiB})) << "early and late share offset 0";
    EXPECT_EQ(groups[0].bits, 0x3u);
    EXPECT_EQ(groups[0].size, 2 * MiB);
    EXPECT_EQ(groups[0].alignment, 65536u);
    // The buffer's bits 0x4 don't intersect the images' 0x3, so it cannot join their group.
    EXPECT_EQ(groups[1].names, (std::vector<std::string>{"scratch"})) << "no memory type in common: its own block";
    EXPECT_EQ(groups[1].size, 1000u);

    // The total is the sum of both groups, 2 MiB + 1000. Peak is the same because the two groups
    // don't overlap.
    EXPECT_EQ(view->get_memory_size(), 2 * MiB + 1000);
    EXPECT_EQ(view->get_peak_bytes(), 2 * MiB + 1000);
    const auto& placed = view->placed_objects();
    ASSERT_EQ(placed.size(), 4u);
    // Entry 0 is "late" (result index 0), which starts at pass 2. Entry 1 is "overlapping" at 1
    // MiB, entry 2 is "early", and entry 3 is "scratch".
    EXPECT_EQ(placed[0].first_pass, 2u) << "entries are stored at each object's result index";
    EXPECT_EQ(placed[1].offset, MiB);
    EXPECT_EQ(placed[2].pass_count, 2u);
    EXPECT_EQ(placed[3].size, 1000u);

    EXPECT_FALSE(view->is_done()) << "the view waits for its allocations";
    // Dropping the last reference to the group completes the view and releases the reference the
    // placement held on it.
    held.reset();
    EXPECT_TRUE(view->is_done());
    EXPECT_EQ(view->reference_count(), 1) << "the placement's reference is gone";
}

TEST(GfxAliasingStorageDeathTest, AnEmptyDescriptionIsFatal)
{
    EXPECT_DEATH(
        {
            gfx_test_alerts_to_stderr();
            gfx_recording_device device(placement_setup());
            gfx_recording_storage_provider provider(&device);
            gfx_aliasing_storage_view view(&device, "empty", {});
            provider.commit_aliasing_storage(&view, {}, {});
        },
        "core/gfx/gfx_storage_provider:164 unusable=1\n\\[Trying to create an empty aliasing view\\]\n"
        "\\[!desc.m_objects.empty\\(\\)\\]");
}

TEST(GfxAliasingStorageDeathTest, AnObjectAliveInNoPassIsNeverPlaced)
{
    // A pass count of 0 means the object is never alive, so no offset is assigned and the
    // placement assertion fires.
    EXPECT_DEATH(
        {
            gfx_test_alerts_to_stderr();
            gfx_recording_device device(placement_setup());
            gfx_recording_storage_provider provider(&device);
            gfx_aliasing_storage_view view(&device, "view", {});
            provider.commit_aliasing_storage(&view, {image_object("never", 5, 0, 4, 4, 0)}, {});
        },
        "gfx_assert failed\\]\n\\[object.offset != 0xffffffffffffffffui64\\]");
}

TEST(GfxAliasingStorage, ActivatingAPassDiscardsImagesThatBecomeAlive)
{
    gfx_recording_device device(placement_setup());
    gfx_aliasing_storage_view view(&device, "view", {});
    gfx_object_handle<gfx_recording_image> first(new gfx_recording_image(&device, "first", 4, 4));
    gfx_object_handle<gfx_recording_image> second(new gfx_recording_image(&device, "second", 4, 4));
    auto& placed = view.placed_objects();
    // The first image is alive in passes 0-1 and the second in passes 2-4. Entry 2 has no image,
    // so activating it can never discard anything.
    placed.resize(3);
    placed[0].object = share<gfx_bindable_image>(first);
    placed[0].first_pass = 0;
    placed[0].pass_count = 2;
    placed[1].object = share<gfx_bindable_image>(second);
    placed[1].first_pass = 2;
    placed[1].pass_count = 3;
    placed[2].first_pass = 1; // a buffer: nothing to discard
    placed[2].pass_count = 5;

    struct step {
        std::uint32_t pass;
        bool discarded;
        std::size_t first_transitions;
        std::size_t second_transitions;
    } const steps[] = {
        {0, false, 0, 0}, // the first pass counts as already active
        {1, false, 0, 0},
        {2, true, 0, 1},  // the second image becomes alive
        {2, false, 0, 1}, // again: nothing new
        {4, false, 0, 1},
        {0, true, 1, 1},  // back to the first image's range
    };
    // Each step activates a pass and checks whether an image was discarded, how many transitions
    // each image has recorded, and that the pass is remembered. Returning to pass 0 from pass 4
    // brings the first image back into range, so it gets its first discard.
    for (const step& s : steps) {
        EXPECT_EQ(view.activate_placed_object(s.pass, nullptr), s.discarded) << "pass " << s.pass;
        EXPECT_EQ(first->transitions.size(), s.first_transitions) << "pass " << s.pass;
        EXPECT_EQ(second->transitions.size(), s.second_transitions) << "pass " << s.pass;
        EXPECT_EQ(view.get_last_activated_pass(), s.pass);
    }
    // The transition recorded when an image becomes alive is a discard layout.
    EXPECT_EQ(second->transitions[0], gfx_image_layout::discard);
}

} // namespace
