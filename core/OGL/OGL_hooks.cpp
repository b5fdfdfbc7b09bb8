/*
 * Fills the texture manager's anti-aliased-lines texture hook with the drawing layer's maker.
 */
#include "core/OGL/OGL_hooks.h"

#include "core/OGL/OGL_legacy.h"
#include "core/TEX/tman.h"

void OGL_install_hooks() { TEX_make_aa_lines_texture.install(&OGL_make_aa_lines_texture); }
