/*
 * Reads one query result, with a bad index or an unavailable result going to gfx_assert_msg.
 */
#include "core/gfx/gfx_query.h"

#include "core/gfx/gfx_fatal.h"

std::uint64_t gfx_query::read_result(std::uint32_t index) const
{
    if (index >= m_results.size() || !m_results[index].available)
        gfx_assert_msg("m_results[index].available", "core/gfx/gfx_query", __LINE__,
                       "Query needs to have a result to be read");
    return m_results[index].value;
}
