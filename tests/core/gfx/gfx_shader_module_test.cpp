/*
 * Builds shader modules from mapping files and archives written by the shader build's tool and
 * checks how bindings are typed, ordered, promoted to dynamic buffers and given data offsets. It
 * also checks how instances share update templates and derive vertex layouts, and which broken
 * files end the program with which texts. Further tests reload archives through registered
 * commands, place and prune pipeline-cache folders under a per-test data home, and index the
 * shipped programs' instances as mixed-radix numbers. Death-test children find their files through
 * a shared folder. One static recording device is reused, and some tests change its capability
 * flags.
 */
#include "core/gfx/gfx_shader_module.h"

#include "core/CLI/CLI_base.h"
#include "core/files/FILE_ops.h"
#include "core/gfx/gfx_command_buffer.h"
#include "core/gfx/gfx_recording_device.h"
#include "core/gfx/gfx_render_pass.h"
#include "core/gfx/gfx_shader_fixture.h"
#include "core/gfx/gfx_test_support.h"
#include "resources/shader_mapping_digests.h"

#include "support/death_test_folder.h"
#include "support/log_capture.h"
#include "support/run_program.h"
#include "support/scratch_dir.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <map>
#include <set>

namespace {

// One device built on first use and shared by every caller; tests that set its viewport_arr or
// layer_arr leave those values for later callers.
gfx_recording_device& quiet_device()
{
    static gfx_recording_device device;
    return device;
}

// Looks only in the module's first layout. When no binding has the name it records a failure and
// returns a default binding, so the caller's checks can still run.
const gfx_shader_binding_desc& binding_named(const gfx_shader_module& m, const std::string& name)
{
    for (const auto& b : m.get_layouts()[0]->get_desc().bindings)
        if (b.name == name)
            return b;
    ADD_FAILURE() << "no binding " << name;
    static gfx_shader_binding_desc none;
    return none;
}

} // namespace

// Uniform buffers beyond the device's limit stay plain; dynamic indices then
// follow (set, binding) order, not file order; a set of kind 5 keeps its
// buffers plain; storage buffers count against their own limit.
TEST(ShaderMapping, DynamicPromotionFollowsLimitsAndSetKinds)
{
    tool_fixture f;
    // File order binds 5, 4, 3, 2, 1, 0 in set 0 (kind 4): the first four in
    // file order (bindings 5..2) become dynamic and are numbered 0..3 from
    // binding 2 upward. Set 1 (kind 5) holds a uniform buffer that stays plain;
    // set 2 holds two storage buffers, one over the storage limit.
    ASSERT_NO_FATAL_FAILURE(f.write(
            "dyn", compute_mapping(
                       R"([{"kind": 4, "slots": [[5, 6]]}, {"kind": 5, "slots": [[5, 1]]}, {"kind": 0, "slots": [[6, 2]]}])",
                       R"([[0,5,5,5,0,5,1,4],[0,4,4,5,1,4,1,4],[0,3,3,5,2,3,1,4],[0,2,2,5,3,2,1,4],[0,1,1,5,4,1,1,4],
                           [0,0,0,5,5,0,1,4],[1,0,0,5,6,0,1,4],[2,0,0,6,7,0,1,4],[2,1,1,6,8,1,1,4]])",
                       R"(["b5","b4","b3","b2","b1","b0","plain","s0","s1"])", "[[0,0]]")));
    // These limits let four of the six uniform buffers in set 0 and one of the two storage buffers
    // become dynamic.
    gfx_recording_device device;
    device.max_dynamic_uniform_buffers = 4;
    device.max_dynamic_storage_buffers = 1;
    auto m = f.make(device, f.desc("dyn"));

    const struct {
        const char* name;
        gfx_binding_type type;
        int dynamic_index;
    } expected[] = {
        {"b0", gfx_binding_uniform_buffer, -1},         {"b1", gfx_binding_uniform_buffer, -1},
        {"b2", gfx_binding_dynamic_uniform_buffer, 0},  {"b3", gfx_binding_dynamic_uniform_buffer, 1},
        {"b4", gfx_binding_dynamic_uniform_buffer, 2},  {"b5", gfx_binding_dynamic_uniform_buffer, 3},
        {"plain", gfx_binding_uniform_buffer, -1},      {"s0", gfx_binding_dynamic_storage_buffer, 0},
        {"s1", gfx_binding_storage_buffer, -1},
    };
    // A dynamic index of -1 marks a binding left plain.
    for (const auto& e : expected) {
        const gfx_shader_binding_desc& b = binding_named(*m, e.name);
        EXPECT_EQ(b.type, e.type) << e.name;
        EXPECT_EQ(b.dynamic_index, e.dynamic_index) << e.name;
    }
    const gfx_shader_layout_desc& layout = m->get_layouts()[0]->get_desc();
    // dynamic_count is kept per set: four in set 0, none in the kind-5 set 1, one in set 2.
    EXPECT_EQ(layout.dynamic_count[0], 4u);
    EXPECT_EQ(layout.dynamic_count[1], 0u);
    EXPECT_EQ(layout.dynamic_count[2], 1u);
    EXPECT_EQ(layout.max_slot[0], 6u);
    // Sorted by set, then binding number.
    std::vector<std::pair<std::uint32_t, std::uint32_t>> order;
    for (const auto& b : layout.bindings)
        order.emplace_back(b.set, b.binding);
    // Bindings come out sorted by (set, binding) although the file lists set 0 from binding 5
    // down.
    EXPECT_TRUE(std::is_sorted(order.begin(), order.end()));
}

