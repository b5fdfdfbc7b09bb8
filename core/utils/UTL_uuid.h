#pragma once
// Random UUIDs (version 4). Any thread.
#include <string>

// A new random UUID: 36 characters "xxxxxxxx-xxxx-4xxx-Vxxx-xxxxxxxxxxxx" in
// lower-case hexadecimal, V one of 8, 9, a, b. Every call seeds a new
// generator from the system's non-deterministic source.
std::string UTL_random_uuid();
