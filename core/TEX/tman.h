#pragma once
// The texture manager: the one owner of every texture object. File textures
// are found by (normalised name, file data, flag bit 30) and shared with a
// reference count; buffer textures are made from pixels in memory. Both live
// in a slot table (slots 0-395 are never handed out) whose index each object
// remembers; the last release removes an object and destroys it.
//
// Start-up (TEX_init) registers "tman dump" and "tman requeue" and makes the
// built-in textures the drawing code binds directly, among them "blank_gray",
// the placeholder of every texture without an image. The manager also writes
// the "Textures" entry of memory reports and supplies the resolution factor
// of the loader.
//
// Threads: any thread asks for and releases textures (one critical section
// guards the tables; loading runs outside it, on the calling thread). TEX_init,
// dump and requeue run on the main thread.
#include "core/TEX/TEX_obj.h"
#include "core/gfx/gfx_object.h"
#include "core/platform/UTL_hook.h"

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <span>
#include <string>
#include <unordered_map>
#include <vector>

class CLI_output_pipe;
class gfx_perf_report;
class gfx_texture;
class gfx_texture_view;
class tman_class;

// The "aa-lines" texture, made by the drawing layer (core/OGL installs it);
// the manager's start-up calls it once. Null while not installed.
extern UTL_hook<TEX_obj*(tman_class& manager)> TEX_make_aa_lines_texture;

struct tman_texture_request {
    const std::string* name = nullptr;
    std::span<const std::uint8_t> file_data; // part of the key
    std::int32_t missing_file_policy = 0;
    std::uint32_t flags = 0;
    std::int32_t reserved = 0;
    std::int32_t layers = 1;
    std::unique_ptr<TEX_obj_source> source_hook;
    std::int32_t pool = 0;
    std::uint32_t mapping_override = 0;
    bool keep_orientation = false;
};

class tman_class {
public:
    // The first slot handed out.
    static constexpr std::int32_t first_slot = 396;

    tman_class();
    // Sets the shut-down byte (later releases do nothing) and frees the
    // tables; the objects still alive are not destroyed.
    ~tman_class();
    tman_class(const tman_class&) = delete;
    tman_class& operator=(const tman_class&) = delete;

    // The texture of that name, file data and flag bit 30 (one more
    // reference), made and loaded at once on the calling thread when new;
    // null for an empty name. "a/b/../c" and "a/c" name one texture.
    TEX_obj* get_texture(std::int32_t missing_file_policy, std::uint32_t flags, std::int32_t reserved,
                         const std::string& name, std::int32_t layers, std::unique_ptr<TEX_obj_source> source_hook,
                         std::int32_t pool, std::span<const std::uint8_t> file_data = {});
    TEX_obj* get_texture(tman_texture_request& request);
    // A new texture of the pixels (width x height per layer, taken over),
    // loaded at once. Not shared by name.
    TEX_obj* create_texture_from_buffer(std::uint32_t flags, TEX_pixel_buffer pixels, std::int32_t width,
                                        std::int32_t height, std::int32_t layers, bool has_mips,
                                        const std::string& name, std::int32_t pool);
    // Drops one reference; the last one removes the object from the tables
    // (so that no get_texture hands it out again) and destroys it.
    void release_texture(TEX_obj* object);

    // "reno/tex_res" as a factor: 0 -> 1/32, 1 -> 1/16, 2 -> 1/8, 3 -> 1/4,
    // 4 -> 1/2, anything else (or no such variable) -> 1.
    static float res_factor();

    // Start-up on the main thread with a current device and command buffer.
    void TEX_init();

    // The bodies of "tman dump" and "tman requeue".
    void dump(CLI_output_pipe* pipe);
    void requeue(CLI_output_pipe* pipe);
    // A "Textures" report (csv) for a memory report.
    gfx_object_handle<gfx_perf_report> make_report();

    // The missing-texture flag of policy 1, 2 or 3 (set once, never read by
    // the program).
    void note_missing(std::int32_t policy);
    std::int32_t missing_flag(std::int32_t policy) const;

    // The built-in textures (null before TEX_init).
    TEX_obj* builtin(const std::string& name) const;
    gfx_texture_view* depth_placeholder_view() const { return m_depth_placeholder_view.get(); }

    // What the tables hold (tests and diagnostics).
    std::size_t slot_count() const;
    TEX_obj* slot(std::int32_t index) const;
    // The report's line of a slot: empty for a free slot and for a texture
    // that has no image installed yet.
    std::string report_line(std::int32_t index) const;

private:
    struct key {
        std::string name;
        const std::uint8_t* file_data;
        std::uint32_t material_source;
        friend bool operator==(const key&, const key&) = default;
    };
    struct key_hash {
        std::size_t operator()(const key& k) const;
    };

    std::int32_t take_slot();
    static key key_of(const TEX_obj& object);
    void make_depth_placeholder();

    std::vector<TEX_obj*> m_slots;
    std::unordered_map<key, std::int32_t, key_hash> m_names;
    std::vector<std::pair<std::string, TEX_obj*>> m_builtins;
    gfx_object_handle<gfx_texture> m_depth_placeholder;
    gfx_object_handle<gfx_texture_view> m_depth_placeholder_view;
    std::vector<gfx_object_handle<gfx_texture_view>> m_depth_layer_views; // the targets of its clears
    std::array<std::atomic<std::int32_t>, 3> m_missing{};
    mutable std::recursive_mutex m_lock;
    std::atomic<bool> m_shut_down{false};
};

// The process's manager, built during static initialisation.
tman_class& tman();