TEST(ShaderMapping, PushSetBuffersStayPlainOnlyWithPushDescriptors)
{
    tool_fixture f;
    ASSERT_NO_FATAL_FAILURE(f.write("push", compute_mapping(R"([{"kind": 1, "slots": [[5, 4]]}])",
                                                            "[[0,0,0,5,0,2,1,4]]", R"(["u"])", "[[0,0]]")));
    for (bool push : {true, false}) {
        gfx_recording_device device;
        // The set of kind 1 is the push set, set 0. With push descriptors its uniform buffer stays
        // plain; without them it becomes dynamic like any other.
        device.push_descriptors = push;
        device.max_dynamic_uniform_buffers = 8;
        auto m = f.make(device, f.desc("push"));
        EXPECT_EQ(m->get_push_set(), 0u);
        const gfx_shader_binding_desc& b = binding_named(*m, "u");
        EXPECT_EQ(b.type, push ? gfx_binding_uniform_buffer : gfx_binding_dynamic_uniform_buffer) << push;
        // A uniform slot takes 8 bytes here, so first slot 2 lands at offset 16.
        EXPECT_EQ(b.data_offset, 16u) << "first slot 2 of the push set";
    }
}

TEST(ShaderMapping, DataOffsetsWalkTheSetsSlotEntries)
{
    tool_fixture f;
    // Slots {(uniform, 1), (storage, 2), (sampled image, 1)}; first slots 0, 1, 3.
    ASSERT_NO_FATAL_FAILURE(
            f.write("offsets", compute_mapping(R"([{"kind": 0, "slots": [[5, 1], [6, 2], [3, 1]]}])",
                                               "[[0,0,0,5,0,0,1,4],[0,1,1,6,1,1,2,4],[0,2,2,3,2,3,1,4]]",
                                               R"(["u","s","t"])", "[[0,0],[0,1],[0,2]]")));
    auto m = f.make(quiet_device(), f.desc("offsets"));
    // Offsets build up over the set's slot entries. One uniform slot of 8 bytes puts s at 8, and
    // two storage slots of 32 bytes each put t at 8 + 64 = 72.
    EXPECT_EQ(binding_named(*m, "u").data_offset, 0u);
    EXPECT_EQ(binding_named(*m, "s").data_offset, 8u);
    EXPECT_EQ(binding_named(*m, "t").data_offset, 8u + 2u * 32u);
}

// Instances with the same layout, set and binding list share a template; a
// present-0 record takes its index and one byte; graphics permutations drop
// the attributes of the groups their bits switch on.
TEST(ShaderMapping, InstancesShareTemplatesAndKeepTheirIndexes)
{
    tool_fixture f;
    ASSERT_NO_FATAL_FAILURE(f.write("gfx", R"({
        "names": ["a_vertex", "a_color", "a_texcoord0", "a_normal", "u0", "u2"],
        "stage_flags": 3,
        "sets": [{"kind": 0, "slots": [[5, 1]]}, {"kind": 3, "slots": [[1, 1]]}, {"kind": 0, "slots": [[5, 1]]}],
        "layouts": [[[0,0,0,5,4,0,1,1],[2,0,0,5,5,0,1,2]]],
        "permutations": 4,
        "instances": [
          {"present": 0},
          {"layout": 0, "attributes": [[0,3,0],[1,4,2],[2,2,6],[3,3,1]], "bindings": [[2,0],[0,0]],
           "permutations": [[[1,10],[2,11]], [[2,13],[1,12]], [[1,14],[2,15]], [[1,16],[2,17]]]},
          {"present": 0},
          {"layout": 0, "attributes": [[0,2,0]], "bindings": [[2,0]],
           "permutations": [[[1,20],[2,21]], [[1,20],[2,21]], [[1,20],[2,21]], [[1,20],[2,21]]]}
        ]})"));
    gfx_shader_module_desc d = f.desc("gfx");
    // a_normal is removed from every permutation; by the words below, permutation bit 0 drops G0's
    // a_color and bit 1 drops G1's a_texcoord0.
    d.disabled_attributes = {"a_normal"};
    d.attribute_groups = {{"G0", {"a_color"}}, {"G1", {"a_texcoord0"}}};
    auto m = f.make(quiet_device(), d);

    EXPECT_EQ(m->get_pipeline_type(), gfx_pipeline_type::graphics_pipeline);
    // Set 1, the only set of kind 3, is reported as the streaming set.
    EXPECT_EQ(m->get_streaming_set(), 1u);
    const auto& instances = m->get_instances();
    ASSERT_EQ(instances.size(), 4u);
    for (std::uint32_t i = 0; i < 4; ++i)
        EXPECT_EQ(instances[i].index, i);
    EXPECT_EQ(instances[0].present, 0);
    EXPECT_TRUE(instances[0].permutations.empty());
    // A present-0 record carries no layout and no permutations.
    EXPECT_FALSE(instances[0].layout);
    EXPECT_EQ(instances[2].present, 0);

    const gfx_shader_instance& a = instances[1];
    const gfx_shader_instance& b = instances[3];
    // Both instances use layout 0 and list only binding 0 of set 2, so they get the same template
    // object.
    EXPECT_EQ(a.layout.get(), b.layout.get());
    EXPECT_EQ(a.templates[2].get(), b.templates[2].get()) << "same layout, set and bindings";
    ASSERT_TRUE(a.templates[0]);
    EXPECT_FALSE(b.templates[0]) << "b lists nothing of set 0";
    // No template exists for set 1, since instance a lists only sets 2 and 0.
    EXPECT_FALSE(a.templates[1]);
    EXPECT_EQ(a.templates[0]->get_entries().bindings, std::vector<std::uint32_t>{0});

    // Vertex 3 (bits 0-3), color 4 (bits 8-11), texcoord0 2 (bits 12-15); the
    // normal is disabled everywhere.
    const std::uint32_t words[4] = {0x2403, 0x2003, 0x0403, 0x0003};
    // Permutation 1 drops the colour nibble (0x400), 2 drops texcoord0 (0x2000), and 3 drops both,
    // leaving the vertex's 3.
    for (int p = 0; p < 4; ++p)
        EXPECT_EQ(a.permutations[p].vertex_components, words[p]) << p;
    // Stage records in any order.
    EXPECT_EQ(a.permutations[1].stage_words[0], 12u);
    EXPECT_EQ(a.permutations[1].stage_words[1], 13u);
    // Instance b has only a two-component vertex and no grouped attribute, so its permutations
    // keep 0x2.
    EXPECT_EQ(b.permutations[3].vertex_components, 0x2u);
}

