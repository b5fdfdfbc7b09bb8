#pragma once
// A shader module: one GPU program of the renderer, a family of compiled
// instances sharing a name, descriptor-set layouts and switches. The module
// reads its mapping file ("<name>_mapping.qsv", format QSV5) into layouts,
// update templates, instances and permutations, loads its shader archive
// ("<name>.qsa", a zip of SPIR-V modules), turns a variant key into an
// instance, and names the folders of its persistent pipeline cache. The
// backend derives from it, builds pipelines of the instances and keeps the
// pipeline cache.
//
// Threads: constructed on the thread that asks the device's factory (the main
// thread at start-up); the parsed data never changes afterwards and is read on
// any thread without a lock. The process-wide list of modules is guarded by
// its spin lock. The archive is replaced only by reload, which the backend
// orders after the module's build jobs.
#include "core/files/UTL_zip_archive.h"
#include "core/gfx/gfx_descriptor_set_layout.h"
#include "core/gfx/gfx_graphics_pipeline.h"
#include "core/gfx/gfx_logical_device.h"
#include "core/gfx/gfx_render_pass.h"
#include "core/platform/UTL_hook.h"
#include "core/thread/UTL_serial_queue.h"
#include "core/utils/UTL_named_var.h"
#include "core/utils/UTL_small_vector.h"

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <utility>
#include <string>
#include <vector>

class gfx_command_buffer;
class gfx_shader_module;

// Stage bits of a module description and of a mapping file's stage records.
enum gfx_shader_stage_bit : std::uint8_t {
    gfx_stage_vertex = 1,
    gfx_stage_fragment = 2,
    gfx_stage_compute = 4,
};

enum class gfx_pipeline_type : std::uint32_t {
    graphics_pipeline = 0,
    compute_pipeline = 1,
};

using gfx_digest = std::array<std::uint8_t, 16>;


// What a creator fills in before it asks the device for a module.
struct gfx_shader_module_desc {
    struct specialization {
        std::string name;
        int value_count = 0;
    };
    struct spec_constant {
        std::string name;
        int value = 0;
    };
    struct attribute_group {
        std::string name;
        std::vector<std::string> attributes;
    };

    std::string name;
    gfx_digest mapping_hash{}; // the MD5 digest the module's mapping file must have
    std::vector<std::uint8_t> stages;
    std::vector<specialization> specializations;
    std::vector<spec_constant> spec_constants;
    std::vector<std::string> disabled_attributes;
    std::vector<attribute_group> attribute_groups;
    gfx_graphics_pipeline_allowed_state allowed_state;
    std::uint8_t force_key_flag = 0; // every lookup uses key flag 1
};

// What drawing code passes to pick an instance.
struct gfx_shader_variant_key {
    std::vector<int> specializations; // one value per switch of the module
    std::vector<int> spec_constants;  // one value per spec constant of the description
    std::uint8_t flag = 0;            // the second binary digit of a graphics instance index
};

// One descriptor set of the module: its kind and its slot entries.
struct gfx_shader_set_desc {
    struct slot {
        gfx_binding_type type = gfx_binding_uniform_buffer;
        std::uint32_t count = 0;
    };
    std::uint32_t kind = 0; // 1 push set, 3 streaming set, 5 buffers never dynamic
    std::vector<slot> slots;
};

// The SPIR-V id of a graphics stage the instance does not have.
inline constexpr std::uint32_t k_gfx_no_shader_id = 0xFFFFFFFFu;

// One permutation of an instance: the stages' SPIR-V ids (a compute module:
// the id, then the workgroup size in x, y, z) and the vertex components fed.
struct gfx_shader_permutation {
    std::array<std::uint32_t, 4> stage_words{};
    std::uint32_t vertex_components = 0; // 4 bits per attribute: vertex, normal, color, texcoord0, texcoord1
    std::uint32_t reserved = 0;
};

struct gfx_shader_instance {
    std::uint32_t index = 0;
    std::uint8_t present = 0;
    std::vector<gfx_shader_permutation> permutations;
    gfx_object_handle<gfx_descriptor_set_layout> layout;
    std::array<gfx_object_handle<gfx_descriptor_set_update_template>, k_gfx_max_descriptor_sets> templates;
};

// One compiled variant of a module, made by the backend.
class gfx_shader {
public:
    gfx_shader(gfx_shader_module* module, gfx_pipeline_type type) : m_module(module), m_type(type) {}
    virtual ~gfx_shader() = default;
    gfx_shader(const gfx_shader&) = delete;
    gfx_shader& operator=(const gfx_shader&) = delete;

    // The component word of the variant's first vertex layout; 0 for compute.
    virtual std::uint32_t get_vertex_layout() const = 0;

    gfx_shader_module* get_module() const { return m_module; }
    gfx_pipeline_type get_pipeline_type() const { return m_type; }
    // Graphics: when not 0, the variant binds its own streaming set before each draw.
    std::uint32_t get_streaming_set_word() const { return m_streaming_set_word; }
    // Compute: the workgroup size in x, y and z.
    const std::array<std::uint32_t, 3>& get_workgroup_size() const { return m_workgroup_size; }

protected:
    std::uint32_t m_streaming_set_word = 0;
    std::array<std::uint32_t, 3> m_workgroup_size{};

private:
    gfx_shader_module* m_module;
    gfx_pipeline_type m_type;
};

