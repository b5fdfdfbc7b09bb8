#include "core/GUI/gui_decorator.h"

#include "core/GUI/gui_providers.h"

bool gui_decorator::is_shown() { return !m_visibility_source || !(m_visibility_source->get_value(0) == 0.0f); }