TEST(ShaderMapping, StageFlagsChooseThePipelineType)
{
    const struct {
        int flags;
        gfx_pipeline_type type;
    } cases[] = {{3, gfx_pipeline_type::graphics_pipeline},
                 {4, gfx_pipeline_type::compute_pipeline},
                 {5, gfx_pipeline_type::graphics_pipeline}};
    // Flags 3 and 5 give a graphics pipeline and 4 a compute one; flag 2 alone is fatal, as a
    // death test below shows.
    for (const auto& c : cases) {
        tool_fixture f;
        ASSERT_NO_FATAL_FAILURE(
                f.write("st", R"({"names": [], "stage_flags": )" + std::to_string(c.flags) +
                                      R"(, "sets": [], "layouts": [], "permutations": 0, "instances": []})"));
        EXPECT_EQ(f.make(quiet_device(), f.desc("st"))->get_pipeline_type(), c.type) << c.flags;
    }
}

TEST(ShaderMapping, UnknownNamesThrowToTheCreator)
{
    tool_fixture f;
    ASSERT_NO_FATAL_FAILURE(f.write("attr", R"({"names": ["a_tangent"], "stage_flags": 3, "sets": [], "layouts": [[]],
                        "permutations": 1, "instances": [{"layout": 0, "attributes": [[0, 3, 0]], "bindings": [],
                                       "permutations": [[[1, 0], [2, 0]]]}]})"));
    // The rethrow lets EXPECT_THROW see the exception after its message has been checked.
    EXPECT_THROW(
        {
            try {
                f.make(quiet_device(), f.desc("attr"));
            } catch (const std::invalid_argument& e) {
                EXPECT_STREQ(e.what(), "Unknown attribute name a_tangent");
                throw;
            }
        },
        std::invalid_argument);

    ASSERT_NO_FATAL_FAILURE(f.write("name", compute_mapping(R"([{"kind": 0, "slots": [[5, 1]]}])",
                                                            "[[0,0,0,5,3,0,1,4]]", R"(["u"])", "[[0,0]]")));
    // The binding row's fifth field, the index into names, is 3 while names holds one entry, and
    // the lookup throws out_of_range to the caller.
    EXPECT_THROW(f.make(quiet_device(), f.desc("name")), std::out_of_range);
}

