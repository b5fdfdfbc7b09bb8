/*
 * Keeps one process-wide registry of render passes, each tagged with a bit set of drawing
 * categories, plus a list of subscribers, each with a category mask. Registering either stores new
 * passes or merges their bits into a compatible stored pass, then calls every subscriber whose
 * mask overlaps. Subscribing replays the existing entries to the new subscriber. Both copy what
 * they need under the registry lock and run the callbacks after releasing it, so a callback may
 * subscribe or register again. Window-pass creation and forced rebuild give the callbacks a fresh
 * continuation group and drain it before returning.
 */
#include "core/ui/wmgr_render_passes.h"

#include "core/CLI/CLI_base.h"
#include "core/CLI/CLI_output_pipe.h"
#include "core/gfx/gfx_logical_device.h"
#include "core/gfx/gfx_shader_module.h"
#include "core/thread/UTL_continuation.h"

#include <map>
#include <mutex>
#include <utility>

namespace {

// One stored pass. Its category is a bit set that grows when compatible passes are registered
// under further bits.
struct registry_entry {
    int category;
    gfx_object_handle<gfx_render_pass> pass;
};

struct subscriber {
    int mask;
    wmgr_render_pass_callback callback;
    std::string label;
};

// The state shared by every function here. The lock guards the entries and subscribers during
// subscribe, register, the snapshot and reset.
struct render_pass_registry {
    std::recursive_mutex lock;
    std::vector<registry_entry> entries;
    std::vector<subscriber> subscribers;
    gfx_object_handle<gfx_render_pass> direct_present;
    gfx_object_handle<gfx_render_pass> post_capture;
};

render_pass_registry& registry()
{
    static render_pass_registry* instance = new render_pass_registry; // lives until exit
    return *instance;
}

// Wraps a single pass for callbacks that report one entry or one merge at a time.
wmgr_render_pass_list one_pass(gfx_render_pass* pass)
{
    wmgr_render_pass_list list;
    list.push_back(pass);
    return list;
}

// Names of the category bits from 1 upwards; bits 64 and 128 have none.
constexpr const char* k_category_names[] = {
    "ui",     "annotate_video", "gbuffer",  "shadows",           "tonemap",
    "cube_3d", "",              "",         "hdr_3d_solid",      "hdr_3d_zsample",
    "clouds", "clouds_categorize", "weather_copy|water_data", "water_normals", "water_depth",
};

void print_command(CLI_output_pipe* pipe, const std::vector<std::string>& tokens)
{
    wmgr_print_render_passes(pipe, tokens);
}

CLI_register_helper show_render_passes_command("show render_passes",
                                               "show all render_pass objects registered to the window mgr.",
                                               &print_command);

} // namespace

void wmgr_subscribe_render_passes(int mask, wmgr_render_pass_callback callback, const std::string& label,
                                  UTL_continuation_group* group)
{
    // The keys are the entry's category already ANDed with the mask, so a subscriber never sees
    // bits it did not ask for. Example: entries A (1), B (2) and C (17) with mask 3 give key 1
    // with [A, C] and key 2 with [B], delivered in that order because std::map iterates in
    // ascending key order.
    std::map<int, wmgr_render_pass_list> by_category;
    {
        render_pass_registry& r = registry();
        std::lock_guard guard(r.lock);
        // The subscriber is stored before the lock is released. Passes registered by its own
        // callback, or by other threads from this point on, therefore reach it as well.
        r.subscribers.push_back({mask, callback, label});
        for (const registry_entry& entry : r.entries) {
            if (int masked = entry.category & mask)
                by_category[masked].push_back(entry.pass.get());
        }
    }
    // Runs after the lock is released, so the callback may call back into this registry.
    for (const auto& [category, passes] : by_category)
        callback(category, passes, group);
}

