// Shader modules of the graphics layer, in this order:
//   helpers        the module list, fatal data-file failures, pipeline
//                  counters, attribute shifts and slot sizes, digests
//   mapping reader gfx_shader_mapping_reader: one pass over a QSV5 mapping
//                  file into the module's names, sets, layouts and instances
//   the module     making, reloading, building pipelines and their hooks,
//                  the archive and its members, the cache fingerprint folder,
//                  choosing an instance and a shader for a variant
//   all modules    walking every module, pipeline counts, reloading and
//                  saving caches for all, the descriptor-set factory
#include "core/gfx/gfx_shader_module.h"

#include "core/CLI/CLI_base.h"
#include "core/debug/UTL_alert.h"
#include "core/debug/UTL_log.h"
#include "core/files/FILE_folders.h"
#include "core/files/FILE_ops.h"
#include "core/files/xmap_class.h"
#include "core/gfx/gfx_command_buffer.h"
#include "core/gfx/gfx_fatal.h"
#include "core/gfx/gfx_render_pass.h"
#include "core/platform/UTL_spin_lock.h"
#include "core/types/app_info.h"
#include "core/utils/UTL_md5.h"
#include "core/utils/UTL_translation.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <stdexcept>

namespace {

// Reported as the source location by every abort, assert and alert in this file.
constexpr const char* source_name = "core/gfx/gfx_shader_module";

// Every fully read module, added at the end of its constructor and erased in its destructor; the
// lock guards both and each walk.
struct module_list {
    UTL_spin_lock lock;
    std::vector<gfx_shader_module*> modules;
};

module_list& shader_modules()
{
    // A function-local static is built on first call, so the list exists before any module
    // registers, whatever the order of global construction.
    static module_list list;
    return list;
}

// A fatal data-file failure: the log lines are written by the caller; the
// alert of level 4 ends the program once shown. Should the alert return (no
// shell to end the program), nothing after it may run on the broken file.
[[noreturn]] void fatal_file_alert(const std::string& file, const std::string& reason, int line)
{
    UTL_log_flush();
    UTL_alert(translate_text("Error loading the file:"), file, translate_text(reason),
              translate_text("See the Log.txt file for detailed error information."), 4, source_name, line);
    UTL_log_flush_now();
    // _Exit ends the process without running destructors or atexit handlers, so nothing built from
    // the broken file is torn down or touched again.
    std::_Exit(1);
}

// "gfx/pipelines/<name>/num_pipelines", made on first need and kept for the
// rest of the process (the named-value list links it).
UTL_named_var& pipeline_counter(const std::string& module_name)
{
    struct counter {
        // name is declared before var and so built first; var gets name.c_str(), whose buffer
        // stays put because each counter is heap-allocated and the shown code never moves or
        // deletes it.
        explicit counter(std::string counter_name) : name(std::move(counter_name)), var(name.c_str(), 0, 0.0f) {}
        std::string name;
        UTL_named_var var;
    };
    static UTL_spin_lock lock;
    static std::vector<counter*> counters;
    UTL_spin_lock_guard guard(&lock);
    const std::string name = "gfx/pipelines/" + module_name + "/num_pipelines";
    // Linear search by full name under the lock: two modules with the same name share one counter.
    for (counter* c : counters)
        if (c->name == name)
            return c->var;
    counters.push_back(new counter(name));
    return counters.back()->var;
}

std::uint32_t attribute_shift(const std::string& name)
{
    // Each known attribute owns a 4-bit field of the vertex-components word; a_texcoord0, fourth
    // in the list, gets shift 12. Any other name throws std::invalid_argument.
    static const char* const names[] = {"a_vertex", "a_normal", "a_color", "a_texcoord0", "a_texcoord1"};
    for (std::uint32_t i = 0; i < 5; ++i)
        if (name == names[i])
            return i * 4;
    throw std::invalid_argument("Unknown attribute name " + name);
}

std::uint32_t slot_size(std::uint32_t type)
{
    // Storage buffer types are tested first, so they take 32 bytes per slot; the other types from
    // 1 to 8 take 8, and any other type aborts.
    if (type == gfx_binding_storage_buffer || type == gfx_binding_dynamic_storage_buffer)
        return 32;
    if (type >= 1 && type <= 8)
        return 8;
    gfx_abort(source_name, __LINE__, "Unknown binding type %i", static_cast<int>(type));
}

} // namespace

gfx_digest gfx_digest_of(const void* bytes, std::size_t size)
{
    // The result keeps the first out.size() bytes of the MD5 digest.
    const md5_digest digest = md5_of(bytes, size);
    gfx_digest out;
    std::memcpy(out.data(), digest.bytes, out.size());
    return out;
}

std::string gfx_digest_text(const gfx_digest& digest)
{
    std::string text;
    // Each byte prints with %x, at most two hex digits, which fits piece with its terminator.
    char piece[4];
    for (std::uint8_t byte : digest) {
        std::snprintf(piece, sizeof piece, "%x", byte);
        text += piece;
    }
    return text;
}

