#pragma once
// Texture objects: the reference-counted texture every drawing client binds,
// standing for one texture file or one pixel buffer, and the load pipeline
// behind it (find the file, decode it, reduce it to the allowed resolution,
// build or skip mip levels, convert it as its flag word asks, create and fill
// the graphics texture).
//
// Images are installed by generation: each load takes the next request
// number and its image replaces the installed one only when the number is
// higher, and only once its upload is complete, so a reload never shows an
// older image nor a half-uploaded one. Until an image is installed (and when
// a load failed) the object draws with the process-wide placeholder texture.
//
// Threads: any thread with a current graphics device may load (the caller's
// thread for new textures, pool workers for reloads); get_gfx_texture and
// reading the installed image (under image_lock) from any thread. Objects are
// made and destroyed only by the texture manager (tman.h).
#include "core/TEX/TEX_image_desc.h"
#include "core/gfx/gfx_object.h"
#include "core/gfx/gfx_texture_desc.h"
#include "core/platform/UTL_spin_lock.h"
#include "core/thread/UTL_continuation.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>

class gfx_bindable_image;
class gfx_texture;
class gfx_texture_view;
class TEX_obj;
class tman_class;

// The texture flag word. Bits 0-3 are the colour mode, bits 4-6 the image
// kind; the others as named. Bits 11, 12 and 18 are carried but not read.
namespace TEX_flag {
constexpr std::uint32_t color_mode_mask = 0xF;
constexpr std::uint32_t kind_mask = 0x70;
constexpr int kind_shift = 4;
constexpr std::uint32_t normal_map = 0x80;
constexpr std::uint32_t linear_mips = 0x100;
constexpr std::uint32_t mipmapped = 0x200;
constexpr std::uint32_t nearest = 0x400;
constexpr std::uint32_t no_dds_first = 0x2000; // also: no normal-map reduction
constexpr std::uint32_t clamp_v = 0x4000;
constexpr std::uint32_t clamp_u = 0x8000;
constexpr std::uint32_t clamp_w = 0x10000;
constexpr std::uint32_t relabel_half_float = 0x20000;
constexpr std::uint32_t srgb = 0x80000;
constexpr std::uint32_t render_target = 0x100000;
constexpr std::uint32_t keep_npot = 0x200000;
constexpr std::uint32_t quiet_npot = 0x400000;
constexpr std::uint32_t double_resolution = 0x800000;
constexpr std::uint32_t half_resolution = 0x1000000;
constexpr std::uint32_t full_resolution = 0x2000000; // ignores the manager's factor
constexpr std::uint32_t height_to_normal = 0x4000000;
constexpr std::uint32_t storage = 0x8000000;
constexpr std::uint32_t dynamic = 0x10000000;
constexpr std::uint32_t constructor_cleared = 0x20000000;
constexpr std::uint32_t material_source = 0x40000000;
constexpr std::uint32_t invalid = 0x80000000;
} // namespace TEX_flag

// What a failed load does after the placeholder is installed: 0 nothing; 1-3
// set the manager's missing flag of that number and write the raw line
// "WARNING: we are missing the texture: <name>.\n"; 4 raise the level-4
// "texture you do not have" alert, then the line; other values the line.
constexpr int TEX_policy_buffer = 4;

// An optional hook a texture owns: it may rename the file and set a scale
// before each search.
class TEX_obj_source {
public:
    virtual ~TEX_obj_source() = default;
    virtual void resolve(std::string& path, float& scale) = 0;
    virtual void attach(TEX_obj* object) = 0;
};

// One load request.
struct TEX_obj_load_data {
    std::string name;
    bool from_file = true;
    std::span<const std::uint8_t> file_data; // an in-memory file image mapped under the name
    TEX_pixel_buffer pixels;                 // buffer loads: taken and freed by the loader
    std::int32_t has_mips = 0;
    std::uint32_t flags = 0;
    std::int32_t missing_file_policy = 0;
    std::int32_t kind = 0;
    std::int32_t source_width = 0, source_height = 0;
    std::int32_t buffer_width = 0, buffer_height = 0; // one layer
    std::int32_t layers = 1;
    float scale = 1.0f;
    TEX_obj_source* source_hook = nullptr;
    std::int32_t pool = 0;
    bool keep_orientation = false;
};

