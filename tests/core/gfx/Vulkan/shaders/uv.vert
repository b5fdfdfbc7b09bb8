#version 450
// A vertex fed at locations 0 (position) and 6 (texture coordinates).
layout(location = 0) in vec2 a_vertex;
layout(location = 6) in vec2 a_texcoord0;
layout(location = 0) out vec2 v_uv;

void main()
{
    v_uv = a_texcoord0;
    gl_Position = vec4(a_vertex, 0.0, 1.0);
}
