#pragma once
// The environment constants that every draw binds beside the transform and
// the global constants: an 80-byte block of little-endian floats, written
// into a streaming constant buffer once a frame. The scene's environment is
// fixed in this program, so the block holds the same values every frame:
//
//   offset  value
//   0       0, 0, 0
//   12      1.5e-05
//   16      0, 0, 1
//   28      1000
//   32      0
//   36      0
//   40      s = "photometric/light_storage_scale"
//   44      1 / s
//   48      -cos(a), sin(a), a   (a = 0: -1, 0, 0)
//   60-79   zero
//
// Each write adds one to the counter "ubo/num_write/environment" and marks
// the writing thread's environment constants changed (drawing-state bit
// 256), so that the next draw binds the new slice.
//
// Threads: main thread (the frame timer, start-up and the recording of the
// user interface all run there).
class gfx_buffer;

// Makes the buffer on the calling thread's device; later calls on the same
// device do nothing (a new device gets a buffer of its own). Nothing without
// a device.
void environment_ubo_init_once();
// Writes the block into a fresh slice. Nothing until the buffer was made for
// the current device.
void environment_ubo_update();
// The buffer, written again first when its slice is no longer current; a
// slice that still is not current afterwards is a fatal assertion. Null
// until the buffer was made for the current device.
gfx_buffer* environment_ubo_get();
// Drops the buffer; it must go before its device does (a program that makes
// devices one after another, like a test program).
void environment_ubo_release();
