/*
 * Keeps a process-wide registry of texture objects: a slot table of TEX_obj pointers, plus a hash
 * map from (collapsed name, file data pointer, material_source flag) to slot, both guarded by
 * m_lock. get_texture either returns an existing object with an added reference or creates one in
 * a free slot; both creating paths call load_now only after releasing the lock. release_texture
 * drops references and, on the last one, clears the map entry and slot under the lock, then
 * deletes the object outside it. TEX_init creates the built-in textures and the depth placeholder
 * and registers CLI commands, while the report, dump and requeue paths walk the slots under the
 * same lock.
 */
#include "core/TEX/tman.h"

#include "core/CLI/CLI_base.h"
#include "core/CLI/CLI_output_pipe.h"
#include "core/gfx/gfx_command_buffer.h"
#include "core/gfx/gfx_logical_device.h"
#include "core/gfx/gfx_pass_description.h"
#include "core/gfx/gfx_perf_report.h"
#include "core/gfx/gfx_queue.h"
#include "core/gfx/gfx_storage_provider.h"
#include "core/gfx/gfx_texture.h"
#include "core/gfx/gfx_texture_view.h"
#include "core/utils/UTL_fnv1a.h"
#include "core/utils/UTL_named_var.h"
#include "core/utils/UTL_string.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

// TEX_init registers the hook's result as "aa-lines" only when it is non-null.
UTL_hook<TEX_obj*(tman_class&)> TEX_make_aa_lines_texture{"TEX_make_aa_lines_texture", UTL_hook_default::nothing};

namespace {

// The transpose of the 8 x 8 Bayer matrix, row by row.
constexpr std::uint8_t ordered_dither[8][8] = {
        {0, 48, 12, 60, 3, 51, 15, 63},  {32, 16, 44, 28, 35, 19, 47, 31}, {8, 56, 4, 52, 11, 59, 7, 55},
        {40, 24, 36, 20, 43, 27, 39, 23}, {2, 50, 14, 62, 1, 49, 13, 61},  {34, 18, 46, 30, 33, 17, 45, 29},
        {10, 58, 6, 54, 9, 57, 5, 53},   {42, 26, 38, 22, 41, 25, 37, 21},
};

// Views raw bytes as a string so UTL_fnv1a can hash values that are not strings.
std::string_view bytes_of(const void* data, std::size_t size)
{
    return {static_cast<const char*>(data), size};
}

// Allocates size bytes and repeats the pattern across them: 16 bytes with a 4-byte pattern hold it
// four times, and 8 bytes of {255} are all 255. Allocation failure aborts the process; the
// returned buffer owns the malloc'd memory.
TEX_pixel_buffer filled_buffer(std::size_t size, std::initializer_list<std::uint8_t> pattern)
{
    TEX_pixel_buffer pixels(static_cast<std::uint8_t*>(std::malloc(size)));
    if (!pixels)
        std::abort();
    const std::size_t step = pattern.size();
    for (std::size_t i = 0; i < size; ++i)
        pixels[i] = *(pattern.begin() + static_cast<std::ptrdiff_t>(i % step));
    return pixels;
}

// The "Textures" entry of a memory report.
class tman_perf_report final : public gfx_perf_report {
public:
    explicit tman_perf_report(tman_class& manager) : gfx_perf_report("Textures", "csv"), m_manager(manager) {}

    // The whole text is built here, so write_contents only emits it and needs no manager lock.
    void prepare_data() override;
    void write_contents() override { write(m_text); }

private:
    tman_class& m_manager;
    std::string m_text;
};

void tman_perf_report::prepare_data()
{
    m_text = "Path,Scale,Format,Flags,Type,Distance,Size,MaxSize\n";
    // slot_count is read once. Slots freed afterwards yield empty lines, and slots added
    // afterwards are not reported, because report_line checks the index again under its own lock.
    for (std::size_t index = 0; index < m_manager.slot_count(); ++index) {
        // slot() takes the manager's lock; the object stays while the lock
        // would be needed to remove it, so read it under the lock as one step.
        m_text += m_manager.report_line(static_cast<std::int32_t>(index));
    }
}

} // namespace