// Every fatal path of a mapping file, with its alert texts.
TEST(ShaderMappingDeathTest, FatalFilesEndTheProgramWithTheirTexts)
{
    // Files go in a folder shared with each death test's child, so the child's own write() finds
    // the archive and returns early.
    death_test_folder shared;
    tool_fixture f(shared.path());
    ASSERT_NO_FATAL_FAILURE(f.write("good", compute_mapping(R"([{"kind": 0, "slots": [[5, 1]]}])",
                                                            "[[0,0,0,5,0,0,1,4]]", R"(["u"])", "[[0,0]]")));
    std::string old_version = scratch_read_file(f.file("good_mapping.qsv"));
    // Changing byte 3 gives a copy the loader rejects as an unsupported version; the archive is
    // copied unchanged so only the mapping differs.
    old_version[3] = '4';
    ASSERT_TRUE(scratch_write_file(f.file("old_mapping.qsv"), old_version));
    ASSERT_TRUE(scratch_write_file(f.file("old.qsa"), scratch_read_file(f.file("good.qsa"))));
    const std::string path = f.path();

    gfx_shader_module_desc absent;
    absent.name = "absent";
    gfx_shader_module_desc off_by_one_bit = f.desc("good");
    // Flipping one bit of the expected digest makes the loaded file's hash a mismatch.
    off_by_one_bit.mapping_hash[15] ^= 1;
    const std::string good_digest = gfx_digest_text(f.desc("good").mapping_hash);
    const std::string repair1 = "E/GFX: Make sure you have the shaders for your Skyloom version installed\n";
    const std::string repair2 = "E/GFX: You can repair your shaders using the Installer\n";
    const struct {
        const char* name;
        gfx_shader_module_desc desc;
        std::string reason;
        std::vector<std::string> log; // in this order
    } cases[] = {
        {"absent", absent, "Skyloom cannot run without this file!",
         {"E/GFX: Couldn't find QSV file " + path + "absent_mapping.qsv on disk\n",
          "E/GFX: You can re-install the file using the Installer\n"}},
        {"good", off_by_one_bit, "Skyloom expected a different file on disk!",
         {"E/GFX: Loaded mapping " + path + "good_mapping.qsv with hash: " + good_digest + ", but expected hash to be " +
              gfx_digest_text(off_by_one_bit.mapping_hash) + "!\n",
          repair1, repair2}},
        {"old", f.desc("old"), "Skyloom failed to parse the file!",
         {"E/GFX: Unsupported QSV version found: " + path + "old_mapping.qsv\n", repair1, repair2}},
    };
    for (const auto& c : cases) {
        // Each case logs into its own folder, so the parent can read that child's log afterwards.
        const std::string log_folder = shared.path() + c.name + "/";
        FILE_make_dir(log_folder);
        // The child writes its log into the folder and sends alerts to stderr, where the pattern
        // matches alert 4 followed by the file, reason and log-hint lines.
        EXPECT_DEATH(
            {
                gfx_test_child_writes_into(log_folder);
                gfx_test_alerts_to_stderr();
                gfx_recording_shader_module m(&quiet_device(), c.desc, path, nullptr, path);
            },
            "ALERT 4 [^\n]*\n\\[Error loading the file:\\]\n\\[[^\n]*/" + std::string(c.name) +
                "_mapping.qsv\\]\n\\[" + c.reason +
                "\\]\n\\[See the Log.txt file for detailed error information.\\]")
            << c.name;
        const std::string log = gfx_test_child_log(log_folder);
        // Each search starts at the previous match, so the lines must appear in the listed order.
        std::size_t at = 0;
        for (const std::string& line : c.log) {
            at = log.find(line, at);
            EXPECT_NE(at, std::string::npos) << c.name << ": no \"" << line << "\" in order in\n" << log;
        }
    }
}

TEST(ShaderMappingDeathTest, BrokenContentEndsInAbortsAndAssertions)
{
    const struct {
        const char* name;
        std::string mapping;
        const char* expected;
    } cases[] = {
        {"stage2", R"({"names": [], "stage_flags": 2, "sets": [], "layouts": [], "permutations": 0, "instances": []})",
         "Invalid shader stage!"},
        {"stagebyte", R"({"names": [], "stage_flags": 4, "sets": [], "layouts": [[]], "permutations": 1,
                          "instances": [{"layout": 0, "bindings": [], "permutations": [[[8, 0]]]}]})",
         "Invalid shader stage!"},
        {"sets5", R"({"names": [], "stage_flags": 4, "sets": [{"kind":0,"slots":[]},{"kind":0,"slots":[]},
                      {"kind":0,"slots":[]},{"kind":0,"slots":[]},{"kind":0,"slots":[]}], "layouts": [],
                      "permutations": 0, "instances": []})",
         "m_num_descriptor_sets <= k_gfx_max_descriptor_sets"},
        {"metal", compute_mapping(R"([{"kind": 0, "slots": [[5, 1]]}])", "[[0,0,32,5,0,0,1,4]]", R"(["u"])", "[[0,0]]"),
         "binding_desc.metal_bind_point < k_gfx_max_descriptor_set_buffer_metal_bind_point"},
        {"sampler", compute_mapping(R"([{"kind": 0, "slots": [[2, 1]]}])", "[[0,0,16,2,0,0,1,4]]", R"(["s"])", "[[0,0]]"),
         "binding_desc.metal_bind_point < k_gfx_max_descriptor_set_sampler_metal_bind_point"},
        {"type", compute_mapping(R"([{"kind": 0, "slots": [[9, 1], [5, 1]]}])", "[[0,0,0,5,0,1,1,4]]", R"(["u"])",
                                 "[[0,0]]"),
         "Unknown binding type 9"},
    };
    death_test_folder shared;
    for (const auto& c : cases) {
        // Each case writes its own names into the shared folder, where the children find what the
        // parent wrote.
        tool_fixture f(shared.path());
        ASSERT_NO_FATAL_FAILURE(f.write(c.name, c.mapping));
        const gfx_shader_module_desc d = f.desc(c.name);
        // Here the matched text comes from an abort or assertion, not from a file alert with a
        // reason.
        EXPECT_DEATH(
            {
                gfx_test_alerts_to_stderr();
                f.make(quiet_device(), d);
            },
            c.expected)
            << c.name;
    }
}

TEST(ShaderArchiveDeathTest, MissingArchivesAndMembersAreFatal)
{
    tool_fixture f;
    ASSERT_NO_FATAL_FAILURE(f.write("arc", compute_mapping(R"([{"kind": 0, "slots": [[5, 1]]}])",
                                                           "[[0,0,0,5,0,0,1,4]]", R"(["u"])", "[[0,0]]")));
    const gfx_shader_module_desc d = f.desc("arc");
    // The module loads with the archive present. Only the missing member, and after the unlink the
    // missing archive, are fatal.
    auto m = f.make(quiet_device(), d);
    EXPECT_DEATH(
        {
            gfx_test_alerts_to_stderr();
            unsigned char* data = nullptr;
            m->load_shader_from_archive("arc_7.spv", &data);
        },
        "\\[Error loading the file:\\]\n\\[arc_7.spv\\]\n\\[Skyloom cannot run without this file!\\]");

    // Deleting the archive makes an explicit load_archive fatal, naming arc.qsa.
    ASSERT_EQ(::unlink(f.file("arc.qsa").c_str()), 0);
    EXPECT_DEATH(
        {
            gfx_test_alerts_to_stderr();
            m->load_archive();
        },
        "\\[Error loading the file:\\]\n\\[arc.qsa\\]");
}

