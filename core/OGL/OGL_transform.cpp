/*
 * Keeps each drawing thread's matrices, scissor cache and colour in a state object reached through
 * one thread-local slot, and turns that state into the transform constants that shaders read. The
 * setters (reset, push and pop, ortho, load) change the modelview or the projections and raise
 * transforms_changed. OGL_update_transform_buffer then picks the single-view or multi-view layout
 * from the current command buffer and writes the block through OGL_fill_transform_block, which
 * splits off a coarse translation and adds inverse and combined matrices. Every state operation
 * goes through state(), so OGL_thread_state_create must run on the thread first. The matrix
 * helpers work on column-major arrays and touch no state.
 */
#include "core/OGL/OGL_transform.h"


#include "core/gfx/gfx_buffer_streaming.h"
#include "core/gfx/gfx_command_buffer.h"
#include "core/gfx/gfx_commands.h"
#include "core/gfx/gfx_logical_device.h"
#include "core/gfx/gfx_shader_module.h"
#include "core/thread/UTL_main_thread.h"
#include "core/thread/exce_class.h"
#include "core/utils/UTL_profiler.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>

// The slot index is meaningful only once slot_made is true, since OGL_current_state reads it only
// then.
UTL_tls_slot g_cur_gl_ctx{};

namespace {

const char* const source_name = "core/OGL/OGL_transform";

// Set once on the main thread; read by the threads started with graphics.
std::atomic<bool> slot_made{false};

// Fatal rather than null, because every caller below dereferences the state at once.
OGL_thread_state& state()
{
    OGL_thread_state* s = OGL_current_state();
    if (!s)
        assert_failed("gl", source_name, __LINE__);
    return *s;
}

// i % 5 == 0 picks elements 0, 5, 10 and 15, the diagonal of a column-major 4 x 4.
template <class T>
void identity(T* m)
{
    for (int i = 0; i < 16; ++i)
        m[i] = (i % 5 == 0) ? T(1) : T(0);
}

// Column-major: element (row, column) sits at column*4+row, and each sum runs along a row of a and
// down a column of b. The product goes to a local array and is copied at the end, which is what
// lets out alias a or b.
template <class T>
void multiply(T* out, const T* a, const T* b)
{
    T result[16];
    for (int column = 0; column < 4; ++column)
        for (int row = 0; row < 4; ++row) {
            T sum = 0;
            for (int k = 0; k < 4; ++k)
                sum += a[k * 4 + row] * b[column * 4 + k];
            result[column * 4 + row] = sum;
        }
    std::copy(result, result + 16, out);
}

// Works on the row-major augmented [m | I] and reduces the left half to I, which leaves the
// inverse on the right. Each column takes the row with the largest magnitude as its pivot. Only an
// exactly zero pivot returns false, and it does so before out is written, so a nearly singular
// matrix still yields a result.
template <class T>
bool invert(T* out, const T* m)
{
    // [m | I], rows of eight.
    T work[4][8];
    for (int row = 0; row < 4; ++row)
        for (int column = 0; column < 4; ++column) {
            // Transposes the column-major input into rows.
            work[row][column] = m[column * 4 + row];
            work[row][column + 4] = row == column ? T(1) : T(0);
        }
    for (int column = 0; column < 4; ++column) {
        int pivot = column;
        for (int row = column + 1; row < 4; ++row)
            if (std::abs(work[row][column]) > std::abs(work[pivot][column]))
                pivot = row;
        if (work[pivot][column] == T(0))
            return false;
        if (pivot != column)
            std::swap(work[pivot], work[column]);
        // The pivot row is scaled to a leading 1 before the column is eliminated from the other
        // three rows.
        const T scale = T(1) / work[column][column];
        for (T& value : work[column])
            value *= scale;
        for (int row = 0; row < 4; ++row) {
            if (row == column)
                continue;
            const T factor = work[row][column];
            if (factor == T(0))
                continue;
            for (int k = 0; k < 8; ++k)
                work[row][k] -= factor * work[column][k];
        }
    }
    for (int row = 0; row < 4; ++row)
        for (int column = 0; column < 4; ++column)
            out[column * 4 + row] = work[row][column + 4];
    return true;
}

// The inverse of a rotation-and-translation matrix: the transposed 3 x 3
// and the translation -R^T t.
OGL_mat44d rigid_inverse(const OGL_mat44d& m)
{
    // The zero start leaves row 3 of the first three columns at 0.
    OGL_mat44d out{};
    for (int row = 0; row < 3; ++row)
        for (int column = 0; column < 3; ++column)
            out[column * 4 + row] = m[row * 4 + column];
    // m[row*4+c] is element (c, row), that is R^T(row, c), so each entry is a component of -R^T t.
    // Only a rotation-and-translation input gives the true inverse; scale or shear is not undone.
    for (int row = 0; row < 3; ++row)
        out[12 + row] = -(m[row * 4 + 0] * m[12] + m[row * 4 + 1] * m[13] + m[row * 4 + 2] * m[14]);
    out[15] = 1.0;
    return out;
}

// The projection as the device takes it: the Y row negated for a y-up pass,
// depth -1..1 mapped to 1..0 for a device with reverse Z. A copy, so the
// state's projection stays exactly as it was.
OGL_mat44d device_projection(const OGL_mat44d& p, bool flip_y, bool reverse_z)
{
    OGL_mat44d out = p;
    if (flip_y)
        for (int column = 0; column < 4; ++column)
            out[column * 4 + 1] = -out[column * 4 + 1];
    // Row 2 becomes 0.5 row3 - 0.5 row2. Clip z = -w gives z' = w (depth 1), and z = w gives z' =
    // 0 (depth 0).
    if (reverse_z)
        for (int column = 0; column < 4; ++column)
            out[column * 4 + 2] = 0.5 * out[column * 4 + 3] - 0.5 * out[column * 4 + 2];
    return out;
}

// The 16 doubles are narrowed to floats and stored as 64 bytes at offset.
void put_matrix(std::byte* out, std::size_t offset, const OGL_mat44d& m)
{
    float values[16];
    for (int i = 0; i < 16; ++i)
        values[i] = static_cast<float>(m[i]);
    std::memcpy(out + offset, values, sizeof values);
}

void put_floats(std::byte* out, std::size_t offset, const float* values, std::size_t count)
{
    std::memcpy(out + offset, values, count * sizeof(float));
}

void put_int(std::byte* out, std::size_t offset, std::int32_t value) { std::memcpy(out + offset, &value, 4); }

OGL_mat44d times(const OGL_mat44d& a, const OGL_mat44d& b)
{
    OGL_mat44d out;
    multiply(out.data(), a.data(), b.data());
    return out;
}

// Compares the squared length of the column's xyz with 1, within 0.001. Orthogonality between
// columns is not checked.
bool squared_length_near_one(const OGL_mat44d& m, int column)
{
    const double x = m[column * 4], y = m[column * 4 + 1], z = m[column * 4 + 2];
    const double length = x * x + y * y + z * z;
    return length > 0.999 && length < 1.001;
}

// Whether the transforms are uploaded for the multi-view layout: the view
// flag the legacy programs choose (a pass that offers viewport arrays, or
// no pass at all) must read the same layout.
bool multi_view_layout(gfx_logical_device& device)
{
    // No command buffer gives the single-view layout and being outside a pass gives multi-view.
    // Inside a pass, multi-view is used only when the pass's flags allow viewport arrays.
    gfx_command_buffer* command_buffer = device.get_current_command_buffer();
    if (!command_buffer)
        return false;
    if (!command_buffer->in_render_pass())
        return true;
    return gfx_supports_viewport_array(device, command_buffer->get_rendering_info().flags);
}

} // namespace