tman_class& tman()
{
    static tman_class* manager = new tman_class(); // lives to the end of the process
    return *manager;
}

// The pointer is widened to 64 bits before hashing, so the same number of bytes is hashed on every
// platform. The name and pointer hashes are XORed, and the flag hash is then folded in with shifts
// of the running value; equal keys must agree on all three parts.
std::size_t tman_class::key_hash::operator()(const key& k) const
{
    const auto pointer = reinterpret_cast<std::uintptr_t>(k.file_data);
    const std::uint64_t pointer_bytes = pointer;
    std::uint64_t h = UTL_fnv1a(k.name) ^ UTL_fnv1a(bytes_of(&pointer_bytes, sizeof pointer_bytes));
    const std::uint32_t masked = k.material_source;
    const std::uint64_t g = UTL_fnv1a(bytes_of(&masked, sizeof masked));
    h ^= g + 0x9e3779b9u + (h << 6) + (h >> 2);
    return static_cast<std::size_t>(h);
}

// Starts with 8 buckets and a maximum load factor of 1, so the table rehashes once it holds more
// entries than buckets.
tman_class::tman_class() : m_names(8)
{
    m_names.max_load_factor(1.0f);
}

tman_class::~tman_class()
{
    // Set before the lock is taken, so a concurrent release_texture stops touching the containers.
    // Only the manager's pointers are dropped here; the objects themselves are not deleted.
    m_shut_down.store(true, std::memory_order_release);
    std::lock_guard guard(m_lock);
    m_names.clear();
    m_slots.clear();
}

float tman_class::res_factor()
{
    const UTL_named_var* var = UTL_named_var_find("reno/tex_res");
    // A missing variable counts as 5, and a float value is truncated, so 2.7 becomes 2 and yields
    // 1/8. Values 0 to 4 give 1/32 through 1/2; anything else, negative values included, gives
    // full resolution.
    const int value = !var ? 5 : var->is_int() ? var->get_int() : static_cast<int>(var->get_float());
    switch (value) {
    case 0: return 1.0f / 32.0f;
    case 1: return 1.0f / 16.0f;
    case 2: return 1.0f / 8.0f;
    case 3: return 1.0f / 4.0f;
    case 4: return 1.0f / 2.0f;
    default: return 1.0f;
    }
}

// Built from the same three parts as the key in get_texture, where the object is constructed with
// the collapsed name, so release_texture can find the entry it removes.
tman_class::key tman_class::key_of(const TEX_obj& object)
{
    return {object.name(), object.file_data().data(), object.flags() & TEX_flag::material_source};
}

// The caller holds m_lock. Indices below first_slot are never handed out: the lowest empty index
// at or above it is reused, or else the table grows to at least first_slot + 1, with the gap
// filled by nulls. The slot stays null until the caller stores its object, so it must be filled
// before the lock is released, or a second caller gets the same index.
std::int32_t tman_class::take_slot()
{
    for (std::size_t index = first_slot; index < m_slots.size(); ++index)
        if (!m_slots[index])
            return static_cast<std::int32_t>(index);
    const std::size_t index = std::max<std::size_t>(m_slots.size(), first_slot);
    m_slots.resize(index + 1, nullptr);
    return static_cast<std::int32_t>(index);
}

// Forwards to the request form; mapping_override and keep_orientation keep the request's defaults.
TEX_obj* tman_class::get_texture(std::int32_t missing_file_policy, std::uint32_t flags, std::int32_t reserved,
                                 const std::string& name, std::int32_t layers,
                                 std::unique_ptr<TEX_obj_source> source_hook, std::int32_t pool,
                                 std::span<const std::uint8_t> file_data)
{
    tman_texture_request request;
    request.name = &name;
    request.file_data = file_data;
    request.missing_file_policy = missing_file_policy;
    request.flags = flags;
    request.reserved = reserved;
    request.layers = layers;
    request.source_hook = std::move(source_hook);
    request.pool = pool;
    return get_texture(request);
}

