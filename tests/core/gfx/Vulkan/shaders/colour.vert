#version 450
// A vertex of {x, y} and an RGBA colour, both passed on as they are.
layout(location = 0) in vec2 position;
layout(location = 1) in vec4 colour;
layout(location = 0) out vec4 vertex_colour;

void main()
{
    gl_Position = vec4(position, 0.0, 1.0);
    vertex_colour = colour;
}
