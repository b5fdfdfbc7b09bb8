#pragma once
// A GPU timeline semaphore made by the device's factory; waits and signals
// come with the command buffers.
#include "core/gfx/gfx_object.h"

class gfx_timeline_semaphore : public gfx_resource {
public:
    using gfx_resource::gfx_resource;
};
