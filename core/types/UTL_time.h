#pragma once
// The program's one clock and its time helpers. Any thread.
//
// time_now_usec reads the monotonic clock unless a test has put another
// source in its place (UTL_set_clock_source), so that code which waits for
// seconds or minutes can be tested without sleeping.
#include <cstdint>
#include <ctime>
#include <string>

// Microseconds of the program's clock.
std::uint64_t time_now_usec();

// Seconds since the first call of this function (the first call fixes its
// starting point).
double time_now_seconds();

// Splits a running time for display: whole hours, whole minutes beyond the
// hours, and the seconds that remain.
void seconds_to_hms(float seconds, float& hours, float& minutes, float& remaining_seconds);

// A moment in local time as files made by the program carry it in their
// names: strftime "%Y-%m-%d %X" with every ':' made '.' (2026-12-12 21.05.09).
std::string UTL_local_time_file_text(std::time_t moment);

// Replaces the source of time_now_usec; nullptr restores the monotonic clock.
// Set only while no other thread reads the clock (test set-up and tear-down).
using UTL_clock_source = std::uint64_t (*)();
void UTL_set_clock_source(UTL_clock_source source);
