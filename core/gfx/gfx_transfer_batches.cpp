/*
 * Routes transfers into batches and submits them. enqueue records a transfer into its batch under
 * the coordinator's lock, opening the batch's command buffer on first use. flush ends and submits
 * each open buffer, then runs the acquire step that carries finished transfer-queue work over to
 * the root queue. Completions are attached as command-buffer continuations, so encoders live until
 * the GPU has executed their buffer, then mark themselves done and are destroyed.
 */
#include "core/gfx/gfx_transfer_batches.h"

#include "core/gfx/gfx_command_buffer.h"
#include "core/gfx/gfx_logical_device.h"

// m_background starts at m_first, so without a transfer queue both kinds of transfer share one
// batch.
gfx_batched_transfer_coordinator::gfx_batched_transfer_coordinator(gfx_logical_device* device)
    : gfx_transfer_coordinator(device), m_background(&m_first)
{
    m_first.queue = device->get_root_queue();
    if (gfx_queue* transfer_queue = device->get_transfer_queue()) {
        m_own_background = std::make_unique<batch>();
        m_own_background->queue = transfer_queue;
        // Setting acquire_queue is what switches record, flush_batch and acquire to the
        // shared-encoder path for this batch.
        m_own_background->acquire_queue = device->get_root_queue();
        m_background = m_own_background.get();
    }
}

gfx_batched_transfer_coordinator::~gfx_batched_transfer_coordinator() = default;

void gfx_batched_transfer_coordinator::encode_with(gfx_command_buffer* command_buffer,
                                                   const gfx_transfer_function& work)
{
    // Records straight into the caller's buffer. The recording waitable completes at once; the
    // encoder itself completes, and is destroyed, when that buffer's continuations run.
    std::unique_ptr<gfx_transfer_encoder> encoder = create_encoder(command_buffer);
    work(encoder.get());
    encoder->finish_encoding();
    encoder->recorded().mark_done();
    command_buffer->add_continuation(
            UTL_make_continuation(job_system::ctx_immediate, [executed = std::move(encoder)] { executed->mark_done(); }));
}

void gfx_batched_transfer_coordinator::enqueue(gfx_transfer_execution execution, const gfx_transfer_function& work)
{
    // Any other execution kind is dropped without recording anything.
    if (execution != gfx_transfer_with_graphics && execution != gfx_transfer_background)
        return;
    UTL_spin_lock_guard guard(&m_lock);
    record(execution == gfx_transfer_with_graphics ? m_first : *m_background, work);
}

void gfx_batched_transfer_coordinator::record(batch& target, const gfx_transfer_function& work)
{
    // The first transfer after a flush opens the batch's buffer, and later ones append to it.
    if (!target.command_buffer) {
        target.command_buffer = create_batch_command_buffer(target.queue, "Transfers");
        target.command_buffer->begin();
    }
    if (target.acquire_queue) {
        // There is one shared encoder per buffer, counted once in pending however many transfers
        // it holds: three enqueues before a flush add 1, not 3.
        if (!target.shared) {
            target.shared = create_encoder(target.command_buffer.get());
            target.pending.fetch_add(1, std::memory_order_acq_rel);
        }
        work(target.shared.get());
        target.shared->finish_encoding();
        return;
    }
    // The count is raised before the work runs; flush_batch subtracts the whole list at once.
    target.pending.fetch_add(1, std::memory_order_acq_rel);
    std::unique_ptr<gfx_transfer_encoder> encoder = create_encoder(target.command_buffer.get());
    work(encoder.get());
    encoder->finish_encoding();
    // This buffer runs on the queue that uses the images, so the deferred transitions follow the
    // transfer in the same buffer.
    encoder->apply_deferred_transitions(target.command_buffer.get());
    encoder->recorded().mark_done();
    target.encoders.push_back(std::move(encoder));
}

void gfx_batched_transfer_coordinator::flush_batch(batch& target)
{
    if (!target.command_buffer)
        return;
    // Moving the handle out leaves the batch empty, so the next record opens a new buffer while
    // this one is in flight.
    gfx_object_handle<gfx_command_buffer> command_buffer = std::move(target.command_buffer);
    command_buffer->end();
    submit_batch(command_buffer.get());
    // pending is left unchanged here; acquire lowers it once the acquire buffer has executed.
    if (target.acquire_queue) {
        // The transfer work is done once this buffer completes; the encoder
        // then waits for the next acquire step.
        command_buffer->add_continuation(UTL_make_continuation(
                job_system::ctx_immediate, [&target, done = std::move(target.shared)]() mutable {
                    // The batch's own lock is needed because this runs on the completing thread,
                    // outside m_lock, while acquire may be swapping the same list.
                    UTL_spin_lock_guard guard(&target.lock);
                    target.encoders.push_back(std::move(done));
                }));
        return;
    }
    // Example: two enqueues since the last flush leave pending at 2, and this brings it back to 0
    // as soon as the buffer is submitted, before the GPU has run it.
    encoder_list flushed = std::move(target.encoders);
    target.encoders.clear();
    target.pending.fetch_sub(static_cast<std::int32_t>(flushed.size()), std::memory_order_acq_rel);
    command_buffer->add_continuation(
            UTL_make_continuation(job_system::ctx_immediate, [executed = std::move(flushed)]() mutable {
                for (auto& encoder : executed) {
                    encoder->mark_done();
                    encoder.reset();
                }
            }));
}

void gfx_batched_transfer_coordinator::acquire(batch& target)
{
    if (!target.acquire_queue)
        return;
    encoder_list arrived;
    {
        UTL_spin_lock_guard guard(&target.lock);
        // Swapping under the lock takes only the encoders whose transfer buffer has already
        // completed. Later completions land in the emptied list for the next flush.
        arrived.swap(target.encoders);
    }
    // No acquire buffer is made when nothing has arrived.
    if (arrived.empty())
        return;
    gfx_object_handle<gfx_command_buffer> command_buffer =
            create_batch_command_buffer(target.acquire_queue, "Transfer acquire");
    command_buffer->begin();
    mark_acquire_barriers(command_buffer.get(), true);
    for (auto& encoder : arrived)
        encoder->apply_deferred_transitions(command_buffer.get());
    mark_acquire_barriers(command_buffer.get(), false);
    command_buffer->end();
    submit_batch(command_buffer.get());
    command_buffer->add_continuation(UTL_make_continuation(
            job_system::ctx_immediate, [&target, usable = std::move(arrived)]() mutable {
                for (auto& encoder : usable) {
                    encoder->recorded().mark_done();
                    encoder->mark_done();
                    encoder.reset();
                }
                // Lowered by the number of shared encoders, matching the single count each one
                // added in record.
                target.pending.fetch_sub(static_cast<std::int32_t>(usable.size()), std::memory_order_acq_rel);
            }));
}

void gfx_batched_transfer_coordinator::flush()
{
    UTL_spin_lock_guard guard(&m_lock);
    // acquire runs last and picks up whatever transfer-queue encoders have completed by then.
    flush_batch(m_first);
    flush_batch(*m_background);
    acquire(*m_background);
}

void gfx_batched_transfer_coordinator::flush_first_batch()
{
    // A separate transfer-queue batch and its acquire step are left for the next full flush.
    UTL_spin_lock_guard guard(&m_lock);
    flush_batch(m_first);
}

bool gfx_batched_transfer_coordinator::has_pending_transfers()
{
    // Read without the lock, so the answer can be stale by the time the caller acts on it.
    return m_first.pending.load(std::memory_order_acquire) != 0 ||
           m_background->pending.load(std::memory_order_acquire) != 0;
}