// ---- State ------------------------------------------------------------------------------------------

OGL_thread_state::OGL_thread_state()
{
    // Only the modelview, view 0 and projection 0 become identity. The other views and projections
    // stay all zero until OGL_set_ortho or a caller fills them.
    identity(modelview.data());
    identity(view_matrices[0].data());
    identity(projections[0].data());
}

OGL_thread_state::~OGL_thread_state() = default;

OGL_thread_state* OGL_thread_state_create()
{
    // One slot for the process: a second state made on the main thread (a
    // second main window, a test) keeps the slot every other thread uses.
    // Before the main thread is recorded, the caller counts as it (as it
    // does for the alerts).
    if (!slot_made && (is_main_thread() || !main_thread_registered())) {
        // The index is allocated only here, and slot_made is set after it, so a thread that sees
        // slot_made true reads a valid index.
        g_cur_gl_ctx = UTL_tls_alloc();
        slot_made = true;
    }
    // A non-main thread that arrives before the main thread has made the slot is fatal.
    if (!slot_made)
        assert_failed("g_cur_gl_ctx", source_name, __LINE__);
    auto* made = new OGL_thread_state();
    if (gfx_logical_device* device = gfx_get_current_device())
        made->native_reverse_z = device->native_reverse_z ? 1 : 0;
    // Marks the state as made here, the only kind that OGL_thread_state_free deletes.
    made->owned = 1;
    // A state the thread made before is replaced, not leaked.
    OGL_thread_state_free();
    UTL_tls_set(g_cur_gl_ctx, made);
    return made;
}

