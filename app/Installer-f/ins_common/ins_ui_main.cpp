/*
 * Builds and drives the installer's main window: a fixed frame of widgets around a placeholder
 * that holds the current wizard step's own screen. Each frame, update_per_frame rebuilds the steps
 * list, clears m_page and lets the current step fill it through update_header. The widgets read
 * that state back by id through get_text, get_control_value and is_command_enabled. Commands and
 * keys reach navigate through handle_command; navigate asks the step to leave, enters the target
 * while following redirects, then swaps in the new screen. While the object exists, it also
 * handles the application's quit command.
 */
#include "app/Installer-f/ins_common/ins_ui_main.h"

#include "app/Installer-f/ins_common/ins_ui_settings.h"

#include "core/GUI/gui_basic_button.h"
#include "core/GUI/gui_decorator.h"
#include "core/GUI/gui_decorator_focus_ring.h"
#include "core/GUI/gui_image.h"
#include "core/GUI/gui_packer.h"
#include "core/GUI/gui_placard.h"
#include "core/GUI/gui_row_col.h"
#include "core/GUI/gui_slider.h"
#include "core/GUI/gui_squisher.h"
#include "core/GUI/gui_switcher.h"
#include "core/GUI/gui_text.h"
#include "core/GUI/gui_text_style.h"
#include "core/GUI/gui_unary_container.h"
#include "core/debug/UTL_alert.h"
#include "core/debug/UTL_log.h"
#include "core/files/FILE_ops.h"
#include "core/installer/ins_globals.h"
#include "core/ui/app_ui_state.h"
#include "core/ui/shell/win_main.h"
#include "core/utils/UTL_translation.h"

#include <array>
#include <memory>

namespace {

constexpr int key_enter = 13;
constexpr int key_enter_alternate = 187; // the toolkit reports Enter under both codes
constexpr int key_escape = 27;
// Bit of key_flags set on a key press; handle_key lets every event without it pass through
// unhandled.
constexpr int key_down_flag = 8;
constexpr int step_check_gap = 6;

// The standard skin's push buttons, as the screens' builder makes them: a
// label in style 38, greyed labels (colour 25) in the two disabled states.
void set_standard_look(gui_basic_button* button, int min_width, int text_padding, const std::string& focus_image)
{
    button->set_sizing(min_width, text_padding);
    button->set_focus_image(focus_image);
}

// A tertiary push button with a fixed label. The same label, greyed, is set for both disabled
// states, so a disabled Back or Cancel keeps its text.
gui_action_button* tertiary_button(gui_widget* parent, const std::string& label, int id,
                                   gui_command_provider* commands, int min_width, int text_padding)
{
    auto* button = new gui_action_button(parent, "button_tertiary.png", "focus_res_major.png", id, false, true,
                                         commands, gui_get_text_style(38), 0, true, 1);
    button->set_label(label);
    button->set_state_label(gui_button_disabled, label, 25);
    button->set_state_label(gui_button_disabled_on, label, 25);
    set_standard_look(button, min_width, text_padding, "focus_res_tertiary.png");
    return button;
}

// A minor button whose label the controller supplies by id, since the controller is passed as both
// text and command provider; get_text below names Next and the choice buttons. `disableable` picks
// the image sheet.
gui_action_button_dynamic_text* minor_dynamic_button(gui_widget* parent, int id, bool disableable,
                                                     gui_widget_controller* controller, int min_width,
                                                     int text_padding)
{
    auto* button = new gui_action_button_dynamic_text(
        parent, disableable ? "button_minor_disableable.png" : "button_minor.png", "focus_res_major.png", id,
        disableable, true, controller, controller, gui_get_text_style(38), 0, true);
    button->set_state_label(gui_button_disabled, "", 25);
    button->set_state_label(gui_button_disabled_on, "", 25);
    set_standard_look(button, min_width, text_padding, "focus_res_minor.png");
    return button;
}

gui_row_col* row(gui_widget* parent, bool vertical, int h_align, int v_align, const char* name,
                 std::array<int, 5> padding = {0, 0, 0, 0, 0})
{
    // Fill-aligned horizontal rows get weight 1 by default so their children share the width
    // equally. The padding array holds four insets, then the gap.
    auto* made = new gui_row_col(parent, vertical ? 1 : 0, 0, h_align, v_align, name);
    if (h_align == gui_row_col::align_fill && !vertical)
        made->set_default_weight(1.0f);
    made->set_insets(padding[0], padding[1], padding[2], padding[3]);
    made->set_gap(padding[4]);
    return made;
}

gui_packer* packer(gui_widget* parent, const char* name, const std::string& image = {}, int mode = gui_bkgnd_flood)
{
    return new gui_packer(image, mode, parent, name);
}

void pack(gui_packer* packer, int side) { packer->set_default_position(side); }

gui_text* text(gui_widget* parent, int id, gui_text_provider* provider, int style, bool owns = false)
{
    return new gui_text(id, provider, style, parent, owns);
}

gui_image* image(gui_widget* parent, const std::string& name)
{
    return new gui_image(parent, -1, std::make_unique<gui_simple_image_provider>(name), 1, 1, 1, 0);
}

void separator(gui_widget* parent)
{
    new gui_placard(0, nullptr, "separator_hor_tight.png", gui_bkgnd_stretch_x, parent, gui_get_font(0));
}

} // namespace