TEX_obj* tman_class::get_texture(tman_texture_request& request)
{
    if (!request.name || request.name->empty())
        return nullptr;
    std::string name = *request.name;
    UTL_collapse_parent_dirs(name);
    // The key and the new object both use the collapsed name, so lookups and key_of in
    // release_texture agree.
    key k{name, request.file_data.data(), request.flags & TEX_flag::material_source};
    TEX_obj* object = nullptr;
    {
        std::lock_guard guard(m_lock);
        if (auto found = m_names.find(k); found != m_names.end()) {
            object = m_slots[static_cast<std::size_t>(found->second)];
            object->add_ref();
            request.source_hook.reset(); // the shared object keeps its own
            // The shared object keeps constructor_cleared only while every request for it carries
            // the flag; a single request without it clears the flag for all holders.
            if (!(request.flags & TEX_flag::constructor_cleared))
                object->clear_flags(TEX_flag::constructor_cleared);
            return object;
        }
        const std::int32_t slot = take_slot();
        std::uint32_t flags = request.flags;
        // An object with a source hook never starts with constructor_cleared.
        if (request.source_hook)
            flags &= ~TEX_flag::constructor_cleared;
        object = new TEX_obj(slot, name, request.file_data, request.layers, flags, request.missing_file_policy,
                             request.pool, std::move(request.source_hook), request.mapping_override,
                             request.keep_orientation);
        object->m_manager = this;
        m_names.emplace(std::move(k), slot);
        m_slots[static_cast<std::size_t>(slot)] = object;
    }
    // load_now runs outside m_lock; an object found in the map is returned without calling it.
    object->load_now();
    return object;
}

// Buffer textures get a slot but no map entry, so each call creates a distinct object that
// get_texture never finds.
TEX_obj* tman_class::create_texture_from_buffer(std::uint32_t flags, TEX_pixel_buffer pixels, std::int32_t width,
                                                std::int32_t height, std::int32_t layers, bool has_mips,
                                                const std::string& name, std::int32_t pool)
{
    TEX_obj* object = nullptr;
    {
        std::lock_guard guard(m_lock);
        const std::int32_t slot = take_slot();
        object = new TEX_obj(slot, flags, std::move(pixels), width, height, layers, has_mips, pool, name);
        object->m_manager = this;
        m_slots[static_cast<std::size_t>(slot)] = object;
    }
    object->load_now();
    return object;
}

void tman_class::release_texture(TEX_obj* object)
{
    // Once shutdown has started, releases are ignored.
    if (!object || m_shut_down.load(std::memory_order_acquire))
        return;
    std::atomic<std::int32_t>& references = object->references();
    std::int32_t count = references.load(std::memory_order_acquire);
    for (;;) {
        if (count <= 0)
            return; // not counted any more: its last release is under way
        // Above 1, the count drops without the lock; on failure the weak exchange reloads count
        // and the loop retries.
        if (count != 1) {
            if (references.compare_exchange_weak(count, count - 1, std::memory_order_acq_rel))
                return;
            continue;
        }
        // The final step from 1 to 0 happens only under m_lock, which get_texture holds while
        // adding references, so an object found in the map cannot reach 0 while it is being handed
        // out. If get_texture adds a reference first, the strong exchange fails and the loop
        // continues with the new count.
        std::unique_lock guard(m_lock);
        if (references.compare_exchange_strong(count, 0, std::memory_order_acq_rel)) {
            if (object->from_file()) {
                auto found = m_names.find(key_of(*object));
                // The entry is removed only when it still maps to this object's slot.
                if (found != m_names.end() && found->second == object->slot())
                    m_names.erase(found);
            }
            m_slots[static_cast<std::size_t>(object->slot())] = nullptr;
            // The lock is released before delete; the slot is already null, so take_slot may reuse
            // it at once.
            guard.unlock();
            delete object;
            return;
        }
        // Another thread changed the count meanwhile: start over with it.
    }
}