// What a creator hands to a pipeline build: the pipeline states to build and
// the render targets to build them for, of one variant.
struct gfx_shader_pipeline_desc {
    std::uintptr_t owner = 0;            // counted per owner by count_pipelines
    std::uint32_t streaming_set_word = 0; // see gfx_shader
    std::vector<gfx_graphics_pipeline_desc> pipelines;
    UTL_small_vector<gfx_rendering_pipeline_info, 8> targets;
    gfx_shader_variant_key key;
};

// The MD5 digest of the bytes.
gfx_digest gfx_digest_of(const void* bytes, std::size_t size);
// The MD5 digest as text, each byte "%x" (a byte below 16 gives one digit).
std::string gfx_digest_text(const gfx_digest& digest);

class gfx_shader_module {
public:
    using missing_pipeline_callback = gfx_shader_module_factory::missing_pipeline_callback;

    // Reads the mapping file "<mapping prefix><name>_mapping.qsv" (always the
    // embedded resource in the program; tests name a folder), then lists the
    // module and loads the archive "<resource prefix><name>.qsa". A missing,
    // foreign or unreadable file ends the program.
    gfx_shader_module(gfx_logical_device* device, const gfx_shader_module_desc& desc,
                      const std::string& resource_prefix, missing_pipeline_callback&& callback,
                      const std::string& mapping_prefix = "RESOURCE:");
    virtual ~gfx_shader_module();
    gfx_shader_module(const gfx_shader_module&) = delete;
    gfx_shader_module& operator=(const gfx_shader_module&) = delete;

    using build_hook = std::function<void(UTL_continuation_group*)>;
    using pipeline_filter = std::function<bool(const gfx_rendering_pipeline_info&, const gfx_graphics_pipeline_desc&)>;

    // Builds, off the calling thread, the pipelines of one request with one
    // target; `done` runs when every pipeline of it exists.
    virtual void compile_pipelines(const gfx_shader_pipeline_desc& desc, UTL_continuation&& done) = 0;
    // Builds the variant of the key off the calling thread; `done` runs once it exists.
    virtual void prebuild_shader(const gfx_shader_variant_key& key, UTL_continuation&& done) = 0;
    // The built variant of the key for the pass (none: the calling thread's
    // command buffer decides the view flag) and its descriptor layout; both
    // null, after a log entry, when it was never built. Never builds.
    virtual std::pair<gfx_shader*, gfx_descriptor_set_layout*> get_shader(const gfx_shader_variant_key& key,
                                                                          const gfx_render_pass* pass) = 0;
    // Pipelines built so far, all of them or those of one owner.
    virtual std::uint64_t count_pipelines(std::optional<std::uintptr_t> owner) const = 0;
    // Loads the archive again (the mapping stays); the backend drops its
    // compiled variants first.
    virtual void reload();

    // Compiles, for every target of the description, the allowed keys the
    // filter accepts for it (one compile request per target that has any);
    // `done` runs when all of them are built. The description's key list is
    // left empty and its targets as they were.
    void build_pipelines(const gfx_graphics_pipeline_allowed_state& allowed, gfx_shader_pipeline_desc& desc,
                         UTL_continuation&& done, const pipeline_filter& filter);
    void build_pipelines(const gfx_graphics_pipeline_allowed_state& allowed, gfx_shader_pipeline_desc& desc,
                         UTL_continuation&& done);
    // Runs the builder now with `group` and keeps it: it runs again, with the
    // reload's group, whenever the module's hooks are run after a reload.
    void add_build_hook(build_hook builder, UTL_continuation_group* group);
    // Runs every build hook with `group` (what they start joins it). Main thread.
    void run_build_hooks(UTL_continuation_group* group);
    // Writes the module's pipeline cache into the folder; the base has none.
    virtual void save_pipeline_cache(const std::string& folder);

    // (Re)loads the archive; a missing archive ends the program.
    void load_archive();
    std::string archive_path() const { return m_resource_prefix + m_name + ".qsa"; }
    // The member's size, *out a malloc'ed buffer the caller frees. A missing
    // or empty member ends the program.
    int load_shader_from_archive(const std::string& member, unsigned char** out);

    // "<shader cache root><backend folder><fingerprint>/", created on the way;
    // with `prune`, the other folders beside the fingerprint's are deleted.
    std::string fingerprint_folder(bool prune) const;
    std::string append_archive_folder(const std::string& folder) const
    {
        return folder + gfx_digest_text(m_archive_hash) + "/";
    }
    // The fingerprint folder (no pruning) with the archive folder appended.
    std::string get_cache_path() const { return append_archive_folder(fingerprint_folder(false)); }

