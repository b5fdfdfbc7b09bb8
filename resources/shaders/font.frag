#version 450
// Glyph coverage from the atlas in the text colour; with BORDER the atlas's
// second channel is an outline drawn in the second colour beneath the glyph.
// PHOTOMETRIC_AWARE scales into photometric units for floating-point targets.
layout(location = 0) in vec2 v_texcoord;

layout(set = 0, binding = 0) uniform font_colors {
    vec4 text_color;
    vec4 border_color;
} u_colors;
layout(set = 0, binding = 1) uniform sampler2D u_atlas;

layout(location = 0) out vec4 o_color;

void main()
{
    vec2 coverage = texture(u_atlas, v_texcoord).rg;
    vec4 c = vec4(u_colors.text_color.rgb, u_colors.text_color.a * coverage.r);
#if BORDER == 1
    vec4 border = vec4(u_colors.border_color.rgb, u_colors.border_color.a * coverage.g);
    c = mix(border, vec4(c.rgb, 1.0), coverage.r);
#endif
#if PHOTOMETRIC_AWARE == 1
    c.rgb *= 100.0;
#endif
    o_color = c;
}