// What a successful load hands to its completion. The pixels are valid only
// during the call.
struct TEX_obj_load_result {
    TEX_image_desc image;
    std::int32_t layers = -1;
    std::int32_t target_width = 0, target_height = 0;
    std::int32_t source_width = 0, source_height = 0;
    std::int32_t kind = 0;
    gfx_texture_desc description;
    gfx_sampler_desc sampler;
    std::uint32_t component_mapping = 0; // one selector byte per channel, red lowest; 0 none
    const std::uint8_t* pixels = nullptr;
    bool opaque = false; // TEX_level0_opaque of the prepared pixels, one layer only
};

using TEX_load_completion = std::function<void(const TEX_obj_load_result&)>;

// The installed image of an object.
struct TEX_obj_image {
    gfx_object_handle<gfx_texture> texture;
    gfx_object_handle<gfx_texture_view> view; // with the load's component mapping, when it asked for one
    std::int32_t logical_width = 0, logical_height = 0;
    std::int32_t texture_width = 0, texture_height = 0;
    std::int32_t layers = 0;
    std::int32_t byte_size = 0;
    gfx_render_surface_format format = gfx_render_surface_format::none;
    // Every texel samples with full alpha (the load's opaque pixels, drawn
    // through no component mapping); false for a placeholder.
    bool opaque = false;
};

// The fatal checks of the loader: bit 31 of a flag word ("Trying to bind an
// invalid filter type!"), a buffer side or layer count below 1 or above the
// device's maximum texture size.
void TEX_check_flags(std::uint32_t flags, const std::string& name);
void TEX_check_dimension(std::int32_t value, const std::string& name);

// The process-wide placeholder texture (null until the manager's start-up
// set it): a new reference.
gfx_object_handle<gfx_texture> TEX_placeholder_texture();
// The same as the image the descriptor code binds for a missing texture
// (what gfx_vk_placeholder_texture answers once TEX_install_hooks ran).
gfx_object_handle<gfx_bindable_image> TEX_placeholder_image();

// Fills the hooks of lower folders that the texture layer answers. Called
// once by the program's entry before start-up, on the main thread.
void TEX_install_hooks();

class TEX_obj {
public:
    // A file texture. Clears flag bit 29, attaches the hook.
    TEX_obj(std::int32_t slot, std::string name, std::span<const std::uint8_t> file_data, std::int32_t layers,
            std::uint32_t flags, std::int32_t missing_file_policy, std::int32_t pool,
            std::unique_ptr<TEX_obj_source> source_hook, std::uint32_t mapping_override, bool keep_orientation);
    // A buffer texture of width x (height x layers) pixels, taken over. A
    // side that is not a power of two without flag bit 21 is the fatal
    // "Error: texture buffer has non-power-of-2 dims".
    TEX_obj(std::int32_t slot, std::uint32_t flags, TEX_pixel_buffer pixels, std::int32_t width, std::int32_t height,
            std::int32_t layers, bool has_mips, std::int32_t pool, std::string name);
    // Only the texture manager destroys objects (their last release).
    virtual ~TEX_obj();
    TEX_obj(const TEX_obj&) = delete;
    TEX_obj& operator=(const TEX_obj&) = delete;

    void add_ref() { m_refs.fetch_add(1, std::memory_order_acq_rel); }
    void clear_flags(std::uint32_t mask) { m_flags.fetch_and(~mask, std::memory_order_acq_rel); }

    // Loads now on the calling thread with the next request number; the
    // result of do_load.
    int load_now();
    // Posts a reload to the worker pool's background queue (entering the
    // device's memory-controller scope when asked); the request number, or 0
    // when the object is already being destroyed.
    std::uint32_t queue_load(bool enter_memory_scope);
    // 1 when the request was stale or loaded, 0 when it failed (the
    // placeholder is installed and the missing-file policy acted).
    int do_load(std::uint32_t request, bool immediate, bool unused = false);

    // The texture to bind now: the view or texture installed, else the
    // placeholder (a new reference; null only before any placeholder exists).
    gfx_object_handle<gfx_bindable_image> get_gfx_texture();
    // Makes this object's installed texture the process-wide placeholder.
    void make_placeholder();

