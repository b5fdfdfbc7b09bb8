/*
 * Keeps one process-wide 80-byte constant buffer of environment values, tied to the device that
 * was current when environment_ubo_init_once made it. current_buffer yields the buffer only while
 * that device is still current, so on another device the update and get calls do nothing until
 * init runs there. Each write refills the block, counts the write in a named variable and raises
 * env_constants_changed on the calling thread's state. environment_ubo_get writes first whenever
 * the buffer's slice is no longer current.
 */
#include "core/OGL/environment.h"

#include "core/OGL/OGL_transform.h"
#include "core/gfx/gfx_buffer_streaming.h"
#include "core/gfx/gfx_logical_device.h"
#include "core/thread/exce_class.h"
#include "core/utils/UTL_named_var.h"

#include <cmath>
#include <cstring>
#include <memory>

namespace {

const char* const source_name = "core/OGL/environment";

// The 15 floats fill 60 bytes; fill zeroes the remaining 20.
constexpr std::size_t block_bytes = 80;

UTL_named_var write_count("ubo/num_write/environment", 2, 0.0f);
UTL_named_var light_storage_scale("photometric/light_storage_scale", 5, 1.0f);

// The scene's environment record: the items the block reads.
struct environment_record {
    float items_19_21[3] = {0, 0, 0};
    float item_10 = 1.5e-05f;
    float items_11_13[3] = {0, 0, 1};
    float item_25 = 0;
    float item_24 = 0; // an angle, radians
};

// The buffer and the device it was made on (a test program makes several
// devices one after another).
struct environment_buffer {
    std::unique_ptr<gfx_constant_buffer_streaming> buffer;
    gfx_logical_device* device = nullptr;
};

environment_buffer& s_environment_ubo()
{
    static environment_buffer made;
    return made;
}

gfx_constant_buffer_streaming* current_buffer()
{
    environment_buffer& ubo = s_environment_ubo();
    gfx_logical_device* device = gfx_get_current_device();
    return ubo.buffer && device && ubo.device == device ? ubo.buffer.get() : nullptr;
}

void fill(std::byte* out)
{
    // A fresh default record is made on each call, so only the light storage scale varies between
    // writes.
    const environment_record record;
    const float scale = light_storage_scale.get_float();
    const float angle = record.item_24;
    // Example with angle 0 and scale 1: the last three values are -1, 0 and 0, and the scale pair
    // is 1 and 1.
    const float values[15] = {
        record.items_19_21[0], record.items_19_21[1], record.items_19_21[2], record.item_10,
        record.items_11_13[0], record.items_11_13[1], record.items_11_13[2], 1000.0f,
        0.0f, record.item_25, scale, 1.0f / scale,
        -std::cos(angle), std::sin(angle), angle,
    };
    std::memset(out, 0, block_bytes);
    std::memcpy(out, values, sizeof values);
}

void write(gfx_constant_buffer_streaming& buffer)
{
    fill(buffer.map(block_bytes));
    buffer.unmap();
    write_count.float_value() += 1.0f;
    if (OGL_thread_state* state = OGL_current_state())
        state->flags |= OGL_flags::env_constants_changed;
}

} // namespace

void environment_ubo_init_once()
{
    gfx_logical_device* device = gfx_get_current_device();
    // Returns without change when there is no device or a buffer already exists for the current
    // one.
    if (!device || current_buffer())
        return;
    environment_buffer& ubo = s_environment_ubo();
    // Replaces any buffer that was made on an earlier device.
    ubo.buffer = std::make_unique<gfx_constant_buffer_streaming>(device, gfx_buffer_usage::constant);
    ubo.device = device;
}

void environment_ubo_update()
{
    if (gfx_constant_buffer_streaming* buffer = current_buffer())
        write(*buffer);
}

gfx_buffer* environment_ubo_get()
{
    gfx_constant_buffer_streaming* buffer = current_buffer();
    if (!buffer)
        return nullptr;
    if (!buffer->is_current())
        write(*buffer);
    // Fatal if the slice is still stale after a write.
    if (!buffer->is_current())
        assert_failed("s_environment_ubo->is_valid()", source_name, __LINE__);
    return buffer;
}

// Drops both the buffer and the device pointer, so the next init makes a new buffer.
void environment_ubo_release() { s_environment_ubo() = {}; }