// A reload replaces the archive, so the module's cache folder follows the
// archive's content.
TEST(ShaderArchive, ReloadFollowsTheArchivesContent)
{
    data_home home;
    tool_fixture f;
    ASSERT_NO_FATAL_FAILURE(
            f.write("re", compute_mapping("[]", "[]", "[]", "[]"), {{"re_0.spv", std::string(8, 'a')}}));
    // The archive hash and cache path come from the first archive, whose member holds eight 'a'
    // bytes.
    auto m = f.make(quiet_device(), f.desc("re"));
    EXPECT_EQ(m->get_archive_hash(), digest_of_file(f.file("re.qsa")));
    const std::string first = m->get_cache_path();
    unsigned char* data = nullptr;
    // The member comes back as an 8-byte buffer that the caller releases with std::free.
    ASSERT_EQ(m->load_shader_from_archive("re_0.spv", &data), 8);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(data), 8), std::string(8, 'a'));
    std::free(data);

    // Rewriting the archive with 'b' bytes changes its digest; the module only sees the change
    // once the reload command runs.
    ASSERT_NO_FATAL_FAILURE(
            f.write("re", compute_mapping("[]", "[]", "[]", "[]"), {{"re_0.spv", std::string(8, 'b')}}));
    // Through the module's command: every module of that name registered one,
    // and the one of a module already gone does nothing.
    f.make(quiet_device(), f.desc("re")).reset();
    const std::vector<std::string> tokens = {"shader", "reload", "re"};
    int runs = 0;
    // Every registry entry with exactly these tokens runs once, so runs counts the reload commands
    // registered for this name.
    for (const CLI_registry_entry& entry : CLI_registry()) {
        if (entry.tokens != tokens)
            continue;
        CLI_command_list commands;
        entry.factory->create(commands, nullptr, tokens);
        for (auto& command : commands)
            command->per_frame();
        ++runs;
    }
    EXPECT_GE(runs, 2);
    // The named pipeline counter points at the surviving module, not at the destroyed one.
    EXPECT_EQ(UTL_named_var_find("gfx/pipelines/re/num_pipelines"), &m->get_num_pipelines());
    EXPECT_NE(m->get_cache_path(), first);
    // The cache path is the cache root, then the current fingerprint's folder, then the new
    // archive digest as text.
    EXPECT_EQ(m->get_cache_path(), home.cache_root() + "5f3c0a/" + gfx_digest_text(digest_of_file(f.file("re.qsa"))) + "/");
    EXPECT_TRUE(FILE_is_directory(home.cache_root() + "5f3c0a/"));
    EXPECT_FALSE(FILE_is_directory(m->get_cache_path())) << "the archive folder is made only at the save";
}

TEST(ShaderCachePaths, DigestTextDropsLeadingZeros)
{
    gfx_digest digest{};
    digest[0] = 0x0A;
    digest[1] = 0x00;
    digest[2] = 0x05;
    digest[3] = 0xF0;
    // Each byte prints as lowercase hex without a leading zero. 0x0A gives a, 0x00 gives 0, 0x05
    // gives 5 and 0xF0 gives f0, and the twelve remaining zero bytes give twelve 0s.
    EXPECT_EQ(gfx_digest_text(digest), "a05f0" + std::string(12, '0'));
}

namespace {
// Records the folder each save is handed instead of writing a cache.
class saving_module : public gfx_recording_shader_module {
public:
    using gfx_recording_shader_module::gfx_recording_shader_module;
    void save_pipeline_cache(const std::string& folder) override { saved.push_back(folder); }
    std::vector<std::string> saved;
};
} // namespace

// The save at shut-down prunes other fingerprints' folders (a link among them
// is removed as a link, its target untouched), keeps outdated archive folders
// of the current fingerprint, and hands each module its archive folder.
TEST(ShaderCachePaths, SaveAtShutDownPrunesOtherFingerprintsWithoutFollowingLinks)
{
    data_home home;
    tool_fixture f;
    ASSERT_NO_FATAL_FAILURE(f.write("sv", compute_mapping("[]", "[]", "[]", "[]")));
    gfx_recording_device device;
    // Pipeline caches are saved only when the device reports this capability.
    device.shader_cache_avail = true;
    saving_module m(&device, f.desc("sv"), f.path(), nullptr, f.path());

    const std::string root = home.cache_root();
    // Sets up three things: a folder for another fingerprint, an older archive folder of the
    // current fingerprint, and a symbolic link to a folder outside the cache root.
    FILE_make_dir_tree(root + "oldgpu/digest/");
    ASSERT_TRUE(scratch_write_file(root + "oldgpu/digest/sv.pipeline", "x"));
    FILE_make_dir_tree(root + "5f3c0a/olderarchive/");
    scratch_dir outside;
    ASSERT_TRUE(scratch_write_file(outside / "keep.txt", "keep"));
    ASSERT_EQ(::symlink(outside.path().c_str(), (root + "linked").c_str()), 0);

    // Saves each module's pipeline cache and prunes the cache root.
    gfx_save_pipeline_caches();

    const std::string folder = root + "5f3c0a/" + gfx_digest_text(m.get_archive_hash()) + "/";
    // The module gets exactly one folder, named after its archive digest, and that folder now
    // exists.
    EXPECT_EQ(m.saved, std::vector<std::string>{folder});
    EXPECT_TRUE(FILE_is_directory(folder));
    EXPECT_TRUE(FILE_is_directory(root + "5f3c0a/olderarchive/"));
    // Another fingerprint's folder goes with its contents; the link is removed but the file behind
    // it stays.
    EXPECT_FALSE(scratch_exists(root + "oldgpu"));
    EXPECT_FALSE(scratch_exists(root + "linked"));
    EXPECT_EQ(scratch_read_file(outside / "keep.txt"), "keep");

    // Without the capability nothing is written, pruned or created.
    device.shader_cache_avail = false;
    FILE_make_dir(root + "othergpu/");
    // With the capability off the module saves nothing more, and othergpu survives.
    gfx_save_pipeline_caches();
    EXPECT_EQ(m.saved.size(), 1u);
    EXPECT_TRUE(FILE_is_directory(root + "othergpu/"));
}

