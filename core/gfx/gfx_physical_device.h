#pragma once
// One adapter as the backend enumerated it. The backend fills the fields and
// applies the minimum-VRAM test to every adapter. Main thread (start-up).
#include "core/gfx/gfx_device_check_result.h"

#include <array>
#include <cstdint>
#include <string>

// Kinds of adapter.
enum gfx_gpu_kind : std::int32_t {
    gfx_gpu_none = 0,
    gfx_gpu_other = 1,      // other, or the processor itself
    gfx_gpu_integrated = 2,
    gfx_gpu_external = 3,   // with "--gfx_external_gpu"
    gfx_gpu_discrete = 4,   // discrete or virtual
};

// Makers the program tells apart; 0 for any other.
enum gfx_gpu_vendor : std::int32_t {
    gfx_vendor_other = 0,
    gfx_vendor_nvidia = 1,
    gfx_vendor_amd = 2,
    gfx_vendor_intel = 3,
    gfx_vendor_qualcomm = 5,
};

// The maker of a PCI vendor id (0x10de, 0x1002, 0x8086, 0x5143).
gfx_gpu_vendor gfx_gpu_vendor_from_id(std::uint32_t vendor_id);

// Adapters with less VRAM than this (decimal bytes, not 2 GiB) get level 2.
inline constexpr std::uint64_t gfx_minimum_vram_bytes = 1800000000;

class gfx_physical_device {
public:
    gfx_physical_device() = default;
    virtual ~gfx_physical_device() = default;
    gfx_physical_device(const gfx_physical_device&) = delete;
    gfx_physical_device& operator=(const gfx_physical_device&) = delete;

    virtual std::string get_name() const = 0;
    // Matched against the value of "--device".
    virtual std::string get_identifier() const = 0;

    // The minimum-VRAM test, given the size of the adapter's largest
    // device-local heap: level 0, or level 2 with "Your graphics card does
    // not have enough VRAM." and a line naming "2 gb" and the size found.
    gfx_device_check_result check_minimum_vram(std::uint64_t vram_bytes) const;

    std::array<std::uint8_t, 16> device_uuid{};
    std::array<std::uint8_t, 16> driver_uuid{};
    std::array<std::uint8_t, 8> device_luid{};
    bool luid_valid = false;
    std::int32_t gpu_kind = gfx_gpu_none;
    std::int32_t vendor = gfx_vendor_other;
};