    std::uint32_t compute_instance_index(const gfx_shader_variant_key& key, std::uint32_t view_flag) const;
    const gfx_shader_instance* get_shader_instance(const gfx_shader_variant_key& key, std::uint32_t view_flag) const;
    // Chooses the view flag from the pass (or the calling thread's current
    // command buffer when none is given) and looks the instance up.
    const gfx_shader_instance* select_shader(const gfx_shader_variant_key& key, const gfx_render_pass* pass) const;
    std::uint32_t select_view_flag(const gfx_render_pass* pass) const;
    void log_specialization(const gfx_shader_variant_key& key, std::uint32_t view_flag) const;

    const std::string& get_name() const { return m_name; }
    // The entry point of every shader stage of the module.
    const char* get_entry_point() const { return "main"; }
    const gfx_shader_module_desc& get_descriptor() const { return m_descriptor; }
    gfx_logical_device* get_device() const { return m_device; }
    const std::vector<gfx_shader_instance>& get_instances() const { return m_instances; }
    const std::vector<gfx_object_handle<gfx_descriptor_set_layout>>& get_layouts() const { return m_layouts; }
    const std::array<gfx_shader_set_desc, k_gfx_max_descriptor_sets>& get_sets() const { return m_sets; }
    const std::vector<std::string>& get_names() const { return m_names; }
    std::uint32_t get_push_set() const { return m_push_set; }
    std::uint32_t get_streaming_set() const { return m_streaming_set; }
    gfx_pipeline_type get_pipeline_type() const { return m_pipeline_type; }
    std::uint8_t get_stage_flags() const { return m_stage_flags; }
    std::uint64_t get_num_descriptor_sets() const { return m_num_descriptor_sets; }
    const gfx_digest& get_archive_hash() const { return m_archive_hash; }
    const gfx_digest& get_mapping_hash() const { return m_mapping_hash; }
    UTL_named_var& get_num_pipelines() { return m_num_pipelines; }
    const missing_pipeline_callback& get_missing_pipeline_callback() const { return m_missing_pipeline_callback; }
    UTL_zip_archive* get_archive() const { return m_archive.get(); }

private:
    friend class gfx_shader_mapping_reader;

    gfx_shader_module_desc m_descriptor;
    gfx_digest m_archive_hash{};
    gfx_digest m_mapping_hash{};
    // Registered named values are never withdrawn: the counter outlives the
    // module (made once per module name), so the list of named values never
    // points at freed memory.
    UTL_named_var& m_num_pipelines;
    missing_pipeline_callback m_missing_pipeline_callback;
    std::array<gfx_shader_set_desc, k_gfx_max_descriptor_sets> m_sets;
    gfx_logical_device* m_device;
    std::string m_name;
    std::vector<gfx_shader_module_desc::specialization> m_specializations;
    std::vector<gfx_shader_instance> m_instances;
    std::vector<gfx_object_handle<gfx_descriptor_set_layout>> m_layouts;
    std::vector<std::string> m_names;
    std::uint8_t m_stage_flags = 0;
    gfx_pipeline_type m_pipeline_type = gfx_pipeline_type::graphics_pipeline;
    std::uint32_t m_push_set = 0xFFFFFFFFu;
    std::uint32_t m_streaming_set = 0xFFFFFFFFu;
    std::uint64_t m_num_descriptor_sets = 0;
    std::string m_resource_prefix;
    std::unique_ptr<UTL_zip_archive> m_archive;
    hook_list<UTL_continuation_group*> m_build_hooks;
    std::vector<hook_list_base::hook_handle> m_build_hook_handles;
    UTL_counted_handle<UTL_continuation_group> m_rebuild_group;
};

// The view-flag test for a pass's target flag byte on a device: viewport
// arrays, or layer arrays with a single sample bit pattern of 2.
bool gfx_supports_viewport_array(const gfx_device_capabilities& caps, std::uint8_t target_flags);

// Every constructed module in order of construction, under its spin lock.
// `visit` runs with the lock held.
void gfx_for_each_shader_module(const std::function<void(gfx_shader_module&)>& visit);

// Adds pipelines a build made to the module's counter and to
// "gfx/pipelines/total_pipelines" (any thread).
void gfx_count_built_pipelines(UTL_named_var& module_counter, int count);

// "%s: %i pipelines" for every module, then the just-in-time and total
// counts, to standard output.
void gfx_print_pipeline_counts();
// Calls reload on every module in list order, under the list's lock, then
// runs every module's build hooks on one group and waits (helping) until all
// they started is done. Main thread.
void gfx_reload_all_shader_modules();
// What a reload command runs after the modules reloaded: every subscribed
// pipeline build for every registered render pass again, waiting until they
// are done. The window manager's; uninstalled, nothing is rebuilt.
extern UTL_hook<void()> gfx_force_rebuild_render_passes;
// One module's reload command: reload, the render-pass rebuild, then the
// module's build hooks again, returning when all they started is done.
// Main thread.
void gfx_reload_shader_module(gfx_shader_module& module);

// The save at normal shut-down: for every module whose device keeps
// pipeline-cache files, the fingerprint folder (pruned) + archive folder is
// created and the module writes its cache there.
void gfx_save_pipeline_caches();
