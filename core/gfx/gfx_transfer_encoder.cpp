/*
 * Keeps an encoder's recording waitable and the object references it holds, releasing them on
 * destruction.
 */
#include "core/gfx/gfx_transfer_encoder.h"

gfx_transfer_encoder::gfx_transfer_encoder() : m_recorded(std::make_unique<UTL_continuable>()) {}

gfx_transfer_encoder::~gfx_transfer_encoder()
{
    m_recorded.reset();
    for (gfx_object* object : m_kept) {
        if (object)
            gfx_object::release(object);
    }
}

void gfx_transfer_encoder::keep_alive(gfx_object* object)
{
    if (object)
        gfx_object::retain(object);
    // Null entries are stored too; the destructor skips them.
    m_kept.push_back(object);
}
