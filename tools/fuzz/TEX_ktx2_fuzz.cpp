// libFuzzer harness of the KTX2 reader and the basis-universal transcoder:
// the input is read as a KTX2 file, for a device with and without ASTC, and
// every level the reader lists is transcoded into its target; the
// transcoder's RGBA8 decode of every level is taken too.
//
// Built only with -DSKYLOOM_FUZZ=ON and clang (see README, Tests); run it
// seeded with tests/data/TEX/ktx2.
#include "core/TEX/TEX_ktx2.h"

#include <cstring>
#include <memory>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    // The reader sees exactly the input: a read past it is a report.
    std::unique_ptr<char[]> copy(new char[size ? size : 1]);
    if (size)
        std::memcpy(copy.get(), data, size);
    xmap_class mapping;
    mapping.map("fuzz.ktx2", copy.get(), size);
    for (const bool astc : {false, true}) {
        TEX_image_desc desc;
        TEX_ktx2_state state;
        if (TEX_read_ktx2(mapping, astc, desc, state) != TEX_ktx2_read || !state.transcoder)
            continue;
        std::vector<std::uint8_t> level;
        for (std::uint32_t i = 0; i < state.levels.size(); ++i) {
            level.resize(static_cast<std::size_t>(state.levels[i].size));
            TEX_ktx2_transcode_level(state, i, level);
            // The texels too, up to a size that keeps the fuzzer within its
            // memory limit (the loader never asks for them).
            const std::uint64_t texels = state.transcoder->level_size(i, TEX_transcode_target::rgba8);
            if (!astc && texels <= (std::uint64_t(64) << 20)) {
                level.resize(static_cast<std::size_t>(texels));
                state.transcoder->transcode_level(i, TEX_transcode_target::rgba8, level);
            }
        }
    }
    return 0;
}
