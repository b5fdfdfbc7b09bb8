#pragma once
// The record of the main thread (the thread that ran start-up). Registration
// and its end run on the main thread; the queries may be called from any thread.
#include <cstdint>

// Records the calling thread as the main thread, creates the two queues of
// error records, then sets the registered flag.
void UTL_register_main_thread();
// Clears the registered flag; from then on every thread counts as the main
// thread for alerts. Called when the worker pool shuts down.
void UTL_unregister_main_thread();

int main_thread_registered();
// True when the caller is the recorded main thread (false before registration).
bool is_main_thread();
