#pragma once
// The backend's textures and texture views, and the one rule set by which
// every bindable image records its layout changes.
//
// A texture owns the images it has made (up to three for a dynamic texture,
// which rotates through them while the GPU still reads the others) and one
// of them is current: sampling, views and transitions use it. Uploads are
// staged level by level, then copied on the transfer coordinator; the
// texture is ready (its waitable completes) when its first upload becomes
// current. A view is a VkImageView over a range of a texture's (or an
// attachment's) levels and layers with its own format and swizzle.
//
// Threads: textures and views are made and specified on any thread; uploads
// complete on the threads that run the transfer coordinator's completions
// and the memory controller's callbacks. The image list is guarded by the
// texture's spin lock; transitions are recorded by the recording thread.
#include "core/gfx/Vulkan/gfx_vk_image.h"
#include "core/gfx/Vulkan/gfx_vk_storage_seams.h"
#include "core/gfx/Vulkan/gfx_vk_volk.h"
#include "core/gfx/gfx_buffer.h"
#include "core/gfx/gfx_texture.h"
#include "core/gfx/gfx_texture_view.h"
#include "core/gfx/gfx_transfer_coordinator.h"
#include "core/platform/UTL_spin_lock.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <vector>

class gfx_vk_command_buffer;
class gfx_vk_logical_device;
class gfx_vk_transfer_encoder;

// What the backend's framebuffer attachments (image and swapchain
// attachments, kind gfx_image_framebuffer_attachment) answer: the image
// their transitions, clears and transfers use now.
class gfx_vk_image_source {
public:
    virtual gfx_vk_image* get_image() = 0;

protected:
    ~gfx_vk_image_source() = default;
};

// The image behind a bindable image, by its kind: a texture's current image,
// a view's texture's, an attachment's own. None while a texture has none; an
// attachment that is no gfx_vk_image_source is fatal.
gfx_vk_image* gfx_vk_current_image(gfx_bindable_image* image);

// The layout an upload or clear leaves an image in, from its usage with the
// bits 4, 8, 16, 32, 64, 256 and 512 ignored: exactly sampled → shader read;
// exactly render target → depth-stencil or colour attachment by format;
// anything else → general.
VkImageLayout gfx_vk_final_layout(const gfx_texture_desc& desc);

// The layout change of a bindable image's `transition_layout`: discard marks
// the image UNDEFINED without recording; otherwise one whole-image barrier
// to the layout the request asks of the format, contents dropped unless kept.
void gfx_vk_transition_image(gfx_vk_command_buffer& command_buffer, gfx_vk_image& image,
                             gfx_render_surface_format format, gfx_image_layout layout, bool keep_contents);

class gfx_vk_texture final : public gfx_texture, public gfx_vk_image_delegate {
public:
    // No image yet: images come from end_specify, from a storage provider
    // (make_image + fill_in_object) or from an aliasing view. A sampled
    // texture takes the device's cached sampler of its sampler description.
    gfx_vk_texture(gfx_vk_logical_device& device, std::string name, const gfx_texture_desc& desc,
                   const gfx_sampler_desc& sampler_desc);
    ~gfx_vk_texture() override;

    // A registered texture goes to the resource pool's pending release.
    bool may_delete_now() override;
    bool has_storage() override;
    // Without an image: logs "Texture %s has no storage but got asked for a
    // layout transition" and stops the program.
    void transition_layout(gfx_command_buffer* command_buffer, gfx_image_layout layout, bool keep_contents) override;
    gfx_object_handle<gfx_texture_view> create_view(gfx_render_surface_format format, std::uint32_t swizzle,
                                                    std::uint32_t base_mip, std::int32_t mip_count,
                                                    std::uint32_t base_layer, std::int32_t layer_count, bool array,
                                                    std::uint32_t usage) override;
    void begin_specify(gfx_specify_mode mode) override;
    void specify_level(const void* pixels, std::uint32_t layer, std::uint32_t level,
                       gfx_render_surface_format source_format) override;
    // Mode 1 creates the image now and uploads with the next graphics
    // submission; mode 0 creates it through the memory controller's queue and
    // uploads in the background. A dynamic texture with images reuses the
    // first one the GPU no longer reads (a new one while it has fewer than
    // three) and drops the contents while busy or when all three are in use.
    void end_specify() override;
    std::uint8_t* map_upload_level(const gfx_format_info& info, std::uint32_t layer, std::uint32_t level,
                                   std::uint64_t layer_upload_size, std::uint64_t& offset) override;

