/*
 * Maps PCI vendor ids to the program's vendor enum and runs the minimum-VRAM test, which raises a
 * result's level and adds translated messages.
 */
#include "core/gfx/gfx_physical_device.h"

#include "core/utils/UTL_mem_reserve.h"
#include "core/utils/UTL_translation.h"

gfx_gpu_vendor gfx_gpu_vendor_from_id(std::uint32_t vendor_id)
{
    switch (vendor_id) {
    case 0x10de: return gfx_vendor_nvidia;
    case 0x1002: return gfx_vendor_amd;
    case 0x8086: return gfx_vendor_intel;
    case 0x5143: return gfx_vendor_qualcomm;
    default: return gfx_vendor_other;
    }
}

gfx_device_check_result gfx_physical_device::check_minimum_vram(std::uint64_t vram_bytes) const
{
    gfx_device_check_result result;
    // The comparison is strict: exactly 1800000000 bytes passes, with level 0 and no messages.
    if (vram_bytes < gfx_minimum_vram_bytes) {
        result.raise_level(gfx_check_force_run);
        result.add_message(translate_text("Your graphics card does not have enough VRAM.", ""));
        std::string line;
        // The minimum is always shown as the fixed text "2 gb", whatever the constant holds; the
        // size found is formatted through a double.
        substitute_params_2(line,
                            translate_text("Skyloom needs a graphics card with at least %1:minimum% of VRAM, your "
                                           "card reports %2:available%",
                                           ""),
                            "2 gb", UTL_format_memory_size(static_cast<double>(vram_bytes)));
        result.add_message(line);
    }
    return result;
}