    // Installs an image of request number `request` (its handles are taken).
    void install_result(std::uint32_t request, TEX_obj_image& image, std::int32_t source_width,
                        std::int32_t source_height, std::int32_t kind, std::uint32_t mapping);

    // The loader: finds, decodes and prepares the image and calls the
    // completion with it; 1 when it did, 0 when the load failed.
    static int load_texture_data(TEX_obj_load_data& request, const TEX_load_completion& completion);
    // The resolution factor for an image of width x height (flag bits 23-25,
    // the manager's factor, at least one pixel a side, within the device's
    // maximum texture size).
    static float compute_scale(const TEX_obj_load_data& request, float scale, std::int32_t width,
                               std::int32_t height);

    // The installed image; read it under image_lock.
    const TEX_obj_image& image() const { return m_image; }
    // Whether the image drawn now is opaque: installed, uploaded and
    // TEX_obj_image::opaque. Any thread (takes image_lock).
    bool is_opaque();
    UTL_spin_lock& image_lock() { return m_lock; }

    std::int32_t reference_count() const { return m_refs.load(std::memory_order_acquire); }
    std::atomic<std::int32_t>& references() { return m_refs; }
    std::uint32_t installed_generation() const { return m_installed.load(std::memory_order_acquire); }
    std::uint32_t last_request() const { return m_requests.load(std::memory_order_acquire); }
    std::uint32_t flags() const { return m_flags.load(std::memory_order_acquire); }
    const std::string& name() const { return m_name; }
    bool from_file() const { return m_from_file != 0; }
    std::span<const std::uint8_t> file_data() const { return m_file_data; }
    std::int32_t slot() const { return m_slot; }
    tman_class* manager() const { return m_manager; }
    bool has_source_hook() const { return m_source_hook != nullptr; }
    std::int32_t source_width() const { return m_source_width; }
    std::int32_t source_height() const { return m_source_height; }
    std::int32_t kind() const { return m_kind; }
    std::int32_t byte_size() const { return m_byte_size; }
    float scale() const { return m_scale; }
    std::int32_t missing_file_policy() const { return m_missing_file_policy; }
    // Done once the first image (loaded or placeholder) is installed, and once
    // that image has finished uploading.
    UTL_continuable& has_image_event() { return m_has_image; }
    UTL_continuable& uploaded_event() { return m_uploaded; }

    // Liveness cookie: 0 while the object lives; the destructor refuses any
    // other value (and leaves the freed pattern behind).
    static constexpr std::uint32_t freed_cookie = 0x557F5500;
    std::uint32_t m_cookie = 0;

private:
    friend class tman_class;
    struct pending_installation;

    void upload_result(std::uint32_t request, bool immediate, const TEX_obj_load_result& result);
    void on_upload_done(std::unique_ptr<pending_installation> pending, gfx_texture* texture);
    void act_on_missing_file();
    void finish_construction();
    void check_cookie() const;

    UTL_spin_lock m_lock;
    std::atomic<std::int32_t> m_refs{1};
    tman_class* m_manager = nullptr; // set by the manager that made the object
    TEX_obj_image m_image;
    std::int32_t m_pool = 0;
    bool m_keep_orientation = false;
    std::atomic<std::uint32_t> m_installed{0};
    std::atomic<std::uint32_t> m_requests{0};
    std::int32_t m_source_width = 0, m_source_height = 0;
    std::int32_t m_kind = 0;
    std::uint32_t m_mapping_override = 0;
    std::string m_name;
    std::int32_t m_from_file = 1;
    std::span<const std::uint8_t> m_file_data;
    TEX_pixel_buffer m_pixels;
    std::int32_t m_has_mips = 0;
    std::int32_t m_slot = 0;
    std::unique_ptr<TEX_obj_source> m_source_hook;
    std::int32_t m_missing_file_policy = 0;
    std::atomic<std::uint32_t> m_flags{0};
    std::int32_t m_buffer_width = 0, m_buffer_height = 0;
    std::int32_t m_layers = 1;
    std::int32_t m_byte_size = 0;
    float m_scale = 1.0f;
    UTL_continuable m_has_image;
    UTL_continuable m_uploaded;
};

// Releases one reference through the texture manager, which destroys the
// object with its last one.
void TEX_release(TEX_obj* object);
