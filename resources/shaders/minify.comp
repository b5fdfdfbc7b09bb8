#version 450
// Builds the next smaller mip level of an image.
// MODE: 0 average, 1 minimum, 2 maximum, 3 nearest (first texel), 4 Gaussian
// weights (3 1 / 1 3 per axis). CONFIG: the reduced axes, 0 both (2x2
// block), 1 x only (2x1), 2 y only (1x2). FORMAT: target 0 rgba8, 1 rgba16f.
// COLOR: channels kept (1 to 4; the rest become 0, alpha 1).
// USE_SUBGROUP_OPS: the subgroup also records its largest luminance in the
// statistics buffer.
#if USE_SUBGROUP_OPS == 1
#extension GL_KHR_shader_subgroup_arithmetic : require
#extension GL_KHR_shader_subgroup_basic : require
#endif
layout(local_size_x = 8, local_size_y = 8, local_size_z = 1) in;

layout(set = 0, binding = 0) uniform texture2D u_source;
layout(set = 0, binding = 1) uniform sampler u_sampler;
#if FORMAT == 1
layout(set = 0, binding = 2, rgba16f) uniform writeonly image2D u_target;
#else
layout(set = 0, binding = 2, rgba8) uniform writeonly image2D u_target;
#endif
layout(set = 0, binding = 3) uniform minify_params {
    ivec4 size; // target width, height
} u_params;
layout(set = 0, binding = 4) buffer minify_stats {
    uint max_luminance_bits;
} u_stats;

vec4 fetch(ivec2 q)
{
    return texelFetch(sampler2D(u_source, u_sampler), q, 0);
}

vec4 combine(vec4 a, vec4 b, vec4 c, vec4 d)
{
#if MODE == 0
    return (a + b + c + d) * 0.25;
#elif MODE == 1
    return min(min(a, b), min(c, d));
#elif MODE == 2
    return max(max(a, b), max(c, d));
#elif MODE == 3
    return a;
#else
    return (a * 9.0 + b * 3.0 + c * 3.0 + d) / 16.0;
#endif
}

void main()
{
    ivec2 p = ivec2(gl_GlobalInvocationID.xy);
    if (p.x >= u_params.size.x || p.y >= u_params.size.y)
        return;
#if CONFIG == 0
    ivec2 q = p * 2;
    vec4 v = combine(fetch(q), fetch(q + ivec2(1, 0)), fetch(q + ivec2(0, 1)), fetch(q + ivec2(1, 1)));
#elif CONFIG == 1
    ivec2 q = ivec2(p.x * 2, p.y);
    vec4 v = combine(fetch(q), fetch(q + ivec2(1, 0)), fetch(q), fetch(q + ivec2(1, 0)));
#else
    ivec2 q = ivec2(p.x, p.y * 2);
    vec4 v = combine(fetch(q), fetch(q + ivec2(0, 1)), fetch(q), fetch(q + ivec2(0, 1)));
#endif
#if COLOR == 0
    v = vec4(v.r, 0.0, 0.0, 1.0);
#elif COLOR == 1
    v = vec4(v.rg, 0.0, 1.0);
#elif COLOR == 2
    v = vec4(v.rgb, 1.0);
#endif
#if USE_SUBGROUP_OPS == 1
    float luminance = max(dot(v.rgb, vec3(0.2126, 0.7152, 0.0722)), 0.0);
    float largest = subgroupMax(luminance);
    if (subgroupElect())
        atomicMax(u_stats.max_luminance_bits, floatBitsToUint(largest));
#endif
    imageStore(u_target, p, v);
}
