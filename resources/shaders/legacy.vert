#version 450
// The legacy 2D/3D programs' vertex stage. The transform constants of the
// drawing thread come in the per-draw set: the single-view layout for view
// flag 0, the multi-view layout for view flag 1 (each instance one view).
// Positions are taken relative to the coarse offset, so that a modelview far
// from the origin keeps its precision. The colour is the vertex's, or the
// current colour (global constant 2) when the immediate-mode group switches
// the attribute off (IMM_GROUP0). NUM_TU texture coordinates follow. The
// POINTS constant gives point primitives their size.
#if VIEW_FLAG == 1
#extension GL_ARB_shader_viewport_layer_array : require
#endif

#ifdef DEPTH
layout(location = 0) in vec3 a_vertex;
#else
layout(location = 0) in vec2 a_vertex;
#endif
#ifndef IMM_GROUP0
layout(location = 2) in vec4 a_color;
#endif
#if NUM_TU >= 1
layout(location = 6) in vec2 a_texcoord0;
#endif
#if NUM_TU >= 2
layout(location = 7) in vec2 a_texcoord1;
#endif

layout(constant_id = 0) const int POINTS = 0;

#if VIEW_FLAG == 0
layout(set = 0, binding = 0, std140) uniform ogl_transforms {
    vec4 coarse_offset;      // xyz: the negated coarse translation
    mat4 modelview;          // with the coarse translation removed
    mat4 modelview_inverse;
    mat4 projection;
    mat4 model_view_projection;
} u_transforms;
#else
layout(set = 0, binding = 0, std140) uniform ogl_transforms {
    ivec4 counts;            // viewports, views of the state, views drawn, 0
    vec4 coarse_offset;
    mat4 modelview[4];
    mat4 modelview_inverse[4];
    mat4 projection[4];
    mat4 model_view_projection[4];
} u_transforms;
#endif

layout(set = 0, binding = 1, std140) uniform ogl_global_constants {
    vec4 constants[12]; // constant n at n - 1
} u_globals;

layout(location = 0) out vec4 v_color;
#if NUM_TU >= 1
layout(location = 1) out vec4 v_texcoords;
#endif
layout(location = 2) out vec4 v_eye;

void main()
{
#ifdef DEPTH
    vec4 position = vec4(a_vertex - u_transforms.coarse_offset.xyz, 1.0);
#else
    vec4 position = vec4(vec3(a_vertex, 0.0) - u_transforms.coarse_offset.xyz, 1.0);
#endif
#if VIEW_FLAG == 0
    gl_Position = u_transforms.model_view_projection * position;
    v_eye = u_transforms.modelview * position;
#else
    int view = gl_InstanceIndex % max(u_transforms.counts.z, 1);
    gl_Position = u_transforms.model_view_projection[view] * position;
    v_eye = u_transforms.modelview[view] * position;
    gl_ViewportIndex = view;
#endif
    if (POINTS != 0)
        gl_PointSize = 1.0;
#ifndef IMM_GROUP0
    v_color = a_color;
#else
    v_color = u_globals.constants[1];
#endif
#if NUM_TU >= 1
    v_texcoords = vec4(a_texcoord0, 0.0, 0.0);
#endif
#if NUM_TU >= 2
    v_texcoords.zw = a_texcoord1;
#endif
}