void tman_class::note_missing(std::int32_t policy)
{
    // Only policies 1 to 3 have a flag; the exchange from 0 to 1 sets it once, and nothing here
    // clears it.
    if (policy < 1 || policy > 3)
        return;
    std::int32_t expected = 0;
    m_missing[static_cast<std::size_t>(policy - 1)].compare_exchange_strong(expected, 1);
}

std::int32_t tman_class::missing_flag(std::int32_t policy) const
{
    // 0 for policies that have no flag.
    return policy >= 1 && policy <= 3 ? m_missing[static_cast<std::size_t>(policy - 1)].load() : 0;
}

// Linear search in registration order; with duplicate names, the first one wins.
TEX_obj* tman_class::builtin(const std::string& name) const
{
    std::lock_guard guard(m_lock);
    for (const auto& [builtin_name, object] : m_builtins)
        if (builtin_name == name)
            return object;
    return nullptr;
}

std::size_t tman_class::slot_count() const
{
    std::lock_guard guard(m_lock);
    return m_slots.size();
}

TEX_obj* tman_class::slot(std::int32_t index) const
{
    std::lock_guard guard(m_lock);
    return index >= 0 && static_cast<std::size_t>(index) < m_slots.size() ? m_slots[static_cast<std::size_t>(index)]
                                                                          : nullptr;
}

// Returns an empty string for an empty or out-of-range slot and for an object whose
// installed_generation is 0, so prepare_data appends nothing for it. The image fields are copied
// under the image spin lock, so size, sides and format all come from one state.
std::string tman_class::report_line(std::int32_t index) const
{
    std::lock_guard guard(m_lock);
    if (index < 0 || static_cast<std::size_t>(index) >= m_slots.size() || !m_slots[static_cast<std::size_t>(index)])
        return {};
    TEX_obj& object = *m_slots[static_cast<std::size_t>(index)];
    if (object.installed_generation() == 0)
        return {};
    std::int32_t size, width, height;
    gfx_render_surface_format format;
    {
        UTL_spin_lock_guard image_guard(&object.image_lock());
        size = object.image().byte_size;
        width = object.image().texture_width;
        height = object.image().texture_height;
        format = object.image().format;
    }
    const std::uint32_t flags = object.flags();
    // Checked in this order, so an object with both full_resolution and half_resolution reports
    // MAX.
    const char* kind = flags & TEX_flag::full_resolution     ? "MAX"
                       : flags & TEX_flag::double_resolution ? "UP"
                       : flags & TEX_flag::half_resolution   ? "DOWN"
                                                             : "NONE";
    const double texels = static_cast<double>(width) * height;
    // The ratio of source texels to texture texels is truncated before multiplying: a 2048 x 2048
    // source held at 1024 x 1024 gives 4 and a MaxSize of 4 x Size, while a ratio of 1.5 counts as
    // 1.
    const double ratio =
            texels > 0 ? static_cast<double>(object.source_width()) * object.source_height() / texels : 0.0;
    const long long max_size = static_cast<long long>(ratio) * size;
    return string_printf("\"%s\",%g,%s,%s,No paging,,%d,%lld\n", object.name().c_str(),
                         static_cast<double>(object.scale()), gfx_render_surface_format_name(format), kind, size,
                         max_size);
}

