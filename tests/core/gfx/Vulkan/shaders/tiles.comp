#version 450
// A workgroup of 8 x 4 that writes two specialization constants to shared memory.
layout(local_size_x = 8, local_size_y = 4) in;
layout(constant_id = 0) const int TILE = 1;
layout(constant_id = 1) const int BIAS = 0;
shared int values[32];

void main()
{
    values[gl_LocalInvocationIndex] = TILE + BIAS;
}