ins_ui_main::ins_ui_main(wizard_func* first_step) : gui_layout_widget_controller("Installer UI main"),
                                                     m_current(first_step)
{
    build_widgets();
    // The first step's screen shows from the first frame, as a later step's
    // does once it is entered.
    show_current_body();
    // Registered once the widgets exist; the destructor clears it again.
    cmnd_registry_instance().set_command_handler(cmnd_quit, this);
}

ins_ui_main::~ins_ui_main()
{
    cmnd_registry& registry = cmnd_registry_instance();
    // The quit command goes back to no handler rather than to a window that is gone.
    registry.set_command_handler(cmnd_quit, nullptr);
}

void ins_ui_main::build_widgets()
{
    // Each pack call sets the side for the widgets made after it. Spacers of 18 go left and right,
    // then the top row, the bottom bar, and the two columns that fill the rest.
    gui_packer* outer = packer(nullptr, "Installer stack outer container", "ins_main_background.png", gui_bkgnd_zoom);
    pack(outer, gui_position_left);
    new gui_spacer(outer, 18, 0);
    pack(outer, gui_position_right);
    new gui_spacer(outer, 18, 0);

    pack(outer, gui_position_top);
    gui_packer* top = packer(outer, "Top row");
    pack(top, gui_position_right);
    // Shown only while get_control_value(ins_main_settings) is 1: not on a page whose Next quits,
    // and only when that page sets show_settings.
    auto* settings = new gui_squisher(ins_main_settings, top, this);
    // The sheet holds a disabled and a hover cell besides the normal and pressed ones.
    auto* settings_button = new gui_action_button(settings, "button_settings_gray.png", "focus_res_major.png",
                                                  ins_main_settings, true, false, this, gui_get_text_style(2), 1,
                                                  true, 0);
    settings_button->set_focus_image("focus_res_tertiary.png");
    settings_button->set_help_text(translate_text("Open the installer options"));
    pack(top, gui_position_left);
    image(row(top, false, gui_row_col::align_left, gui_row_col::align_top, "Step inner container", {0, 8, 0, 18, 0}),
          "logo_ins.png");
    separator(outer);
    new gui_spacer(outer, 0, 8);

    pack(outer, gui_position_bottom);
    gui_row_col* bottom = row(outer, true, gui_row_col::align_fill, 3, "Stack bottom", {0, 18, 0, 0, 8});
    separator(bottom);
    gui_packer* buttons = packer(bottom, "Bottom buttons");
    pack(buttons, gui_position_left);
    tertiary_button(buttons, translate_text("Cancel Installation"), ins_main_cancel, this, 100, 15);
    pack(buttons, gui_position_right);
    // The switcher shows the child whose id equals get_control_value(ins_main_next_switch), either
    // the enabled Next or its disabled twin; Back works the same way.
    auto* next_switch = new gui_switcher(ins_main_next_switch, this, buttons, false);
    minor_dynamic_button(next_switch, ins_main_next, true, this, 100, 15)
        ->add_decorator(std::make_unique<gui_decorator_focus_ring>("focus_res_minor.png", false));
    minor_dynamic_button(next_switch, ins_main_next_disabled, true, this, 100, 15);
    new gui_spacer(buttons, 8, 0);
    auto* back_switch = new gui_switcher(ins_main_back_switch, this, buttons, false);
    const std::string back = translate_text("Back");
    tertiary_button(back_switch, back, ins_main_back, this, 100, 15)
        ->add_decorator(std::make_unique<gui_decorator_focus_ring>("focus_res_tertiary_glow_only.png", false));
    tertiary_button(back_switch, back, ins_main_back_disabled, this, 100, 15);

    pack(outer, gui_position_fill);
    // The steps list and the body share the width 1 to 3, because each weight is set just before
    // its child is made.
    auto* columns = new gui_row_col(outer, 0, 1, gui_row_col::align_fill, 3, "Installer left/right columns");
    columns->set_insets(0, 8, 0, 8);
    columns->set_gap(40);
    columns->set_default_weight(1.0f);
    gui_row_col* steps = row(columns, true, gui_row_col::align_fill, 3, "Steps list");
    columns->set_default_weight(3.0f);
    gui_packer* body = packer(columns, "Body container");
    // ins_main_max_rows step rows are made once. Each squisher hides its row when the wizard has
    // fewer steps, and its switcher picks the current or normal look.
    for (int k = 0; k < ins_main_max_rows; ++k) {
        auto* shown = new gui_squisher(ins_main_step_rows + k, steps, this);
        gui_row_col* frame = row(shown, false, gui_row_col::align_fill, 3, "Step inner container", {0, 8, 0, 0, 0});
        auto* looks = new gui_switcher(ins_main_step_looks + k, this, frame, false);
        for (bool current : {true, false}) {
            gui_row_col* look =
                row(looks, false, gui_row_col::align_fill, 3, "Step inner container", {10, 12, 10, 12, 0});
            // These ids, current+k and normal+k, are the values get_control_value returns for the
            // looks switcher of row k.
            look->set_id((current ? ins_main_row_current : ins_main_row_normal) + k);
            look->add_decorator(std::make_unique<gui_decorator_rounded_solid_bkgnd>(4, 31, current ? 1.0f : 0.7f));
            gui_packer* label_packer = packer(look, "Step text");
            pack(label_packer, gui_position_left);
            // The tick keeps its distance from the label, which is centred in
            // the rest of the row and may fill it; the distance goes with the tick.
            image(row(new gui_squisher(ins_main_step_checks + k, label_packer, this), false,
                      gui_row_col::align_left, gui_row_col::align_fill, "Step check", {0, 0, step_check_gap, 0, 0}),
                  "icon_check_sm.png");
            pack(label_packer, gui_position_fill);
            gui_row_col* label_row = row(label_packer, false, gui_row_col::align_fill, 2, "Wizard step label",
                                         {0, 4, 0, 4, 0});
            // Both looks show the same step label (get_text with ins_main_step_rows+k); only the
            // text style differs.
            text(label_row, ins_main_step_rows + k, this, current ? 49 : 14)->set_alignment(gui_text::align_centre);
        }
    }

    pack(body, gui_position_top);
    gui_row_col* page = row(body, true, gui_row_col::align_fill, 3, "Body container");
    // Page texts bind straight to m_page, which update_per_frame refills every frame.
    text(page, -1, bind_string(&m_page.title, false, [] { return true; }), 35);
    gui_row_col* message = row(new gui_squisher(ins_main_message, page, this), false, gui_row_col::align_fill, 3,
                               "Msg 1 frame", {0, 16, 0, 8, 0});
    text(message, -1, bind_string(&m_page.text, false, [] { return true; }), 10);
    // Choice row k shows while the page has more than k choice labels; its button sends command
    // ins_main_choices+k.
    for (int k = 0; k < ins_main_max_rows; ++k) {
        gui_row_col* frame = row(new gui_squisher(ins_main_choices + k, page, this), false, gui_row_col::align_left,
                                 3, "Btn frame", {0, 8, 0, 0, 0});
        minor_dynamic_button(frame, ins_main_choices + k, false, this, 270, 10);
    }
    pack(body, gui_position_bottom);
    // The progress frame shows only while m_page.progress is above zero.
    gui_row_col* progress = row(new gui_squisher(ins_main_progress_frame, body, this), true,
                                gui_row_col::align_fill, 3, "Progress bar");
    text(progress, -1, bind_string(&m_page.progress_text, false, [] { return true; }), 10);
    new gui_spacer(progress, 0, 8);
    gui_slider_images slider_images{"slider_handle_empty.png", "slider_bg_graph.png", "", "slider_fg_h_hover.png", ""};
    new gui_slider(ins_main_progress_value, this, slider_images, "focus_res_major.png", false, 100.0f, 0.4f, false,
                   progress, false);
    pack(body, gui_position_fill);
    // show_current_body attaches the step screens here.
    new gui_wc_placeholder(ins_main_body_placeholder, body);

    set_root_widget(outer);
}

