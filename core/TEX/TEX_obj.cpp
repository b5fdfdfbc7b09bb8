/*
 * Manages one texture's load and the image it shows. Loads are numbered requests: load_now runs
 * one on the calling thread, queue_load on a background job that holds a reference, and do_load
 * drops any request a newer one has overtaken. load_texture_data's callback, upload_result,
 * creates the GPU texture, specifies its levels (making them by box reduction when needed) and
 * passes it to install_result. The first install swaps the image in at once; every install then
 * waits, through a continuation on the texture, for on_upload_done to swap in the newer generation
 * and any component-mapped view. m_image is guarded by m_lock, and a process-wide placeholder
 * stands in while there is no image and when a load fails.
 */
#include "core/TEX/TEX_obj.h"

#include "core/TEX/TEX_utils.h"
#include "core/TEX/tman.h"
#include "core/debug/UTL_alert.h"
#include "core/debug/UTL_log.h"
#include "core/files/FILE_support_address.h"
#include "core/gfx/Vulkan/gfx_vk_descriptor_set.h"
#include "core/gfx/gfx_logical_device.h"
#include "core/gfx/gfx_memory_controller.h"
#include "core/gfx/gfx_texture.h"
#include "core/gfx/gfx_texture_view.h"
#include "core/thread/exce_class.h"
#include "core/utils/UTL_mem_reserve.h"
#include "core/utils/UTL_profiler.h"

#include <bit>
#include <limits>
#include <cstdlib>
#include <optional>
#include <utility>

namespace {

using fmt = gfx_render_surface_format;

// Location string passed to the alerts and fatal errors raised below.
const char* const source_name = "core/TEX/TEX_obj";

// The process-wide placeholder texture and the lock of its handle.
UTL_spin_lock placeholder_lock;
// A function-local static, made on first use; every read and write of it holds placeholder_lock.
gfx_object_handle<gfx_texture>& placeholder_handle()
{
    static gfx_object_handle<gfx_texture> handle;
    return handle;
}

// A new reference to the image as a bindable image.
template <class T>
gfx_object_handle<gfx_bindable_image> bindable(const gfx_object_handle<T>& handle)
{
    // The retain comes before wrapping the raw pointer, so the returned handle owns a reference of
    // its own; an empty handle gives an empty result with no retain.
    if (handle)
        gfx_object::retain(handle.get());
    return gfx_object_handle<gfx_bindable_image>(handle.get());
}

// The sign check is needed because the cast alone would pass INT_MIN, whose unsigned form
// 0x80000000 has a single bit.
bool is_power_of_two(std::int32_t value) { return value > 0 && std::has_single_bit(static_cast<std::uint32_t>(value)); }

// The format whose records the pixels are looked up by: half-float pixel
// data arrive as 32-bit floats.
fmt data_format_of(fmt format)
{
    // Half-float formats are looked up as their 32-bit float counterparts; every other format maps
    // to itself.
    switch (format) {
    case fmt::r16f: return fmt::r32f;
    case fmt::rg16f: return fmt::rg32f;
    case fmt::rgba16f: return fmt::rgba32f;
    default: return format;
    }
}

// A sampled format for one that cannot be sampled as wanted.
std::optional<fmt> sampling_alternative(fmt format)
{
    // Only the four three-channel 8-bit formats have an alternative, each its four-channel
    // counterpart; for any other format upload_result raises a fatal error.
    switch (format) {
    case fmt::rgb8: return fmt::rgba8;
    case fmt::srgb8: return fmt::srgba8;
    case fmt::bgr8: return fmt::bgra8;
    case fmt::sbgr8: return fmt::sbgra8;
    default: return std::nullopt;
    }
}

} // namespace

// What on_upload_done swaps in once the texture's upload is complete.
struct TEX_obj::pending_installation {
    // 0 when this was the first install, which on_upload_done uses to mark m_uploaded.
    std::uint32_t previous_generation = 0;
    // The request number this image was installed for.
    std::uint32_t generation = 0;
    // Component mapping for a view; 0 means no view is made.
    std::uint32_t mapping = 0;
    TEX_obj_image image;
};

gfx_object_handle<gfx_texture> TEX_placeholder_texture()
{
    // The handle is copied under the lock so make_placeholder cannot replace it mid-copy.
    UTL_spin_lock_guard guard(&placeholder_lock);
    return placeholder_handle();
}

