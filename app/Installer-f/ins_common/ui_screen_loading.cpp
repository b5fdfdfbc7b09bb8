/*
 * Provides the installer's loading screen: a layered widget with a background image and a bottom
 * column showing the installer name, a progress line and a progress bar. The line and the bar are
 * bound to m_progress_text and m_fraction, so set_progress only stores values for the bindings to
 * read. ui_screen_loading_install_hooks registers the creation and progress callbacks with the
 * alert service, which is how the shell makes and updates this screen.
 */
#include "app/Installer-f/ins_common/ui_screen_loading.h"

#include "core/GUI/gui_row_col.h"
#include "core/GUI/v11_ui_builder.h"
#include "core/types/app_info.h"
#include "core/ui/shell/app_alert.h"

namespace {

constexpr int style_name = 3;
constexpr int background_zoom = 10;

// A function-local static, built on first use rather than at start-up.
const std::string& loading_background_image()
{
    static const std::string name = "ins_loading_background.png";
    return name;
}

} // namespace

ui_screen_loading::ui_screen_loading() : gui_layout_widget_controller("Loading screen")
{
    v11_ui_builder b(this);
    b.begin_layers();
    b.set_id(ui_loading_layers_id);

    b.begin_packer("Top Layer with Content");
    b.pack_bottom();
    b.begin_column(gui_row_col::align_fill, gui_row_col::align_bottom, "Bottom container");
    b.set_padding(48, 48, 48, 48, 16);
    b.add_text(ui_loading_name_id, style_name);
    b.add_bound_text(bind_string(&m_progress_text, false, {}), style_name);
    b.add_progress_bar(bind_ratio(&m_fraction), -1);
    b.end_container();
    b.end_container();

    b.begin_packer_with_image(loading_background_image(), background_zoom, "Loading screen bg image");
    b.end_container();
    b.end_container();
    b.finish();
}

void ui_screen_loading::set_progress(const std::string& text, float fraction)
{
    m_progress_text = text;
    m_fraction = fraction;
}

void ui_screen_loading::get_text(int id, std::string& out)
{
    if (id == ui_loading_name_id) {
        get_app_info().installer_name(out, false);
    } else if (id >= ui_loading_first_message_id && id < ui_loading_first_message_id + 4) {
        std::size_t line = static_cast<std::size_t>(id - ui_loading_first_message_id);
        out = line < m_message_lines.size() ? m_message_lines[line] : std::string();
    }
}

void ui_screen_loading_install_hooks()
{
    app_alert_hooks& hooks = app_alert_service_hooks();
    // The shell passes a layout flag; this screen has one layout only.
    hooks.create_loading_screen.install([](int) -> gui_widget_controller* { return new ui_screen_loading; });
    hooks.loading_screen_set_progress.install(
        [](gui_widget_controller* screen, const std::string& text, float fraction) {
            // The screen must be one made by this file's create callback, because the cast is
            // unchecked.
            static_cast<ui_screen_loading*>(screen)->set_progress(text, fraction);
        });
}