TEST(ShaderCachePathsDeathTest, AnEmptyFingerprintIsFatal)
{
    data_home home;
    death_test_folder shared;
    tool_fixture f(shared.path());
    ASSERT_NO_FATAL_FAILURE(f.write("fp", compute_mapping("[]", "[]", "[]", "[]")));
    gfx_recording_setup setup;
    setup.shader_fingerprint = "";
    gfx_recording_device device(setup);
    // Creating the module succeeds; the empty fingerprint is fatal only once the cache path is
    // asked for.
    auto m = f.make(device, f.desc("fp"));
    EXPECT_DEATH(
        {
            gfx_test_alerts_to_stderr();
            m->get_cache_path();
        },
        "Shader fingerprint is empty!");
}

namespace {

// A module over the shipped "gstack" file, and a graphics one over "font".
std::unique_ptr<gfx_shader_module> shipped(const std::string& name, const std::uint8_t (&digest)[16],
                                           std::vector<gfx_shader_module_desc::specialization> specializations)
{
    // Builds a module over the shipped mapping of that name, expecting the digest the build
    // recorded, with the given specializations.
    gfx_shader_module_desc d;
    d.name = name;
    std::memcpy(d.mapping_hash.data(), digest, 16);
    d.specializations = std::move(specializations);
    // Resources are read from the RESOURCE: root.
    return std::make_unique<gfx_recording_shader_module>(&quiet_device(), d, "RESOURCE:", nullptr);
}

// A pass over a default format description whose flags byte is then overwritten, so
// select_view_flag sees whatever flags a test chooses.
class test_pass : public gfx_render_pass {
public:
    test_pass(gfx_logical_device* device, std::uint8_t flags) : gfx_render_pass(device, "pass", gfx_render_pass_format_desc{})
    {
        m_rendering_info.flags = flags;
    }
};

} // namespace

TEST(ShaderInstances, IndexIsAMixedRadixNumber)
{
    auto gstack = shipped("gstack", k_shader_mapping_digest_gstack,
                          {{"GSTACK_MODE", 3}, {"FORMAT", 3}, {"COLOR", 2}, {"OUTPUT_FORMAT", 2}, {"GAMMA", 2},
                           {"FILTER_NAN", 2}});
    // Mixed radix with the first specialization lowest: 2 + 1*3 + 0*9 + 1*18 + 0*36 + 0*72 = 23.
    // The compute program adds no view digit, so the view argument 1 changes nothing.
    EXPECT_EQ(gstack->compute_instance_index({{2, 1, 0, 1, 0, 0}, {}, 0}, 1), 23u) << "no view or key digits";
    EXPECT_EQ(gstack->get_shader_instance({{2, 1, 0, 1, 0, 0}, {}, 0}, 0)->index, 23u);

    auto font = shipped("font", k_shader_mapping_digest_font, {{"BORDER", 2}, {"PHOTOMETRIC_AWARE", 2}});
    // A graphics index puts the view flag first (weight 1), the key's third field next (weight 2),
    // then the specializations from weight 4. For {1, 0} with view 1 that gives 1 + 4*1 = 5.
    EXPECT_EQ(font->compute_instance_index({{1, 0}, {}, 0}, 1), 5u);
    // For {1, 1} with third field 1 and view 0: 0 + 2*1 + 4*(1 + 2*1) = 14.
    EXPECT_EQ(font->compute_instance_index({{1, 1}, {}, 1}, 0), 2u + 4u * 3u);
}