void ins_ui_main::update_per_frame()
{
    if (!m_current)
        return;
    m_steps_list.clear();
    m_current_index = -1;
    // With steps A, B, C and B current, m_steps_list is {A,B,C} and m_current_index is 1, so row 0
    // gets a tick and row 1 the current look. A step missing from its wizard's list leaves the
    // index at -1: no ticks and no current row.
    if (wizard_collection* wizard = m_current->parent ? m_current->parent->collection() : nullptr) {
        for (wizard_func* step : wizard->steps()) {
            if (step == m_current)
                m_current_index = static_cast<int>(m_steps_list.size());
            m_steps_list.push_back(step->label);
        }
    }
    // The page starts empty each frame, so nothing from an earlier step lingers. The step then
    // fills it and may return another step; nav_auto moves there without asking can_leave.
    m_page.clear();
    navigate(m_current->update_header(m_page), nav_auto);
}

void ins_ui_main::navigate(wizard_func* target, int reason)
{
    // nav_auto moves skip the current step's consent; any other reason needs can_leave to return
    // non-zero. Moving to the step already current does nothing.
    const bool refused = reason != nav_auto && m_current->can_leave(reason) == 0;
    if (target == m_current || refused)
        return;
    // The step is left before quitting or launching as well.
    m_current->leave();
    if (target == wizard_target_quit) {
        app_request_quit();
        return;
    }
    if (target == wizard_target_launch) {
        launch_simulator();
        return;
    }
    std::string previous_label = m_current->label;
    m_current = target;
    // enter may redirect by returning another step, which is entered in turn until a step returns
    // itself. Entering A, which returns B, then B, which returns B, shows B.
    for (;;) {
        wizard_func* entered = m_current;
        m_current = entered->enter();
        if (m_current->label != previous_label)
            UTL_log_printf(UTL_log_debug, "WIZ", "Advancing from wizard step \"%s\" to \"%s\"",
                           previous_label.c_str(), m_current->label.c_str());
        previous_label = m_current->label;
        if (m_current == entered)
            break;
    }
    show_current_body();
}

