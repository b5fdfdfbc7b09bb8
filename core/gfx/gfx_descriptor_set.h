#pragma once
// Descriptor sets: what a shader's bindings are read from. A static set is
// written once from data that lives as long as it does; a streaming set is
// rewritten in place while recording (and may live on the stack), and skips
// the write when its bindings have not changed within the same command
// buffer generation.
//
// Threads: a static set is made on any thread and read by recording threads;
// a streaming set belongs to one recording thread at a time.
#include "core/gfx/gfx_object.h"

#include <cstdint>

class gfx_command_buffer;
class gfx_logical_device;
class gfx_queue;
struct gfx_descriptor_set_entry; // the backend's set, owned by its pool
struct gfx_shader_instance;

class gfx_descriptor_set {
public:
    virtual ~gfx_descriptor_set() = default;
    gfx_descriptor_set(const gfx_descriptor_set&) = delete;
    gfx_descriptor_set& operator=(const gfx_descriptor_set&) = delete;

    bool is_static() const { return m_static; }
    gfx_queue* get_queue() const { return m_queue; }
    gfx_descriptor_set_entry* get_entry() const { return m_entry; }
    void set_entry(gfx_descriptor_set_entry* entry) { m_entry = entry; }

protected:
    gfx_descriptor_set(gfx_queue* queue, bool is_static) : m_queue(queue), m_static(is_static) {}

private:
    gfx_descriptor_set_entry* m_entry = nullptr;
    gfx_queue* m_queue;
    bool m_static;
};

// Made on the device's root queue and written once from the caller's binding
// data, which must outlive it.
class gfx_descriptor_set_static : public gfx_descriptor_set, public gfx_resource {
public:
    gfx_descriptor_set_static(gfx_logical_device* device, const void* data, std::uint32_t count);

    const void* get_data() const { return m_data; }
    std::uint32_t get_count() const { return m_count; }

private:
    const void* m_data;
    std::uint32_t m_count;
};

class gfx_descriptor_set_streaming : public gfx_descriptor_set {
public:
    gfx_descriptor_set_streaming(gfx_logical_device* device, gfx_queue* queue)
        : gfx_descriptor_set(queue, false), m_device(device)
    {
    }

    // Records the binding of the set (a streaming-set binding record).
    void bind(gfx_command_buffer* command_buffer);
    // Writes the bindings of `data` through the instance's template of
    // `set_index`, unless the set already holds them for this command
    // buffer's generation; answers whether it wrote.
    bool update(gfx_command_buffer* command_buffer, const gfx_shader_instance& instance, const void* data,
                std::uint32_t set_index);

    gfx_logical_device* get_device() const { return m_device; }
    // The generation of the command buffer that last wrote the set; 0 never.
    std::uint64_t get_generation() const { return m_generation; }

private:
    gfx_logical_device* m_device;
    std::uint64_t m_generation = 0;
};
