#version 450
// Glyph quads: a 2D position and the glyph's place in the atlas. The
// drawing thread's transform constants come in the per-draw set as the
// legacy programs read them: the single-view layout for view flag 0, the
// multi-view layout for view flag 1 (each instance one view). Positions are
// taken relative to the coarse offset.
#if VIEW_FLAG == 1
#extension GL_ARB_shader_viewport_layer_array : require
#endif

layout(location = 0) in vec2 a_vertex;
layout(location = 6) in vec2 a_texcoord0;

#if VIEW_FLAG == 0
layout(set = 0, binding = 0, std140) uniform ogl_transforms {
    vec4 coarse_offset;
    mat4 modelview;
    mat4 modelview_inverse;
    mat4 projection;
    mat4 model_view_projection;
} u_transforms;
#else
layout(set = 0, binding = 0, std140) uniform ogl_transforms {
    ivec4 counts;
    vec4 coarse_offset;
    mat4 modelview[4];
    mat4 modelview_inverse[4];
    mat4 projection[4];
    mat4 model_view_projection[4];
} u_transforms;
#endif

layout(location = 0) out vec2 v_texcoord;

void main()
{
    vec4 position = vec4(vec3(a_vertex, 0.0) - u_transforms.coarse_offset.xyz, 1.0);
#if VIEW_FLAG == 0
    gl_Position = u_transforms.model_view_projection * position;
#else
    int view = gl_InstanceIndex % max(u_transforms.counts.z, 1);
    gl_Position = u_transforms.model_view_projection[view] * position;
    gl_ViewportIndex = view;
#endif
    v_texcoord = a_texcoord0;
}