void OGL_thread_state_free()
{
    OGL_thread_state* s = OGL_current_state();
    // A state that other code put in the slot (owned not 1) is neither deleted nor removed from
    // the slot.
    if (!s || s->owned != 1)
        return;
    // The slot is emptied: a later call on this thread finds no state
    // rather than the freed one.
    UTL_tls_set(g_cur_gl_ctx, nullptr);
    delete s;
}

bool OGL_thread_states_started() { return slot_made; }

OGL_thread_state* OGL_current_state()
{
    // Before the slot exists, this returns null without reading an unallocated index.
    return slot_made ? static_cast<OGL_thread_state*>(UTL_tls_get(g_cur_gl_ctx)) : nullptr;
}

// ---- Transforms -------------------------------------------------------------------------------------

void OGL_reset_transforms()
{
    OGL_thread_state& s = state();
    // Resets only the modelview; the projections and both stacks are untouched.
    identity(s.modelview.data());
    s.flags |= OGL_flags::transforms_changed;
}

void OGL_push_matrix()
{
    OGL_thread_state& s = state();
    // Holds up to 40 saved entries. Saving leaves the current matrix unchanged, so no flag is
    // raised.
    if (!(s.mv_stack_top < OGL_modelview_stack_depth))
        assert_failed("gl->mv_stack_top < 40", source_name, __LINE__);
    s.mv_stack[static_cast<std::size_t>(s.mv_stack_top++)] = s.modelview;
}

void OGL_pop_matrix()
{
    OGL_thread_state& s = state();
    if (!(s.mv_stack_top > 0))
        assert_failed("gl->mv_stack_top > 0", source_name, __LINE__);
    s.modelview = s.mv_stack[static_cast<std::size_t>(--s.mv_stack_top)];
    s.flags |= OGL_flags::transforms_changed;
}

int OGL_view_count_for_upload(const OGL_thread_state& s)
{
    int views = s.view_count;
    // Example: a view count of 1 with 2 viewports gives 2, 6 viewports give 4, and a view count of
    // 0 with no device gives 1.
    if (gfx_get_current_device())
        views = std::max(views, static_cast<int>(gfx_cmd_viewport_count()));
    return std::clamp(views, 1, OGL_max_views);
}

