#pragma once
// The mouse cursor and the hover tip of each frame. Main thread only.
#include "core/platform/win32_platform_services.h"
#include "core/ui/app_ui_services.h"
#include "core/ui/app_ui_state.h"

#include <cstdint>
#include <map>
#include <string>
#include <utility>
#include <vector>

// Shown while no hover tip is shown or asked for.
inline const std::string app_no_tip_marker = "\n\n\n\n\n\n\n\n\n";

struct app_cursor_record {
    std::string frame_tip_text;                  // left by a widget during the frame
    std::string shown_tip_text = app_no_tip_marker;
    gui_widget_controller* tip = nullptr;
    gui_widget_controller* tip_anchor = nullptr;
    bool built = false;
    std::map<std::pair<int, bool>, win32_cursor_handle> cursors; // (kind, dragging) -> cursor, 0 none
    int last_kind = 0;
    bool last_dragging = false;
    bool cursor_hidden = false;
    float last_key_time = 0;                     // seconds of the frame timer
};

// The one record of the process.
app_cursor_record& app_cursor();

// The cursor of a kind, made by the platform from its embedded image
// ("RESOURCE:<name>.png", "<name>_dragging.png" while dragging) with the
// toolkit's hot spot; 0 when the toolkit names no image or it does not read.
win32_cursor_handle app_make_cursor(int kind, bool dragging);

// Per frame: the hover tip after the mouse and the keys rested, then the
// cursor kind that the widgets under the mouse ask for.
void app_update_cursor(app_cursor_record& record, app_ui_state& ui, int app_state, float now);

// Where the hover tip and its arrow go.
struct app_hover_tip_layout {
    int left = 0, bottom = 0, right = 0, top = 0; // the tip's window
    float anchor_left = 0, anchor_bottom = 0;      // 10 x 4 arrow
    int direction = 0;                             // 0 tip above the mouse, 1 below
};
// mouse in UI units; area = the window under the mouse; text_width from the
// tip font; lines_at(width) the line count of the text wrapped at a width.
app_hover_tip_layout app_hover_tip_geometry(float mouse_x, float mouse_y, const app_rect& area, float text_width,
                                            const std::function<int(float)>& lines_at, float line_spacing);

// A cursor image read from its PNG: 32-bit words 0xAARRGGBB (straight
// alpha), bottom row first, as the platform's cursors take them.
struct app_cursor_image {
    int width = 0;
    int height = 0;
    std::vector<std::uint32_t> pixels;
};
// Reads the PNG image (a "RESOURCE:" name or a file); false when it is
// missing or does not read.
bool app_read_cursor_image(const std::string& path, app_cursor_image& image);

// Places the tip and its anchor for the text in the record.
void app_place_hover_tip(app_cursor_record& record, const app_ui_state& ui);
