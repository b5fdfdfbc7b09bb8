#pragma once
// The transfer part of making a copy of a texture: once the new texture has
// storage, its levels are copied from the source on the next graphics
// submission's transfers (batch 0).
//
// Threads: any thread; the copy is recorded on the thread that completes the
// new texture's storage.
#include "core/gfx/gfx_texture_desc.h"
#include "core/gfx/gfx_transfer_encoder.h"

#include <cstdint>
#include <vector>

class gfx_texture;
class gfx_transfer_coordinator;

// Which part of the source the copy takes.
struct gfx_texture_copy_descriptor {
    std::uint32_t base_level = 0;  // the source level that becomes level 0
    bool keep_mips = false;        // copy the whole mip chain of the new texture, else level 0 only
    std::uint32_t first_layer = 0; // the source layer that becomes layer 0
    std::uint32_t layer_end = 1;   // the number of layers copied
};

// The description of the copy: sizes shifted right by the base level (at
// least 1), a mip chain only with keep_mips, and for the array types
// min(layer_end - first_layer, layers) layers (unsigned), else one.
gfx_texture_desc gfx_texture_copy_desc(const gfx_texture_desc& source, const gfx_texture_copy_descriptor& descriptor);

// One region per copied level: every level of the new texture with
// keep_mips, else level 0; each the size of that level of the new texture
// (at least 1 texel on each side).
std::vector<gfx_image_copy_region> gfx_texture_copy_regions(const gfx_texture_desc& copy,
                                                            const gfx_texture_copy_descriptor& descriptor);

// Holds a reference on both textures; when `copy` is ready, enqueues on
// batch 0 a transfer that copies the regions, keeps both textures alive until
// the GPU has run it, and then drops its own references.
void gfx_schedule_texture_copy(gfx_transfer_coordinator* coordinator, gfx_texture* source, gfx_texture* copy,
                               const gfx_texture_copy_descriptor& descriptor);