// Walks a QSV5 image in one pass. The shipped files are written by our shader
// build and checked by digest before they are read, so a file that ends early
// or names a layout or set that does not exist is a broken build: it stops the
// program rather than reading past the image.
class gfx_shader_mapping_reader {
public:
    // The cursor and end point into the mapped file, so read() has to finish before the file is
    // closed; the reader fills the module's members directly.
    gfx_shader_mapping_reader(gfx_shader_module& module, const xmap_class& file)
        : m(module), m_path(file.path()), m_cursor(reinterpret_cast<const std::uint8_t*>(file.begin())),
          m_end(reinterpret_cast<const std::uint8_t*>(file.end()))
    {
    }

    // The order is the file's and also a dependency order: bindings and attributes index m_names,
    // layouts consult the set kinds and the push set, and instances index m_layouts.
    void read()
    {
        m_cursor += 4; // the magic, compared by the caller
        const std::uint32_t name_count = u32();
        m.m_names.reserve(name_count);
        for (std::uint32_t i = 0; i < name_count; ++i)
            m.m_names.push_back(short_string());
        const std::uint32_t instance_count = u32();
        const std::uint32_t permutation_count = u32();
        m.m_stage_flags = u8();
        // A file with both the vertex and the compute bit is taken as graphics.
        if (m.m_stage_flags & gfx_stage_vertex)
            m.m_pipeline_type = gfx_pipeline_type::graphics_pipeline;
        else if (m.m_stage_flags & gfx_stage_compute)
            m.m_pipeline_type = gfx_pipeline_type::compute_pipeline;
        else
            gfx_abort(source_name, __LINE__, "Invalid shader stage!");
        short_string(); // the label
        read_sets();
        read_layouts();
        read_instances(instance_count, permutation_count);
    }

private:
    void need(std::size_t bytes)
    {
        // Compares the bytes left with the request before any read, so a short file aborts instead
        // of reading past m_end.
        if (static_cast<std::size_t>(m_end - m_cursor) < bytes)
            gfx_abort(source_name, __LINE__, "Mapping file %s ends early", m_path.c_str());
    }
    std::uint8_t u8()
    {
        need(1);
        return *m_cursor++;
    }
    std::uint32_t u32()
    {
        need(4);
        // Little-endian. The last byte is widened to 32 bits before its shift, since a byte of
        // 0x80 or more promoted to int and shifted by 24 would overflow.
        std::uint32_t v = m_cursor[0] | (m_cursor[1] << 8) | (m_cursor[2] << 16) | (std::uint32_t{m_cursor[3]} << 24);
        m_cursor += 4;
        return v;
    }
    std::string short_string()
    {
        // One length byte, so strings are at most 255 bytes.
        const std::uint8_t length = u8();
        need(length);
        std::string text(reinterpret_cast<const char*>(m_cursor), length);
        m_cursor += length;
        return text;
    }
    std::uint32_t set_index(std::uint32_t set)
    {
        // Every set number read goes through here, which keeps indexing of m_sets, max_slot,
        // dynamic_count and bindings_by_set in range.
        if (set >= k_gfx_max_descriptor_sets)
            gfx_abort(source_name, __LINE__, "Mapping file %s names descriptor set %u", m_path.c_str(), set);
        return set;
    }

    void read_sets()
    {
        m.m_num_descriptor_sets = u8();
        // The set count is checked before it indexes m_sets.
        if (!(m.m_num_descriptor_sets <= k_gfx_max_descriptor_sets))
            gfx_assert("m_num_descriptor_sets <= k_gfx_max_descriptor_sets", source_name, __LINE__);
        for (std::uint32_t i = 0; i < m.m_num_descriptor_sets; ++i) {
            gfx_shader_set_desc& set = m.m_sets[i];
            set.kind = u8();
            // Kinds 1 and 3 mark the push and streaming sets; when several sets share a kind, the
            // last one read wins.
            if (set.kind == 1)
                m.m_push_set = i;
            if (set.kind == 3)
                m.m_streaming_set = i;
            const std::uint8_t entries = u8();
            for (std::uint8_t e = 0; e < entries; ++e) {
                gfx_shader_set_desc::slot slot;
                slot.type = static_cast<gfx_binding_type>(u8());
                slot.count = u8();
                set.slots.push_back(slot);
            }
        }
    }

    // The push set packs 8 bytes per slot with no alignment. Other sets walk their slot groups in
    // file order, aligning to 8 before each group and adding count times slot_size, until
    // first_slot slots are passed. Example: a storage-buffer group of count 1, then a group of
    // count 2 of an 8-byte type, first_slot 3: 32, aligned stays 32, plus 16 gives 48.
    std::uint32_t data_offset(std::uint32_t set, std::uint32_t first_slot)
    {
        if (set == m.m_push_set)
            return first_slot * 8;
        std::uint32_t offset = 0;
        std::uint32_t remaining = first_slot;
        for (const gfx_shader_set_desc::slot& slot : m.m_sets[set].slots) {
            if (remaining == 0)
                break;
            offset = (offset + 7) & ~7u;
            offset += slot.count * slot_size(slot.type);
            remaining -= slot.count;
        }
        return offset;
    }

