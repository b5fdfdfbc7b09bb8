/*
 * Implements the descriptor-set constructors and recording steps. The update template picks its
 * binding records from the layout. A streaming set encodes its own bind record and rewrites itself
 * through the shader instance's template, stamping the command buffer's generation. The factory
 * wraps new static sets in handles.
 */
#include "core/gfx/gfx_descriptor_set.h"

#include "core/gfx/gfx_command_buffer.h"
#include "core/gfx/gfx_descriptor_set_layout.h"
#include "core/gfx/gfx_logical_device.h"
#include "core/gfx/gfx_shader_module.h"

#include <algorithm>

gfx_descriptor_set_update_template::gfx_descriptor_set_update_template(
    gfx_object_handle<gfx_descriptor_set_layout> layout, gfx_update_template_entries entries)
    : m_layout(std::move(layout)), m_entries(std::move(entries))
{
    // Iterating the layout rather than the listed numbers keeps layout order and adds each record
    // at most once, even when a number is listed twice.
    for (const gfx_shader_binding_desc& binding : m_layout->get_desc().bindings) {
        if (binding.set == m_entries.set &&
            std::find(m_entries.bindings.begin(), m_entries.bindings.end(), binding.binding) != m_entries.bindings.end())
            m_bindings.push_back(binding);
    }
}

gfx_descriptor_set_static::gfx_descriptor_set_static(gfx_logical_device* device, const void* data,
                                                     std::uint32_t count)
    : gfx_descriptor_set(device->get_root_queue(), true), gfx_resource(device, std::string()), m_data(data),
      m_count(count)
{
}

void gfx_descriptor_set_streaming::bind(gfx_command_buffer* command_buffer)
{
    command_buffer->encode(gfx_cmd_bind_streaming_descriptor_set_record{this});
}

bool gfx_descriptor_set_streaming::update(gfx_command_buffer* command_buffer, const gfx_shader_instance& instance,
                                          const void* data, std::uint32_t set_index)
{
    // set_index must select an existing template in the instance; it is not checked here.
    gfx_descriptor_set_update_template* update_template = instance.templates[set_index].get();
    const std::uint64_t generation = command_buffer->get_generation();
    // The write is skipped only when both conditions hold: a set written at generation 5 is
    // rewritten in a buffer at generation 6, even with unchanged data.
    if (m_generation >= generation && update_template->is_up_to_date(*this, data))
        return false;
    update_template->update(*this, data);
    m_generation = generation;
    return true;
}

gfx_object_handle<gfx_descriptor_set_static> gfx_descriptor_set_factory::create_descriptor_set(const void* data,
                                                                                              std::uint32_t count)
{
    // The factory must be part of a gfx_logical_device for this static_cast to hold.
    return gfx_object_handle<gfx_descriptor_set_static>(
        new gfx_descriptor_set_static(static_cast<gfx_logical_device*>(this), data, count));
}
