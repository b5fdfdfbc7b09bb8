// The environment constants on the recording device: the block's bytes as
// the GPU reads them, the write counter and the drawing-state flag of each
// write, the refill of a stale slice and what the backend binds.
#include "core/OGL/environment.h"

#include "OGL_recording_fixture.h"
#include "core/gfx/gfx_buffer_allocator.h"
#include "core/gfx/gfx_drawing_state_hook.h"
#include "core/utils/UTL_named_var.h"

#include <gtest/gtest.h>

#include <array>
#include <cstring>

namespace {

class environment_constants : public OGL_recording_test {
protected:
    ~environment_constants() override
    {
        environment_ubo_release();
        scale.set(1.0f);
    }

    static float writes() { return UTL_named_var_find("ubo/num_write/environment")->get_float(); }

    // The 80 bytes of the buffer's slice, read where the GPU reads them.
    std::array<float, 20> block()
    {
        const gfx_memory_ref ref = environment_ubo_get()->get_memory_ref();
        EXPECT_EQ(ref.size, 80u);
        gfx_buffer_allocator* allocator = device.get_buffer_allocator(gfx_buffer_usage::constant);
        gfx_buffer_allocator::buffer_allocation* memory = allocator->find_block(ref);
        std::array<float, 20> values{};
        if (memory)
            std::memcpy(values.data(), memory->mapping + ref.offset, sizeof values);
        else
            ADD_FAILURE() << "the slice is not in the current block";
        return values;
    }

    UTL_named_var& scale = *UTL_named_var_find("photometric/light_storage_scale");
};

TEST_F(environment_constants, nothing_exists_before_the_buffer_is_made)
{
    const float before = writes();
    state->flags = 0;
    environment_ubo_update();
    EXPECT_EQ(environment_ubo_get(), nullptr);
    EXPECT_EQ(gfx_drawing_state().environment_buffer(), nullptr);
    EXPECT_EQ(writes(), before);
    EXPECT_EQ(state->flags, 0u);
}

TEST_F(environment_constants, each_update_writes_the_block_counts_once_and_flags_the_state)
{
    environment_ubo_init_once();
    for (int frame = 0; frame < 2; ++frame) {
        const float before = writes();
        state->flags = OGL_flags::transforms_changed;
        environment_ubo_update();
        EXPECT_EQ(writes(), before + 1.0f);
        EXPECT_EQ(state->flags, OGL_flags::transforms_changed | OGL_flags::env_constants_changed);
    }
    const std::array<float, 20> expected = {0, 0, 0, 1.5e-05f, 0, 0, 1, 1000, 0, 0, 1, 1, -1, 0, 0, 0, 0, 0, 0, 0};
    EXPECT_EQ(block(), expected);

    // The light storage scale and its inverse, read at each write.
    scale.set(4.0f);
    environment_ubo_update();
    const std::array<float, 20> scaled = block();
    EXPECT_EQ(scaled[10], 4.0f);
    EXPECT_EQ(scaled[11], 0.25f);
}

TEST_F(environment_constants, a_stale_slice_is_written_again_before_it_is_handed_out)
{
    environment_ubo_init_once();
    gfx_buffer* buffer = environment_ubo_get();
    ASSERT_NE(buffer, nullptr);
    environment_ubo_init_once();
    EXPECT_EQ(environment_ubo_get(), buffer) << "a second start-up keeps the buffer";

    const gfx_memory_ref first = buffer->get_memory_ref();
    const float before = writes();
    EXPECT_EQ(environment_ubo_get()->get_memory_ref(), first) << "a current slice is handed out as it is";
    EXPECT_EQ(writes(), before);

    // The frame ends: the allocator recycles and the slice goes stale.
    device.end_frame();
    device.begin_frame();
    EXPECT_EQ(environment_ubo_get(), buffer);
    EXPECT_NE(buffer->get_memory_ref(), first);
    EXPECT_EQ(writes(), before + 1.0f);
    EXPECT_EQ(block()[7], 1000.0f);
}

TEST_F(environment_constants, the_backend_binds_this_buffer_with_every_draw)
{
    environment_ubo_init_once();
    EXPECT_EQ(gfx_drawing_state().environment_buffer(), environment_ubo_get());

    // Without a drawing state the write still happens.
    OGL_thread_state_free();
    const float before = writes();
    environment_ubo_update();
    EXPECT_EQ(writes(), before + 1.0f);
    state = OGL_thread_state_create();
}

} // namespace
