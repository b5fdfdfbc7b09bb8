#pragma once
// "RESOURCE:" paths: one path text names either a file on disk or an asset
// embedded in the program. Any thread: embedded assets are read-only and live
// as long as the process.
#include <string>

// True when the path's first 9 bytes are exactly "RESOURCE:"; they are then
// removed. Otherwise the path is left unchanged.
bool GUI_RES_strip_prefix(std::string& path);

// The embedded asset of that name (without the prefix), found without regard
// to case.
bool GUI_RES_exists(const std::string& name);

// The asset's bytes, or null when there is none; the size is written only
// when it is found.
const unsigned char* GUI_RES_find(const std::string& name, int* size);