// Entries are gathered under m_lock and printed after it is released.
void tman_class::dump(CLI_output_pipe* pipe)
{
    struct entry {
        double megabytes;
        int bits_per_pixel;
        std::string name;
        std::int32_t references;
    };
    std::vector<entry> entries;
    {
        std::lock_guard guard(m_lock);
        for (TEX_obj* object : m_slots) {
            if (!object)
                continue;
            std::int64_t size, width, height;
            {
                UTL_spin_lock_guard image_guard(&object->image_lock());
                size = object->image().byte_size;
                width = object->image().texture_width;
                height = object->image().texture_height;
            }
            const std::int64_t texels = width * height;
            // Example: 4 MiB for 1024 x 1024 texels prints 4.00 megabytes and 32 bits per pixel;
            // an image with no texels reports 0 bits.
            entries.push_back({static_cast<double>(size) / (1 << 20),
                               texels > 0 ? static_cast<int>(size * 8 / texels) : 0, object->name(),
                               object->reference_count()});
        }
    }
    // Largest first; stable_sort keeps slot order among equal sizes.
    std::stable_sort(entries.begin(), entries.end(),
                     [](const entry& a, const entry& b) { return a.megabytes > b.megabytes; });
    double total = 0.0;
    for (const entry& e : entries) {
        CLI_printf(pipe, "%.2f (%d)\t%s (%d)\n", e.megabytes, e.bits_per_pixel, e.name.c_str(), e.references);
        total += e.megabytes;
        // A separator follows each accumulated 16 MB: an entry that takes the total to 40 prints
        // two lines and carries 8 over.
        while (total >= 16.0) {
            CLI_printf(pipe, "----------\n");
            total -= 16.0;
        }
    }
}

// Queues from-file objects that are not full_resolution and have no source hook, calling
// queue_load under m_lock; the printed count is the number queued.
void tman_class::requeue(CLI_output_pipe* pipe)
{
    int queued = 0;
    {
        std::lock_guard guard(m_lock);
        for (TEX_obj* object : m_slots)
            if (object && object->from_file() && !(object->flags() & TEX_flag::full_resolution) &&
                !object->has_source_hook()) {
                object->queue_load(false);
                ++queued;
            }
    }
    CLI_printf(pipe, "Queued %i textures\n", queued);
}

gfx_object_handle<gfx_perf_report> tman_class::make_report()
{
    // The returned handle takes the new report, which refers to this manager.
    return gfx_object_handle<gfx_perf_report>(new tman_perf_report(*this));
}

void tman_class::TEX_init()
{
    // Both commands capture this, so they call into this manager whenever they run.
    CLI_register_command("tman dump",
                         CLI_make_callable_factory([this](CLI_output_pipe* pipe, const std::vector<std::string>&) {
                             dump(pipe);
                         }),
                         "Print all tman textures and VRAM.");
    CLI_register_command("tman requeue",
                         CLI_make_callable_factory([this](CLI_output_pipe* pipe, const std::vector<std::string>&) {
                             requeue(pipe);
                         }),
                         "Force reload of all pageable textures.");

    // Built-ins are added under m_lock, because builtin() reads the list under it.
    auto add = [this](const std::string& name, TEX_obj* object) {
        std::lock_guard guard(m_lock);
        m_builtins.emplace_back(name, object);
    };
    // One gray pixel of 4 bytes; 16 bytes fill the 2 x 2 level.
    const auto gray = {std::uint8_t{192}, std::uint8_t{192}, std::uint8_t{192}, std::uint8_t{255}};
    TEX_obj* blank_gray = create_texture_from_buffer(0x0A002802, filled_buffer(16, gray), 2, 2, 1, false,
                                                     "blank_gray", 2);
    add("blank_gray", blank_gray);
    add("blank_gray_array", create_texture_from_buffer(0x0A002832, filled_buffer(16, gray), 2, 2, 1, false,
                                                       "blank_gray_array", 2));
    // Texture objects without an image, and missing textures in bound data
    // (TEX_install_hooks), sample it.
    blank_gray->make_placeholder();

    const struct {
        const char* file;
        std::uint32_t flags;
    } files[] = {
            {"black.png", 0x02002802},        {"black_opaque.png", 0x02002802}, {"white.png", 0x02002802},
            {"new_HUD.png", 0x02002802},      {"checkerboard.png", 0x02002C02}, {"black_arr.png", 0x02002832},
    };
    // File built-ins load with missing policy 3 and pool 2 from names prefixed with "RESOURCE:";
    // each name is non-empty, so get_texture returns an object.
    for (const auto& f : files)
        add(f.file, get_texture(3, f.flags, 0, std::string("RESOURCE:") + f.file, 1, nullptr, 2));

    if (TEX_obj* aa_lines = TEX_make_aa_lines_texture(*this))
        add("aa-lines", aa_lines);
    // 8 bytes for 2 x 2 texels, two bytes each, all 255.
    add("mirror", create_texture_from_buffer(0x0200210A, filled_buffer(8, {255}), 2, 2, 1, false, "mirror", 2));

    TEX_pixel_buffer dither(static_cast<std::uint8_t*>(std::malloc(64)));
    if (!dither)
        std::abort();
    // Scales the matrix values 0-63 to 0-255 with integer math: 63 becomes 255 and 32 becomes 129.
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 8; ++x)
            dither[static_cast<std::size_t>(y * 8 + x)] = static_cast<std::uint8_t>(ordered_dither[y][x] * 255 / 63);
    add("dither_4x4", create_texture_from_buffer(0x02000503, std::move(dither), 8, 8, 1, false, "dither_4x4", 2));

    // Runs last; it does nothing without a current device.
    make_depth_placeholder();
}