    void read_layouts()
    {
        // The device is read as its capabilities for the push-descriptor flag and the
        // dynamic-buffer limits.
        const gfx_device_capabilities& caps = *m.m_device;
        const std::uint32_t layout_count = u32();
        std::vector<gfx_shader_layout_desc> layouts(layout_count);
        for (gfx_shader_layout_desc& layout : layouts) {
            // The dynamic counters start over for each layout, so the limits apply per layout.
            std::uint32_t dynamic_uniform = 0, dynamic_storage = 0;
            const std::uint8_t binding_count = u8();
            for (std::uint8_t b = 0; b < binding_count; ++b) {
                gfx_shader_binding_desc binding_desc;
                binding_desc.set = set_index(u8());
                binding_desc.binding = u8();
                binding_desc.metal_bind_point = u8();
                binding_desc.type = static_cast<gfx_binding_type>(u8());
                if (binding_desc.type >= 5 && binding_desc.type <= 8 &&
                    !(binding_desc.metal_bind_point < k_gfx_max_descriptor_set_buffer_metal_bind_point))
                    gfx_assert("binding_desc.metal_bind_point < k_gfx_max_descriptor_set_buffer_metal_bind_point",
                               source_name, __LINE__);
                if (binding_desc.type == gfx_binding_sampler &&
                    !(binding_desc.metal_bind_point < k_gfx_max_descriptor_set_sampler_metal_bind_point))
                    gfx_assert("binding_desc.metal_bind_point < k_gfx_max_descriptor_set_sampler_metal_bind_point",
                               source_name, __LINE__);
                const std::uint8_t name_index = u8();
                // An out-of-range name index throws std::out_of_range here, where the other bad
                // indices abort.
                if (name_index >= m.m_names.size())
                    throw std::out_of_range("invalid vector subscript");
                binding_desc.name = m.m_names[name_index];

                // Buffers become dynamic unless the set keeps them plain or a limit is reached.
                const std::uint32_t kind = m.m_sets[binding_desc.set].kind;
                const bool kept_plain =
                    (binding_desc.set == m.m_push_set && caps.push_descriptors) || kind == 5 ||
                    dynamic_uniform + dynamic_storage >= 32;
                // Example: with max_dynamic_uniform_buffers 2, a layout's first two eligible
                // uniform buffers become dynamic and the third stays plain; a negative limit
                // counts as 0. Once 32 buffers of both kinds together are dynamic, every later
                // buffer stays plain.
                if (binding_desc.type == gfx_binding_uniform_buffer && !kept_plain &&
                    dynamic_uniform < static_cast<std::uint32_t>(std::max(caps.max_dynamic_uniform_buffers, 0))) {
                    binding_desc.type = gfx_binding_dynamic_uniform_buffer;
                    ++dynamic_uniform;
                } else if (binding_desc.type == gfx_binding_storage_buffer && !kept_plain &&
                           dynamic_storage <
                               static_cast<std::uint32_t>(std::max(caps.max_dynamic_storage_buffers, 0))) {
                    binding_desc.type = gfx_binding_dynamic_storage_buffer;
                    ++dynamic_storage;
                }

                // The offset comes from the set's slot groups read in read_sets; dynamic_index
                // stays -1 until the bindings are sorted.
                binding_desc.first_slot = u8();
                binding_desc.data_offset = data_offset(binding_desc.set, binding_desc.first_slot);
                binding_desc.dynamic_index = -1;
                binding_desc.count = u8();
                binding_desc.stage_mask = u8();
                // One past the highest slot each set uses: first_slot 2 with count 3 makes it at
                // least 5.
                std::uint32_t& max_slot = layout.max_slot[binding_desc.set];
                max_slot = std::max(max_slot, binding_desc.count + binding_desc.first_slot);
                layout.bindings.push_back(std::move(binding_desc));
            }
            // Sorted by set, then binding, so dynamic indices follow that order, not file order;
            // std::sort is not stable, so bindings with equal set and binding keep no defined
            // order.
            std::sort(layout.bindings.begin(), layout.bindings.end(),
                      [](const gfx_shader_binding_desc& a, const gfx_shader_binding_desc& b) {
                          return a.set != b.set ? a.set < b.set : a.binding < b.binding;
                      });
            // Dynamic indices count from 0 within each set: dynamic bindings 1 and 4 of set 0 get
            // 0 and 1, and the first dynamic binding of set 1 gets 0.
            for (gfx_shader_binding_desc& binding_desc : layout.bindings)
                if (binding_desc.type == gfx_binding_dynamic_uniform_buffer ||
                    binding_desc.type == gfx_binding_dynamic_storage_buffer)
                    binding_desc.dynamic_index = static_cast<std::int32_t>(layout.dynamic_count[binding_desc.set]++);
        }
        // Layouts are created in file order once all are parsed, so an instance's layout number
        // indexes m_layouts directly.
        for (const gfx_shader_layout_desc& layout : layouts)
            m.m_layouts.push_back(m.m_device->create_descriptor_set_layout(&m, layout));
    }

