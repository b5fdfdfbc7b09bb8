#pragma once
// Views on a range of a bindable image's levels and layers, the mip tree
// (one view per level of a texture) and the names of swizzle words. A view
// shares its image's native image, layout and sampler; has_storage and
// transition_layout go to the viewed image. The backend makes the native view.
//
// Threads: views and mip trees are made and released on any thread.
#include "core/gfx/gfx_bindable_image.h"
#include "core/gfx/gfx_object.h"

#include <cstdint>
#include <string>
#include <vector>

class gfx_texture;

// The range a view covers once its -1 counts are resolved.
struct gfx_texture_view_range {
    std::uint32_t base_mip = 0;
    std::uint32_t mip_count = 1;
    std::uint32_t base_layer = 0;
    std::uint32_t layer_count = 1;
};

// The description of a view of an image described by `image` (the rules of
// create_view): format and usage 0 keep the image's; a view of 0 or 1 levels
// is not mipmapped; layers = min(layer count, image layers) as unsigned;
// sizes halved per base level (at least 1); -1 counts resolved into `range`;
// the type made non-array unless `array` is set, and a cube or cube array of
// one layer a plain 2D image.
gfx_texture_desc gfx_texture_view_desc(const gfx_texture_desc& image, gfx_render_surface_format format,
                                       std::uint32_t base_mip, std::int32_t mip_count, std::uint32_t base_layer,
                                       std::int32_t layer_count, bool array, std::uint32_t usage,
                                       gfx_texture_view_range& range);

// Four characters, one per selector byte from the lowest: 0 "I", 1 "1", 2 "0",
// 3 "r", 4 "g", 5 "b", 6 "a", "?" above.
std::string gfx_swizzle_name(std::uint32_t swizzle);

class gfx_texture_view : public gfx_bindable_image {
public:
    // Keeps a reference on `image` (a texture, or an attachment) and copies
    // its native slots and sampler.
    gfx_texture_view(gfx_bindable_image* image, gfx_render_surface_format format, std::uint32_t base_mip,
                     std::int32_t mip_count, std::uint32_t base_layer, std::int32_t layer_count, bool array,
                     std::uint32_t usage);

    bool has_storage() override { return m_texture->has_storage(); }
    void transition_layout(gfx_command_buffer* command_buffer, gfx_image_layout layout, bool keep_contents) override
    {
        m_texture->transition_layout(command_buffer, layout, keep_contents);
    }
    // The viewed image; the backend also takes over its current layout.
    virtual gfx_bindable_image* get_texture() { return m_texture.get(); }

    const gfx_texture_view_range& get_range() const { return m_range; }

protected:
    gfx_object_handle<gfx_bindable_image> m_texture;
    gfx_texture_view_range m_range;
};

// A view of a texture or of a framebuffer attachment (each made by its own
// create_view); null for an image of another kind (a view).
gfx_object_handle<gfx_texture_view> gfx_create_image_view(gfx_bindable_image* image, gfx_render_surface_format format,
                                                          std::uint32_t swizzle, std::uint32_t base_mip,
                                                          std::int32_t mip_count, std::uint32_t base_layer,
                                                          std::int32_t layer_count, bool array, std::uint32_t usage);

class gfx_texture_mip_tree : public gfx_object {
public:
    // One view per level (floor(log2(max(width, height))) + 1 of them, depth
    // not counted, and at most `max_levels`), each of one level over the
    // given layers, format and usage. The image is a texture or a
    // framebuffer attachment made with that many levels.
    gfx_texture_mip_tree(gfx_bindable_image* image, gfx_render_surface_format format, std::uint32_t base_layer,
                         std::int32_t layer_count, bool array, std::uint32_t usage,
                         std::uint32_t max_levels = UINT32_MAX);

    std::uint32_t level_count() const { return m_level_count; }
    gfx_texture_view* view(std::uint32_t level) const { return m_views[level].get(); }
    gfx_bindable_image* texture() const { return m_texture; }

private:
    std::vector<gfx_object_handle<gfx_texture_view>> m_views;
    std::uint32_t m_level_count = 0;
    std::uint32_t m_swizzle = 0;    // every view reads its channels unchanged
    gfx_bindable_image* m_texture; // the views keep it alive
};
