#pragma once
// Wizards: every flow of the installer (the main menus, installing, updating,
// changing scenery, starting an installed copy) is an ordered list of steps
// of which one is current. Once per frame the main window hands the current
// step a cleared page record (wizard_header); the step fills in its page and
// returns the step that is to be current. Wizards nest: a sub-wizard
// remembers the step that opened it (its back target), so Back from its
// first step returns there, and Next from the last step of any wizard leaves
// the installer. Navigation itself (can_leave, leave, enter, logging) is the
// main window's (ins_ui_main).
// Main thread only: wizards, steps and pages live inside the toolkit's frame.
#include <cstdint>
#include <string>
#include <vector>

class gui_widget_controller;
class wizard_collection;
class wizard_container;

// Why a move is made; passed to can_leave and to the main window's navigation.
enum nav_reason : int {
    nav_cancel = 0,  // the Cancel button, the quit command, closing
    nav_back = 1,    // the Back button
    nav_forward = 2, // the Next button or a choice button
    nav_auto = 3,    // the current step's own page named another step (can_leave is not asked)
};

class wizard_func;

// Two small values stand in for step pointers wherever a step names where to
// go; they are never dereferenced. Null means no target.
inline wizard_func* const wizard_target_quit = reinterpret_cast<wizard_func*>(std::uintptr_t{1});   // leave the installer
inline wizard_func* const wizard_target_launch = reinterpret_cast<wizard_func*>(std::uintptr_t{3}); // start the chosen copy

// A real step, not null and not one of the target values.
inline bool wizard_is_step(const wizard_func* target)
{
    return target && target != wizard_target_quit && target != wizard_target_launch;
}

// The page record, rebuilt every frame; a default-made record is the cleared page.
struct wizard_header {
    std::string title;                        // page title at the top of the body
    std::string text;                         // message under it; its frame hides while empty
    wizard_func* back = nullptr;              // Back's target; null disables Back
    wizard_func* next = nullptr;              // Next's target; null disables Next; quit labels it "Quit"
    float progress = -1.0f;                   // 0..1; the progress frame shows only above 0
    std::string progress_text;                // the line above the progress bar
    int show_settings = 0;                    // non-zero shows the settings button (unless Next quits)
    std::vector<std::string> choice_labels;   // choice buttons, in order (at most ten shown)
    std::vector<wizard_func*> choice_targets; // a button whose index has no target does nothing

    void clear() { *this = wizard_header(); }
};

// A step. Each step class's constructor stores its parent, its translated
// label and its untranslated title.
class wizard_func {
public:
    wizard_func(wizard_container* parent, std::string label, std::string title)
        : parent(parent), label(std::move(label)), title(std::move(title))
    {
    }
    virtual ~wizard_func() = default;
    wizard_func(const wizard_func&) = delete;
    wizard_func& operator=(const wizard_func&) = delete;

    // Fills the page and returns the step that is to be current: itself to
    // stay, another step or a target value to move there at once (never null).
    virtual wizard_func* update_header(wizard_header& page) = 0;
    // The step's screen, newly made on each call and owned by the caller; null: none.
    virtual gui_widget_controller* build_screen_body() { return nullptr; }
    // The step has become current: reset per-visit state, start work; return
    // itself to stay or another step to hand over to (never null).
    virtual wizard_func* enter() { return this; }
    // Called before any move away, including quitting and starting the simulator.
    virtual void leave() {}
    // Asked before a move the user started; 0 keeps the step current.
    virtual int can_leave(int reason) { return 1; }
    // True: Back passes over this step.
    virtual bool skip_when_going_back() { return false; }

    wizard_container* parent; // the wizard holding the step (not owned)
    std::string label;        // translated short name: the steps list and the navigation log
    std::string title;        // untranslated internal name: the start-up log
};

// Anything that holds steps.
class wizard_container {
public:
    virtual ~wizard_container() = default;
    virtual wizard_func* first_step() = 0;
    virtual wizard_func* last_step() = 0;
    // Where Back and Next from the step lead; null for a step not held here.
    virtual wizard_func* prev_step(wizard_func* step) = 0;
    virtual wizard_func* next_step(wizard_func* step) = 0;
    virtual wizard_func* back_target() = 0;
    // The wizard's outcome: 0, or 0x80000000 with the low 28 bits of a
    // result code, and its text.
    virtual int status() = 0;
    virtual std::string status_message() = 0;
    virtual void set_status(int status, const std::string& message) = 0;
    // A spare value shared by the wizard's steps.
    virtual int get_extra() = 0;
    virtual void set_extra(int value) = 0;
    // The wizard whose steps the steps list shows.
    virtual wizard_collection* collection() = 0;
};

// The wizard: owns its steps. A concrete wizard's constructor makes its steps
// with itself as their parent and appends them in order (add_step), and
// makes its sub-wizards, with its own first step as their back target, into
// members of its own (they are not deleted with the step list).
class wizard_collection : public wizard_container {
public:
    explicit wizard_collection(wizard_func* back_target) : m_back_target(back_target) {}
    ~wizard_collection() override;

    wizard_func* first_step() override { return m_steps.front(); }
    wizard_func* last_step() override { return m_steps.back(); }
    wizard_func* prev_step(wizard_func* step) override;
    wizard_func* next_step(wizard_func* step) override;
    wizard_func* back_target() override { return m_back_target; }
    int status() override { return m_status; }
    std::string status_message() override { return m_status_message; }
    void set_status(int status, const std::string& message) override
    {
        m_status = status;
        m_status_message = message;
    }
    int get_extra() override { return m_extra; }
    void set_extra(int value) override { m_extra = value; }
    wizard_collection* collection() override { return this; }

    const std::vector<wizard_func*>& steps() const { return m_steps; }

protected:
    // Takes the step into the wizard's keeping, after the others.
    template <class Step>
    Step* add_step(Step* step)
    {
        m_steps.push_back(step);
        return step;
    }

private:
    std::vector<wizard_func*> m_steps;
    wizard_func* m_back_target;
    int m_status = 0;
    std::string m_status_message;
    int m_extra = 0;
};
