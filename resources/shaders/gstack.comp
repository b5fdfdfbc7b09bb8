#version 450
// Combines a source image into the target image: copy, sum or maximum,
// optionally tinted, converted to sRGB and cleaned of NaN values.
// Switches: GSTACK_MODE (0 copy, 1 add, 2 max), FORMAT (source channels:
// 0 rgba, 1 rg, 2 r), COLOR (tint by the parameter colour), OUTPUT_FORMAT
// (0 rgba8, 1 rgba16f), GAMMA (write sRGB), FILTER_NAN (NaN becomes 0).
layout(local_size_x = 8, local_size_y = 8, local_size_z = 1) in;

layout(set = 0, binding = 0) uniform texture2D u_source;
layout(set = 0, binding = 1) uniform sampler u_sampler;
#if OUTPUT_FORMAT == 1
layout(set = 0, binding = 2, rgba16f) uniform image2D u_target;
#else
layout(set = 0, binding = 2, rgba8) uniform image2D u_target;
#endif
layout(set = 0, binding = 3) uniform gstack_params {
    vec4 tint;
    ivec4 size; // target width, height
} u_params;

vec3 to_srgb(vec3 c)
{
    vec3 low = c * 12.92;
    vec3 high = 1.055 * pow(c, vec3(1.0 / 2.4)) - 0.055;
    return mix(high, low, lessThanEqual(c, vec3(0.0031308)));
}

void main()
{
    ivec2 p = ivec2(gl_GlobalInvocationID.xy);
    if (p.x >= u_params.size.x || p.y >= u_params.size.y)
        return;
    vec2 uv = (vec2(p) + 0.5) / vec2(u_params.size.xy);
    vec4 s = textureLod(sampler2D(u_source, u_sampler), uv, 0.0);
#if FORMAT == 1
    s = vec4(s.rg, 0.0, 1.0);
#elif FORMAT == 2
    s = vec4(s.rrr, 1.0);
#endif
#if COLOR == 1
    s *= u_params.tint;
#endif
#if FILTER_NAN == 1
    s = mix(s, vec4(0.0), isnan(s));
#endif
#if GSTACK_MODE == 1
    s += imageLoad(u_target, p);
#elif GSTACK_MODE == 2
    s = max(s, imageLoad(u_target, p));
#endif
#if GAMMA == 1
    s.rgb = to_srgb(clamp(s.rgb, 0.0, 1.0));
#endif
    imageStore(u_target, p, s);
}
