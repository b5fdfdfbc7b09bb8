#version 450
// No colour output: for passes that write depth only.
layout(location = 0) in vec2 v_uv;

void main()
{
}
