#version 450
// Glyph quads: a 2D position and the glyph's atlas coordinate.
layout(location = 0) in vec2 a_vertex;
layout(location = 3) in vec2 a_texcoord0;

layout(set = 1, binding = 0) uniform font_transform {
    mat4 model_view_projection;
} u_transform;

layout(location = 0) out vec2 v_texcoord;

void main()
{
    gl_Position = u_transform.model_view_projection * vec4(a_vertex, 0.0, 1.0);
    v_texcoord = a_texcoord0;
}
