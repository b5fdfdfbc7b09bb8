#pragma once
// Reports written when content and code disagree on the drawing path: a
// vertex layout that no entry of a shader serves, a pipeline key that no
// table holds, a descriptor update that faulted inside the driver. Each
// report writes what is needed to add the missing combination or to find the
// fault; the caller then ends the process (the descriptor report ends it
// itself).
//
// Threads: any thread; the log serialises the lines. No report may run while
// its caller holds a lock that another thread needs to go on.
#include "core/gfx/gfx_graphics_pipeline.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

class gfx_vk_descriptor_update_template;

// "Shader for module %s failed to find layout %s" (error), then one
// "   I do have: %s" (info) per layout word the shader holds, in order.
void gfx_vk_report_vertex_layout_miss(const std::string& module_name, std::uint32_t requested,
                                      std::span<const std::uint32_t> held);

// What a pipeline lookup that found nothing knew.
struct gfx_vk_pipeline_miss {
    std::string module_name;
    std::string specialization; // gfx_vk_pipeline_set::describe_specialization
    gfx_graphics_pipeline_desc requested;
    gfx_graphics_pipeline_desc canonical;
    // The keys of the table compatible with the target, in the order they were
    // built; none when no table of the set is compatible with the target.
    std::optional<std::vector<gfx_graphics_pipeline_desc>> held;
};

// The miss report (tag "VK", error level) with the cull sites and the last
// shader of the last recorded pipeline requests; flushes the log.
void gfx_vk_report_pipeline_miss(const gfx_vk_pipeline_miss& miss);

// A set update that faulted inside the driver: graphics become unusable, the
// template's bindings with the data block's values go to the log, and the
// fatal alert ends the process. `data` is the set's data block (32-byte slots).
[[noreturn]] void gfx_vk_report_descriptor_update_failure(const gfx_vk_descriptor_update_template& update_template,
                                                          std::span<const std::byte> data);
