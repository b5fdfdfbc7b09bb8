/*
 * Keeps the objects described for one aliasing block. As passes are activated in order, it
 * discards the contents of each image at the first pass of its lifetime.
 */
#include "core/gfx/gfx_aliasing_storage_view.h"

gfx_aliasing_storage_view::gfx_aliasing_storage_view(gfx_logical_device* device, std::string name,
                                                     std::vector<gfx_aliasing_object_desc> objects)
    : gfx_memory_resource(device, std::move(name), nullptr, gfx_memory_device, gfx_memory_buffer),
      m_objects(std::move(objects))
{
}

bool gfx_aliasing_storage_view::activate_placed_object(std::uint32_t pass, gfx_command_buffer* command_buffer)
{
    auto alive_in = [](const gfx_aliasing_placed_object& entry, std::uint32_t p) {
        return p >= entry.first_pass && p - entry.first_pass < entry.pass_count;
    };
    bool discarded = false;
    for (gfx_aliasing_placed_object& entry : m_placed) {
        // Images already alive in the previously activated pass keep their contents, and entries
        // without an image are skipped. For example, with last pass 2, an image of first pass 2
        // and count 3 is skipped at pass 3.
        if (!alive_in(entry, pass) || alive_in(entry, m_last_activated_pass) || !entry.object)
            continue;
        entry.object->transition_layout(command_buffer, gfx_image_layout::discard, false);
        discarded = true;
    }
    m_last_activated_pass = pass;
    return discarded;
}
