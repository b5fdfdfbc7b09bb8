#version 450
// The depth resolve's fragment stage: each texel of the 4 x 4 target takes
// the mean depth of the samples of the multisampled source texel under it,
// counted from the block's corner (kept inside the source, as a copy of the
// block would be). For a depth that varies linearly across a texel the mean
// of the standard sample positions is the depth at the texel's centre.
#extension GL_EXT_samplerless_texture_functions : require

layout(set = 0, binding = 0) uniform texture2DMS u_depth;
layout(set = 0, binding = 1) uniform depth_resolve_constants {
    vec2 corner;  // the block's corner in the source
    int samples;  // the source's sample count
} u_constants;

layout(location = 0) out float o_depth;

void main()
{
    ivec2 size = textureSize(u_depth);
    ivec2 corner = clamp(ivec2(u_constants.corner), ivec2(0), max(size - 4, ivec2(0)));
    ivec2 texel = min(corner + ivec2(gl_FragCoord.xy), size - 1);
    int samples = max(u_constants.samples, 1);
    float sum = 0.0;
    for (int i = 0; i < samples; ++i)
        sum += texelFetch(u_depth, texel, i).r;
    o_depth = sum / float(samples);
}
