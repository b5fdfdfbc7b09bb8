#pragma once
// What the graphics layer and the threads see of the drawing state: the
// graphics layer's drawing-state hook implemented over each thread's
// OGL_thread_state (dirty flags, y-up, the transform constants, the view
// count, the current transform, the unprojection and the environment
// constants), and the set-up of
// threads started with graphics, which make and free their state.
//
// Threads: installed once on the main thread, before start-up, by the
// program's entry (app_install_subsystem_hooks); the hook then acts on the
// calling thread's state.
void OGL_install_hooks();
