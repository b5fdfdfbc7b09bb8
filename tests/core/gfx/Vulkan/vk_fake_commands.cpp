/*
 * Replaces volk's command-recording entry points, and vkGetQueryPoolResults, with fakes that write
 * one text line per call into the calls list of the active vk_fake_commands. Barriers, blits and
 * colour or depth-stencil image clears also push a structured vk_fake_command into its commands
 * list. The constructor saves each volk pointer, puts the fake in its place and makes the object
 * the one global recorder; the destructor puts the saved pointers back. A single X-macro list
 * drives the saving, installing and restoring, so the three stay in step. Tests read the lines
 * back through of and last_of.
 */
#include "core/gfx/Vulkan/vk_fake_commands.h"

#include <cstdint>
#include <sstream>

namespace {

// Set by reinstall and cleared by the destructor. The fakes write through it unchecked, so they
// may run only while a vk_fake_commands is alive.
vk_fake_commands* g_recorder = nullptr;

// Prints a handle as a plain integer, so a test can compare a recorded line with a handle it
// holds, cast the same way.
template <class Handle>
std::uint64_t number(Handle handle)
{
    return reinterpret_cast<std::uint64_t>(handle);
}

// Writes the name, then each argument after one space through its stream operator. Unscoped Vulkan
// enums and flags print as integers and floats use the stream's default precision. For example,
// record("vkCmdDraw", 3, 1, 0, 0) gives "vkCmdDraw 3 1 0 0".
template <class... Args>
void record(const char* name, const Args&... args)
{
    std::ostringstream line;
    line << name;
    ((line << ' ' << args), ...);
    g_recorder->calls.push_back(line.str());
}

// Records first and count but only the first buffer and its offset. The fake reads element 0, so
// every call it sees must bind at least one buffer.
VKAPI_ATTR void VKAPI_CALL bind_vertex_buffers(VkCommandBuffer, std::uint32_t first, std::uint32_t count,
                                               const VkBuffer* buffers, const VkDeviceSize* offsets)
{
    record("vkCmdBindVertexBuffers", first, count, number(buffers[0]), offsets[0]);
}

VKAPI_ATTR void VKAPI_CALL bind_index_buffer(VkCommandBuffer, VkBuffer buffer, VkDeviceSize offset, VkIndexType type)
{
    // The index type is shown as 16 for VK_INDEX_TYPE_UINT16 and as 32 for every other type.
    record("vkCmdBindIndexBuffer", number(buffer), offset, type == VK_INDEX_TYPE_UINT16 ? 16 : 32);
}

VKAPI_ATTR void VKAPI_CALL draw(VkCommandBuffer, std::uint32_t vertices, std::uint32_t instances,
                                std::uint32_t first_vertex, std::uint32_t first_instance)
{
    record("vkCmdDraw", vertices, instances, first_vertex, first_instance);
}

VKAPI_ATTR void VKAPI_CALL draw_indexed(VkCommandBuffer, std::uint32_t indices, std::uint32_t instances,
                                        std::uint32_t first_index, std::int32_t vertex_offset,
                                        std::uint32_t first_instance)
{
    record("vkCmdDrawIndexed", indices, instances, first_index, vertex_offset, first_instance);
}

VKAPI_ATTR void VKAPI_CALL draw_indirect(VkCommandBuffer, VkBuffer buffer, VkDeviceSize offset, std::uint32_t count,
                                         std::uint32_t stride)
{
    record("vkCmdDrawIndirect", number(buffer), offset, count, stride);
}

VKAPI_ATTR void VKAPI_CALL draw_indexed_indirect(VkCommandBuffer, VkBuffer buffer, VkDeviceSize offset,
                                                 std::uint32_t count, std::uint32_t stride)
{
    record("vkCmdDrawIndexedIndirect", number(buffer), offset, count, stride);
}

VKAPI_ATTR void VKAPI_CALL dispatch(VkCommandBuffer, std::uint32_t x, std::uint32_t y, std::uint32_t z)
{
    record("vkCmdDispatch", x, y, z);
}

VKAPI_ATTR void VKAPI_CALL bind_pipeline(VkCommandBuffer, VkPipelineBindPoint point, VkPipeline pipeline)
{
    // Every bind point other than compute is written as "graphics".
    record("vkCmdBindPipeline", point == VK_PIPELINE_BIND_POINT_COMPUTE ? "compute" : "graphics", number(pipeline));
}

VKAPI_ATTR void VKAPI_CALL pipeline_barrier(VkCommandBuffer, VkPipelineStageFlags source, VkPipelineStageFlags target,
                                            VkDependencyFlags, std::uint32_t memory, const VkMemoryBarrier*,
                                            std::uint32_t buffers, const VkBufferMemoryBarrier*, std::uint32_t images,
                                            const VkImageMemoryBarrier* image_barriers)
{
    // The text line holds only the stage masks and the three barrier counts. The structured entry
    // keeps the stages and copies of the image barriers; the contents of memory and buffer
    // barriers are kept nowhere.
    record("vkCmdPipelineBarrier", source, target, memory, buffers, images);
    vk_fake_command c;
    c.name = "barrier";
    c.source_stages = source;
    c.destination_stages = target;
    // Copies exactly `images` barriers, so a call with no image barriers leaves the list empty
    // without reading the pointer.
    c.image_barriers.assign(image_barriers, image_barriers + images);
    g_recorder->commands.push_back(c);
}

VKAPI_ATTR void VKAPI_CALL blit_image(VkCommandBuffer, VkImage source, VkImageLayout source_layout, VkImage target,
                                      VkImageLayout target_layout, std::uint32_t count, const VkImageBlit* regions,
                                      VkFilter filter)
{
    // The target image and its layout appear only in this line. The structured entry keeps the
    // first region, the filter and the source layout.
    record("vkCmdBlitImage", number(source), source_layout, number(target), target_layout, count, filter);
    vk_fake_command c;
    c.name = "blit";
    // Only regions[0] is kept, so a test of a multi-region blit can check the region count only
    // through the text line.
    c.blit = regions[0];
    c.filter = filter;
    c.layout = source_layout;
    g_recorder->commands.push_back(c);
}

VKAPI_ATTR void VKAPI_CALL clear_color_image(VkCommandBuffer, VkImage image, VkImageLayout layout,
                                             const VkClearColorValue* color, std::uint32_t count,
                                             const VkImageSubresourceRange* ranges)
{
    record("vkCmdClearColorImage", number(image), layout, count);
    vk_fake_command c;
    c.name = "clear_color";
    c.layout = layout;
    // The clear colour and the first range are copied by value. Any further ranges show up only as
    // the count in the text line.
    c.color = *color;
    c.range = ranges[0];
    g_recorder->commands.push_back(c);
}

VKAPI_ATTR void VKAPI_CALL clear_depth_stencil_image(VkCommandBuffer, VkImage image, VkImageLayout layout,
                                                     const VkClearDepthStencilValue* value, std::uint32_t count,
                                                     const VkImageSubresourceRange* ranges)
{
    record("vkCmdClearDepthStencilImage", number(image), layout, count);
    vk_fake_command c;
    c.name = "clear_depth_stencil";
    c.layout = layout;
    // Same shape as the colour clear: the value and the first range are copied, and the range
    // count stays in the text.
    c.depth_stencil = *value;
    c.range = ranges[0];
    g_recorder->commands.push_back(c);
}

VKAPI_ATTR void VKAPI_CALL clear_attachments(VkCommandBuffer, std::uint32_t count, const VkClearAttachment* attachments,
                                             std::uint32_t rects, const VkClearRect* rect)
{
    // Compares the first attachment's mask exactly. A combined depth and stencil mask, or a colour
    // mask, is written as "other".
    const char* aspect = attachments[0].aspectMask == VK_IMAGE_ASPECT_DEPTH_BIT     ? "depth"
                         : attachments[0].aspectMask == VK_IMAGE_ASPECT_STENCIL_BIT ? "stencil"
                                                                                     : "other";
    // Only the first rectangle is written, as offset x, offset y, width, height, base layer and
    // layer count, after the attachment and rectangle counts.
    record("vkCmdClearAttachments", count, aspect, rects, rect[0].rect.offset.x, rect[0].rect.offset.y,
           rect[0].rect.extent.width, rect[0].rect.extent.height, rect[0].baseArrayLayer, rect[0].layerCount);
}

// Area, layers, then per colour attachment "c<load>/<store>/<resolve mode>" and
// for depth and stencil "d"/"s" with load/store and the clear value.
VKAPI_ATTR void VKAPI_CALL begin_rendering(VkCommandBuffer, const VkRenderingInfo* info)
{
    // Built by hand because the number of attachment fields varies. Example: a 1920 by 1080 pass
    // with one layer, one colour attachment that clears and stores, and depth cleared to 1 gives
    // "vkCmdBeginRendering 1920x1080 1 c1/0/0 d1/0/1".
    std::ostringstream line;
    line << "vkCmdBeginRendering " << info->renderArea.extent.width << "x" << info->renderArea.extent.height << " "
         << info->layerCount;
    for (std::uint32_t i = 0; i < info->colorAttachmentCount; ++i) {
        const VkRenderingAttachmentInfo& a = info->pColorAttachments[i];
        line << " c" << a.loadOp << "/" << a.storeOp << "/" << a.resolveMode;
    }
    // The depth clear value is printed whatever the load op is, so it shows up even when nothing
    // is cleared.
    if (info->pDepthAttachment)
        line << " d" << info->pDepthAttachment->loadOp << "/" << info->pDepthAttachment->storeOp << "/"
             << info->pDepthAttachment->clearValue.depthStencil.depth;
    if (info->pStencilAttachment)
        line << " s" << info->pStencilAttachment->loadOp << "/" << info->pStencilAttachment->storeOp << "/"
             << info->pStencilAttachment->clearValue.depthStencil.stencil;
    g_recorder->calls.push_back(line.str());
}

VKAPI_ATTR void VKAPI_CALL end_rendering(VkCommandBuffer) { record("vkCmdEndRendering"); }

VKAPI_ATTR void VKAPI_CALL set_depth_bias(VkCommandBuffer, float constant, float clamp, float slope)
{
    record("vkCmdSetDepthBias", constant, clamp, slope);
}

VKAPI_ATTR void VKAPI_CALL set_blend_constants(VkCommandBuffer, const float constants[4])
{
    // All four constants are written in order, using the stream's default float format.
    record("vkCmdSetBlendConstants", constants[0], constants[1], constants[2], constants[3]);
}

VKAPI_ATTR void VKAPI_CALL write_timestamp(VkCommandBuffer, VkPipelineStageFlagBits stage, VkQueryPool pool,
                                           std::uint32_t index)
{
    record("vkCmdWriteTimestamp", stage, number(pool), index);
}

VKAPI_ATTR void VKAPI_CALL reset_query_pool(VkCommandBuffer, VkQueryPool pool, std::uint32_t first,
                                            std::uint32_t count)
{
    record("vkCmdResetQueryPool", number(pool), first, count);
}

VKAPI_ATTR void VKAPI_CALL begin_query(VkCommandBuffer, VkQueryPool pool, std::uint32_t index,
                                       VkQueryControlFlags flags)
{
    record("vkCmdBeginQuery", number(pool), index, flags);
}

VKAPI_ATTR void VKAPI_CALL end_query(VkCommandBuffer, VkQueryPool pool, std::uint32_t index)
{
    record("vkCmdEndQuery", number(pool), index);
}

VKAPI_ATTR void VKAPI_CALL begin_label(VkCommandBuffer, const VkDebugUtilsLabelEXT* label)
{
    // The label text goes in unquoted, so a label with spaces spreads over several words of the
    // line.
    record("vkCmdBeginDebugUtilsLabelEXT", label->pLabelName);
}

VKAPI_ATTR void VKAPI_CALL end_label(VkCommandBuffer) { record("vkCmdEndDebugUtilsLabelEXT"); }

VKAPI_ATTR void VKAPI_CALL set_event(VkCommandBuffer, VkEvent event, VkPipelineStageFlags stages)
{
    record("vkCmdSetEvent", number(event), stages);
}

VKAPI_ATTR void VKAPI_CALL reset_event(VkCommandBuffer, VkEvent event, VkPipelineStageFlags stages)
{
    record("vkCmdResetEvent", number(event), stages);
}

VKAPI_ATTR void VKAPI_CALL set_viewport(VkCommandBuffer, std::uint32_t first, std::uint32_t count,
                                        const VkViewport* viewports)
{
    std::ostringstream line;
    line << "vkCmdSetViewport " << first << " " << count;
    // Each viewport is written in parentheses as x, y, width, height, min depth and max depth.
    // Example: "vkCmdSetViewport 0 1 (0 0 800 600 0 1)".
    for (std::uint32_t i = 0; i < count; ++i)
        line << " (" << viewports[i].x << " " << viewports[i].y << " " << viewports[i].width << " "
             << viewports[i].height << " " << viewports[i].minDepth << " " << viewports[i].maxDepth << ")";
    g_recorder->calls.push_back(line.str());
}
VKAPI_ATTR void VKAPI_CALL set_scissor(VkCommandBuffer, std::uint32_t first, std::uint32_t count, const VkRect2D* rects)
{
    std::ostringstream line;
    line << "vkCmdSetScissor " << first << " " << count;
    // Each scissor is written in parentheses as offset x, offset y, width and height.
    for (std::uint32_t i = 0; i < count; ++i)
        line << " (" << rects[i].offset.x << " " << rects[i].offset.y << " " << rects[i].extent.width << " "
             << rects[i].extent.height << ")";
    g_recorder->calls.push_back(line.str());
}
VKAPI_ATTR void VKAPI_CALL bind_descriptor_sets(VkCommandBuffer, VkPipelineBindPoint point, VkPipelineLayout,
                                                std::uint32_t first, std::uint32_t count, const VkDescriptorSet* sets,
                                                std::uint32_t offset_count, const std::uint32_t* offsets)
{
    std::ostringstream line;
    line << "vkCmdBindDescriptorSets " << (point == VK_PIPELINE_BIND_POINT_COMPUTE ? "compute" : "graphics") << " "
         << first << " " << count << " [";
    // Sets and dynamic offsets each go in brackets, separated by spaces, and an empty list gives
    // "[]". Example: "vkCmdBindDescriptorSets graphics 0 2 [11 12] []".
    for (std::uint32_t i = 0; i < count; ++i)
        line << (i ? " " : "") << number(sets[i]);
    line << "] [";
    for (std::uint32_t i = 0; i < offset_count; ++i)
        line << (i ? " " : "") << offsets[i];
    line << "]";
    g_recorder->calls.push_back(line.str());
}
VKAPI_ATTR void VKAPI_CALL push_descriptor_set_with_template(VkCommandBuffer, VkDescriptorUpdateTemplate update_template,
                                                             VkPipelineLayout layout, std::uint32_t set, const void*)
{
    // The template's data pointer is not read, so only the template, the layout and the set number
    // can be checked.
    record("vkCmdPushDescriptorSetWithTemplateKHR", number(update_template), number(layout), set);
}
VKAPI_ATTR void VKAPI_CALL bind_descriptor_buffers(VkCommandBuffer, std::uint32_t count,
                                                   const VkDescriptorBufferBindingInfoEXT* infos)
{
    std::ostringstream line;
    line << "vkCmdBindDescriptorBuffersEXT " << count;
    // Buffer device addresses are printed in decimal, one per binding info.
    for (std::uint32_t i = 0; i < count; ++i)
        line << " " << infos[i].address;
    g_recorder->calls.push_back(line.str());
}
VKAPI_ATTR void VKAPI_CALL set_descriptor_buffer_offsets(VkCommandBuffer, VkPipelineBindPoint, VkPipelineLayout,
                                                         std::uint32_t first, std::uint32_t count,
                                                         const std::uint32_t* indices, const VkDeviceSize* offsets)
{
    std::ostringstream line;
    line << "vkCmdSetDescriptorBufferOffsetsEXT " << first << " " << count;
    // Each buffer index is paired with its offset as "index:offset". Example:
    // "vkCmdSetDescriptorBufferOffsetsEXT 0 1 0:256".
    for (std::uint32_t i = 0; i < count; ++i)
        line << " " << indices[i] << ":" << offsets[i];
    g_recorder->calls.push_back(line.str());
}
VKAPI_ATTR void VKAPI_CALL set_primitive_topology(VkCommandBuffer, VkPrimitiveTopology topology)
{
    record("vkCmdSetPrimitiveTopologyEXT", topology);
}
VKAPI_ATTR void VKAPI_CALL set_depth_test_enable(VkCommandBuffer, VkBool32 enable)
{
    record("vkCmdSetDepthTestEnableEXT", enable);
}
VKAPI_ATTR void VKAPI_CALL set_depth_write_enable(VkCommandBuffer, VkBool32 enable)
{
    record("vkCmdSetDepthWriteEnableEXT", enable);
}
VKAPI_ATTR void VKAPI_CALL set_stencil_test_enable(VkCommandBuffer, VkBool32 enable)
{
    record("vkCmdSetStencilTestEnableEXT", enable);
}
VKAPI_ATTR void VKAPI_CALL set_stencil_op(VkCommandBuffer, VkStencilFaceFlags face, VkStencilOp fail, VkStencilOp pass,
                                          VkStencilOp depth_fail, VkCompareOp compare)
{
    record("vkCmdSetStencilOpEXT", face, fail, pass, depth_fail, compare);
}
VKAPI_ATTR void VKAPI_CALL set_stencil_reference(VkCommandBuffer, VkStencilFaceFlags face, std::uint32_t value)
{
    record("vkCmdSetStencilReference", face, value);
}
VKAPI_ATTR void VKAPI_CALL set_stencil_compare_mask(VkCommandBuffer, VkStencilFaceFlags face, std::uint32_t value)
{
    record("vkCmdSetStencilCompareMask", face, value);
}
VKAPI_ATTR void VKAPI_CALL set_stencil_write_mask(VkCommandBuffer, VkStencilFaceFlags face, std::uint32_t value)
{
    record("vkCmdSetStencilWriteMask", face, value);
}

VKAPI_ATTR void VKAPI_CALL fill_buffer(VkCommandBuffer, VkBuffer buffer, VkDeviceSize offset, VkDeviceSize size,
                                       std::uint32_t data)
{
    record("vkCmdFillBuffer", number(buffer), offset, size, data);
}

VKAPI_ATTR void VKAPI_CALL write_buffer_marker(VkCommandBuffer, VkPipelineStageFlagBits stage, VkBuffer buffer,
                                               VkDeviceSize offset, std::uint32_t marker)
{
    // Every stage other than top of pipe is written as "bottom".
    record("vkCmdWriteBufferMarkerAMD", stage == VK_PIPELINE_STAGE_TOP_OF_PIPE_BIT ? "top" : "bottom", number(buffer),
           offset, marker);
}

VKAPI_ATTR VkResult VKAPI_CALL get_query_pool_results(VkDevice device, VkQueryPool pool, std::uint32_t first,
                                                      std::uint32_t count, std::size_t size, void* data,
                                                      VkDeviceSize stride, VkQueryResultFlags flags);

// Each entry pairs a volk global pointer with its fake. The list is expanded three times: as saved
// fields, when installing, and when restoring. A new entry needs a fake whose type matches the
// pointer, because installing assigns the fake to it.
#define VK_FAKE_COMMAND_ENTRY_POINTS(X)                                                                              \
    X(vkCmdBindVertexBuffers, bind_vertex_buffers)                                                                  \
    X(vkCmdBindIndexBuffer, bind_index_buffer)                                                                      \
    X(vkCmdDraw, draw)                                                                                              \
    X(vkCmdDrawIndexed, draw_indexed)                                                                               \
    X(vkCmdDrawIndirect, draw_indirect)                                                                             \
    X(vkCmdDrawIndexedIndirect, draw_indexed_indirect)                                                              \
    X(vkCmdDispatch, dispatch)                                                                                      \
    X(vkCmdBindPipeline, bind_pipeline)                                                                             \
    X(vkCmdPipelineBarrier, pipeline_barrier)                                                                       \
    X(vkCmdBlitImage, blit_image)                                                                                   \
    X(vkCmdClearColorImage, clear_color_image)                                                                      \
    X(vkCmdClearDepthStencilImage, clear_depth_stencil_image)                                                       \
    X(vkCmdClearAttachments, clear_attachments)                                                                     \
    X(vkCmdSetDepthBias, set_depth_bias)                                                                            \
    X(vkCmdBeginRendering, begin_rendering)                                                                         \
    X(vkCmdEndRendering, end_rendering)                                                                             \
    X(vkCmdSetBlendConstants, set_blend_constants)                                                                  \
    X(vkCmdWriteTimestamp, write_timestamp)                                                                         \
    X(vkCmdResetQueryPool, reset_query_pool)                                                                        \
    X(vkCmdBeginQuery, begin_query)                                                                                 \
    X(vkCmdEndQuery, end_query)                                                                                     \
    X(vkCmdBeginDebugUtilsLabelEXT, begin_label)                                                                    \
    X(vkCmdEndDebugUtilsLabelEXT, end_label)                                                                        \
    X(vkCmdSetEvent, set_event)                                                                                     \
    X(vkCmdResetEvent, reset_event)                                                                                 \
    X(vkCmdSetViewport, set_viewport)                                                                                \
    X(vkCmdSetScissor, set_scissor)                                                                                  \
    X(vkCmdBindDescriptorSets, bind_descriptor_sets)                                                                 \
    X(vkCmdPushDescriptorSetWithTemplateKHR, push_descriptor_set_with_template)                                      \
    X(vkCmdBindDescriptorBuffersEXT, bind_descriptor_buffers)                                                        \
    X(vkCmdSetDescriptorBufferOffsetsEXT, set_descriptor_buffer_offsets)                                             \
    X(vkCmdSetPrimitiveTopologyEXT, set_primitive_topology)                                                          \
    X(vkCmdSetDepthTestEnableEXT, set_depth_test_enable)                                                             \
    X(vkCmdSetDepthWriteEnableEXT, set_depth_write_enable)                                                           \
    X(vkCmdSetStencilTestEnableEXT, set_stencil_test_enable)                                                         \
    X(vkCmdSetStencilOpEXT, set_stencil_op)                                                                          \
    X(vkCmdSetStencilReference, set_stencil_reference)                                                               \
    X(vkCmdSetStencilCompareMask, set_stencil_compare_mask)                                                          \
    X(vkCmdSetStencilWriteMask, set_stencil_write_mask)                                                              \
    X(vkCmdFillBuffer, fill_buffer)                                                                                 \
    X(vkCmdWriteBufferMarkerAMD, write_buffer_marker)                                                               \
    X(vkGetQueryPoolResults, get_query_pool_results)

struct saved_command_entry_points {
// One field per entry, named like the volk global and of its PFN type. It holds the pointer that
// was in place before installing.
#define VK_FAKE_SAVED(name, fake) PFN_##name name = nullptr;
    VK_FAKE_COMMAND_ENTRY_POINTS(VK_FAKE_SAVED)
#undef VK_FAKE_SAVED
};
// There is only one saved set. Each reinstall overwrites it with whatever volk holds at that
// moment, and that is what the destructor restores.
saved_command_entry_points g_saved_commands;

VKAPI_ATTR VkResult VKAPI_CALL get_query_pool_results(VkDevice device, VkQueryPool pool, std::uint32_t first,
                                                      std::uint32_t count, std::size_t size, void* data,
                                                      VkDeviceSize stride, VkQueryResultFlags flags)
{
    // The call is recorded before the choice below, so the line appears whether or not a callback
    // answers.
    record("vkGetQueryPoolResults", number(pool), first, count);
    // With no callback set, the call is forwarded unchanged to the pointer saved at install.
    if (!g_recorder->query_results)
        return g_saved_commands.vkGetQueryPoolResults(device, pool, first, count, size, data, stride, flags);
    // The callback gets only the pool, the range and the buffer as 64-bit words. Size, stride and
    // flags are not passed on, so the callback alone decides how many words per query it writes
    // and what result code it returns.
    return g_recorder->query_results(pool, first, count, static_cast<std::uint64_t*>(data));
}

} // namespace

