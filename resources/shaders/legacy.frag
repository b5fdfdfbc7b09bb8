#version 450
// The legacy programs' fragment stage: the colour modulated by up to two
// textures (NUM_TU, units 0 and 1 of the bound objects), an alpha test
// (ALPHA_TEST 1: alpha above 0, 2: above one half), the legacy block's clip
// planes, linear output for targets that store linear values (GAMMA: the
// interface's colours are sRGB-encoded) and, for targets in photometric
// units (PHOTOMETRIC_AWARE), the photometric weight of global constant 12.
layout(location = 0) in vec4 v_color;
#if NUM_TU >= 1
layout(location = 1) in vec4 v_texcoords;
#endif
layout(location = 2) in vec4 v_eye;

#if NUM_TU >= 1
layout(set = 1, binding = 0) uniform sampler2D u_texture0;
#endif
#if NUM_TU >= 2
layout(set = 1, binding = 1) uniform sampler2D u_texture1;
#endif

layout(set = 0, binding = 1, std140) uniform ogl_global_constants {
    vec4 constants[12];
} u_globals;

layout(set = 2, binding = 0, std140) uniform legacy_constants {
    vec4 clip_planes[4];
    int clip_planes_valid;
} u_legacy;

layout(location = 0) out vec4 o_color;

vec3 srgb_to_linear(vec3 c)
{
    c = clamp(c, 0.0, 1.0);
    return mix(c / 12.92, pow((c + 0.055) / 1.055, vec3(2.4)), greaterThan(c, vec3(0.04045)));
}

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
    if (u_legacy.clip_planes_valid != 0) {
        for (int i = 0; i < 4; ++i)
            if (dot(u_legacy.clip_planes[i], v_eye) < 0.0)
                discard;
    }
#if GAMMA == 1
    c.rgb = srgb_to_linear(c.rgb);
#endif
#if PHOTOMETRIC_AWARE == 1
    c.rgb *= u_globals.constants[11].x;
#endif
    o_color = c;
}
