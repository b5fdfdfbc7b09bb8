#pragma once
// Each drawing thread's drawing state (its matrices and their stacks, the
// transform constants the shaders read, the scissor cache and the current
// colour), the small matrix toolkit, the scissor operations and the end of
// a frame.
//
// Matrices are 4 x 4 and column-major (elements 12, 13 and 14 are the
// translation); the state keeps doubles and everything sent to the GPU is
// single precision.
//
// Threads: a state belongs to the thread whose slot holds it; every
// operation that acts on "the state" acts on the calling thread's and must
// run on a thread that made one (OGL_thread_state_create). The slot index is
// made on the main thread before any other thread draws. The matrix toolkit
// is pure and runs anywhere.
#include "core/thread/UTL_thread.h"

#include <array>
#include <cstdint>
#include <memory>

class gfx_constant_buffer_streaming;

// The dirty bits of a state's flags.
namespace OGL_flags {
constexpr std::uint32_t transforms_never_uploaded = 0x1;
constexpr std::uint32_t transforms_changed = 0x8;
constexpr std::uint32_t env_constants_changed = 0x100;
} // namespace OGL_flags

constexpr int OGL_modelview_stack_depth = 40;
constexpr int OGL_projection_stack_depth = 3;
constexpr int OGL_max_views = 4;

// Bytes of the transform constants in the single-view and multi-view layouts.
constexpr std::size_t OGL_transform_block_bytes = 272;
constexpr std::size_t OGL_multi_view_transform_block_bytes = 1056;

using OGL_mat44d = std::array<double, 16>;

struct OGL_thread_state {
    OGL_thread_state();
    ~OGL_thread_state();
    OGL_thread_state(const OGL_thread_state&) = delete;
    OGL_thread_state& operator=(const OGL_thread_state&) = delete;

    std::uint32_t flags = OGL_flags::transforms_never_uploaded;
    OGL_mat44d modelview{};
    // Applied in front of the modelview when more than one view is drawn;
    // view 0 is the identity, the others stay zero.
    std::array<OGL_mat44d, OGL_max_views> view_matrices{};
    // Projection 0 is the one OGL_set_ortho writes.
    std::array<OGL_mat44d, OGL_max_views> projections{};
    std::array<OGL_mat44d, OGL_modelview_stack_depth> mv_stack{};
    std::array<std::array<OGL_mat44d, OGL_max_views>, OGL_projection_stack_depth> proj_stack{};
    std::array<std::array<OGL_mat44d, OGL_max_views>, OGL_projection_stack_depth> view_stack{};
    std::int32_t mv_stack_top = 0;
    std::int32_t proj_stack_top = 0;
    std::int32_t view_count = 1;
    std::int32_t reserved = 0; // copied into the multi-view header
    // Made at the first upload, for one layout; remade when the layout changes.
    std::unique_ptr<gfx_constant_buffer_streaming> transform_buffer;
    bool transform_buffer_multi_view = false;
    std::uint8_t native_reverse_z = 0; // the device's, taken at creation
    std::uint8_t flip_y = 0;           // the pass renders y-up: the projection's Y row is negated on upload
    std::int32_t text_blend_state = 0;
    // gfx_cmd_set_blend_mode values: none, additive, blend, premultiply.
    std::array<std::int32_t, 4> blend_choices{0, 3, 1, 2};
    // Left, bottom, right, top of the scissor last sent, in window pixels.
    std::array<std::int32_t, 4> scissor{0, 0, -1, -1};
    std::uint8_t scissor_on = 0;
    std::array<float, 4> current_color{};
    std::array<float, 2> current_texcoord{};
    std::array<float, 3> current_normal{};
    std::int32_t owned = 0; // made by OGL_thread_state_create: only such a state is freed
};

// The slot that holds each thread's state; made by the first
// OGL_thread_state_create on the main thread.
extern UTL_tls_slot g_cur_gl_ctx;

