#include "core/GUI/gui_timer.h"

#include "core/ui/app_ui_state.h"
#include "core/ui/xtim_class.h"

#include <memory>
#include <set>
#include <vector>

namespace {

// The toolkit's timer state, made on first use and never destroyed, so that
// a timer destroyed at the program's end still finds it.
struct timer_state {
    std::set<gui_timer*> running;  // ordered by address; not owned
    std::set<gui_timer*> finished; // scheduled calls that have fired; owned
    std::vector<gui_timer*> pass;  // the running set copied for one pass, kept for the next
};

timer_state& timers()
{
    static auto* state = new timer_state;
    return *state;
}

} // namespace

gui_timer::~gui_timer() { stop(); }

void gui_timer::start()
{
    if (timers().running.insert(this).second)
        m_start_time = static_cast<float>(app_frame_timer().elapsed);
}

void gui_timer::stop() { timers().running.erase(this); }

bool gui_timer::is_running() const { return timers().running.count(const_cast<gui_timer*>(this)) != 0; }

void gui_scheduled_call::fire()
{
    m_call();
    timer_state& state = timers();
    state.running.erase(this);
    state.finished.insert(this);
}

gui_scheduled_call* gui_schedule_call(std::function<void()> call, float delay)
{
    auto* scheduled = new gui_scheduled_call(std::move(call), delay);
    scheduled->start();
    return scheduled;
}

void gui_run_timers()
{
    timer_state& state = timers();
    if (!app_shell_ui().modal_frame) {
        // The set may change under every fire: walk a copy, and skip a timer
        // that has left the set by the time its turn comes. The copy's
        // storage is borrowed from the state, so a pass allocates nothing
        // once it has run; a pass inside a fire gets storage of its own.
        std::vector<gui_timer*> pass;
        pass.swap(state.pass);
        pass.assign(state.running.begin(), state.running.end());
        const double now = app_frame_timer().elapsed;
        for (gui_timer* timer : pass) {
            if (!state.running.count(timer))
                continue;
            if (now >= static_cast<double>(timer->m_start_time + timer->m_interval)) {
                timer->fire();
                // A timer that deleted itself in fire is in neither set and
                // is not touched again.
                if (state.running.count(timer) || state.finished.count(timer))
                    timer->m_start_time = timer->m_interval + timer->m_start_time;
            }
        }
        pass.clear();
        state.pass.swap(pass);
    }
    std::set<gui_timer*> finished;
    finished.swap(state.finished);
    for (gui_timer* timer : finished)
        delete timer;
}