    // A template made while reading this file, keyed by layout number, set and exact binding list,
    // so instances with equal keys share one handle.
    struct made_template {
        std::uint32_t layout;
        gfx_update_template_entries entries;
        gfx_object_handle<gfx_descriptor_set_update_template> handle;
    };

    void read_instances(std::uint32_t instance_count, std::uint32_t permutation_count)
    {
        const bool graphics = m.m_stage_flags & gfx_stage_vertex;
        std::vector<made_template> templates;
        m.m_instances.reserve(instance_count);
        for (std::uint32_t i = 0; i < instance_count; ++i) {
            // The slot is added before the present byte is checked, so absent instances keep their
            // position and a computed instance index still lines up; an absent one gets no layout,
            // templates or permutations.
            gfx_shader_instance& instance = m.m_instances.emplace_back();
            instance.index = i;
            instance.present = u8();
            if (!instance.present)
                continue;
            const std::uint32_t layout_index = u32();
            if (layout_index >= m.m_layouts.size())
                gfx_abort(source_name, __LINE__, "Mapping file %s names layout %u", m_path.c_str(), layout_index);
            instance.layout = m.m_layouts[layout_index];

            struct attribute {
                std::string name;
                std::uint32_t components;
            };
            std::vector<attribute> attributes;
            if (graphics) {
                // Three bytes per attribute; only the low 4 bits of the component count are kept,
                // the width of its field.
                const std::uint8_t count = u8();
                for (std::uint8_t a = 0; a < count; ++a) {
                    const std::uint8_t name_index = u8();
                    const std::uint8_t components = u8();
                    u8(); // not used
                    if (name_index >= m.m_names.size())
                        gfx_abort(source_name, __LINE__, "Mapping file %s names attribute %u", m_path.c_str(),
                                  name_index);
                    attributes.push_back({m.m_names[name_index], components & 0xFu});
                }
            }

            // Binding numbers per set in file order; the template match compares these vectors, so
            // the same bindings in another order make a separate template.
            std::array<std::vector<std::uint32_t>, k_gfx_max_descriptor_sets> bindings_by_set;
            const std::uint8_t binding_count = u8();
            for (std::uint8_t b = 0; b < binding_count; ++b) {
                const std::uint32_t set = set_index(u8());
                bindings_by_set[set].push_back(u8());
            }
            for (std::uint32_t set = 0; set < k_gfx_max_descriptor_sets; ++set) {
                if (bindings_by_set[set].empty())
                    continue;
                auto found = std::find_if(templates.begin(), templates.end(), [&](const made_template& t) {
                    return t.layout == layout_index && t.entries.set == set && t.entries.bindings == bindings_by_set[set];
                });
                if (found == templates.end()) {
                    gfx_update_template_entries entries{set, bindings_by_set[set]};
                    auto handle = m.m_device->create_descriptor_set_update_template(instance.layout, entries);
                    templates.push_back({layout_index, std::move(entries), std::move(handle)});
                    found = templates.end() - 1;
                }
                instance.templates[set] = found->handle;
            }

            for (std::uint32_t p = 0; p < permutation_count; ++p) {
                gfx_shader_permutation permutation;
                if (graphics) {
                    // A stage without a record keeps the "no shader" id.
                    permutation.stage_words[0] = permutation.stage_words[1] = k_gfx_no_shader_id;
                    permutation.vertex_components = vertex_components(attributes, p);
                }
                // One record per set bit of the stage flags: stage &= stage - 1 clears the lowest
                // bit each turn, so vertex plus fragment reads two records. Each record names its
                // own stage bit, so records may come in any order; a compute record carries three
                // more words.
                for (std::uint8_t stage = m.m_stage_flags; stage != 0; stage &= stage - 1) {
                    const std::uint8_t bit = u8();
                    const std::uint32_t id = u32();
                    if (bit == gfx_stage_vertex) {
                        permutation.stage_words[0] = id;
                    } else if (bit == gfx_stage_fragment) {
                        permutation.stage_words[1] = id;
                    } else if (bit == gfx_stage_compute) {
                        permutation.stage_words[0] = id;
                        permutation.stage_words[1] = u32();
                        permutation.stage_words[2] = u32();
                        permutation.stage_words[3] = u32();
                    } else {
                        gfx_abort(source_name, __LINE__, "Invalid shader stage!");
                    }
                }
                instance.permutations.push_back(permutation);
            }
        }
    }

    // Each attribute's component count goes into its 4-bit field unless the attribute is disabled
    // or sits in a group whose bit is set in the permutation number; groups past 32 are never
    // checked. Example: permutation 2 drops the attributes of group 1, while a_color with 4
    // components and nothing dropped gives 0x400.
    template <class Attributes>
    std::uint32_t vertex_components(const Attributes& attributes, std::uint32_t permutation) const
    {
        const gfx_shader_module_desc& desc = m.m_descriptor;
        std::uint32_t word = 0;
        for (const auto& a : attributes) {
            bool dropped = std::find(desc.disabled_attributes.begin(), desc.disabled_attributes.end(), a.name) !=
                           desc.disabled_attributes.end();
            for (std::size_t g = 0; g < desc.attribute_groups.size() && g < 32 && !dropped; ++g) {
                const auto& group = desc.attribute_groups[g].attributes;
                // The loop stops at the first group that drops the attribute.
                dropped = (permutation & (1u << g)) && std::find(group.begin(), group.end(), a.name) != group.end();
            }
            if (dropped)
                continue;
            const std::uint32_t shift = attribute_shift(a.name);
            // The field is cleared before it is set, so a repeated attribute name keeps the last
            // count.
            word = (word & ~(0xFu << shift)) | (a.components << shift);
        }
        return word;
    }

