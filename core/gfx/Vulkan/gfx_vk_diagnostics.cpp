/*
 * Writes diagnostic logs for three drawing-path failures: a vertex layout the shader lacks, a
 * pipeline key no table holds, and a descriptor update that faulted. The pipeline report adds the
 * cull-enable site, the cull-face site and the last shader from the recorded pipeline requests,
 * then flushes the log. The descriptor report first marks graphics unusable. It then dumps every
 * slot of every binding, decoded from the raw data block, flushes, raises the fatal alert and
 * aborts, so it never returns.
 */
#include "core/gfx/Vulkan/gfx_vk_diagnostics.h"

#include "core/debug/UTL_alert.h"
#include "core/debug/UTL_log.h"
#include "core/gfx/Vulkan/gfx_vk_descriptor_set.h"
#include "core/gfx/Vulkan/gfx_vk_names.h"
#include "core/gfx/gfx_commands.h"
#include "core/gfx/gfx_fatal.h"
#include "core/utils/UTL_translation.h"

#include <cstdlib>
#include <cstring>

namespace {

// The alert names the descriptor-set code, where the update ran.
constexpr const char* descriptor_source_name = "core/gfx/Vulkan/gfx_vk_descriptor_set";

// Fetches the recorded sites into locals and logs them at error level; the line numbers start at 0
// so they hold a defined value before the call fills them.
void log_request_site()
{
    std::string cull_enable_file, cull_face_file, shader_name;
    int cull_enable_line = 0, cull_face_line = 0;
    gfx_get_pipeline_request_site(cull_enable_file, cull_enable_line, cull_face_file, cull_face_line, shader_name);
    UTL_log_printf(UTL_log_error, "VK", "Cull enable last set by: %s:%d\n", cull_enable_file.c_str(), cull_enable_line);
    UTL_log_printf(UTL_log_error, "VK", "Cull face last set by: %s:%d\n", cull_face_file.c_str(), cull_face_line);
    UTL_log_printf(UTL_log_error, "VK", "Last shader: %s\n", shader_name.c_str());
}

// Reads the index-th slot with memcpy rather than casting into the byte span. A slot whose bytes
// would run past the end comes back value-initialised. With 32-byte slots and a 64-byte block,
// index 1 reads offset 32, while index 2 (offset 64) returns the empty slot.
gfx_vk_descriptor_slot slot_at(std::span<const std::byte> data, std::size_t index)
{
    gfx_vk_descriptor_slot slot{};
    const std::size_t offset = index * sizeof(gfx_vk_descriptor_slot);
    if (offset + sizeof slot <= data.size())
        std::memcpy(&slot, data.data() + offset, sizeof slot);
    return slot;
}

} // namespace

void gfx_vk_report_vertex_layout_miss(const std::string& module_name, std::uint32_t requested,
                                      std::span<const std::uint32_t> held)
{
    UTL_log_printf(UTL_log_error, "GFX", "Shader for module %s failed to find layout %s\n", module_name.c_str(),
                   gfx_vertex_layout_name(requested).c_str());
    // Every layout word the shader does hold is listed at info level, so the requested layout can
    // be compared against them.
    for (std::uint32_t word : held)
        UTL_log_printf(UTL_log_info, "GFX", "   I do have: %s\n", gfx_vertex_layout_name(word).c_str());
}

void gfx_vk_report_pipeline_miss(const gfx_vk_pipeline_miss& miss)
{
    const char* module = miss.module_name.c_str();
    const char* specialization = miss.specialization.c_str();
    // held is empty only when no table of the set is compatible with the target. The canonical key
    // and the list of held keys are therefore printed only when a compatible table existed.
    if (miss.held) {
        UTL_log_printf(UTL_log_error, "VK", "Unsupported pipeline: %s", miss.requested.to_string().c_str());
        UTL_log_printf(UTL_log_error, "VK", "Canonical pipeline: %s\n", miss.canonical.to_string().c_str());
        UTL_log_printf(UTL_log_error, "VK", "Affected shader: %s\n", module);
        UTL_log_printf(UTL_log_error, "VK", "Shader specialization: %s\n", specialization);
        UTL_log_printf(UTL_log_error, "VK", "Here's what we DO have:\n");
        for (const gfx_graphics_pipeline_desc& key : *miss.held)
            UTL_log_printf(UTL_log_error, "VK", "   %s\n", key.to_string().c_str());
    } else {
        UTL_log_printf(UTL_log_error, "VK", "Affected shader: %s", module);
        UTL_log_printf(UTL_log_error, "VK", "Shader specialization: %s\n", specialization);
        UTL_log_printf(UTL_log_error, "VK", "The requested pipeline is: %s", miss.requested.to_string().c_str());
    }
    log_request_site();
    UTL_log_flush();
}

void gfx_vk_report_descriptor_update_failure(const gfx_vk_descriptor_update_template& update_template,
                                             std::span<const std::byte> data)
{
    // Graphics are marked unusable before anything is logged.
    gfx_mark_unusable();
    UTL_log_printf(UTL_log_error, "GFX/VK", "Descriptor update failed for descriptor set %i. Here is what we got:",
                   static_cast<int>(update_template.get_entries().set));
    for (const gfx_shader_binding_desc& binding : update_template.get_bindings()) {
        // A binding covers count consecutive slots starting at first_slot, and each slot is logged
        // on its own line: first_slot 4 with count 3 logs slots 4, 5 and 6.
        for (std::uint32_t i = 0; i < binding.count; ++i) {
            const std::uint32_t entry = binding.first_slot + i;
            UTL_log_printf(UTL_log_error, "GFX/VK", "Binding %s for layout is at offset %i with type %i at binding index %i",
                           binding.name.c_str(), static_cast<int>(entry), static_cast<int>(binding.type),
                           static_cast<int>(binding.binding));
            const gfx_vk_descriptor_slot slot = slot_at(data, entry);
            // The binding type picks which slot fields are printed. Types from uniform buffer to
            // dynamic storage buffer print the buffer fields, and types from combined image
            // sampler to storage image print the image fields. Any other type prints only the
            // header line above.
            if (binding.type >= gfx_binding_uniform_buffer && binding.type <= gfx_binding_dynamic_storage_buffer)
                UTL_log_printf(UTL_log_error, "GFX/VK", "Buffer: %p, Offset: %llu, Range: %llu",
                               static_cast<void*>(slot.buffer.buffer),
                               static_cast<unsigned long long>(slot.buffer.offset),
                               static_cast<unsigned long long>(slot.buffer.range));
            else if (binding.type >= gfx_binding_combined_image_sampler && binding.type <= gfx_binding_storage_image)
                UTL_log_printf(UTL_log_error, "GFX/VK", "Sampler: %p, Image View: %p, Layout: %s",
                               static_cast<void*>(slot.image.sampler), static_cast<void*>(slot.image.imageView),
                               gfx_vk_image_layout_name(slot.image.imageLayout));
        }
    }
    // The log is flushed before the alert, so the dump is written out before the process ends.
    UTL_log_flush();
    UTL_alert(translate_text("Skyloom has encountered a crash in the graphics driver and has to quit"), "", "",
              translate_text("Please report this to Quillon Research."), 5, descriptor_source_name, __LINE__);
    // Ends the process, as the [[noreturn]] declaration requires.
    std::abort();
}