void OGL_push_projection()
{
    OGL_thread_state& s = state();
    if (!(s.proj_stack_top < OGL_projection_stack_depth))
        assert_failed("gl->proj_stack_top < 3", source_name, __LINE__);
    // Only the first `views` projections are saved, and the view matrices only when views > 1. The
    // rest of the entry keeps whatever an earlier push left there.
    const int views = OGL_view_count_for_upload(s);
    const auto entry = static_cast<std::size_t>(s.proj_stack_top);
    for (int v = 0; v < views; ++v) {
        s.proj_stack[entry][static_cast<std::size_t>(v)] = s.projections[static_cast<std::size_t>(v)];
        if (views > 1)
            s.view_stack[entry][static_cast<std::size_t>(v)] = s.view_matrices[static_cast<std::size_t>(v)];
    }
    ++s.proj_stack_top;
    // The modelview is saved too, so each OGL_push_projection pairs with an OGL_pop_projection,
    // which pops it back.
    OGL_push_matrix();
}

void OGL_pop_projection()
{
    OGL_thread_state& s = state();
    if (!(s.proj_stack_top > 0))
        assert_failed("gl->proj_stack_top > 0", source_name, __LINE__);
    const auto entry = static_cast<std::size_t>(--s.proj_stack_top);
    // The count is taken again at pop time rather than stored with the entry, so a push and its
    // pop must see the same view count for every saved view to come back.
    const int views = OGL_view_count_for_upload(s);
    for (int v = 0; v < views; ++v) {
        s.projections[static_cast<std::size_t>(v)] = s.proj_stack[entry][static_cast<std::size_t>(v)];
        if (views > 1)
            s.view_matrices[static_cast<std::size_t>(v)] = s.view_stack[entry][static_cast<std::size_t>(v)];
    }
    s.flags |= OGL_flags::transforms_changed;
    OGL_pop_matrix();
}

void OGL_set_ortho(float left, float right, float bottom, float top, float near_plane, float far_plane)
{
    OGL_thread_state& s = state();
    // The float arguments are widened and the matrix is built in double. For example, left 0 and
    // right 800 give an x scale of 2/800 and an x translation of -1.
    OGL_matrix_ortho(s.projections[0].data(), left, right, bottom, top, near_plane, far_plane);
    s.flags |= OGL_flags::transforms_changed;
    const int views = OGL_view_count_for_upload(s);
    // Copies projection 0 into each other view in use, so every view draws the same ortho.
    for (int v = 1; v < views; ++v)
        s.projections[static_cast<std::size_t>(v)] = s.projections[0];
}

void OGL_load_transform_state(const OGL_mat44d& modelview)
{
    OGL_thread_state& s = state();
    s.modelview = modelview;
    s.flags |= OGL_flags::transforms_changed;
}

OGL_coarse_split OGL_split_coarse_offset(const OGL_mat44d& m)
{
    OGL_coarse_split split{m, {0.0f, 0.0f, 0.0f}};
    // Each of the first three columns must have a squared length within 0.001 of 1. Otherwise
    // reduced is m unchanged and the offset stays zero.
    if (!squared_length_near_one(m, 0) || !squared_length_near_one(m, 1) || !squared_length_near_one(m, 2))
        return split;
    double w[3];
    for (int k = 0; k < 3; ++k) {
        // along is the translation expressed along rotated axis k: t dotted with column k, which
        // is (R^T t)_k.
        const double along = m[12] * m[k * 4] + m[13] * m[k * 4 + 1] + m[14] * m[k * 4 + 2];
        // Rounds to the nearest multiple of 4096. With R = identity and t = (10000, 5, -3000) this
        // gives w = (8192, 0, -4096) and offset = (-8192, 0, 4096).
        w[k] = static_cast<float>(std::round(along * (1.0 / 4096.0)) * 4096.0);
        split.offset[static_cast<std::size_t>(k)] = static_cast<float>(-w[k]);
    }
    // The new translation is t - R w, which in the example is (1808, 5, 1096). Then reduced
    // applied to (p - offset) gives R p + t, the same point m gives, with small numbers in the
    // float matrices.
    for (int row = 0; row < 3; ++row)
        split.reduced[static_cast<std::size_t>(12 + row)] =
                m[12 + row] - (w[0] * m[row] + w[1] * m[4 + row] + w[2] * m[8 + row]);
    return split;
}

