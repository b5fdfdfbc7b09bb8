#version 450
// A separable blur done in place: one workgroup reads a whole row (DIRECTION
// 0) or column (DIRECTION 1) into shared memory, then writes it back blurred
// with a 9-tap binomial kernel.
layout(local_size_x = 256, local_size_y = 1, local_size_z = 1) in;

layout(set = 0, binding = 0, rgba16f) uniform image2D u_image;
layout(set = 0, binding = 1) uniform blur_params {
    ivec4 size; // width, height
} u_params;

shared vec4 s_line[256];

const float k_weights[5] = float[](70.0 / 256.0, 56.0 / 256.0, 28.0 / 256.0, 8.0 / 256.0, 1.0 / 256.0);

void main()
{
#if DIRECTION == 0
    int length = min(u_params.size.x, 256);
    ivec2 p = ivec2(gl_LocalInvocationID.x, gl_WorkGroupID.x);
    ivec2 step = ivec2(1, 0);
    int along = p.x;
#else
    int length = min(u_params.size.y, 256);
    ivec2 p = ivec2(gl_WorkGroupID.x, gl_LocalInvocationID.x);
    ivec2 step = ivec2(0, 1);
    int along = p.y;
#endif
    bool inside = along < length;
    if (inside)
        s_line[along] = imageLoad(u_image, p);
    barrier();
    if (!inside)
        return;
    vec4 sum = s_line[along] * k_weights[0];
    for (int i = 1; i < 5; ++i) {
        sum += s_line[max(along - i, 0)] * k_weights[i];
        sum += s_line[min(along + i, length - 1)] * k_weights[i];
    }
    imageStore(u_image, p, sum);
}