TEST(ShaderInstances, ViewFlagComesFromThePassOrTheRecordingState)
{
    const struct {
        bool viewport_arr, layer_arr;
        std::uint8_t flags;
        bool expected;
    } cases[] = {
        {true, false, 0x3E, true}, {false, true, 0x02, true},  {false, true, 0x03, true},
        {false, true, 0x04, false}, {false, false, 0x02, false},
    };
    // Viewport arrays suffice even for flags 0x3E. Layered rendering alone suffices for 0x02 and
    // 0x03, one sample without and with y-up, but not for 0x04, two samples; with neither
    // capability 0x02 is refused.
    for (const auto& c : cases) {
        // These writes change the shared device for every later caller.
        gfx_device_capabilities& caps = quiet_device();
        caps.viewport_arr = c.viewport_arr;
        caps.layer_arr = c.layer_arr;
        EXPECT_EQ(gfx_supports_viewport_array(caps, c.flags), c.expected) << int(c.flags);
    }

    auto font = shipped("font", k_shader_mapping_digest_font, {{"BORDER", 2}, {"PHOTOMETRIC_AWARE", 2}});
    auto gstack = shipped("gstack", k_shader_mapping_digest_gstack,
                          {{"GSTACK_MODE", 3}, {"FORMAT", 3}, {"COLOR", 2}, {"OUTPUT_FORMAT", 2}, {"GAMMA", 2},
                           {"FILTER_NAN", 2}});
    quiet_device().viewport_arr = true;
    test_pass pass(&quiet_device(), 0);
    // The graphics program takes view flag 1 when the pass supports viewport arrays, while the
    // compute program gets 0.
    EXPECT_EQ(font->select_view_flag(&pass), 1u);
    EXPECT_EQ(gstack->select_view_flag(&pass), 0u) << "compute";
    quiet_device().viewport_arr = false;
    quiet_device().layer_arr = false;
    EXPECT_EQ(font->select_view_flag(&pass), 0u);

    gfx_recording_device device;
    device.make_current();
    // With no pass and no command buffer pushed, the flag is 0.
    EXPECT_EQ(font->select_view_flag(nullptr), 0u) << "no command buffer";
    auto command_buffer = device.create_command_buffer(gfx_queue_capability::graphics, "cb");
    command_buffer->begin();
    device.push_command_buffer(command_buffer.get());
    // A command buffer pushed on the current device and recording outside any pass yields view
    // flag 1, so selecting with zero specializations lands on index 1, the view digit alone.
    EXPECT_EQ(font->select_view_flag(nullptr), 1u) << "recording outside a pass";
    EXPECT_EQ(font->select_shader({{0, 0}, {}, 0}, nullptr)->index, 1u);
    device.pop_command_buffer();
    device.clear_current();
}

TEST(ShaderInstancesDeathTest, WrongKeysAreFatal)
{
    auto gstack = shipped("gstack", k_shader_mapping_digest_gstack,
                          {{"GSTACK_MODE", 3}, {"FORMAT", 3}, {"COLOR", 2}, {"OUTPUT_FORMAT", 2}, {"GAMMA", 2},
                           {"FILTER_NAN", 2}});
    // Five values against six declared specializations.
    EXPECT_DEATH(
        {
            gfx_test_alerts_to_stderr();
            gstack->get_shader_instance({{0, 0, 0, 0, 0}, {}, 0}, 0);
        },
        "Passed specializations must match in size to compile time specializations");
    // FILTER_NAN has two values, so 2 is out of range and no instance is found (alert 5).
    EXPECT_DEATH(
        {
            gfx_test_alerts_to_stderr();
            gstack->get_shader_instance({{0, 0, 0, 0, 0, 2}, {}, 0}, 0);
        },
        "ALERT 5 [^\n]*\n\\[Failed to find instance of shader: gstack\\]");
}

TEST(ShaderInstances, LogSpecializationWritesTheKey)
{
    log_capture log;
    auto gstack = shipped("gstack", k_shader_mapping_digest_gstack,
                          {{"GSTACK_MODE", 3}, {"FORMAT", 3}, {"COLOR", 2}, {"OUTPUT_FORMAT", 2}, {"GAMMA", 2},
                           {"FILTER_NAN", 2}});
    // Logs each specialization with its value and count, then the index, 23 as traced above.
    gstack->log_specialization({{2, 1, 0, 1, 0, 0}, {}, 0}, 0);
    const std::string text = log.text();
    EXPECT_NE(text.find("Shader gstack specialization:"), std::string::npos) << text;
    EXPECT_NE(text.find("\t\tFORMAT: 1 (3)"), std::string::npos) << text;
    EXPECT_NE(text.find("\tShader index: 23"), std::string::npos) << text;
}

