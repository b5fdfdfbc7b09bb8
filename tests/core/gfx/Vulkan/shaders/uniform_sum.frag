#version 450
// The sum of one value from each of four buffers of set 0: three uniform
// buffers and a storage buffer.
layout(set = 0, binding = 0) uniform transforms { vec4 colour; } t;
layout(set = 0, binding = 1) uniform globals { vec4 values[12]; } g;
layout(set = 0, binding = 2) uniform environment { vec4 tint; } e;
layout(set = 0, binding = 3) readonly buffer storage { vec4 extra; } s;
layout(location = 0) out vec4 colour;

void main()
{
    colour = t.colour + g.values[0] + e.tint + s.extra;
}
