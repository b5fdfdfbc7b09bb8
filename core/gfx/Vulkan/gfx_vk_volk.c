/* The one copy of volk's loader and of its function pointers. Debian ships
   volk as source beside its header; it is compiled here, as C, once. */
#define VOLK_IMPLEMENTATION
#include "core/gfx/Vulkan/gfx_vk_volk.h"