void ins_ui_main::show_current_body()
{
    // The old screen is detached before its deletion is scheduled. The current step then builds a
    // fresh one; a step that builds none leaves the placeholder empty.
    if (m_body) {
        remove_child_at(ins_main_body_placeholder, m_body);
        m_body->delete_later();
        m_body = nullptr;
    }
    if (!m_current)
        return;
    if (gui_widget_controller* body = m_current->build_screen_body()) {
        add_child_at(ins_main_body_placeholder, body);
        m_body = body;
    }
}

void ins_ui_main::launch_simulator()
{
    // The destination and the simulator's file name are joined directly; no separator is added
    // here.
    const std::string program = ins_destination + app_sim_exe_name();
    // Returns only when the program could not be started; on success this process ends there.
    FILE_launch_and_quit(program, "", 1);
    UTL_alert(translate_text("Skyloom could not be started."), program, "", "", 1, __FILE__, __LINE__);
}

void ins_ui_main::cancel()
{
    // A step may refuse to be cancelled (can_leave returns 0), and then the window stays.
    // Otherwise the step is left before the quit request.
    if (m_current->can_leave(nav_cancel) == 0)
        return;
    m_current->leave();
    app_request_quit();
}

void ins_ui_main::handle_command(int id)
{
    // Choice k moves forward to its target. An index past choice_targets, or a null target, does
    // nothing.
    if (id >= ins_main_choices && id < ins_main_choices + ins_main_max_rows) {
        std::size_t k = static_cast<std::size_t>(id - ins_main_choices);
        if (k < m_page.choice_targets.size() && m_page.choice_targets[k])
            navigate(m_page.choice_targets[k], nav_forward);
        return;
    }
    switch (id) {
    case ins_main_cancel:
        cancel();
        break;
    case ins_main_settings:
        // The popup owns itself from here on.
        (new ins_ui_settings)->show(600, 380, 2);
        break;
    case ins_main_back:
        if (m_page.back)
            navigate(m_page.back, nav_back);
        break;
    case ins_main_next:
        // A Next that quits bypasses navigate, so the step is neither asked nor left.
        if (m_page.next == wizard_target_quit)
            app_request_quit();
        else if (m_page.next)
            navigate(m_page.next, nav_forward);
        break;
    default:
        break;
    }
}