// Every shipped mapping file parses with the digest the build recorded, and
// every SPIR-V id its present instances name is a member of the archive.
TEST(ShippedShaders, EveryMappingParsesAndNamesItsArchiveMembers)
{
    const struct {
        const char* name;
        const std::uint8_t (&digest)[16];
        std::vector<gfx_shader_module_desc::specialization> specializations;
        bool graphics;
        std::size_t present;
        bool view_flag_0 = false; // also ships the instances of devices without viewport arrays
    } programs[] = {
        {"background_blur", k_shader_mapping_digest_background_blur, {}, false, 1},
        {"font", k_shader_mapping_digest_font, {{"BORDER", 2}, {"PHOTOMETRIC_AWARE", 2}}, true, 16, true},
        {"gstack", k_shader_mapping_digest_gstack,
         {{"GSTACK_MODE", 3}, {"FORMAT", 3}, {"COLOR", 2}, {"OUTPUT_FORMAT", 2}, {"GAMMA", 2}, {"FILTER_NAN", 2}},
         false, 84},
        {"in_place_blur", k_shader_mapping_digest_in_place_blur, {{"DIRECTION", 2}}, false, 2},
        {"legacy_depth", k_shader_mapping_digest_legacy_depth,
         {{"NUM_TU", 3}, {"GAMMA", 2}, {"ALPHA_TEST", 3}, {"PHOTOMETRIC_AWARE", 2}}, true, 144, true},
        {"legacy_flat", k_shader_mapping_digest_legacy_flat,
         {{"NUM_TU", 3}, {"GAMMA", 2}, {"ALPHA_TEST", 3}, {"PHOTOMETRIC_AWARE", 2}}, true, 144, true},
        {"minify", k_shader_mapping_digest_minify,
         {{"MODE", 5}, {"CONFIG", 3}, {"FORMAT", 2}, {"COLOR", 4}, {"USE_SUBGROUP_OPS", 2}}, false, 240},
        {"single_pass_blur", k_shader_mapping_digest_single_pass_blur, {{"MINIFY", 2}}, false, 2},
    };
    // Instances number the product of the specialization counts, times 4 for graphics programs,
    // which have the view and third-field digits. For gstack that is 3*3*2*2*2*2 = 144, of which
    // 84 are present.
    for (const auto& p : programs) {
        auto m = shipped(p.name, p.digest, p.specializations);
        std::size_t total = p.graphics ? 4 : 1;
        for (const auto& s : p.specializations)
            total *= static_cast<std::size_t>(s.value_count);
        ASSERT_EQ(m->get_instances().size(), total) << p.name;
        std::size_t present = 0;
        std::set<std::uint32_t> ids;
        for (const gfx_shader_instance& instance : m->get_instances()) {
            // Absent instances are not counted and their stage ids are not collected.
            if (!instance.present)
                continue;
            ++present;
            if (p.graphics && !p.view_flag_0) {
                EXPECT_EQ(instance.index & 1u, 1u) << p.name << ": only view flag 1 ships";
            }
            ASSERT_TRUE(instance.layout) << p.name;
            ASSERT_FALSE(instance.permutations.empty()) << p.name;
            // Graphics permutations name two stage ids; in compute programs the second word holds
            // workgroup size x and must be positive.
            for (const gfx_shader_permutation& permutation : instance.permutations) {
                ids.insert(permutation.stage_words[0]);
                if (p.graphics) {
                    ids.insert(permutation.stage_words[1]);
                } else {
                    EXPECT_GT(permutation.stage_words[1], 0u) << p.name << ": workgroup size x";
                }
            }
        }
        EXPECT_EQ(present, p.present) << p.name;
        for (std::uint32_t id : ids) {
            unsigned char* code = nullptr;
            // Archive members are named program_id.spv; each must have a size divisible by four
            // and begin with the SPIR-V magic word.
            const int size = m->load_shader_from_archive(p.name + std::string("_") + std::to_string(id) + ".spv", &code);
            EXPECT_EQ(size % 4, 0) << p.name << " " << id;
            std::uint32_t magic = 0;
            std::memcpy(&magic, code, 4);
            EXPECT_EQ(magic, 0x07230203u) << p.name << " " << id;
            std::free(code);
        }
    }

    // The 84 "gstack" instances are those without COLOR 1 in modes 1 and 2 or with GAMMA 1.
    auto gstack = shipped("gstack", k_shader_mapping_digest_gstack,
                          {{"GSTACK_MODE", 3}, {"FORMAT", 3}, {"COLOR", 2}, {"OUTPUT_FORMAT", 2}, {"GAMMA", 2},
                           {"FILTER_NAN", 2}});
    // COLOR 1 with GAMMA 0 in mode 0 is present; the same key with GAMMA 1 is absent, as is COLOR
    // 1 in mode 1.
    EXPECT_TRUE(gstack->get_shader_instance({{0, 2, 1, 1, 0, 1}, {}, 0}, 0)->present);
    EXPECT_FALSE(gstack->get_shader_instance({{0, 2, 1, 1, 1, 1}, {}, 0}, 0)->present);
    EXPECT_FALSE(gstack->get_shader_instance({{1, 0, 1, 0, 0, 0}, {}, 0}, 0)->present);

    // The legacy programs' colour group: permutation 1 feeds no colour (the
    // 2D program's positions have two components).
    gfx_shader_module_desc flat;
    flat.name = "legacy_flat";
    std::memcpy(flat.mapping_hash.data(), k_shader_mapping_digest_legacy_flat, 16);
    flat.specializations = {{"NUM_TU", 3}, {"GAMMA", 2}, {"ALPHA_TEST", 3}, {"PHOTOMETRIC_AWARE", 2}};
    // Only a_color is grouped, so permutation 1 drops its nibble and permutation 0 keeps it.
    flat.attribute_groups = {{"IMM_GROUP0", {"a_color"}}};
    gfx_recording_shader_module legacy(&quiet_device(), flat, "RESOURCE:", nullptr);
    // First specialization 1, third key field 1, view flag 1.
    const gfx_shader_instance* textured = legacy.get_shader_instance({{1, 0, 0, 0}, {}, 1}, 1);
    ASSERT_EQ(textured->permutations.size(), 2u);
    // 0x2402 holds a two-component position, colour 4 at 0x400 and texcoord 2 at 0x2000;
    // permutation 1 drops the colour nibble.
    EXPECT_EQ(textured->permutations[0].vertex_components, 0x2402u);
    EXPECT_EQ(textured->permutations[1].vertex_components, 0x2002u);
    // The two permutations use different first-stage ids.
    EXPECT_NE(textured->permutations[0].stage_words[0], textured->permutations[1].stage_words[0]);
}
