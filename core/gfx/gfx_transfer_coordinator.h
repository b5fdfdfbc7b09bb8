#pragma once
// The device's one path for GPU-side copies outside a caller's command
// buffer. Code that wants a transfer either has it encoded at once into its
// own command buffer (encode_with) or enqueues it into one of two
// device-wide batches that are submitted at frame boundaries and before
// every command-buffer submission:
// - batch 0 runs on the root queue, flushed before every submission, so its
//   uploads precede the work that reads them;
// - batch 1 runs in the background (on a dedicated transfer queue when the
//   device has one) and is flushed only by the full flush.
// The callback of a transfer records through the encoder it is given and
// hands the encoder the objects that must live until the GPU is done.
//
// Threads: any thread may enqueue and flush; encode_with is used by the
// thread that records the command buffer.
#include "core/gfx/gfx_buffer.h"
#include "core/gfx/gfx_object.h"
#include "core/gfx/gfx_transfer_encoder.h"

#include <cstdint>
#include <functional>
#include <string>

class gfx_command_buffer;
class gfx_logical_device;

enum gfx_transfer_execution : std::int32_t {
    gfx_transfer_with_graphics = 0, // batch 0
    gfx_transfer_background = 1,    // batch 1
};

// The work of one transfer, run with the encoder that records it.
using gfx_transfer_function = std::function<void(gfx_transfer_encoder* encoder)>;

class gfx_transfer_coordinator {
public:
    explicit gfx_transfer_coordinator(gfx_logical_device* device) : m_device(device) {}
    virtual ~gfx_transfer_coordinator() = default;
    gfx_transfer_coordinator(const gfx_transfer_coordinator&) = delete;
    gfx_transfer_coordinator& operator=(const gfx_transfer_coordinator&) = delete;

    // A mapped staging buffer: kind 1 is written by the GPU and read back by
    // the host, any other kind is upload staging.
    virtual gfx_object_handle<gfx_transfer_buffer> create_transfer_buffer(std::uint32_t usage, std::uint32_t kind,
                                                                          std::uint64_t size,
                                                                          const std::string& name) = 0;
    // Records the transfer into the caller's command buffer now. The
    // encoder's recording waitable completes on return; the encoder itself
    // completes, and is destroyed, when the command buffer has executed.
    virtual void encode_with(gfx_command_buffer* command_buffer, const gfx_transfer_function& work) = 0;
    // Records the transfer into the batch of `execution` now (under the
    // coordinator's lock); values other than 0 and 1 are ignored.
    virtual void enqueue(gfx_transfer_execution execution, const gfx_transfer_function& work) = 0;
    // Submits batch 0, then batch 1.
    virtual void flush() = 0;
    // Submits batch 0 only.
    virtual void flush_first_batch() = 0;
    // True while either batch holds a transfer that is not yet usable.
    virtual bool has_pending_transfers() = 0;

    gfx_logical_device* get_device() const { return m_device; }

private:
    gfx_logical_device* m_device;
};
