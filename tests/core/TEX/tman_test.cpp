// The texture manager on the recording device: sharing by key, slots, the
// last release, its start-up, "tman dump", "tman requeue", the memory
// report's "Textures" entry, and concurrent reloads beside drawing.
#include "core/CLI/CLI_base.h"
#include "core/CLI/CLI_output_pipe.h"
#include "core/CLI/cli_recording_pipe.h"
#include "core/TEX/tman.h"
#include "core/gfx/gfx_perf_report.h"
#include "core/gfx/gfx_texture_view.h"
#include "core/thread/job_test_support.h"
#include "support/log_capture.h"
#include "tex_object_fixture.h"

#include <gtest/gtest.h>
#include <minizip/unzip.h>

#include <atomic>
#include <cstdarg>
#include <cstdlib>
#include <cstring>
#include <map>
#include <thread>

namespace tex_test {
namespace {


class TextureManager : public object_test {
protected:
    // Each call returns the shared object for the path with one more reference, so tests release
    // every result with TEX_release.
    TEX_obj* file(const std::string& path, std::uint32_t flags = 0x02000002)
    {
        return manager.get_texture(0, flags, 0, path, 1, nullptr, 0);
    }
    // Makes a width x height buffer of 4 bytes per texel, filled with `fill`; the pixel buffer's
    // ownership moves into the manager.
    TEX_obj* buffer(std::uint32_t flags, int width, int height, const char* name, std::uint8_t fill = 255)
    {
        const std::size_t size = static_cast<std::size_t>(width) * height * 4;
        TEX_pixel_buffer pixels(static_cast<std::uint8_t*>(std::malloc(size)));
        std::memset(pixels.get(), fill, size);
        return manager.create_texture_from_buffer(flags, std::move(pixels), width, height, 1, false, name, 0);
    }
};

TEST_F(TextureManager, TexturesAreSharedByNameFileDataAndMaterialBit)
{
    write("c.png", solid_png(2, 2, 1, 2, 3));
    // The directory is made so that "a/../c.png" resolves to c.png; the object is then named by
    // the shortened path.
    std::filesystem::create_directories(folder / "a");
    const std::string path = folder / "a/../c.png";
    TEX_obj* first = file(path);
    device.complete_uploads(); // until then the pending installation holds a reference
    TEX_obj* again = file(folder / "c.png");
    EXPECT_EQ(again, first);
    EXPECT_EQ(first->reference_count(), 2);
    EXPECT_EQ(first->name(), folder / "c.png");
    EXPECT_EQ(device.made(folder / "c.png").size(), 1u);

    // The same path with other flags makes a separate object and a second texture, with its own
    // single reference.
    TEX_obj* material = file(path, 0x42000002);
    device.complete_uploads();
    EXPECT_NE(material, first);
    EXPECT_EQ(material->reference_count(), 1);

    EXPECT_EQ(manager.get_texture(0, 0x02, 0, "", 1, nullptr, 0), nullptr);

    // Releasing with two references only counts down; the last one removes.
    TEX_release(again);
    EXPECT_EQ(first->reference_count(), 1);
    // The object keeps its slot until its last reference goes. Then the slot reads null, and the
    // same path loads afresh.
    EXPECT_EQ(manager.slot(first->slot()), first);
    const std::int32_t slot = first->slot();
    TEX_release(first);
    EXPECT_EQ(manager.slot(slot), nullptr);
    TEX_obj* fresh = file(path);
    device.complete_uploads();
    EXPECT_EQ(fresh->reference_count(), 1);
    EXPECT_EQ(device.made(folder / "c.png").size(), 3u); // the first, the material one, and anew
    TEX_release(fresh);
    TEX_release(material);
}

TEST_F(TextureManager, SlotsStartAt396AndFreedSlotsAreTakenAgain)
{
    std::vector<TEX_obj*> objects;
    for (int i = 0; i < 6; ++i)
        objects.push_back(buffer(0x02, 2, 2, "slot"));
    EXPECT_EQ(objects[0]->slot(), 396);
    EXPECT_EQ(objects[5]->slot(), 401);
    device.complete_uploads();
    for (int index = 0; index < 396; ++index)
        ASSERT_EQ(manager.slot(index), nullptr);
    // Freeing slot 400 and making another buffer gives slot 400 again, not 402.
    TEX_release(objects[4]);
    TEX_obj* next = buffer(0x02, 2, 2, "slot");
    EXPECT_EQ(next->slot(), 400);
    objects[4] = next;
    for (TEX_obj* object : objects)
        TEX_release(object);
}

TEST_F(TextureManager, ResolutionFactor)
{
    // Each value v from 0 to 5 gives 2^(v-5), so 0 gives 1/32 and 4 gives 0.5. The out-of-range
    // values -1 and 9 give 1.
    const std::pair<int, float> cases[] = {{0, 1.0f / 32}, {1, 1.0f / 16}, {2, 0.125f}, {3, 0.25f},
                                           {4, 0.5f},      {5, 1.0f},      {-1, 1.0f},  {9, 1.0f}};
    for (auto [value, factor] : cases) {
        texture_resolution().set(value);
        EXPECT_EQ(tman_class::res_factor(), factor) << value;
    }
}

TEST_F(TextureManager, StartUpMakesTheBuiltInsAndThePlaceholder)
{
    log_capture log;
    manager.TEX_init();

    // The commands, with their help texts.
    std::map<std::string, std::string> help;
    // Each command pattern is its tokens joined by single spaces: tokens tman and dump give "tman
    // dump".
    for (const CLI_registry_entry& entry : CLI_registry()) {
        std::string pattern;
        for (const std::string& token : entry.tokens)
            pattern += (pattern.empty() ? "" : " ") + token;
        help[pattern] = entry.help;
    }
    EXPECT_EQ(help["tman dump"], "Print all tman textures and VRAM.");
    EXPECT_EQ(help["tman requeue"], "Force reload of all pageable textures.");

    // "blank_gray" is the placeholder, for texture objects and for missing
    // textures in bound data.
    TEX_obj* gray = manager.builtin("blank_gray");
    ASSERT_NE(gray, nullptr);
    gfx_recording_texture* gray_texture = installed(*gray);
    EXPECT_EQ(TEX_placeholder_texture().get(), gray_texture);
    EXPECT_EQ(TEX_placeholder_image().get(), gray_texture);
    // The placeholder's first staged texel is gray 192, 192, 192, fully opaque.
    EXPECT_EQ(bytes(gray_texture->staging.begin(), gray_texture->staging.begin() + 4), (bytes{192, 192, 192, 255}));

    // Every embedded built-in loads; "new_HUD.png" is not embedded and is the
    // one missing texture.
    for (const char* name : {"black.png", "black_opaque.png", "white.png", "checkerboard.png", "black_arr.png"}) {
        TEX_obj* object = manager.builtin(name);
        ASSERT_NE(object, nullptr) << name;
        EXPECT_NE(installed(*object), gray_texture) << name;
    }
    EXPECT_EQ(installed(*manager.builtin("new_HUD.png")), gray_texture);
    const std::string text = log.text();
    EXPECT_NE(text.find("WARNING: we are missing the texture: RESOURCE:new_HUD.png.\n"), std::string::npos) << text;
    // find equals rfind only when the text occurs once, so no second texture is reported missing.
    EXPECT_EQ(text.find("missing the texture"), text.rfind("missing the texture")) << text;
    EXPECT_EQ(manager.missing_flag(3), 1);

    // The dither pattern's first row.
    gfx_recording_texture* dither = installed(*manager.builtin("dither_4x4"));
    EXPECT_EQ(dither->m_desc.format, fmt::alpha8);
    EXPECT_EQ(bytes(dither->staging.begin(), dither->staging.begin() + 8), (bytes{0, 194, 48, 242, 12, 206, 60, 255}));
    EXPECT_EQ(installed(*manager.builtin("mirror"))->m_desc.format, fmt::rg8);

    // The depth placeholder: a two-layer depth array, its view kept.
    ASSERT_NE(manager.depth_placeholder_view(), nullptr);
    EXPECT_EQ(manager.depth_placeholder_view()->get_texture()->m_desc.layers, 2u);
    EXPECT_EQ(manager.depth_placeholder_view()->get_texture()->m_desc.format, fmt::depth32f);

    for (const char* name : {"blank_gray", "blank_gray_array", "black.png", "black_opaque.png", "white.png",
                             "new_HUD.png", "checkerboard.png", "black_arr.png", "mirror", "dither_4x4"})
        TEX_release(manager.builtin(name));
}

TEST_F(TextureManager, DumpListsTheLargestFirstWithADividerEvery16Megabytes)
{
    // rgba8 buffers of 10, 3 and 5 MB (bit 8: no alpha bleed to run).
    TEX_obj* ten = buffer(0x200102, 2048, 1280, "ten");
    TEX_obj* three = buffer(0x200102, 1024, 768, "three");
    TEX_obj* five = buffer(0x200102, 1024, 1280, "five");
    // slot() hands back the same object, so add_ref raises five's count to 2, which the dump shows
    // as "(2)".
    TEX_obj* again = manager.slot(five->slot());
    again->add_ref();
    device.complete_uploads();
    cli_recording_pipe pipe;
    manager.dump(&pipe);
    // Entries come largest first, 10, 5 then 3, each followed by its name and reference count.
    EXPECT_EQ(pipe.text, "10.00 (32)\tten (1)\n"
                         "5.00 (32)\tfive (2)\n"
                         "3.00 (32)\tthree (1)\n"
                         "----------\n");
    for (TEX_obj* object : {ten, three, five, again})
        TEX_release(object);
}

// resolve and attach do nothing here; the object given this source is one requeue must leave out.
class counting_source : public TEX_obj_source {
public:
    void resolve(std::string&, float&) override {}
    void attach(TEX_obj*) override {}
};

TEST_F(TextureManager, RequeueReloadsFileTexturesThatFollowTheResolution)
{
    const std::string path = write("page.png", solid_png(4, 4, 1, 2, 3));
    // Of the four objects, only this one is expected to be queued. fixed differs in flags, hooked
    // has a source and pixels comes from a buffer.
    TEX_obj* pageable = file(path, 0x02);
    TEX_obj* fixed = file(write("fixed.png", solid_png(4, 4, 1, 2, 3)), 0x02000002);
    TEX_obj* hooked = manager.get_texture(0, 0x02, 0, write("hook.png", solid_png(4, 4, 1, 2, 3)), 1,
                                          std::make_unique<counting_source>(), 0);
    TEX_obj* pixels = buffer(0x02, 2, 2, "pixels");
    device.complete_uploads();
    // The file is rewritten as 8x8 after the first load, so the reload shows as a new texture
    // width.
    write("page.png", solid_png(8, 8, 7, 7, 7));
    {
        // The pool lives only for this block, so its workers are shut down before the checks
        // below.
        graphics_pool pool(device, 2);
        cli_recording_pipe pipe;
        manager.requeue(&pipe);
        EXPECT_EQ(pipe.text, "Queued 1 textures\n");
        // Done: the reload's texture made and only its pending installation
        // holding a reference beside ours.
        ASSERT_TRUE(job_test::eventually(
                [&] { return device.made(path).size() == 2 && pageable->reference_count() == 2; }));
    }
    device.complete_uploads();
    // Generation 2 is the reload's installation, while fixed stays at 1.
    EXPECT_EQ(pageable->installed_generation(), 2u);
    EXPECT_EQ(pageable->source_width(), 4); // the first installation's
    {
        UTL_spin_lock_guard guard(&pageable->image_lock());
        EXPECT_EQ(pageable->image().texture_width, 8);
    }
    EXPECT_EQ(fixed->installed_generation(), 1u);
    for (TEX_obj* object : {pageable, fixed, hooked, pixels})
        TEX_release(object);
}

// Entry names and contents of a zip archive.
std::map<std::string, std::string> read_zip(const std::string& path)
{
    std::map<std::string, std::string> entries;
    unzFile archive = unzOpen64(path.c_str());
    // An archive that cannot be opened gives an empty map.
    if (!archive)
        return entries;
    // Walks entries until unzGoToNextFile stops returning UNZ_OK. Names are limited by the
    // 512-byte buffer, and empty entries are not read.
    for (int status = unzGoToFirstFile(archive); status == UNZ_OK; status = unzGoToNextFile(archive)) {
        unz_file_info64 info{};
        char name[512] = {};
        unzGetCurrentFileInfo64(archive, &info, name, sizeof name, nullptr, 0, nullptr, 0);
        std::string data(info.uncompressed_size, '\0');
        unzOpenCurrentFile(archive);
        if (!data.empty())
            unzReadCurrentFile(archive, data.data(), static_cast<unsigned>(data.size()));
        unzCloseCurrentFile(archive);
        entries[name] = data;
    }
    unzClose(archive);
    return entries;
}

TEST_F(TextureManager, TheMemoryReportHasATexturesEntry)
{
    TEX_obj* full = file(write("full.png", solid_png(4, 4, 1, 2, 3)));
    // Resolution 4 halves later loads; full was loaded before the change.
    texture_resolution().set(4);
    TEX_obj* halved = file(write("half.png", solid_png(8, 8, 1, 2, 3)), 0x02);
    TEX_obj* up = file(write("up.png", solid_png(8, 8, 1, 2, 3)), 0x800002);
    TEX_obj* pixels = buffer(0x1000002, 2, 2, "pixels");

    gfx_object_handle<gfx_perf_report_container> container(new gfx_perf_report_container_generic(folder.path()));
    container->add_report(manager.make_report().get());
    const std::map<std::string, std::string> entries = read_zip(gfx_write_perf_report_zip(container.get(), "Memory"));
    ASSERT_EQ(entries.count("Textures.csv"), 1u);
    // Size and MaxSize are in bytes. full.png is 4*4*4 = 64, and half.png is 8x8 (256) held at 4x4
    // (64) under resolution 4. up.png keeps 256 under its flags, and the 2x2 buffer is 16.
    EXPECT_EQ(entries.at("Textures.csv"), "Path,Scale,Format,Flags,Type,Distance,Size,MaxSize\n"
                                          "\"" + folder / "full.png" + "\",1,rgba8,MAX,No paging,,64,64\n"
                                          "\"" + folder / "half.png" + "\",1,rgba8,NONE,No paging,,64,256\n"
                                          "\"" + folder / "up.png" + "\",1,rgba8,UP,No paging,,256,256\n"
                                          "\"pixels\",1,rgba8,DOWN,No paging,,16,16\n");
    for (TEX_obj* object : {full, halved, up, pixels})
        TEX_release(object);
}

TEST_F(TextureManager, ReloadsOnWorkersBesideGetBindAndRelease)
{
    // Workers reload the same names the main thread asks for, binds and
    // releases; uploads complete on a thread of their own. No object may be
    // handed out while it is being removed, and an object's installed
    // generation only grows.
    std::vector<std::string> paths;
    for (int i = 0; i < 4; ++i)
        paths.push_back(write("busy" + std::to_string(i) + ".png", solid_png(4, 4, 1, 2, static_cast<std::uint8_t>(i))));
    // gray serves as the placeholder through the whole busy loop and is released only after the
    // pool is gone.
    TEX_obj* gray = buffer(0x02, 2, 2, "gray");
    gray->make_placeholder();
    {
        graphics_pool pool(device, 3);
        std::atomic<bool> stop{false};
        std::thread uploads([&] {
            while (!stop)
                device.complete_uploads();
        });
        cli_recording_pipe pipe;
        bool handed_out_dead = false, went_back = false;
        for (int round = 0; round < 300; ++round) {
            // Rounds cycle through the four paths, taking and releasing one reference each; every
            // tenth round, 30 in all, queues reloads.
            TEX_obj* object = file(paths[static_cast<std::size_t>(round) % paths.size()]);
            // A nonzero m_cookie, or a count below 1, on an object just handed out counts as
            // handing out a dead object.
            handed_out_dead = handed_out_dead || object->m_cookie != 0 || object->reference_count() < 1;
            const std::uint32_t before = object->installed_generation();
            gfx_object_handle<gfx_bindable_image> bound = object->get_gfx_texture();
            handed_out_dead = handed_out_dead || !bound;
            if (round % 10 == 0)
                manager.requeue(&pipe);
            // Comparing the generation from before the bind with the one after the requeue catches
            // an installation replaced by an older one.
            went_back = went_back || object->installed_generation() < before;
            TEX_release(object);
        }
        EXPECT_FALSE(handed_out_dead);
        EXPECT_FALSE(went_back);
        // Let the queued reloads finish while the objects still live.
        std::vector<TEX_obj*> held;
        // One held reference per path keeps the objects alive; a count above 1 means a reload or
        // pending installation still holds one.
        for (const std::string& path : paths)
            held.push_back(file(path));
        const bool reloads_finished = job_test::eventually([&] {
            for (TEX_obj* object : held)
                if (object->reference_count() != 1)
                    return false;
            return true;
        });
        // The upload thread stops before any check can end the test.
        stop = true;
        // A joinable std::thread destroyed by a failed ASSERT's early return would call
        // std::terminate.
        uploads.join();
        ASSERT_TRUE(reloads_finished) << "the queued reloads within the deadline";
        device.complete_uploads();
        for (TEX_obj* object : held)
            TEX_release(object);
    }
    // Released after the pool's shutdown, so no worker can still be using the placeholder.
    TEX_release(gray);
}

} // namespace
} // namespace tex_test
