#version 450
// The legacy 2D/3D programs' vertex stage: a transformed position, the vertex
// colour unless the immediate-mode group switches it off (IMM_GROUP0), and
// one texture coordinate per texture unit (NUM_TU).
layout(location = 0) in vec3 a_vertex;
#ifndef IMM_GROUP0
layout(location = 2) in vec4 a_color;
#endif
#if NUM_TU >= 1
layout(location = 3) in vec2 a_texcoord0;
#endif
#if NUM_TU >= 2
layout(location = 4) in vec2 a_texcoord1;
#endif

layout(set = 1, binding = 0) uniform legacy_transform {
    mat4 model_view_projection;
    vec4 flat_color;
} u_transform;

layout(location = 0) out vec4 v_color;
layout(location = 1) out vec4 v_texcoords;

void main()
{
#ifdef DEPTH
    gl_Position = u_transform.model_view_projection * vec4(a_vertex, 1.0);
#else
    gl_Position = u_transform.model_view_projection * vec4(a_vertex.xy, 0.0, 1.0);
#endif
#ifndef IMM_GROUP0
    v_color = a_color;
#else
    v_color = u_transform.flat_color;
#endif
    v_texcoords = vec4(0.0);
#if NUM_TU >= 1
    v_texcoords.xy = a_texcoord0;
#endif
#if NUM_TU >= 2
    v_texcoords.zw = a_texcoord1;
#endif
}