// Makes the calling thread's state and puts it in its slot: the main window
// does it on the main thread, threads started with graphics after they made
// the device current. The device's reverse-Z capability is taken from the
// thread's current device (none: 0).
OGL_thread_state* OGL_thread_state_create();
// Frees the calling thread's state when it made it, and empties its slot.
void OGL_thread_state_free();
// The calling thread's state; null when it has none.
OGL_thread_state* OGL_current_state();
// Whether the main thread made the first state: from then on the threads
// started with graphics make their own. Any thread.
bool OGL_thread_states_started();

// ---- Transforms (the calling thread's state) ----

void OGL_reset_transforms();
// Fatal past 40 saved modelviews, or when none is saved.
void OGL_push_matrix();
void OGL_pop_matrix();
// Saves (or restores) the projections, with the view matrices when more
// than one view is drawn, and the modelview. Fatal past 3 saved entries.
void OGL_push_projection();
void OGL_pop_projection();
void OGL_set_ortho(float left, float right, float bottom, float top, float near_plane, float far_plane);
void OGL_load_transform_state(const OGL_mat44d& modelview);
// Brings the thread's transform constants up to date (uploads them when
// they changed, were never uploaded or their slice went stale). The flags
// are left for the backend, which clears them once it bound the constants.
void OGL_update_transform_buffer();
// The number of views drawn: the larger of the state's view count and the
// current command buffer's viewports, at most 4.
int OGL_view_count_for_upload(const OGL_thread_state& state);

// The bytes of the transform constants (272 or 1056), as uploaded: exposed
// so that a test can read what the shaders get.
void OGL_fill_transform_block(const OGL_thread_state& state, bool multi_view, int views,
                              std::uint32_t viewport_count, std::byte* out);

// ---- Matrix toolkit ----

void OGL_matrix_identity(double m[16]);
void OGL_matrix_ortho(double m[16], double left, double right, double bottom, double top, double near_plane,
                      double far_plane);
// out = a x b; out may be a or b.
void OGL_matrix_multiply(float out[16], const float a[16], const float b[16]);
void OGL_matrix_multiply(double out[16], const double a[16], const double b[16]);
// Gauss-Jordan elimination with partial pivoting; false (out undefined) for
// a matrix with an exactly zero pivot.
bool OGL_matrix_invert(float out[16], const float m[16]);
bool OGL_matrix_invert(double out[16], const double m[16]);
// A window point to object coordinates; false for a singular transform or
// a point at infinity (W = 0).
bool OGL_unproject(float x, float y, float depth, const float modelview[16], const float projection[16],
                   const std::int32_t viewport[4], float* out_x, float* out_y, float* out_z);

// The coarse split of a modelview far from the origin: `reduced` keeps the
// rotation and a translation near the origin, `offset` is the negated
// coarse translation (all zero when the rotation is not orthonormal).
struct OGL_coarse_split {
    OGL_mat44d reduced;
    std::array<float, 3> offset;
};
OGL_coarse_split OGL_split_coarse_offset(const OGL_mat44d& modelview);

// ---- Scissor (window pixels are those of the current viewport) ----

// A rectangle in the current transform's coordinates.
void OGL_set_scissor(float x, float y, float w, float h);
// A rectangle in window pixels, rounded outward; sent when it differs from
// the cache, and scissoring switched on.
void OGL_set_scissor_window(float x, float y, float w, float h);
void OGL_clear_scissor();

// ---- Colour ----

// Global shader constant `index` (2 the current colour, 7 the second text colour).
void OGL_set_color_uniform(int index, float r, float g, float b, float a);
void OGL_set_color_uniform(int index, const std::array<float, 4>& rgba);

// ---- Frame ----

// The end of every main-loop and modal-loop frame: the current colour
// becomes white, the profiler marks the frame, and the thread's device ends
// its frame and begins the next.
void OGL_swap_frame();
