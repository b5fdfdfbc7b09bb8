#pragma once
// Waits on what another thread, process, X server or the GPU does, at the
// pace a loaded machine sets: a test repeats its own step (a frame, an event
// pump, a sleep) until what it needs holds, up to a deadline. Called on the
// thread that owns what `step` touches.
#include <chrono>

// Runs `step` until `done()` holds: true then; false once `limit` has passed
// without it.
template <class Done, class Step>
bool step_until(std::chrono::steady_clock::duration limit, Done &&done,
                Step &&step) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (!done()) {
    if (std::chrono::steady_clock::now() > deadline)
      return false;
    step();
  }
  return true;
}