void wmgr_subscribe_drawing_builder(int mask, OGL_render_pass_builder builder, const std::string& label,
                                    UTL_continuation_group* group)
{
    wmgr_subscribe_render_passes(
            mask,
            [builder = std::move(builder)](int category, const wmgr_render_pass_list& passes,
                                           UTL_continuation_group* built) {
                // Adapts the list to the span the builder takes. The span views the list's storage
                // for the duration of this call.
                builder(category, std::span<gfx_render_pass* const>(passes.begin(), passes.size()), built);
            },
            label, group);
}

void wmgr_register_render_passes(int category, std::span<gfx_render_pass* const> passes, const std::string& label,
                                 UTL_continuation_group* group, bool exact)
{
    (void)label;
    wmgr_render_pass_list added;
    std::vector<std::pair<int, gfx_render_pass*>> merges;
    std::vector<subscriber> subscribers;
    {
        render_pass_registry& r = registry();
        std::lock_guard guard(r.lock);
        for (gfx_render_pass* pass : passes) {
            // Stays null when exact is set or when no stored pass is compatible. The search stops
            // at the first compatible entry in registration order.
            registry_entry* compatible = nullptr;
            if (!exact) {
                for (registry_entry& entry : r.entries) {
                    if (pass->is_compatible_with(*entry.pass)) {
                        compatible = &entry;
                        break;
                    }
                }
            }
            if (compatible) {
                // Only the bits the entry lacks count. Example: an entry with category 1 and a
                // compatible pass registered with category 3 give new_bits 2, the entry becomes 3,
                // and subscribers with bit 2 later hear of the stored pass under 2 alone. When
                // every bit is already present, nothing is recorded.
                if (int new_bits = category & ~compatible->category) {
                    merges.emplace_back(new_bits, compatible->pass.get());
                    compatible->category |= new_bits;
                }
                // In this case the incoming pass itself is not stored.
                continue;
            }
            bool already_chosen = false;
            // Drops a pass that is compatible with one accepted earlier in this same call, even
            // when exact is set.
            for (gfx_render_pass* chosen : added)
                already_chosen = already_chosen || pass->is_compatible_with(*chosen);
            if (!already_chosen)
                added.push_back(pass);
        }
        for (gfx_render_pass* pass : added) {
            // Each stored pass is retained before it is wrapped in the entry's handle.
            gfx_object::retain(pass);
            r.entries.push_back({category, gfx_object_handle<gfx_render_pass>(pass)});
        }
        // Copied under the lock so the callbacks can run unlocked while other threads subscribe.
        subscribers = r.subscribers;
    }
    for (const subscriber& s : subscribers) {
        // New passes are reported with the full registration category, not the mask intersection
        // that subscribe reports. Merges report only the newly gained bits.
        if (!added.empty() && (category & s.mask) != 0)
            s.callback(category, added, group);
        for (const auto& [bits, pass] : merges) {
            if ((bits & s.mask) != 0)
                s.callback(bits, one_pass(pass), group);
        }
    }
}

void wmgr_force_rebuild_render_passes()
{
    render_pass_registry& r = registry();
    // The callbacks queue their builds on this group, and the drain below waits for all of them.
    UTL_counted_handle<UTL_continuation_group> group = UTL_continuation_group::create();
    // Reads both lists without taking the lock. Each subscriber is called once per overlapping
    // entry, with the entry's full category.
    for (const registry_entry& entry : r.entries) {
        for (const subscriber& s : r.subscribers) {
            if ((s.mask & entry.category) != 0)
                s.callback(entry.category, one_pass(entry.pass.get()), group.get());
        }
    }
    UTL_drain_until_group_done_and_release(std::move(group));
}

