#pragma once
// Objects of aliasing descriptions for the tests of placement and of the
// backends' aliasing views: what every object has (name, lifetime, result
// entry); the tests add the image or buffer fields. Any thread.
#include "core/gfx/gfx_aliasing_storage_view.h"

#include <cstdint>
#include <string>

inline gfx_aliasing_object_desc gfx_aliasing_test_object(std::string name, bool is_image, std::uint32_t first_pass,
                                                         std::uint32_t pass_count, std::uint64_t result_index)
{
    gfx_aliasing_object_desc object;
    object.is_image = is_image;
    object.name = std::move(name);
    object.first_pass = first_pass;
    object.pass_count = pass_count;
    object.result_index = result_index;
    return object;
}