    gfx_shader_module& m;
    std::string m_path;
    const std::uint8_t* m_cursor;
    const std::uint8_t* m_end;
};

// Registers the reload command, maps and checks the mapping file, reads it and closes it, then
// adds the module to the list and loads its archive; each failed check ends the program through
// fatal_file_alert.
gfx_shader_module::gfx_shader_module(gfx_logical_device* device, const gfx_shader_module_desc& desc,
                                     const std::string& resource_prefix, missing_pipeline_callback&& callback,
                                     const std::string& mapping_prefix)
    : m_descriptor(desc), m_num_pipelines(pipeline_counter(desc.name)), m_missing_pipeline_callback(std::move(callback)),
      m_device(device), m_name(desc.name), m_specializations(desc.specializations), m_resource_prefix(resource_prefix)
{
    // The command outlives the module: it finds the module by name when it runs.
    CLI_register_command("shader reload " + m_name,
                         CLI_make_callable_factory([name = m_name](CLI_output_pipe*, const std::vector<std::string>&) {
                             gfx_shader_module* found = nullptr;
                             // The module is reloaded after the walk returns, so the list lock is
                             // not held during the reload and rebuild.
                             gfx_for_each_shader_module([&](gfx_shader_module& module) {
                                 if (module.get_name() == name)
                                     found = &module;
                             });
                             // Modules go away only at the end of the run, on
                             // this (the main) thread.
                             if (found)
                                 gfx_reload_shader_module(*found);
                         }),
                         "Reload shader " + m_name + " from disk");

    const std::string path = mapping_prefix + m_name + "_mapping.qsv";
    xmap_class file;
    if (!file.map(path)) {
        UTL_log_printf(UTL_log_error, "GFX", "Couldn't find QSV file %s on disk", path.c_str());
        UTL_log_printf(UTL_log_error, "GFX", "You can re-install the file using the Installer");
        fatal_file_alert(path, "Skyloom cannot run without this file!", __LINE__);
    }
    // The digest covers the whole file, magic included, and is checked before the magic, so a
    // wrong file shows as a hash mismatch.
    m_mapping_hash = gfx_digest_of(file.begin(), file.remaining());
    const std::string digest = gfx_digest_text(m_mapping_hash);
    if (m_mapping_hash != desc.mapping_hash) {
        UTL_log_printf(UTL_log_error, "GFX", "Loaded mapping %s with hash: %s, but expected hash to be %s!",
                       path.c_str(), digest.c_str(), gfx_digest_text(desc.mapping_hash).c_str());
        UTL_log_printf(UTL_log_error, "GFX", "Make sure you have the shaders for your Skyloom version installed");
        UTL_log_printf(UTL_log_error, "GFX", "You can repair your shaders using the Installer");
        fatal_file_alert(path, "Skyloom expected a different file on disk!", __LINE__);
    }
    UTL_log_printf(UTL_log_info, "GFX", "Loaded mapping %s with hash: %s", path.c_str(), digest.c_str());
    UTL_log_flush();
    if (file.remaining() < 4 || std::memcmp(file.begin(), "QSV5", 4) != 0) {
        UTL_log_printf(UTL_log_error, "GFX", "Unsupported QSV version found: %s", path.c_str());
        UTL_log_printf(UTL_log_error, "GFX", "Make sure you have the shaders for your Skyloom version installed");
        UTL_log_printf(UTL_log_error, "GFX", "You can repair your shaders using the Installer");
        fatal_file_alert(path, "Skyloom failed to parse the file!", __LINE__);
    }
    // Read while the file is still mapped; the reader keeps pointers into it only for this call.
    gfx_shader_mapping_reader(*this, file).read();
    file.close();

    {
        module_list& list = shader_modules();
        UTL_spin_lock_guard guard(&list.lock);
        // Added only after the mapping is read, so walks never see a module without its names,
        // layouts and instances.
        list.modules.push_back(this);
    }
    load_archive();
}

gfx_shader_module::~gfx_shader_module()
{
    module_list& list = shader_modules();
    UTL_spin_lock_guard guard(&list.lock);
    // std::erase removes every entry pointing at this module.
    std::erase(list.modules, this);
}

// Only the archive is loaded again; names, layouts and instances read from the mapping stay as
// built.
void gfx_shader_module::reload() { load_archive(); }

void gfx_shader_module::save_pipeline_cache(const std::string&) {}

