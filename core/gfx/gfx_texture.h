#pragma once
// A sampled texture: a bindable image filled level by level from the CPU,
// whose waitable completes when its contents are ready. Render targets and
// dynamic textures are complete at creation; any other texture when its first
// upload has executed. The backend makes and fills the native images.
//
// Upload protocol, from one thread at a time: begin_specify(mode), one
// specify_level per layer and level to fill (a second call for the same
// layer and level replaces the first), end_specify().
//
// Threads: made and released on any thread; completes on the thread that
// observes its upload's execution.
#include "core/gfx/gfx_bindable_image.h"
#include "core/gfx/gfx_texture_utils.h"
#include "core/thread/UTL_continuation.h"

#include <cstdint>

class gfx_texture_view;

// How end_specify creates memory and records the upload.
enum gfx_specify_mode : std::uint8_t {
    gfx_specify_background = 0, // deferred: memory and the upload in the background
    gfx_specify_in_band = 1,    // now, the upload with the next graphics submission
};

// Where one level of one layer sits in the staging buffer, and its extent.
struct gfx_texture_upload {
    std::uint64_t staging_offset = 0;
    std::uint32_t level = 0;
    std::uint32_t layer = 0;
    std::uint32_t width = 1, height = 1, depth = 1;
};

class gfx_texture : public gfx_bindable_image, public UTL_continuable {
public:
    gfx_texture(gfx_logical_device* device, std::string name, const gfx_texture_desc& desc,
                const gfx_sampler_desc& sampler_desc = {});

    // A view of a range of levels and layers: format 0 keeps the texture's,
    // usage 0 the texture's; -1 as a count takes every remaining level or
    // layer; `array` keeps an array type when the view covers one layer; the
    // swizzle is four selector bytes (red in the lowest; 0 identity, 1 one,
    // 2 zero, 3 red, 4 green, 5 blue, 6 alpha).
    virtual gfx_object_handle<gfx_texture_view> create_view(gfx_render_surface_format format, std::uint32_t swizzle,
                                                            std::uint32_t base_mip, std::int32_t mip_count,
                                                            std::uint32_t base_layer, std::int32_t layer_count,
                                                            bool array, std::uint32_t usage) = 0;
    gfx_object_handle<gfx_texture_view> make_view(gfx_render_surface_format format, std::uint32_t base_mip,
                                                  std::int32_t mip_count, std::uint32_t base_layer,
                                                  std::int32_t layer_count, bool array, std::uint32_t usage);

    // Base part: stores the mode, resolves a generic compressed format into
    // its block format (recording the uncompressed source format) and stores
    // the upload size of one layer over the texture's levels.
    virtual void begin_specify(gfx_specify_mode mode);
    // Backend: stages one level of one layer (through upload_level).
    virtual void specify_level(const void* pixels, std::uint32_t layer, std::uint32_t level,
                               gfx_render_surface_format source_format)
    {
    }
    // Backend: uploads what was specified; the base part clears the
    // state of the contents being specified.
    virtual void end_specify();
    // Backend: the host address in the texture's staging buffer where `level`
    // of `layer` starts (its offset in the buffer goes to `offset`); makes
    // the staging buffer on first use.
    virtual std::uint8_t* map_upload_level(const gfx_format_info& info, std::uint32_t layer, std::uint32_t level,
                                           std::uint64_t layer_upload_size, std::uint64_t& offset) = 0;

    // Places one level's pixels, converted or block-compressed into the
    // upload format, into the staging buffer; fills the record.
    void upload_level(const void* pixels, std::uint32_t layer, std::uint32_t level,
                      gfx_render_surface_format source_format, gfx_texture_upload& record);

    const gfx_sampler_desc& get_sampler_desc() const { return m_sampler_desc; }
    gfx_specify_mode get_specify_mode() const { return m_specify_mode; }
    gfx_render_surface_format get_upload_format() const { return m_upload_format; }
    gfx_render_surface_format get_source_format() const { return m_source_format; }
    std::uint64_t get_upload_size() const { return m_upload_size; }

protected:
    gfx_sampler_desc m_sampler_desc;
    gfx_specify_mode m_specify_mode = gfx_specify_background;
    gfx_render_surface_format m_upload_format = gfx_render_surface_format::none;
    gfx_render_surface_format m_source_format = gfx_render_surface_format::none; // of a generic compressed texture
    std::uint64_t m_upload_size = 0;                                             // of one layer
};

// floor(log2(max(width, height, depth))) + 1 when mipmapped, else 1.
std::uint32_t gfx_texture_level_count(const gfx_texture_desc& desc);
