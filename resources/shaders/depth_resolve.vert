#version 450
// The depth resolve's vertex stage: four vertices of a strip that covers the
// whole 4 x 4 target, from the vertex index alone (no vertex input).
void main()
{
    vec2 corner = vec2(float(gl_VertexIndex & 1), float((gl_VertexIndex >> 1) & 1));
    gl_Position = vec4(corner * 2.0 - 1.0, 0.0, 1.0);
}