bool ins_ui_main::is_command_enabled(int id)
{
    switch (id) {
    // Cancel is off on the page whose Next quits. Next and Back, with their disabled twins, are on
    // only while the page sets a target.
    case ins_main_cancel:
        return m_page.next != wizard_target_quit;
    case ins_main_next:
    case ins_main_next_disabled:
        return m_page.next != nullptr;
    case ins_main_back:
    case ins_main_back_disabled:
        return m_page.back != nullptr;
    default:
        return true;
    }
}

void ins_ui_main::get_text(int id, std::string& out)
{
    out.clear();
    if (id == ins_main_next || id == ins_main_next_disabled) {
        out = translate_text(m_page.next == wizard_target_quit ? "Quit" : "Continue");
    } else if (id >= ins_main_step_rows && id < ins_main_step_rows + ins_main_max_rows) {
        std::size_t k = static_cast<std::size_t>(id - ins_main_step_rows);
        if (k < m_steps_list.size())
            out = m_steps_list[k];
    } else if (id >= ins_main_choices && id < ins_main_choices + ins_main_max_rows) {
        std::size_t k = static_cast<std::size_t>(id - ins_main_choices);
        if (k < m_page.choice_labels.size())
            out = m_page.choice_labels[k];
    }
}

float ins_ui_main::get_control_value(int id)
{
    const int rows = static_cast<int>(m_steps_list.size());
    if (id == ins_main_message)
        return m_page.text.empty() ? 0.0f : 1.0f;
    if (id >= ins_main_step_rows && id < ins_main_step_rows + ins_main_max_rows)
        return id - ins_main_step_rows < rows ? 1.0f : 0.0f;
    if (id >= ins_main_step_checks && id < ins_main_step_checks + ins_main_max_rows)
        return id - ins_main_step_checks < m_current_index ? 1.0f : 0.0f;
    if (id >= ins_main_step_looks && id < ins_main_step_looks + ins_main_max_rows) {
        const int k = id - ins_main_step_looks;
        // The value is the id of the look that the row's switcher shows.
        return static_cast<float>(k == m_current_index ? ins_main_row_current + k : ins_main_row_normal + k);
    }
    if (id >= ins_main_choices && id < ins_main_choices + ins_main_max_rows)
        return id - ins_main_choices < static_cast<int>(m_page.choice_labels.size()) ? 1.0f : 0.0f;
    switch (id) {
    case ins_main_progress_value:
        return m_page.progress;
    case ins_main_progress_frame:
        return m_page.progress > 0.0f ? 1.0f : 0.0f;
    case ins_main_settings:
        return m_page.next != wizard_target_quit && m_page.show_settings ? 1.0f : 0.0f;
    case ins_main_back_switch:
        return static_cast<float>(is_command_enabled(ins_main_back) ? ins_main_back : ins_main_back_disabled);
    case ins_main_next_switch:
        return static_cast<float>(is_command_enabled(ins_main_next) ? ins_main_next : ins_main_next_disabled);
    default:
        return 0.0f;
    }
}

bool ins_ui_main::handle_key(int character, int key_code, int key_flags)
{
    // Escape acts as Back and Enter as Next, only on key-down and only while that command is
    // enabled. Otherwise false leaves the key to other handlers.
    if (!(key_flags & key_down_flag))
        return false;
    int command = -1;
    if (key_code == key_escape)
        command = ins_main_back;
    else if (key_code == key_enter || key_code == key_enter_alternate)
        command = ins_main_next;
    if (command < 0 || !is_command_enabled(command))
        return false;
    handle_command(command);
    return true;
}

void ins_ui_main::quit_command(int id)
{
    // A quit from the command registry goes through the same consent as the Cancel button.
    if (id == cmnd_quit)
        cancel();
}
