#version 450
// Softens a window background: a 5x5 box blur of the sampled source,
// written to the storage target at the same size.
layout(local_size_x = 8, local_size_y = 8, local_size_z = 1) in;

layout(set = 0, binding = 0) uniform texture2D u_source;
layout(set = 0, binding = 1) uniform sampler u_sampler;
layout(set = 0, binding = 2, rgba8) uniform writeonly image2D u_target;
layout(set = 0, binding = 3) uniform blur_params {
    ivec4 size; // width, height
} u_params;

void main()
{
    ivec2 p = ivec2(gl_GlobalInvocationID.xy);
    if (p.x >= u_params.size.x || p.y >= u_params.size.y)
        return;
    vec2 texel = 1.0 / vec2(u_params.size.xy);
    vec2 centre = (vec2(p) + 0.5) * texel;
    vec4 sum = vec4(0.0);
    for (int y = -2; y <= 2; ++y)
        for (int x = -2; x <= 2; ++x)
            sum += textureLod(sampler2D(u_source, u_sampler), centre + vec2(x, y) * texel, 0.0);
    imageStore(u_target, p, sum / 25.0);
}