    // A new image of the texture's description, told of its layouts to the
    // texture; no memory yet.
    gfx_object_handle<gfx_vk_image> make_image();
    // Makes an image with memory the current one (storage providers);
    // `clear` clears a sampled texture to 0 on the transfer coordinator.
    void fill_in_object(gfx_object_handle<gfx_vk_image> image, bool clear);
    // Clears the current image outside a pass and leaves it in its cached
    // layout (or the final layout when that is UNDEFINED); the texture is
    // busy until the command buffer has executed.
    void clear(gfx_vk_command_buffer& command_buffer, float red, float green, float blue, float alpha);

    // The image sampling and transitions use; none before the first.
    gfx_vk_image* current_image();
    std::size_t image_count();
    bool is_busy() const { return m_busy.load(std::memory_order_acquire); }
    VkFormat vk_format() const { return m_vk_format; }
    std::uint32_t level_count() const { return m_level_count; }
    bool is_registered() const { return m_registered; }
    // For the memory defragmenter: the images it may move now — none while
    // the texture is busy; else each image with one page of its own memory.
    std::vector<gfx_vk_image*> movable_images();

    // gfx_vk_image_delegate
    void set_layout(VkImageLayout layout) override;
    void refresh_image() override;

private:
    // What one begin/end_specify round uploads: its records and the staging buffer
    // they were written into (the copy keeps it while it runs).
    struct upload_job {
        std::vector<gfx_texture_upload> records;
        gfx_object_handle<gfx_transfer_buffer> staging;
    };

    // Appends the image (raising the storage size) and answers its index.
    std::size_t add_image(gfx_object_handle<gfx_vk_image> image);
    // The cached handles and layout of image[index], which becomes current.
    void make_current(std::size_t index);
    void finish_image_transfer(std::size_t index, std::shared_ptr<upload_job> job, gfx_transfer_execution execution);
    void upload_into_new_image(std::shared_ptr<upload_job> job, gfx_specify_mode mode);
    // The index of a dynamic texture's image to upload into, or -1: drop.
    std::int64_t pick_dynamic_image();
    void register_for_defragmentation();
    gfx_vk_image* image_at(std::size_t index);

    gfx_vk_logical_device& m_device;
    std::atomic<bool> m_busy{false};
    VkFormat m_vk_format = VK_FORMAT_UNDEFINED;
    std::uint32_t m_level_count = 1;
    UTL_spin_lock m_images_lock; // guards m_images and m_current_image
    std::vector<gfx_object_handle<gfx_vk_image>> m_images;
    std::size_t m_current_image = 0;
    std::unique_ptr<std::vector<gfx_texture_upload>> m_uploads; // between begin_specify and end_specify
    gfx_object_handle<gfx_transfer_buffer> m_staging;
    bool m_registered = false;
    bool m_movable = false;
};

class gfx_vk_texture_view final : public gfx_texture_view {
public:
    // A view of a texture or an attachment. Its layout is the image's, or,
    // while that is UNDEFINED, the read-only layout of its format.
    gfx_vk_texture_view(gfx_vk_logical_device& device, gfx_bindable_image* image, gfx_render_surface_format format,
                        std::uint32_t swizzle, std::uint32_t base_mip, std::int32_t mip_count,
                        std::uint32_t base_layer, std::int32_t layer_count, bool array, std::uint32_t usage);
    // The native view goes to the device's deferred release.
    ~gfx_vk_texture_view() override;

    bool may_delete_now() override;
    void transition_layout(gfx_command_buffer* command_buffer, gfx_image_layout layout, bool keep_contents) override;
    gfx_bindable_image* get_texture() override;

    // (Re)creates the VkImageView over the viewed image's current image.
    void create_image_view();
    // After the memory defragmenter moved the viewed texture: a view made
    // over another VkImage than the texture's current one is made again and
    // takes the texture's layout. True when it was.
    bool refresh_moved_image();
    VkImageView get_view() const { return m_view; }
    std::uint32_t get_swizzle() const { return m_swizzle; }

private:
    gfx_vk_logical_device& m_device;
    std::uint32_t m_swizzle;
    VkImageView m_view = VK_NULL_HANDLE;
    bool m_registered = false;
};

// What storage providers and aliasing views ask of textures: the first
// image of a committed texture, and textures over aliased images. Keeps no
// state: one serves every device (installed by the device).
class gfx_vk_texture_storage_service final : public gfx_vk_texture_storage {
public:
    static gfx_vk_texture_storage_service& instance();

    bool needs_storage(gfx_texture* texture) override { return !texture->has_storage(); }
    void create_first_image(gfx_texture* texture, bool clear, UTL_continuation_group* group) override;
    gfx_object_handle<gfx_bindable_image> adopt_aliased_image(const gfx_aliasing_object_desc& object,
                                                              gfx_object_handle<gfx_vk_image> image) override;
};
