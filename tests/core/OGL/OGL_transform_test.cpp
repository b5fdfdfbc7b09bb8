// The per-thread drawing state: matrix stacks, the transform constants as
// uploaded (coarse offset, device conventions, layouts), the matrix toolkit,
// the scissor, the end of a frame and the graphics layer's view of the state.
#include "core/OGL/OGL_recording_fixture.h"

#include "core/gfx/gfx_buffer_streaming.h"
#include "core/gfx/gfx_drawing_state_hook.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstring>
#include <functional>

namespace {

using OGL_transform = OGL_recording_test;
using OGL_transformDeathTest = OGL_recording_test;

// Built through OGL_matrix_identity so the tests share the library's own identity layout.
OGL_mat44d identity()
{
    OGL_mat44d m;
    OGL_matrix_identity(m.data());
    return m;
}

// Takes the matrix by value and overwrites elements 12 to 14, the translation column in
// column-major order; the caller's matrix is not touched.
OGL_mat44d translated(OGL_mat44d m, double x, double y, double z)
{
    m[12] = x;
    m[13] = y;
    m[14] = z;
    return m;
}

// The single-view block of the state's current transforms.
std::array<float, 68> single_view_block(const OGL_thread_state& state)
{
    // Read by the tests as 68 floats: the coarse offset at 0 to 2, the reduced modelview at 4, its
    // rigid inverse at 20, the adjusted projection at 36 and their product at 52.
    std::array<float, 68> block{};
    OGL_fill_transform_block(state, false, 1, 1, reinterpret_cast<std::byte*>(block.data()));
    return block;
}

// Column-major 4 x 4 float matrix at float index `at` times (x, y, z, w).
std::array<float, 4> apply(const float* m, std::array<float, 4> v)
{
    // Row r of the result sums m[4c + r] * v[c] over the four columns c, which is the column-major
    // product.
    std::array<float, 4> out{};
    for (int row = 0; row < 4; ++row)
        out[static_cast<std::size_t>(row)] = m[row] * v[0] + m[4 + row] * v[1] + m[8 + row] * v[2] + m[12 + row] * v[3];
    return out;
}

// Each case runs in its own death-test child, so its pushes and pops leave the fixture's state
// alone; the message is matched against the assertion text.
TEST_F(OGL_transformDeathTest, StackMisuseStopsWithItsAssertion)
{
    struct misuse {
        const char* name;
        std::function<void()> act;
        const char* message;
    };
    const misuse cases[] = {
            {"41st modelview push",
             [] {
                 // The stack allows 40 entries, so only the 41st push finds mv_stack_top no longer
                 // below 40.
                 for (int i = 0; i < 41; ++i)
                     OGL_push_matrix();
             },
             "gl->mv_stack_top < 40"},
            {"modelview pop of an empty stack", [] { OGL_pop_matrix(); }, "gl->mv_stack_top > 0"},
            {"4th projection push",
             [] {
                 // The projection stack allows three entries, so the fourth push stops.
                 for (int i = 0; i < 4; ++i)
                     OGL_push_projection();
             },
             "gl->proj_stack_top < 3"},
            {"projection pop of an empty stack", [] { OGL_pop_projection(); }, "gl->proj_stack_top > 0"},
    };
    for (const misuse& c : cases)
        EXPECT_DEATH(c.act(), c.message) << c.name;
}

// Each push first stores i in the translation x, so every one of the 40 entries can be told apart
// when popped; 40 pushes reach the limit without tripping the assertion.
TEST_F(OGL_transform, FortyPushesRestoreInOrderAndProjectionPushesUseModelviewEntries)
{
    for (int i = 0; i < 40; ++i) {
        state->modelview[12] = i;
        OGL_push_matrix();
    }
    EXPECT_EQ(state->mv_stack_top, 40);
    // The flags are cleared before each pop, so every pop is shown to set transforms_changed on
    // its own while the entries come back in reverse order.
    for (int i = 39; i >= 0; --i) {
        state->flags = 0;
        OGL_pop_matrix();
        EXPECT_EQ(state->modelview[12], i);
        EXPECT_TRUE(state->flags & OGL_flags::transforms_changed);
    }

    OGL_set_ortho(0, 800, 0, 600, -1, 1);
    const OGL_mat44d ortho = state->projections[0];
    for (int i = 0; i < 3; ++i)
        OGL_push_projection();
    EXPECT_EQ(state->proj_stack_top, 3);
    // Because a projection push also pushes the modelview, the 77 written into the modelview after
    // the pushes is gone once the three projection pops restore it.
    EXPECT_EQ(state->mv_stack_top, 3) << "each projection push also pushes the modelview";
    OGL_set_ortho(0, 10, 0, 10, -1, 1);
    state->modelview[13] = 77;
    for (int i = 0; i < 3; ++i)
        OGL_pop_projection();
    EXPECT_EQ(state->projections[0], ortho);
    EXPECT_EQ(state->modelview[13], 0.0);
    EXPECT_EQ(state->mv_stack_top, 0);
}

TEST_F(OGL_transform, CoarseOffsetKeepsTheUploadedModelviewNearTheOrigin)
{
    // Elements 0, 5 and 10 are the diagonal; setting them to 2 gives columns of length 2, not a
    // rotation.
    OGL_mat44d scaled = identity();
    for (int k : {0, 5, 10})
        scaled[static_cast<std::size_t>(k)] = 2.0; // columns of length 2
    // Column 0 becomes (0, 1, 0) and column 1 becomes (-1, 0, 0), so model x is carried onto world
    // y.
    OGL_mat44d turned{}; // 90 degrees about z: x goes to y
    turned[1] = 1.0;
    turned[4] = -1.0;
    turned[10] = 1.0;
    turned[15] = 1.0;
    struct coarse_case {
        const char* name;
        OGL_mat44d modelview;
        std::array<float, 3> offset;
        std::array<float, 3> translation;
    };
    // The offset is in model space and the reduced translation is M applied to the offset plus t.
    // For "offset along the rotated axes", turned maps (-8192, 0, 0) to (0, -8192, 0), and adding
    // (0, 10000, 0) gives (0, 1808, 0). For "far along x", 10000 becomes 1808 with an offset of
    // -8192.
    const coarse_case cases[] = {
            {"far along x", translated(identity(), 10000, 0, 0), {-8192, 0, 0}, {1808, 0, 0}},
            {"scaled rotation", translated(scaled, 10000, 0, 0), {0, 0, 0}, {10000, 0, 0}},
            {"halves round away from zero", translated(identity(), -10000, 6144, 2047), {8192, -8192, 0},
             {-1808, -2048, 2047}},
            {"offset along the rotated axes", translated(turned, 0, 10000, 0), {-8192, 0, 0}, {0, 1808, 0}},
            {"near the origin", translated(identity(), 2047, -2047, 0), {0, 0, 0}, {2047, -2047, 0}},
    };
    for (const coarse_case& c : cases) {
        state->modelview = c.modelview;
        const std::array<float, 68> block = single_view_block(*state);
        EXPECT_EQ((std::array<float, 3>{block[0], block[1], block[2]}), c.offset) << c.name;
        EXPECT_EQ((std::array<float, 3>{block[4 + 12], block[4 + 13], block[4 + 14]}), c.translation) << c.name;
        // A zero offset together with a translation of 10000 singles out the scaled case, whose
        // columns of length 2 a rigid inverse cannot undo.
        if (c.offset == std::array<float, 3>{0, 0, 0} && c.translation[0] == 10000)
            continue; // not a rotation: its rigid inverse does not undo it
        // The rigid inverse undoes the reduced modelview.
        const std::array<float, 4> there = apply(&block[4], {1, 2, 3, 1});
        const std::array<float, 4> back = apply(&block[20], there);
        for (int k = 0; k < 3; ++k)
            EXPECT_NEAR(back[static_cast<std::size_t>(k)], k + 1.0f, 1e-3f) << c.name;
    }
}

TEST_F(OGL_transform, DeviceConventionsChangeOnlyTheUploadedProjection)
{
    // This ortho has near -1 and far 1, so eye z = 1 is the near plane; the top edge is y = 50.
    OGL_set_ortho(0, 100, 0, 50, -1, 1);
    const OGL_mat44d before = state->projections[0];
    struct convention {
        const char* name;
        bool reverse_z, flip_y;
        float near_depth, far_depth, top_y;
    };
    const convention cases[] = {
            {"plain", false, false, -1.0f, 1.0f, 1.0f},
            {"reverse Z", true, false, 1.0f, 0.0f, 1.0f},
            {"y-up pass", false, true, -1.0f, 1.0f, -1.0f},
            {"both", true, true, 1.0f, 0.0f, -1.0f},
    };
    for (const convention& c : cases) {
        state->native_reverse_z = c.reverse_z;
        state->flip_y = c.flip_y;
        const std::array<float, 68> block = single_view_block(*state);
        const float* projection = &block[36];
        // The near plane (near = -1) is at eye z = 1, the far one at z = -1.
        EXPECT_FLOAT_EQ(apply(projection, {0, 0, 1, 1})[2], c.near_depth) << c.name;
        EXPECT_FLOAT_EQ(apply(projection, {0, 0, -1, 1})[2], c.far_depth) << c.name;
        EXPECT_FLOAT_EQ(apply(projection, {0, 50, 0, 1})[1], c.top_y) << c.name;
        // P x M' is the adjusted projection times the reduced modelview.
        EXPECT_FLOAT_EQ(apply(&block[52], {100, 50, 1, 1})[2], c.near_depth) << c.name;
        EXPECT_EQ(state->projections[0], before) << c.name << ": the state's projection is unchanged";
    }
}

TEST_F(OGL_transform, UploadsTheLayoutTheViewFlagReadsAndOnlyWhenSomethingChanged)
{
    // Outside a pass the multi-view layout is read.
    OGL_update_transform_buffer();
    // With no pass begun, the flag says multi-view and the slice has the multi-view block's size.
    ASSERT_TRUE(state->transform_buffer);
    EXPECT_TRUE(state->transform_buffer_multi_view);
    EXPECT_EQ(state->transform_buffer->get_memory_ref().size, OGL_multi_view_transform_block_bytes);
    EXPECT_EQ(state->flags & OGL_flags::transforms_never_uploaded, OGL_flags::transforms_never_uploaded)
            << "the backend clears the flags once it bound the constants";

    // A pass without viewport arrays reads the single-view layout.
    begin_pass();
    // The flags are cleared to show that a layout change alone forces a new buffer and upload.
    state->flags = 0;
    OGL_update_transform_buffer();
    EXPECT_FALSE(state->transform_buffer_multi_view);
    const gfx_memory_ref single = state->transform_buffer->get_memory_ref();
    EXPECT_EQ(single.size, OGL_transform_block_bytes) << "a new buffer for the other layout uploads at once";

    // With the flags still clear and the layout the same, the same slice is kept; a reset then
    // marks the transforms changed and a new slice follows.
    state->flags = 0;
    OGL_update_transform_buffer();
    EXPECT_EQ(state->transform_buffer->get_memory_ref(), single) << "nothing changed: no new slice";
    OGL_reset_transforms();
    OGL_update_transform_buffer();
    EXPECT_NE(state->transform_buffer->get_memory_ref(), single);

    // A new frame leaves the slice stale: it is written again.
    const gfx_memory_ref before_frame = state->transform_buffer->get_memory_ref();
    // Ending the frame makes the slice stale, so the update writes it again even though no flag is
    // set.
    state->flags = 0;
    device.end_frame();
    OGL_update_transform_buffer();
    EXPECT_NE(state->transform_buffer->get_memory_ref(), before_frame);
}

TEST_F(OGL_transform, MultiViewHeaderCountsViewsAndViewports)
{
    // The 9 stored in reserved comes back as the fourth header word.
    state->reserved = 9;
    OGL_set_ortho(-1, 1, -1, 1, -1, 1);
    std::array<std::int32_t, 264> block{};
    OGL_fill_transform_block(*state, true, 1, 0, reinterpret_cast<std::byte*>(block.data()));
    EXPECT_EQ((std::array<std::int32_t, 4>{block[0], block[1], block[2], block[3]}),
              (std::array<std::int32_t, 4>{0, 1, 1, 9}));
    float mvp[16];
    // Integer index 200 is byte 800; the ortho over -1..1 leaves x as it is, so 0.5 maps to 0.5.
    std::memcpy(mvp, &block[200], sizeof mvp);
    EXPECT_FLOAT_EQ(apply(mvp, {0.5f, 0, 0, 1})[0], 0.5f) << "view 0's P x MV at offset 800";
}

TEST(OGL_matrix, InverseAndUnprojection)
{
    // Columns (2,0,0,0), (0,0,3,0), (0,-4,0,0) and (5,6,7,1) give an invertible matrix with a
    // translation.
    const float m[16] = {2, 0, 0, 0, 0, 0, 3, 0, 0, -4, 0, 0, 5, 6, 7, 1};
    float inverse[16], product[16];
    ASSERT_TRUE(OGL_matrix_invert(inverse, m));
    OGL_matrix_multiply(product, m, inverse);
    // The indices with i % 5 == 0 (0, 5, 10 and 15) are the diagonal of m times its inverse.
    for (int i = 0; i < 16; ++i)
        EXPECT_NEAR(product[i], i % 5 == 0 ? 1.0f : 0.0f, 1e-6f) << i;
    // Its second column is twice its first, so it has no inverse; the all-zero double matrix
    // checks the double overload.
    const float singular[16] = {1, 2, 3, 4, 2, 4, 6, 8, 0, 0, 1, 0, 0, 0, 0, 1};
    EXPECT_FALSE(OGL_matrix_invert(inverse, singular));
    double d_inverse[16];
    const double d_singular[16] = {};
    EXPECT_FALSE(OGL_matrix_invert(d_inverse, d_singular));

    const float id[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    // The viewport spans x 10 to 210 and y 20 to 120. Window (110, 70) is its centre, NDC (0, 0),
    // and depth 0.5 maps to z 0; the corner (210, 120) at depth 1 maps to (1, 1, 1).
    const std::int32_t viewport[4] = {10, 20, 200, 100};
    struct unproject_case {
        const char* name;
        float x, y, depth;
        const float* projection;
        bool found;
        std::array<float, 3> point;
    };
    // A projection whose W row is zero makes every point one at infinity.
    const float no_w[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 1, 0};
    const unproject_case cases[] = {
            {"viewport centre", 110, 70, 0.5f, id, true, {0, 0, 0}},
            {"corner at the far plane", 210, 120, 1.0f, id, true, {1, 1, 1}},
            {"singular transform", 110, 70, 0.5f, singular, false, {}},
            {"point at infinity", 110, 70, 0.5f, no_w, false, {}},
    };
    for (const unproject_case& c : cases) {
        // The outputs start at -7, so a found point shows they were written.
        float x = -7, y = -7, z = -7;
        EXPECT_EQ(OGL_unproject(c.x, c.y, c.depth, id, c.projection, viewport, &x, &y, &z), c.found) << c.name;
        if (c.found) {
            EXPECT_EQ((std::array<float, 3>{x, y, z}), c.point) << c.name;
        }
    }
}

TEST_F(OGL_transform, ScissorIsSentOncePerRectangleAndAgainInANewPass)
{
    begin_pass();
    OGL_set_ortho(0, 100, 0, 100, -1, 1);
    const std::size_t first = record_count();
    // The repeated rectangle records nothing; only the first call sends it and enables the
    // scissor.
    OGL_set_scissor(10, 20, 30, 40);
    OGL_set_scissor(10, 20, 30, 40);
    EXPECT_EQ(records(first), (std::vector<std::string>{"scissor 10 20 30 40", "scissor on"}));

    gfx_cmd_end_render_pass();
    begin_pass();
    // A new pass resets the cached rectangle to -999 entries, so the same rectangle is sent again,
    // this time without "scissor on".
    EXPECT_EQ(state->scissor, (std::array<std::int32_t, 4>{-999, -999, -999, -999}));
    const std::size_t again = record_count();
    OGL_set_scissor(10, 20, 30, 40);
    EXPECT_EQ(records(again), (std::vector<std::string>{"scissor 10 20 30 40"}));

    const std::size_t rest = record_count();
    // Rounding outward: x 10.5 to 40.6 becomes 10 to 41, width 31; y 20.2 to 60.8 becomes 20 to
    // 61, height 41.
    OGL_set_scissor_window(10.5f, 20.2f, 30.1f, 40.6f); // rounded outward
    OGL_set_scissor(50, 10, -20, 5);                     // negative width
    // x -50 to 30 is clamped to 0 to 30 and y 90 to 140 to 90 to 100, giving 0 90 30 10; the
    // second clear sends nothing.
    OGL_set_scissor(-50, 90, 80, 50);                    // clamped to the viewport
    OGL_clear_scissor();
    OGL_clear_scissor();
    EXPECT_EQ(records(rest), (std::vector<std::string>{"scissor 10 20 31 41", "scissor 50 10 0 5",
                                                       "scissor 0 90 30 10", "scissor off"}));
}

TEST_F(OGL_transform, SwapFrameMakesTheColourWhiteThenEndsAndBeginsTheFrame)
{
    OGL_set_color_uniform(2, 1, 0, 0, 1);
    state->current_color = {1, 0, 0, 1};
    device.calls.clear();
    // The calls come in this order: the colour constant's change, then end_frame and begin_frame,
    // and slot 1 of the environment constants turns white.
    OGL_swap_frame();
    EXPECT_EQ(device.calls, (std::vector<std::string>{"on_constants_changed 4 2", "end_frame", "begin_frame"}));
    EXPECT_EQ(state->current_color, (std::array<float, 4>{1, 1, 1, 1}));
    const float* constant = gfx_env_constants().values[1];
    EXPECT_EQ((std::array<float, 4>{constant[0], constant[1], constant[2], constant[3]}),
              (std::array<float, 4>{1, 1, 1, 1}));
}

TEST_F(OGL_transform, TheGraphicsLayerSeesTheThreadsState)
{
    // A fresh state has no uploaded transforms, the scissor {0, 0, -1, -1} and the device's
    // reverse-Z setting.
    EXPECT_EQ(state->flags, OGL_flags::transforms_never_uploaded);
    EXPECT_EQ(state->scissor, (std::array<std::int32_t, 4>{0, 0, -1, -1}));
    EXPECT_EQ(state->blend_choices, (std::array<std::int32_t, 4>{0, 3, 1, 2}));
    EXPECT_EQ(state->native_reverse_z, device.native_reverse_z ? 1 : 0);

    gfx_drawing_state_hook& hook = gfx_drawing_state();
    // The flags are cleared so that each later step shows the flag it sets: the pass sets
    // transforms_changed and the constant adds env_constants_changed.
    state->flags = 0;
    begin_pass();
    EXPECT_EQ(state->flags, OGL_flags::transforms_changed) << "a pass begins";
    gfx_set_env_constant(4, 7, 0.25f, 0.5f, 0.75f, 1.0f);
    EXPECT_EQ(state->flags, OGL_flags::transforms_changed | OGL_flags::env_constants_changed);
    hook.set_y_up(true);
    EXPECT_EQ(state->flip_y, 1);
    EXPECT_TRUE(hook.y_up());
    EXPECT_EQ(hook.view_count(), 1u);

    state->modelview = translated(identity(), 3, 4, 5);
    OGL_set_ortho(0, 2, 0, 2, -1, 1);
    const gfx_drawing_transform transform = hook.current_transform();
    EXPECT_EQ(transform.modelview, state->modelview);
    EXPECT_EQ(transform.projection, state->projections[0]);
    EXPECT_EQ(transform.reverse_depth, state->native_reverse_z != 0);

    hook.update_transform_buffer();
    EXPECT_EQ(hook.transform_buffer(), state->transform_buffer.get());
    const float id[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    const std::int32_t viewport[4] = {0, 0, 10, 10};
    float out[3];
    ASSERT_TRUE(hook.unproject(5, 5, 0.5f, id, id, viewport, out));
    EXPECT_EQ((std::array<float, 3>{out[0], out[1], out[2]}), (std::array<float, 3>{0, 0, 0}));

    // Once the state is freed, the hook reports flags of 0. A new state is then created so the
    // fixture's teardown has one to use.
    OGL_thread_state_free();
    EXPECT_EQ(OGL_current_state(), nullptr) << "a freed state leaves the slot empty";
    EXPECT_EQ(hook.flags(), 0u);
    state = OGL_thread_state_create();
}

} // namespace