gfx_object_handle<gfx_bindable_image> TEX_placeholder_image() { return bindable(TEX_placeholder_texture()); }

// Lets the Vulkan layer fetch the placeholder as a bindable image.
void TEX_install_hooks() { gfx_vk_placeholder_texture.install(&TEX_placeholder_image); }

TEX_obj::TEX_obj(std::int32_t slot, std::string name, std::span<const std::uint8_t> file_data, std::int32_t layers,
                 std::uint32_t flags, std::int32_t missing_file_policy, std::int32_t pool,
                 std::unique_ptr<TEX_obj_source> source_hook, std::uint32_t mapping_override, bool keep_orientation)
    : m_pool(pool), m_keep_orientation(keep_orientation), m_mapping_override(mapping_override), m_name(std::move(name)),
      m_from_file(1), m_file_data(file_data), m_slot(slot), m_source_hook(std::move(source_hook)),
      m_missing_file_policy(missing_file_policy), m_flags(flags), m_layers(layers)
{
    finish_construction();
}

TEX_obj::TEX_obj(std::int32_t slot, std::uint32_t flags, TEX_pixel_buffer pixels, std::int32_t width,
                 std::int32_t height, std::int32_t layers, bool has_mips, std::int32_t pool, std::string name)
    : m_pool(pool), m_source_width(width), m_source_height(height), m_name(std::move(name)), m_from_file(0),
      m_pixels(std::move(pixels)), m_has_mips(has_mips ? 1 : 0), m_slot(slot),
      m_missing_file_policy(TEX_policy_buffer), m_flags(flags), m_buffer_width(width), m_buffer_height(height),
      m_layers(layers)
{
    // A buffer texture needs power-of-two sides unless keep_npot is set; for example 300 x 256
    // without the flag alerts and aborts.
    if ((!is_power_of_two(width) || !is_power_of_two(height)) && !(flags & TEX_flag::keep_npot)) {
        UTL_alert("Error: texture buffer has non-power-of-2 dims", m_name, "", "", 5, source_name, 269);
        std::abort();
    }
    finish_construction();
}

void TEX_obj::finish_construction()
{
    // Shared tail of both constructors; it attaches the source hook only once the object's fields
    // are set.
    clear_flags(TEX_flag::constructor_cleared);
    m_scale = 1.0f;
    if (m_source_hook)
        m_source_hook->attach(this);
}

// m_cookie is 0 while the object lives; the destructor sets freed_cookie, so a call on a destroyed
// object fails the first check.
void TEX_obj::check_cookie() const
{
    if (m_cookie == freed_cookie)
        assert_failed("m_cookie != 0b1010101011111110101010100000000", "core/types/hl_types", 1907);
    if (m_cookie != 0)
        assert_failed("m_cookie == 0", "core/types/hl_types", 1908);
}

TEX_obj::~TEX_obj()
{
    // The source hook goes first, then the view before the texture it was made from, then the
    // pixel buffer.
    check_cookie();
    m_source_hook.reset();
    m_image.view = {};
    m_image.texture = {};
    m_pixels.reset();
    check_cookie();
    m_cookie = freed_cookie;
}

int TEX_obj::load_now()
{
    // fetch_add returns the old count, so adding 1 gives this request's own number; any later
    // request makes it stale in do_load.
    const std::uint32_t request = m_requests.fetch_add(1, std::memory_order_acq_rel) + 1;
    return do_load(request, true);
}

std::uint32_t TEX_obj::queue_load(bool enter_memory_scope)
{
    const std::uint32_t request = m_requests.fetch_add(1, std::memory_order_acq_rel) + 1;
    // The task holds a reference; an object whose count already reached 0
    // is being destroyed and gets none.
    std::int32_t count = m_refs.load(std::memory_order_acquire);
    // Takes a reference only while the count is above 0; a failed compare_exchange reloads count
    // and the loop checks again.
    do {
        if (count == 0)
            return 0;
    } while (!m_refs.compare_exchange_weak(count, count + 1, std::memory_order_acq_rel));
    // The memory controller's thread scope is entered only when asked for and a device with a
    // controller exists, and it ends before TEX_release drops the reference taken above.
    UTL_make_continuation(job_system::ctx_background_back, [this, request, enter_memory_scope] {
        std::optional<gfx_memory_controller::thread_scope> scope;
        gfx_logical_device* device = gfx_get_current_device();
        if (enter_memory_scope && device && device->get_memory_controller())
            scope.emplace(device->get_memory_controller());
        do_load(request, false);
        scope.reset();
        TEX_release(this);
    }).resume();
    // The request number, or 0 above when the object was already being destroyed.
    return request;
}