void OGL_fill_transform_block(const OGL_thread_state& s, bool multi_view, int views, std::uint32_t viewport_count,
                              std::byte* out)
{
    const OGL_coarse_split split = OGL_split_coarse_offset(s.modelview);
    // Single layout, 272 bytes: the offset at 0, the reduced modelview at 16, its rigid inverse at
    // 80, the projection at 144 and projection x modelview at 208.
    if (!multi_view) {
        const OGL_mat44d projection = device_projection(s.projections[0], s.flip_y != 0, s.native_reverse_z != 0);
        put_floats(out, 0, split.offset.data(), 3);
        put_matrix(out, 16, split.reduced);
        put_matrix(out, 80, rigid_inverse(split.reduced));
        put_matrix(out, 144, projection);
        put_matrix(out, 208, times(projection, split.reduced));
        return;
    }
    // Multi layout, 1056 bytes: a 16-byte header of four ints and the offset at 16. Then come four
    // arrays of four matrices each: view-model at 32, inverses at 288, projections at 544 and
    // combined at 800. Slots from `views` up to 4 are not written.
    put_int(out, 0, static_cast<std::int32_t>(viewport_count));
    put_int(out, 4, s.view_count);
    put_int(out, 8, views);
    put_int(out, 12, s.reserved);
    put_floats(out, 16, split.offset.data(), 3);
    for (int v = 0; v < views; ++v) {
        const auto i = static_cast<std::size_t>(v);
        // With one view, the view matrix is skipped and the reduced modelview is used as is.
        const OGL_mat44d view_model = views == 1 ? split.reduced : times(s.view_matrices[i], split.reduced);
        const OGL_mat44d projection = device_projection(s.projections[i], s.flip_y != 0, s.native_reverse_z != 0);
        put_matrix(out, 32 + 64 * i, view_model);
        put_matrix(out, 288 + 64 * i, rigid_inverse(view_model));
        put_matrix(out, 544 + 64 * i, projection);
        put_matrix(out, 800 + 64 * i, times(projection, view_model));
    }
}

void OGL_update_transform_buffer()
{
    OGL_thread_state& s = state();
    gfx_logical_device* device = gfx_get_current_device();
    if (!device)
        assert_failed("device", source_name, __LINE__);
    // The layout is checked on every call, since it follows the current command buffer and pass.
    const bool multi_view = multi_view_layout(*device);
    // A buffer made for the other layout has the wrong size, so it is dropped and remade.
    if (s.transform_buffer && s.transform_buffer_multi_view != multi_view)
        s.transform_buffer.reset();
    if (!s.transform_buffer) {
        s.transform_buffer = std::make_unique<gfx_constant_buffer_streaming>(device, gfx_buffer_usage::constant);
        s.transform_buffer_multi_view = multi_view;
    }
    const bool changed = (s.flags & (OGL_flags::transforms_never_uploaded | OGL_flags::transforms_changed)) != 0;
    // Even with no dirty flag, a buffer whose slice is no longer current is written again.
    if (!changed && s.transform_buffer->is_current())
        return;
    const std::size_t bytes = multi_view ? OGL_multi_view_transform_block_bytes : OGL_transform_block_bytes;
    std::byte* out = s.transform_buffer->map(bytes);
    const int views = multi_view ? OGL_view_count_for_upload(s) : 1;
    // The flags are left set here.
    OGL_fill_transform_block(s, multi_view, views, multi_view ? gfx_cmd_viewport_count() : 1, out);
    s.transform_buffer->unmap();
}

// ---- Matrix toolkit ---------------------------------------------------------------------------------

void OGL_matrix_identity(double m[16]) { identity(m); }

