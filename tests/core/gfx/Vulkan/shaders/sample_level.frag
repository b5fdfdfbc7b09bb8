#version 450
// A target of the level's size gets the level's texels at their centres.
layout(set = 0, binding = 0) uniform sampler2D image;
layout(push_constant) uniform level_block { float level; };
layout(location = 0) out vec4 colour;

void main()
{
    vec2 size = vec2(textureSize(image, int(level)));
    colour = textureLod(image, gl_FragCoord.xy / size, level);
}