int TEX_obj::do_load(std::uint32_t request, bool immediate, bool)
{
    static UTL_profiler_zone* zone = UTL_profiler_zone_id("TEX_obj::do_load", "TEX", 0);
    UTL_profiler_zone_scope scope(zone);
    // A newer request has been made, so this one reports success and does nothing.
    if (request < m_requests.load(std::memory_order_acquire))
        return 1;

    int loaded = 0;
    // Out of memory skips loading, except for buffer textures, which go straight to the
    // placeholder otherwise.
    if (!UTL_mem_is_out_of_memory() || m_missing_file_policy == TEX_policy_buffer) {
        TEX_obj_load_data data;
        data.name = m_name;
        data.from_file = m_from_file != 0;
        data.file_data = m_file_data;
        // The pixel buffer moves into the load data, so the object no longer holds it after this.
        data.pixels = std::move(m_pixels);
        data.has_mips = m_has_mips;
        data.flags = flags();
        data.missing_file_policy = m_missing_file_policy;
        data.kind = m_kind;
        // File loads pass 0 sizes; buffer loads pass the sizes given at construction.
        data.source_width = m_from_file ? 0 : m_source_width;
        data.source_height = m_from_file ? 0 : m_source_height;
        data.buffer_width = m_buffer_width;
        data.buffer_height = m_buffer_height;
        data.layers = m_layers;
        data.scale = m_scale;
        data.source_hook = m_source_hook.get();
        data.pool = m_pool;
        data.keep_orientation = m_keep_orientation;
        // The loader hands its result to upload_result with this same request number.
        loaded = load_texture_data(data, [this, request, immediate](const TEX_obj_load_result& result) {
            upload_result(request, immediate, result);
        });
    }
    if (loaded)
        return 1;

    // On failure the placeholder is installed as this request's image with 0 source sizes and no
    // mapping; without a placeholder nothing is installed, but the missing-file policy still runs
    // and 0 is returned.
    gfx_object_handle<gfx_texture> placeholder = TEX_placeholder_texture();
    TEX_obj_image image;
    if (placeholder) {
        image.logical_width = image.texture_width = placeholder->m_desc.width;
        image.logical_height = image.texture_height = placeholder->m_desc.height;
        image.layers = placeholder->m_desc.depth;
        image.format = placeholder->m_desc.format;
        image.texture = std::move(placeholder);
        install_result(request, image, 0, 0, m_kind, 0);
    }
    act_on_missing_file();
    return 0;
}

void TEX_obj::act_on_missing_file()
{
    // Policy 0 is silent; 1 to 3 are counted by the manager; the buffer policy also alerts the
    // user; every non-zero policy logs a warning.
    const std::int32_t policy = m_missing_file_policy;
    if (policy == 0)
        return;
    if (policy >= 1 && policy <= 3 && m_manager)
        m_manager->note_missing(policy);
    if (policy == TEX_policy_buffer)
        UTL_alert("Skyloom tried to load a texture that you do not have.",
                  "This probably indicates you need to reinstall Skyloom.",
                  "You can download the latest version from " + FILE_web_site_address() + ". The missing file is:",
                  m_name, 4, source_name, 1697);
    UTL_log_write_unprefixed("WARNING: we are missing the texture: " + m_name + ".\n");
}