void OGL_matrix_ortho(double m[16], double left, double right, double bottom, double top, double near_plane,
                      double far_plane)
{
    // Builds the orthographic matrix in column-major order: scales at 0, 5 and 10 (z negated) and
    // the translation at 12 to 14.
    std::fill(m, m + 16, 0.0);
    m[0] = 2.0 / (right - left);
    m[5] = 2.0 / (top - bottom);
    m[10] = -2.0 / (far_plane - near_plane);
    m[12] = -(right + left) / (right - left);
    m[13] = -(top + bottom) / (top - bottom);
    m[14] = -(far_plane + near_plane) / (far_plane - near_plane);
    m[15] = 1.0;
}

void OGL_matrix_multiply(float out[16], const float a[16], const float b[16]) { multiply(out, a, b); }

void OGL_matrix_multiply(double out[16], const double a[16], const double b[16]) { multiply(out, a, b); }

bool OGL_matrix_invert(float out[16], const float m[16]) { return invert(out, m); }

bool OGL_matrix_invert(double out[16], const double m[16]) { return invert(out, m); }

bool OGL_unproject(float x, float y, float depth, const float modelview[16], const float projection[16],
                   const std::int32_t viewport[4], float* out_x, float* out_y, float* out_z)
{
    float a[16];
    // Computes projection x modelview; its inverse takes normalised device coordinates back to
    // object space.
    OGL_matrix_multiply(a, projection, modelview);
    float inverse[16];
    if (!OGL_matrix_invert(inverse, a))
        return false;
    // Maps the window point to [-1, 1]. With viewport (0, 0, 800, 600), x = 400 gives 0, y = 0
    // gives -1 and depth 0.5 gives 0.
    const float in[4] = {(x - static_cast<float>(viewport[0])) * 2.0f / static_cast<float>(viewport[2]) - 1.0f,
                         (y - static_cast<float>(viewport[1])) * 2.0f / static_cast<float>(viewport[3]) - 1.0f,
                         2.0f * depth - 1.0f, 1.0f};
    float result[4];
    for (int row = 0; row < 4; ++row)
        result[row] = inverse[row] * in[0] + inverse[4 + row] * in[1] + inverse[8 + row] * in[2] +
                      inverse[12 + row] * in[3];
    // W = 0 is a point at infinity, so no division is made.
    if (result[3] == 0.0f)
        return false;
    *out_x = result[0] / result[3];
    *out_y = result[1] / result[3];
    *out_z = result[2] / result[3];
    return true;
}

// ---- Scissor ----------------------------------------------------------------------------------------

void OGL_set_scissor(float x, float y, float w, float h)
{
    // In the state's double precision: a clip on whole pixels comes out on
    // whole pixels (single precision would put it a hair off, and rounding
    // outward would then take a pixel more on each side).
    OGL_thread_state& s = state();
    // Builds projection 0 times the modelview in double, the transform the rectangle corners go
    // through.
    const OGL_mat44d m = times(s.projections[0], s.modelview);
    const gfx_viewport viewport = gfx_cmd_current_viewport();
    // Maps the point (px, py, 0, 1) through m to window pixels, clamped to the viewport. The min
    // and max keep the clamp valid when the viewport has a negative width or height.
    auto to_window = [&](double px, double py, double& wx, double& wy) {
        const double cx = m[0] * px + m[4] * py + m[12];
        const double cy = m[1] * px + m[5] * py + m[13];
        const double cw = m[3] * px + m[7] * py + m[15];
        const double vx = viewport.x, vy = viewport.y, vw = viewport.width, vh = viewport.height;
        wx = std::clamp(vx + (cx / cw + 1.0) * 0.5 * vw, std::min(vx, vx + vw), std::max(vx, vx + vw));
        wy = std::clamp(vy + (cy / cw + 1.0) * 0.5 * vh, std::min(vy, vy + vh), std::max(vy, vy + vh));
    };
    double x0, y0, x1, y1;
    to_window(x, y, x0, y0);
    // The opposite corner is (x + w, y + h), taken in double; the window size is the difference of
    // the two mapped corners.
    to_window(static_cast<double>(x) + w, static_cast<double>(y) + h, x1, y1);
    OGL_set_scissor_window(static_cast<float>(x0), static_cast<float>(y0), static_cast<float>(x1 - x0),
                           static_cast<float>(y1 - y0));
}