void wmgr_create_render_passes()
{
    gfx_logical_device* device = gfx_get_current_device();
    render_pass_registry& r = registry();

    gfx_render_pass_format_desc direct;
    direct.samples = 1;
    // Colour is cleared and stored. Depth and stencil are cleared and not stored.
    direct.color[0] = {device->get_window_surface_format(), gfx_load_op_clear, gfx_store_op_store, 0};
    direct.depth_stencil_format = device->get_depth_stencil_format();
    direct.depth_load_op = gfx_load_op_clear;
    direct.stencil_load_op = gfx_load_op_clear;
    direct.depth_store_op = gfx_store_op_dont_care;
    direct.stencil_store_op = gfx_store_op_dont_care;
    // Assigning the handle replaces any pass made by an earlier call.
    r.direct_present = device->create_render_pass(direct, "window direct present");

    gfx_render_pass_format_desc post_capture;
    post_capture.samples = 1;
    // Loads the existing colour so drawing goes on top of it. This pass has no depth-stencil
    // attachment.
    post_capture.color[0] = {device->get_window_surface_format(), gfx_load_op_load, gfx_store_op_store, 0};
    r.post_capture = device->create_render_pass(post_capture, "window final post-capture annotate");

    UTL_counted_handle<UTL_continuation_group> group = UTL_continuation_group::create();
    gfx_render_pass* first[] = {r.direct_present.get()};
    // Registered without exact, so a pass compatible with an existing entry merges its bit into
    // that entry instead of being stored, while direct_present still holds it.
    wmgr_register_render_passes(offscreen_category_ui, first, "caption and all UI", group.get(), false);
    gfx_render_pass* second[] = {r.post_capture.get()};
    // Registered after the ui pass, so if the two passes are compatible the second only adds the
    // annotate_video bit to the first entry.
    wmgr_register_render_passes(offscreen_category_annotate_video, second, "caption and all UI", group.get(), false);
    UTL_drain_until_group_done_and_release(std::move(group));
}

gfx_render_pass* wmgr_direct_present_pass() { return registry().direct_present.get(); }
gfx_render_pass* wmgr_post_capture_pass() { return registry().post_capture.get(); }

std::string wmgr_render_pass_category_name(int category)
{
    std::string name;
    // Indices 0 to 14 cover bits 1 to 16384, one per name in k_category_names. Example: category
    // 17 (bits 1 and 16) gives "ui|tonemap".
    for (int index = 0; (1 << index) <= k_offscreen_category_last_bit; ++index) {
        const char* bit_name = k_category_names[index];
        // Unset bits and bits with an empty name are skipped, so a category made only of such bits
        // gives an empty string.
        if ((category & (1 << index)) == 0 || *bit_name == '\0')
            continue;
        if (!name.empty())
            name += '|';
        name += bit_name;
    }
    return name;
}

void wmgr_print_render_passes(CLI_output_pipe* pipe, const std::vector<std::string>& arguments)
{
    (void)arguments;
    const render_pass_registry& r = registry();
    // Takes no lock. Every bit prints a header, and a bit without a name prints a header with an
    // empty name.
    for (int bit = 1; bit <= k_offscreen_category_last_bit; bit <<= 1) {
        CLI_printf(pipe, "%s:\n", wmgr_render_pass_category_name(bit).c_str());
        for (const registry_entry& entry : r.entries) {
            if ((entry.category & bit) != 0)
                CLI_printf(pipe, "   %s (%s)\n", entry.pass->get_name().c_str(),
                           gfx_render_pass::describe(entry.pass->get_desc()).c_str());
        }
    }
}

std::vector<wmgr_registered_render_pass> wmgr_registered_render_passes()
{
    render_pass_registry& r = registry();
    std::lock_guard guard(r.lock);
    std::vector<wmgr_registered_render_pass> out;
    // Copies raw pointers without retaining them. They point at passes held by the registry
    // entries.
    for (const registry_entry& entry : r.entries)
        out.push_back({entry.category, entry.pass.get()});
    return out;
}

void wmgr_reset_render_passes()
{
    render_pass_registry& r = registry();
    std::lock_guard guard(r.lock);
    // Subscribers are dropped too, so a registration after reset reaches nobody until something
    // subscribes again.
    r.entries.clear();
    r.subscribers.clear();
    r.direct_present = {};
    r.post_capture = {};
}
