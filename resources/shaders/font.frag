#version 450
// Glyph coverage from the atlas (channel 0) in the text colour, global
// constant 2. With BORDER the atlas's second channel is the outline, drawn
// in the second colour (global constant 7) beneath the glyph, and the
// output is premultiplied (the batch blends it so): where neither channel
// covers a pixel the output is zero and the target keeps its colour.
// PHOTOMETRIC_AWARE scales into photometric units (global constant 12).
layout(location = 0) in vec2 v_texcoord;

layout(set = 0, binding = 1, std140) uniform ogl_global_constants {
    vec4 constants[12]; // constant n at n - 1
} u_globals;
layout(set = 1, binding = 0) uniform sampler2D u_atlas;

layout(location = 0) out vec4 o_color;

void main()
{
    vec4 text_color = u_globals.constants[1];
    vec2 coverage = texture(u_atlas, v_texcoord).rg;
#if BORDER == 1
    vec4 border_color = u_globals.constants[6];
    float fill = text_color.a * coverage.r;
    float border = border_color.a * coverage.g;
    vec4 c = vec4(text_color.rgb * fill, fill) + vec4(border_color.rgb * border, border) * (1.0 - fill);
#else
    vec4 c = vec4(text_color.rgb, text_color.a * coverage.r);
#endif
#if PHOTOMETRIC_AWARE == 1
    c.rgb *= u_globals.constants[11].x;
#endif
    o_color = c;
}