void gfx_shader_module::build_pipelines(const gfx_graphics_pipeline_allowed_state& allowed,
                                        gfx_shader_pipeline_desc& desc, UTL_continuation&& done,
                                        const pipeline_filter& filter)
{
    // For each target in turn, the allowed pipeline descriptions that filter accepts for it are
    // enumerated into desc.pipelines and compiled with desc naming that target alone; every
    // compile joins one group that runs done.
    UTL_counted_handle<UTL_continuation_group> group = UTL_continuation_group::create();
    group->add_continuation(std::move(done));
    // Moved out first because desc.targets is rewritten for each compile; it is restored at the
    // end, and desc.pipelines is left empty.
    const UTL_small_vector<gfx_rendering_pipeline_info, 8> targets = std::move(desc.targets);
    desc.targets.clear();
    for (const gfx_rendering_pipeline_info& target : targets) {
        allowed.enumerate_filtered(desc.pipelines, [&](const gfx_graphics_pipeline_desc& key) {
            return filter(target, key);
        });
        // A target with no accepted pipelines compiles nothing.
        if (!desc.pipelines.empty()) {
            desc.targets.clear();
            desc.targets.push_back(target);
            compile_pipelines(desc, group->as_continuation());
        }
        desc.pipelines.clear();
    }
    desc.targets = targets;
}

void gfx_shader_module::build_pipelines(const gfx_graphics_pipeline_allowed_state& allowed,
                                        gfx_shader_pipeline_desc& desc, UTL_continuation&& done)
{
    build_pipelines(allowed, desc, std::move(done),
                    [](const gfx_rendering_pipeline_info&, const gfx_graphics_pipeline_desc&) { return true; });
}

void gfx_shader_module::add_build_hook(build_hook builder, UTL_continuation_group* group)
{
    // The builder runs once right away with the given group, then is kept so run_build_hooks can
    // run it again after a reload.
    builder(group);
    m_build_hook_handles.push_back(m_build_hooks.add_hook(std::move(builder)));
}

void gfx_shader_module::run_build_hooks(UTL_continuation_group* group)
{
    // Held only while the hooks run: a reference kept afterwards would keep
    // the group from completing.
    m_rebuild_group = UTL_counted_handle<UTL_continuation_group>(group);
    UTL_continuation_group::retain(group);
    m_build_hooks.set_current(group);
    m_build_hooks.run_and_help();
    m_build_hooks.set_current(nullptr);
    m_rebuild_group.reset();
}

void gfx_shader_module::load_archive()
{
    // Reset first, so a failed map or parse leaves no archive and reaches the fatal path.
    m_archive.reset();
    const std::string path = archive_path();
    xmap_class file;
    if (file.map(path)) {
        try {
            // An int thrown by the archive constructor is caught here and leaves m_archive empty.
            m_archive = std::make_unique<UTL_zip_archive>(file);
        } catch (int) {
            // Not a zip with members: as unusable as a missing archive.
        }
    }
    if (!m_archive) {
        UTL_log_printf(UTL_log_error, "GFX", "Could not load shader archive %s", path.c_str());
        fatal_file_alert(m_name + ".qsa", "Skyloom cannot run without this file!", __LINE__);
    }
    m_archive_hash = gfx_digest_of(file.begin(), file.remaining());
    UTL_log_printf(UTL_log_info, "GFX", "Loaded archive %s with hash: %s", path.c_str(),
                   gfx_digest_text(m_archive_hash).c_str());
    UTL_log_flush();
}

int gfx_shader_module::load_shader_from_archive(const std::string& member, unsigned char** out)
{
    // A read of 0 bytes, or no archive at all, counts as a missing member.
    const int size = m_archive ? m_archive->read_member(member, out) : 0;
    if (size == 0) {
        // Any buffer already stored in *out is freed with std::free and cleared before the fatal
        // path.
        if (out && *out) {
            std::free(*out);
            *out = nullptr;
        }
        UTL_log_printf(UTL_log_error, "GFX", "Couldn't find shader file %s in shader archive", member.c_str());
        UTL_log_printf(UTL_log_error, "GFX", "You can re-install the shader archive using the Installer");
        fatal_file_alert(member, "Skyloom cannot run without this file!", __LINE__);
    }
    return size;
}

std::string gfx_shader_module::fingerprint_folder(bool prune) const
{
    // Returns the cache root, then vulkan/ or metal/ (nothing for other backends), then the
    // fingerprint and a slash; each level is made when missing.
    const std::string fingerprint = m_device->get_shader_fingerprint();
    if (!(fingerprint.length() > 0))
        gfx_assert_msg("fingerprint.length() > 0", source_name, __LINE__, "Shader fingerprint is empty!");
    const std::string root = FILE_resolve_output_path(get_app_info().shader_cache_folder);
    std::string folder = root;
    if (m_device->get_backend_kind() == gfx_backend_vulkan)
        folder += "vulkan/";
    else if (m_device->get_backend_kind() == gfx_backend_metal)
        folder += "metal/";
    // The root may need several levels; the levels below it are made one at a time.
    FILE_make_dir_tree(root);
    FILE_make_dir(folder);
    if (prune) {
        // Caches of other GPUs or drivers. A link is removed as a link: its
        // target is never entered.
        std::vector<std::string> names;
        std::vector<int> kinds;
        FILE_list_directory(folder, FILE_kind_any, names, kinds);
        for (std::size_t i = 0; i < names.size(); ++i)
            if (kinds[i] == FILE_kind_folder && names[i] != fingerprint)
                FILE_delete_tree(folder + names[i] + "/");
    }
    folder += fingerprint + "/";
    FILE_make_dir(folder);
    return folder;
}

