#pragma once
// While an instance lives, the toolkit's widgets find every image sheet
// missing (size 0), so that screens can be built and laid out without the
// image cache and its textures. Nothing is drawn. Test thread only.
#include "core/GUI/test_skin_images.h"

// The test's images with no sheet added: every name is missing.
using no_skin_images = test_skin_images;
