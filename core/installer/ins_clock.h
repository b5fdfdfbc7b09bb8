#pragma once
// The install engine's running time in seconds: server time-outs, the
// penalty box, HTTP 5xx retry due times and the start and end times of an
// installation. The shell installs the frame timer's running time at start-up;
// tests install a clock they move by hand, so that time-outs of minutes pass
// at once. Any thread reads it; the clock is replaced only while no pipeline
// runs (start-up, test set-up and tear-down).
using ins_running_clock_fn = double (*)();

// Seconds of the installed clock (by default the program's clock, time_now_seconds).
double ins_running_time();

// nullptr restores the default.
void ins_set_running_clock(ins_running_clock_fn clock);

// Longest single sleep of a wait measured on the running clock, so that a
// clock moved by hand is noticed within this many milliseconds.
constexpr int ins_clock_wait_slice_ms = 50;
