#include "core/GUI/gui_image_source.h"

namespace {

gui_image_source* g_image_source = nullptr;

} // namespace

gui_image_source* gui_get_image_source() { return g_image_source; }

void gui_set_image_source(gui_image_source* source) { g_image_source = source; }