namespace {

// Rounding outward, except that an edge within rounding noise of a whole
// pixel stays on it.
std::int32_t round_down(double v)
{
    // Example: 9.9995 is within 1/1024 of 10 and gives 10, while 9.4 gives 9.
    const double nearest = std::round(v);
    return static_cast<std::int32_t>(std::abs(v - nearest) < 1.0 / 1024 ? nearest : std::floor(v));
}
std::int32_t round_up(double v)
{
    // Example: 10.0003 gives 10, while 10.2 gives 11.
    const double nearest = std::round(v);
    return static_cast<std::int32_t>(std::abs(v - nearest) < 1.0 / 1024 ? nearest : std::ceil(v));
}

} // namespace

void OGL_set_scissor_window(float x, float y, float w, float h)
{
    OGL_thread_state& s = state();
    const std::int32_t left = round_down(x);
    const std::int32_t bottom = round_down(y);
    const std::int32_t right = round_up(static_cast<double>(x) + w);
    const std::int32_t top = round_up(static_cast<double>(y) + h);
    const std::array<std::int32_t, 4> rect{left, bottom, right, top};
    // The cache starts at {0, 0, -1, -1}; the command is sent only when the rounded rectangle
    // differs from it.
    if (rect != s.scissor) {
        s.scissor = rect;
        // Width and height come from the edge differences, floored at zero when an edge pair is
        // inverted.
        gfx_cmd_set_scissor(left, bottom, std::max(0, right - left), std::max(0, top - bottom));
    }
    // The enable command is sent only when scissoring goes from off to on.
    if (!s.scissor_on) {
        s.scissor_on = 1;
        gfx_cmd_enable_scissor(true);
    }
}

void OGL_clear_scissor()
{
    OGL_thread_state& s = state();
    // The cached rectangle is kept, so a later OGL_set_scissor_window with the same rectangle only
    // switches scissoring back on.
    if (!s.scissor_on)
        return;
    s.scissor_on = 0;
    gfx_cmd_enable_scissor(false);
}

// ---- Colour and frame -------------------------------------------------------------------------------

void OGL_set_color_uniform(int index, float r, float g, float b, float a)
{
    gfx_set_env_constant(4, static_cast<std::uint32_t>(index), r, g, b, a);
}

void OGL_set_color_uniform(int index, const std::array<float, 4>& rgba)
{
    OGL_set_color_uniform(index, rgba[0], rgba[1], rgba[2], rgba[3]);
}

void OGL_swap_frame()
{
    // A frame may end before the thread drew anything (no window yet): the
    // device's frame still moves on.
    if (OGL_thread_state* s = OGL_current_state())
        s->current_color = {1.0f, 1.0f, 1.0f, 1.0f};
    gfx_logical_device* device = gfx_get_current_device();
    // Sets the colour constant only when the thread has a device.
    if (device)
        OGL_set_color_uniform(2, 1.0f, 1.0f, 1.0f, 1.0f);
    // Records a pair of events named "swap" only when this thread has a profiler buffer.
    if (UTL_profiler_thread_buffer()) {
        static const char span_name[] = "swap";
        UTL_profiler_record_event(2, 0, span_name, nullptr);
        UTL_profiler_record_event(3, 0, span_name, nullptr);
    }
    UTL_profiler_frame_marker();
    // Ends the device's frame and then begins the next, so drawing after this call lands in the
    // new frame.
    if (device) {
        device->end_frame();
        device->begin_frame();
    }
}
