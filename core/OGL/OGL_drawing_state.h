#pragma once
// What the graphics layer and the threads see of the drawing state: the
// graphics layer's drawing-state hook implemented over each thread's
// OGL_thread_state (dirty flags, y-up, the transform constants, the view
// count, the current transform, the unprojection and the environment
// constants), and the set-up of
// threads started with graphics, which make and free their state.
//
// Threads: installed once on the main thread (the first state made there
// installs it); the hook then acts on the calling thread's state.

// Installs both; later calls do nothing.
void OGL_install_drawing_state_hooks();
