#pragma once
// The device's one path for uploads and copies outside a caller's command
// buffer. The frame boundary flushes it; the transfer encoders, batches and
// transfer buffers come with the transfers.
class gfx_logical_device;

class gfx_transfer_coordinator {
public:
    explicit gfx_transfer_coordinator(gfx_logical_device* device) : m_device(device) {}
    virtual ~gfx_transfer_coordinator() = default;
    gfx_transfer_coordinator(const gfx_transfer_coordinator&) = delete;
    gfx_transfer_coordinator& operator=(const gfx_transfer_coordinator&) = delete;

    // Submits the transfers recorded so far.
    virtual void flush() = 0;

    gfx_logical_device* get_device() const { return m_device; }

private:
    gfx_logical_device* m_device;
};