void tman_class::make_depth_placeholder()
{
    // Without a device, or when texture creation fails, m_depth_placeholder and its views stay
    // unset.
    gfx_logical_device* device = gfx_get_current_device();
    if (!device)
        return;
    gfx_texture_desc desc;
    desc.type = gfx_texture_2d_array;
    desc.format = gfx_render_surface_format::depth32f;
    desc.usage = gfx_texture_usage::sampled | gfx_texture_usage::render_target;
    desc.width = desc.height = 2;
    desc.layers = 2;
    gfx_sampler_desc sampler;
    sampler.min_filter = 2;
    sampler.mag_filter = 2;
    sampler.edge_u = 2;
    sampler.edge_v = sampler.edge_w = 0;
    sampler.max_anisotropy = 1.0f;
    sampler.min_lod = -1000.0f;
    sampler.max_lod = 1000.0f;
    // A render target gets its memory from a storage provider, at once.
    gfx_object_handle<gfx_storage_provider> storage = device->create_storage_provider();
    m_depth_placeholder = device->create_texture(desc, sampler, "depth placeholder", storage.get(), 0);
    if (!m_depth_placeholder)
        return;
    storage->commit_immediately();

    // Both layers are cleared to the far depth, 1.0, by a depth-only pass each.
    gfx_object_handle<gfx_command_buffer> commands =
            device->create_command_buffer(gfx_queue_capability::graphics, "Init CSM depth");
    commands->begin();
    // Layer 1 is cleared before layer 0. Each layer's view is kept in m_depth_layer_views, so it
    // remains alive after the pass that references it has been recorded.
    for (std::uint32_t layer : {1u, 0u}) {
        m_depth_layer_views.push_back(
                m_depth_placeholder->create_view(gfx_render_surface_format::none, 0, 0, -1, layer, 1, false, 0));
        gfx_pass_description pass;
        pass.depth.image = m_depth_layer_views.back().get();
        pass.depth.load_op = gfx_load_op_clear;
        pass.depth.store_op = gfx_store_op_store;
        pass.depth.clear_depth = 0.0f; // reversed by the backend: stores 1.0
        pass.name = "Clear depth";
        commands->execute_begin_render_pass(pass);
        commands->execute_end_render_pass();
    }
    commands->end();
    commands->submit();
    m_depth_placeholder_view =
            m_depth_placeholder->create_view(gfx_render_surface_format::none, 0, 0, -1, 0, -1, true, 0);
}
