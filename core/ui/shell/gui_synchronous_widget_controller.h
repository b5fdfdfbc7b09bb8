#pragma once
// A dialog that its caller runs to completion in the middle of the code that
// needs the answer: the caller makes it, runs it with run_modal, reads the
// answer from the subclass's fields and destroys it. The subclass sets the
// done flag (with its result) when the user, or the command interface in an
// automated run, has answered. It sits with the shell's other modal loops
// because its loop is theirs: one modal frame per turn, with the main-loop
// turn inside it.
// Main thread only.
#include "core/GUI/gui_widget_controller.h"

#include <string>

class gui_synchronous_widget_controller : public gui_layout_widget_controller {
public:
    explicit gui_synchronous_widget_controller(std::string debug_name)
        : gui_layout_widget_controller(std::move(debug_name))
    {
    }

    virtual bool is_done() { return m_done; }

    // Returns once is_done is true; a dialog already done returns without a
    // frame. The main window's open frame is ended first and begun again at
    // the end; meanwhile the dialog is the root over the main window and
    // each turn runs one modal frame (with one main-loop turn, so that
    // main-thread tasks go on), the command interface's poll when it is
    // allowed, and the deferred calls. The app state is left as it was and
    // the previous root comes back. There is no time-out: only the dialog
    // ends the loop. The dialog is neither shown in a floating window nor
    // deleted.
    void run_modal();

protected:
    // The subclass's choice handler, once it has stored its result.
    void set_done() { m_done = true; }

private:
    bool m_done = false;
};
