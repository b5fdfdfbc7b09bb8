#version 450
// The legacy programs' fragment stage: the vertex colour modulated by up to
// two textures (NUM_TU), an alpha test (ALPHA_TEST 1: alpha above 0, 2: above
// one half), linear output for sRGB targets (GAMMA) and a scale into
// photometric units for floating-point targets (PHOTOMETRIC_AWARE).
layout(location = 0) in vec4 v_color;
layout(location = 1) in vec4 v_texcoords;

layout(set = 0, binding = 0) uniform legacy_constants {
    vec4 clip_planes[4];
    int clip_planes_valid;
} u_constants;
#if NUM_TU >= 1
layout(set = 0, binding = 1) uniform sampler2D u_texture0;
#endif
#if NUM_TU >= 2
layout(set = 0, binding = 2) uniform sampler2D u_texture1;
#endif

layout(location = 0) out vec4 o_color;

void main()
{
    vec4 c = v_color;
#if NUM_TU >= 1
    c *= texture(u_texture0, v_texcoords.xy);
#endif
#if NUM_TU >= 2
    c *= texture(u_texture1, v_texcoords.zw);
#endif
#if ALPHA_TEST == 1
    if (c.a <= 0.0)
        discard;
#elif ALPHA_TEST == 2
    if (c.a <= 0.5)
        discard;
#endif
#if GAMMA == 1
    c.rgb = pow(max(c.rgb, vec3(0.0)), vec3(2.2));
#endif
#if PHOTOMETRIC_AWARE == 1
    c.rgb *= 100.0;
#endif
    if (u_constants.clip_planes_valid != 0 && dot(u_constants.clip_planes[0], vec4(gl_FragCoord.xy, 0.0, 1.0)) < 0.0)
        discard;
    o_color = c;
}
