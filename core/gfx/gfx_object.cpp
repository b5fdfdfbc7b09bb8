#include "core/gfx/gfx_object.h"

gfx_object::gfx_object(std::string name) : m_name(std::move(name)) {}

bool gfx_object::may_delete_now() { return true; }

void gfx_object::release(gfx_object* object)
{
    // acq_rel: the releasing thread sees every write made through the other
    // references before it deletes the object.
    if (object->m_refs.fetch_sub(1, std::memory_order_acq_rel) != 1)
        return;
    object->m_refs.fetch_add(1, std::memory_order_relaxed);
    if (object->may_delete_now())
        delete object;
}