std::uint32_t gfx_shader_module::compute_instance_index(const gfx_shader_variant_key& key,
                                                        std::uint32_t view_flag) const
{
    // The specialization values form a mixed-radix number with the first specialization as the
    // lowest digit. Example: value counts {3, 2} and values {2, 1} give 1 * 3 + 2 = 5; a graphics
    // module with view flag 1 and key flag 0 then gets 1 + 0 + 4 * 5 = 21.
    std::uint32_t index = 0;
    for (std::size_t i = m_specializations.size(); i-- > 0;)
        index = index * static_cast<std::uint32_t>(m_specializations[i].value_count) +
                static_cast<std::uint32_t>(key.specializations[i]);
    if (m_pipeline_type == gfx_pipeline_type::graphics_pipeline)
        index = view_flag + 2u * key.flag + 4u * index;
    return index;
}

const gfx_shader_instance* gfx_shader_module::get_shader_instance(const gfx_shader_variant_key& key,
                                                                  std::uint32_t view_flag) const
{
    // A wrong-sized list is logged and asserted before the index is computed from it.
    if (m_specializations.size() != key.specializations.size()) {
        UTL_log_printf(UTL_log_error, "GFX", "Shader module %s has wrong-sized specialization list", m_name.c_str());
        gfx_assert_msg("m_specializations.size() == info.specializations.size()", source_name, __LINE__,
                       "Passed specializations must match in size to compile time specializations");
    }
    const std::uint32_t index = compute_instance_index(key, view_flag);
    // An out-of-range index is logged with the full specialization, alerted at level 5, and ends
    // the program with std::abort.
    if (index >= m_instances.size()) {
        UTL_log_printf(UTL_log_error, "GFX", "Shader index %u is out of range (%zu)!", index, m_instances.size());
        log_specialization(key, view_flag);
        UTL_log_flush();
        UTL_alert(translate_text("Failed to find instance of shader: ") + m_name,
                  translate_text("See the Log.txt file for detailed error information."), "",
                  translate_text("Please report this to Quillon Research."), 5, source_name, __LINE__);
        std::abort();
    }
    return &m_instances[index];
}

bool gfx_supports_viewport_array(const gfx_device_capabilities& caps, std::uint8_t target_flags)
{
    // Bits 1 to 5 of the key flags hold the sample count, so a masked value of 2 means one sample:
    // flags 0x03 pass with layer arrays, while 4 samples (0x08) do not.
    return caps.viewport_arr || (caps.layer_arr && (target_flags & 0x3E) == 2);
}

std::uint32_t gfx_shader_module::select_view_flag(const gfx_render_pass* pass) const
{
    // Compute modules use view flag 0. A given pass decides from its key; without one the current
    // command buffer does: none gives 0, a buffer outside a render pass gives 1, and inside one
    // its current target's flags decide.
    if (m_pipeline_type == gfx_pipeline_type::compute_pipeline)
        return 0;
    if (pass)
        return gfx_supports_viewport_array(*pass->get_device(), pass->get_rendering_info().flags) ? 1 : 0;
    gfx_logical_device* device = gfx_get_current_device();
    gfx_command_buffer* command_buffer = device ? device->get_current_command_buffer() : nullptr;
    if (!command_buffer)
        return 0;
    if (!command_buffer->in_render_pass())
        return 1;
    return gfx_supports_viewport_array(*command_buffer->get_device(), command_buffer->get_rendering_info().flags) ? 1
                                                                                                                 : 0;
}

const gfx_shader_instance* gfx_shader_module::select_shader(const gfx_shader_variant_key& key,
                                                            const gfx_render_pass* pass) const
{
    return get_shader_instance(key, select_view_flag(pass));
}

void gfx_shader_module::log_specialization(const gfx_shader_variant_key& key, std::uint32_t view_flag) const
{
    if (!(key.specializations.size() == m_specializations.size()))
        gfx_assert("info.specializations.size() == m_specializations.size()", source_name, __LINE__);
    if (!(key.spec_constants.size() == m_descriptor.spec_constants.size()))
        gfx_assert("info.spec_constants.size() == m_descriptor.spec_constants.size()", source_name, __LINE__);
    UTL_log_printf(UTL_log_error, "GFX", "Shader %s specialization:", m_name.c_str());
    if (!m_specializations.empty()) {
        UTL_log_printf(UTL_log_error, "GFX", "\tSpecializations:\n");
        for (std::size_t i = 0; i < m_specializations.size(); ++i)
            UTL_log_printf(UTL_log_error, "GFX", "\t\t%s: %i (%u)", m_specializations[i].name.c_str(),
                           key.specializations[i], static_cast<unsigned>(m_specializations[i].value_count));
    }
    if (!m_descriptor.spec_constants.empty()) {
        UTL_log_printf(UTL_log_error, "GFX", "\tSpec constants:\n");
        for (std::size_t i = 0; i < m_descriptor.spec_constants.size(); ++i)
            UTL_log_printf(UTL_log_error, "GFX", "\t\t%s: %i", m_descriptor.spec_constants[i].name.c_str(),
                           key.spec_constants[i]);
    }
    UTL_log_printf(UTL_log_error, "GFX", "\tShader index: %u", compute_instance_index(key, view_flag));
}

