/*
 * Navigation over the wizard's owned step list: Back and Next find the step by pointer search, and
 * the destructor deletes every step that add_step took in.
 */
#include "app/Installer-f/ins_common/wizard_func.h"

#include <algorithm>

wizard_collection::~wizard_collection()
{
    for (wizard_func* step : m_steps)
        delete step;
}

wizard_func* wizard_collection::prev_step(wizard_func* step)
{
    auto at = std::find(m_steps.begin(), m_steps.end(), step);
    if (at == m_steps.end())
        return nullptr;
    // The nearest earlier step that Back does not pass over; the opener when none.
    while (at != m_steps.begin()) {
        --at;
        if (!(*at)->skip_when_going_back())
            return *at;
    }
    return m_back_target;
}

wizard_func* wizard_collection::next_step(wizard_func* step)
{
    auto at = std::find(m_steps.begin(), m_steps.end(), step);
    if (at == m_steps.end())
        return nullptr;
    // With three steps, Next from the third gives wizard_target_quit rather than a step.
    if (at + 1 == m_steps.end())
        return wizard_target_quit;
    return *(at + 1);
}