void TEX_obj::upload_result(std::uint32_t request, bool immediate, const TEX_obj_load_result& result)
{
    static UTL_profiler_zone* zone = UTL_profiler_zone_id("Upload", "TEX", 0);
    UTL_profiler_zone_scope scope(zone);
    gfx_logical_device* device = gfx_get_current_device();
    if (!device)
        return;
    const bool mipmapped = (flags() & TEX_flag::mipmapped) != 0;
    // Levels are made here only for a mipmapped texture whose loader supplied none.
    const bool generate_levels = mipmapped && !result.image.has_mips;

    TEX_image_desc image_desc = result.image;
    gfx_texture_desc description = result.description;
    const gfx_format_info& record = device->get_format_info(data_format_of(image_desc.format));
    const fmt data_format = record.format;
    // Any non-zero min or mag filter counts as linear and needs the format's linear-sampling
    // capability.
    const bool linear = result.sampler.min_filter != 0 || result.sampler.mag_filter != 0;
    if (!(record.capabilities & gfx_texture_capability::sampling) ||
        (linear && !(record.capabilities & gfx_texture_capability::sampling_linear))) {
        const std::optional<fmt> alternative = sampling_alternative(record.format);
        if (!alternative)
            fatal_error("TEX_obj::upload_result", source_name, 1500,
                        "Texture format %s doesn't support sampling and there is no known alternative format we can "
                        "convert to",
                        gfx_render_surface_format_name(record.format));
        // Both descriptions switch to the alternative, so the created texture and the byte size
        // agree.
        image_desc.format = *alternative;
        description.format = *alternative;
    }

    TEX_obj_image image;
    image.logical_width = result.target_width;
    image.logical_height = result.target_height;
    image.texture_width = image_desc.width;
    image.texture_height = image_desc.height;
    image.layers = result.layers;
    // Clamped so that a size above the int32 range does not wrap.
    image.byte_size = static_cast<std::int32_t>(
            std::min<std::uint64_t>(TEX_image_data_size(image_desc, true), std::numeric_limits<std::int32_t>::max()));
    image.format = image_desc.format;
    // Any component mapping, whether from the loader or the override, makes the image count as not
    // opaque.
    image.opaque = result.opaque && result.component_mapping == 0 && m_mapping_override == 0;
    image.texture = device->create_texture(description, result.sampler, m_name, nullptr, 1);

    if (result.pixels && image.texture) {
        gfx_texture& texture = *image.texture.get();
        // Immediate loads specify in band; queued ones in the background.
        texture.begin_specify(immediate ? gfx_specify_in_band : gfx_specify_background);
        // The buffer is the loader's and only used during this call: levels
        // are generated in place.
        auto* data = const_cast<std::uint8_t*>(result.pixels);
        // Level descriptor; only level 0 keeps the source's row padding.
        TEX_image_desc level{data_format, image_desc.width, image_desc.height, image_desc.row_padding, 0};
        std::int32_t depth = description.depth;
        // Each pass specifies level index from data and then moves on. Cubes advance by six faces
        // and 3D images by their depth, halving it; both stop after level 0 when levels are being
        // made. 2D levels are made in place, halving the sides above 1, for example 4 x 16 to 2 x
        // 8, 1 x 4, 1 x 2 and 1 x 1; the loop stops after 1 x 1 or when TEX_box_reduce fails.
        for (std::uint32_t index = 0;; ++index) {
            const std::uint64_t level_size =
                    TEX_level_data_size(data_format, level.width, level.height, index == 0 ? level.row_padding : 0);
            texture.specify_level(data, 0, index, data_format);
            if (description.type == gfx_texture_cube) {
                if (level.width == 1 || !mipmapped || generate_levels)
                    break;
                data += 6 * level_size;
                level.width = std::max(1, level.width / 2);
                level.height = std::max(1, level.height / 2);
            } else if (description.type == gfx_texture_3d) {
                if (!mipmapped || generate_levels || (level.width == 1 && level.height == 1 && depth == 1))
                    break;
                data += level_size * static_cast<std::uint64_t>(depth);
                level.width = std::max(1, level.width / 2);
                level.height = std::max(1, level.height / 2);
                depth = std::max(1, depth / 2);
            } else {
                if (!mipmapped || (level.width == 1 && level.height == 1))
                    break;
                if (generate_levels) {
                    if (!TEX_box_reduce(level, data, level.width > 1 ? 2 : 1, level.height > 1 ? 2 : 1))
                        break;
                    level.row_padding = 0;
                } else {
                    data += level_size;
                    level.width = std::max(1, level.width / 2);
                    level.height = std::max(1, level.height / 2);
                }
            }
        }
        texture.end_specify();
    }
    // The override, when non-zero, wins over the loader's mapping.
    const std::uint32_t mapping = m_mapping_override ? m_mapping_override : result.component_mapping;
    install_result(request, image, result.source_width, result.source_height, result.kind, mapping);
}