// Installing is all the constructor does, so the fakes are live from construction on.
vk_fake_commands::vk_fake_commands() { reinstall(); }

void vk_fake_commands::reinstall()
{
#define VK_FAKE_INSTALL(name, fake)                                                                                  \
    g_saved_commands.name = name;                                                                                             \
    name = fake;
    // For each entry, the current pointer is saved before the fake replaces it.
    VK_FAKE_COMMAND_ENTRY_POINTS(VK_FAKE_INSTALL)
#undef VK_FAKE_INSTALL
    g_recorder = this;
}

vk_fake_commands::~vk_fake_commands()
{
#define VK_FAKE_RESTORE(name, fake) name = g_saved_commands.name;
    // Restores every entry from the saved set. The recorder is then cleared, so no later fake call
    // writes into this object once it is gone.
    VK_FAKE_COMMAND_ENTRY_POINTS(VK_FAKE_RESTORE)
#undef VK_FAKE_RESTORE
    g_recorder = nullptr;
}

// Collects, in recorded order, the lines whose first word is exactly `name`. For example,
// "vkCmdDraw" matches "vkCmdDraw 3 1 0 0" and also a bare "vkCmdDraw", but not "vkCmdDrawIndexed 6
// 1 0 0 0".
std::vector<std::string> vk_fake_commands::of(const std::string& name) const
{
    std::vector<std::string> found;
    for (const std::string& call : calls) {
        // The prefix compare fails on a shorter line before the character after the prefix is
        // read, so that character is looked at only when the line is longer than the name.
        if (call.compare(0, name.size(), name) == 0 && (call.size() == name.size() || call[name.size()] == ' '))
            found.push_back(call);
    }
    return found;
}

std::string vk_fake_commands::last_of(const std::string& name) const
{
    const std::vector<std::string> found = of(name);
    // Returns the latest matching line, or the literal string "none" when nothing matched.
    return found.empty() ? "none" : found.back();
}
