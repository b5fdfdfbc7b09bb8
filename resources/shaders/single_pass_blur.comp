#version 450
// A 3x3 Gaussian blur in one pass from a sampled source into a storage
// target; with MINIFY the target has half the source's size and every texel
// gathers the blur around the centre of its 2x2 source block.
layout(local_size_x = 8, local_size_y = 8, local_size_z = 1) in;

layout(set = 0, binding = 0) uniform texture2D u_source;
layout(set = 0, binding = 1) uniform sampler u_sampler;
layout(set = 0, binding = 2, rgba8) uniform writeonly image2D u_target;
layout(set = 0, binding = 3) uniform blur_params {
    ivec4 size; // target width, height
} u_params;

void main()
{
    ivec2 p = ivec2(gl_GlobalInvocationID.xy);
    if (p.x >= u_params.size.x || p.y >= u_params.size.y)
        return;
    vec2 source_size = vec2(textureSize(sampler2D(u_source, u_sampler), 0));
#if MINIFY == 1
    vec2 centre = (vec2(p) * 2.0 + 1.0) / source_size;
#else
    vec2 centre = (vec2(p) + 0.5) / source_size;
#endif
    vec2 texel = 1.0 / source_size;
    vec4 sum = vec4(0.0);
    for (int y = -1; y <= 1; ++y)
        for (int x = -1; x <= 1; ++x) {
            float w = (x == 0 ? 2.0 : 1.0) * (y == 0 ? 2.0 : 1.0) / 16.0;
            sum += w * textureLod(sampler2D(u_source, u_sampler), centre + vec2(x, y) * texel, 0.0);
        }
    imageStore(u_target, p, sum);
}
