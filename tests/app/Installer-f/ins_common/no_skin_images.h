#pragma once
// While an instance lives, the toolkit's widgets find every image sheet
// missing (size 0), so that screens can be built and laid out without the
// image cache and its textures. Nothing is drawn. Test thread only.
#include "core/GUI/test_skin_images.h"

class no_skin_images final {
public:
    no_skin_images() = default;
    no_skin_images(const no_skin_images&) = delete;
    no_skin_images& operator=(const no_skin_images&) = delete;

private:
    test_skin_images m_sheets; // no sizes added: every name is missing
};