void gfx_for_each_shader_module(const std::function<void(gfx_shader_module&)>& visit)
{
    module_list& list = shader_modules();
    // The visitor runs with the list lock held for the whole walk.
    UTL_spin_lock_guard guard(&list.lock);
    for (gfx_shader_module* module : list.modules)
        visit(*module);
}

namespace {

// Registered at global construction: made on first use they were linked
// into the named-value list by a build task on a worker while the main
// thread linked a new module's counter.
UTL_named_var total_pipelines_var("gfx/pipelines/total_pipelines", 0, 0.0f);
UTL_named_var total_jit_pipelines_var("gfx/pipelines/total_jit_pipelines", 0, 0.0f);

UTL_named_var& total_pipelines() { return total_pipelines_var; }
UTL_named_var& total_jit_pipelines() { return total_jit_pipelines_var; }

// Build tasks of several modules count at once.
UTL_spin_lock pipeline_count_lock;

} // namespace

void gfx_count_built_pipelines(UTL_named_var& module_counter, int count)
{
    UTL_named_var& total = total_pipelines();
    UTL_spin_lock_guard guard(&pipeline_count_lock);
    // Module and total counters change together under one lock; counts are kept as float values.
    module_counter.float_value() += static_cast<float>(count);
    total.float_value() += static_cast<float>(count);
}

void gfx_print_pipeline_counts()
{
    // The printed total is the sum of the module counters read here, not total_pipelines; the
    // count lock is taken inside the list lock for each module.
    int sum = 0;
    gfx_for_each_shader_module([&sum](gfx_shader_module& module) {
        UTL_spin_lock_guard guard(&pipeline_count_lock);
        const int count = static_cast<int>(module.get_num_pipelines().get_float());
        std::printf("%s: %i pipelines\n", module.get_name().c_str(), count);
        sum += count;
    });
    std::printf("Just in time pipelines: %i\nTotal pipelines: %i\n",
                static_cast<int>(total_jit_pipelines().get_float()), sum);
    std::fflush(stdout);
}

void gfx_reload_all_shader_modules()
{
    std::vector<gfx_shader_module*> modules;
    // Every archive is reloaded first; only then do the build hooks run, all into one group, and
    // the call waits for that group.
    gfx_for_each_shader_module([&modules](gfx_shader_module& module) {
        module.reload();
        modules.push_back(&module);
    });
    // Modules go away only at the end of the run, on this (the main) thread.
    UTL_counted_handle<UTL_continuation_group> group = UTL_continuation_group::create();
    for (gfx_shader_module* module : modules)
        module->run_build_hooks(group.get());
    UTL_drain_until_group_done_and_release(std::move(group));
}

UTL_hook<void()> gfx_force_rebuild_render_passes{"gfx_force_rebuild_render_passes", UTL_hook_default::nothing};

void gfx_reload_shader_module(gfx_shader_module& module)
{
    module.reload();
    // Render passes are rebuilt through the hook before this module's build hooks run; the call
    // then waits for the group.
    gfx_force_rebuild_render_passes();
    UTL_counted_handle<UTL_continuation_group> group = UTL_continuation_group::create();
    module.run_build_hooks(group.get());
    UTL_drain_until_group_done_and_release(std::move(group));
}

void gfx_save_pipeline_caches()
{
    gfx_for_each_shader_module([](gfx_shader_module& module) {
        // Modules whose device has no shader cache are skipped; each other module prunes other
        // fingerprints' folders, then saves under its archive folder.
        if (!module.get_device()->shader_cache_avail)
            return;
        const std::string folder = module.append_archive_folder(module.fingerprint_folder(true));
        FILE_make_dir(folder);
        module.save_pipeline_cache(folder);
    });
}

gfx_object_handle<gfx_descriptor_set_layout>
gfx_descriptor_set_factory::create_descriptor_set_layout(gfx_shader_module* module, const gfx_shader_layout_desc& desc)
{
    // The new layout is wrapped in a handle and given the module it belongs to.
    return gfx_object_handle<gfx_descriptor_set_layout>(new gfx_descriptor_set_layout(desc, module));
}

gfx_object_handle<gfx_descriptor_set_update_template>
gfx_descriptor_set_factory::create_descriptor_set_update_template(
    const gfx_object_handle<gfx_descriptor_set_layout>& layout, const gfx_update_template_entries& entries)
{
    return gfx_object_handle<gfx_descriptor_set_update_template>(new gfx_descriptor_set_update_template(layout, entries));
}