void TEX_obj::install_result(std::uint32_t request, TEX_obj_image& image, std::int32_t source_width,
                             std::int32_t source_height, std::int32_t kind, std::uint32_t mapping)
{
    // A quick exit without the lock; the request is checked again under it.
    if (m_installed.load(std::memory_order_acquire) > request || !image.texture)
        return;
    gfx_object_handle<gfx_texture> texture;
    std::uint32_t previous = 0;
    bool first = false;
    {
        UTL_spin_lock_guard guard(&m_lock);
        previous = m_installed.load(std::memory_order_acquire);
        if (request <= previous)
            return;
        texture = image.texture;
        // The first install goes in at once, so get_gfx_texture can return it before the upload
        // ends; image is left holding the replaced one.
        if (previous == 0) {
            m_source_width = source_width;
            m_source_height = source_height;
            m_kind = kind;
            m_byte_size = image.byte_size;
            std::swap(image, m_image);
            m_installed.exchange(request, std::memory_order_acq_rel);
            first = true;
        }
    }
    if (first)
        m_has_image.mark_done();
    // Keeps the object alive until on_upload_done calls TEX_release.
    add_ref();
    auto pending = std::make_unique<pending_installation>();
    pending->previous_generation = previous;
    pending->generation = request;
    pending->mapping = mapping;
    pending->image = std::move(image);
    gfx_texture* raw = texture.get();
    // The captured handle keeps the texture alive until the continuation runs.
    raw->add_continuation(UTL_make_continuation(
            job_system::ctx_immediate, [this, pending = std::move(pending), texture = std::move(texture)]() mutable {
                on_upload_done(std::move(pending), texture.get());
            }));
}

void TEX_obj::on_upload_done(std::unique_ptr<pending_installation> pending, gfx_texture* texture)
{
    // The view is made outside the lock.
    if (pending->mapping)
        pending->image.view = texture->create_view(fmt::none, pending->mapping, 0, -1, 0, -1, true, 0);
    {
        UTL_spin_lock_guard guard(&m_lock);
        const std::uint32_t installed = m_installed.load(std::memory_order_acquire);
        // A newer generation swaps the whole image. An equal one is a first install, already in
        // place, so only the view made on the swapped-out image moves over. An older one changes
        // nothing.
        if (pending->generation > installed) {
            std::swap(pending->image, m_image);
            m_installed.exchange(pending->generation, std::memory_order_acq_rel);
        } else if (pending->generation == installed) {
            std::swap(pending->image.view, m_image.view);
        }
    }
    // Only a first install marks m_uploaded, on which is_opaque waits.
    if (pending->previous_generation == 0)
        m_uploaded.mark_done();
    TEX_release(this);
    // pending goes now, with the image it holds: the replaced one, or its own
    // when a newer one was installed meanwhile.
}

gfx_object_handle<gfx_bindable_image> TEX_obj::get_gfx_texture()
{
    // Fetched before m_lock is taken, so this never holds both locks, whereas make_placeholder
    // takes m_lock and then placeholder_lock.
    gfx_object_handle<gfx_texture> placeholder = TEX_placeholder_texture();
    UTL_spin_lock_guard guard(&m_lock);
    // A mapped view wins over the bare texture, and either over the placeholder.
    if (m_image.view)
        return bindable(m_image.view);
    if (m_image.texture)
        return bindable(m_image.texture);
    return bindable(placeholder);
}

bool TEX_obj::is_opaque()
{
    // Reports false until the first upload has finished.
    if (!m_uploaded.is_done())
        return false;
    UTL_spin_lock_guard guard(&m_lock);
    return m_image.texture && m_image.opaque;
}

void TEX_obj::make_placeholder()
{
    UTL_spin_lock_guard guard(&m_lock);
    UTL_spin_lock_guard placeholder_guard(&placeholder_lock);
    // Replaces the process-wide placeholder with this object's current texture, which may be
    // empty.
    placeholder_handle() = m_image.texture;
}

void TEX_release(TEX_obj* object)
{
    // A null object or one without a manager is left as it is.
    if (object && object->manager())
        object->manager()->release_texture(object);
}
