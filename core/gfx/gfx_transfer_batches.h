#pragma once
// The transfer coordinator's two batches, over the backend's command
// buffers and encoders.
//
// Batch 0 records into a "Transfers" command buffer on the root queue, one
// encoder per transfer; a flush submits it, each encoder's recording
// waitable having completed at its enqueue and the encoder itself completing
// when the GPU has executed the buffer.
//
// Batch 1, on a device with a dedicated transfer queue, records every
// transfer until the next flush into one shared encoder on that queue. Its
// work reaches the root queue only through the acquire step: each full flush
// submits a "Transfer acquire" command buffer on the root queue holding the
// deferred layout changes of the encoders whose transfer-queue work has
// already completed (as seen by the host); both waitables of those encoders
// complete when the acquire buffer has executed. No semaphore joins the two
// queues. Without a dedicated transfer queue batch 1 is batch 0.
//
// Pending transfers: batch 0 counts transfers from their enqueue until their
// batch is flushed; batch 1 counts shared encoders from their creation until
// their acquire buffer has executed.
//
// Threads: enqueue and the flushes serialise on the coordinator's spin lock,
// which is held while a transfer's function runs (a function must not
// enqueue). encode_with takes no lock. Completions run on the thread that
// observes the command buffer's completion.
#include "core/gfx/gfx_transfer_coordinator.h"
#include "core/platform/UTL_spin_lock.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class gfx_queue;

class gfx_batched_transfer_coordinator : public gfx_transfer_coordinator {
public:
    // Batch 0 on the device's root queue; batch 1 on its transfer queue with
    // the acquire step on the root queue, or batch 0 when it has none.
    explicit gfx_batched_transfer_coordinator(gfx_logical_device* device);
    // Unsubmitted transfers are dropped with their encoders. The GPU must be
    // idle: completions of submitted batches refer to the coordinator.
    ~gfx_batched_transfer_coordinator() override;

    void encode_with(gfx_command_buffer* command_buffer, const gfx_transfer_function& work) override;
    void enqueue(gfx_transfer_execution execution, const gfx_transfer_function& work) override;
    void flush() override;
    void flush_first_batch() override;
    bool has_pending_transfers() override;

    // True when batch 1 has a queue of its own.
    bool has_background_queue() const { return m_background != &m_first; }

protected:
    // Backend: a new command buffer on the queue, owned by the coordinator
    // (not by the calling thread), named "Transfers" or "Transfer acquire".
    virtual gfx_object_handle<gfx_command_buffer> create_batch_command_buffer(gfx_queue* queue,
                                                                              const std::string& name) = 0;
    // Backend: an encoder that records into the command buffer.
    virtual std::unique_ptr<gfx_transfer_encoder> create_encoder(gfx_command_buffer* command_buffer) = 0;
    // Backend: submits a batch's ended command buffer without flushing this
    // coordinator first.
    virtual void submit_batch(gfx_command_buffer* command_buffer) = 0;
    // Backend: notes in the acquire buffer where the encoders' acquire
    // barriers begin (`begin`) and end, for crash diagnostics. Nothing by default.
    virtual void mark_acquire_barriers(gfx_command_buffer*, bool) {}

private:
    using encoder_list = std::vector<std::unique_ptr<gfx_transfer_encoder>>;

    struct batch {
        gfx_queue* queue = nullptr;
        gfx_queue* acquire_queue = nullptr; // the root queue for the transfer-queue batch, else none
        UTL_spin_lock lock;                 // guards `encoders` of the transfer-queue batch
        // Batch 0: encoders recorded since the last flush. Transfer-queue
        // batch: encoders whose transfer work completed, awaiting acquire.
        encoder_list encoders;
        std::unique_ptr<gfx_transfer_encoder> shared; // transfer-queue batch: the current buffer's encoder
        gfx_object_handle<gfx_command_buffer> command_buffer;
        std::atomic<std::int32_t> pending{0};
    };

    void record(batch& target, const gfx_transfer_function& work);
    void flush_batch(batch& target);
    void acquire(batch& target);

    UTL_spin_lock m_lock;
    batch m_first;
    std::unique_ptr<batch> m_own_background;
    batch* m_background; // &m_first without a transfer queue
};
