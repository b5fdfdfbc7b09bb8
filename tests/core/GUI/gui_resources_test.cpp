// Every interface image the program names resolves among the embedded
// resources at UI scale 1.0: the ".png" literals of the sources under core/
// and app/, the names made at run time (disabled frames, "_glass" scroll-bar
// images, the palette) and the cursor images of every cursor kind.
#include "core/GUI/gui_builder.h"
#include "core/GUI/gui_dropdown.h"
#include "core/GUI/gui_image_cache.h"
#include "core/GUI/gui_mouse.h"
#include "core/files/xmap_class.h"
#include "core/ui/window_mgr.h"

#include "support/log_capture.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <set>
#include <sstream>
#include <string>

namespace {

namespace fs = std::filesystem;

// The image names written as string literals in the program's sources; a
// literal beginning with '_' is a suffix that the code joins to a stem (its
// whole names are added below), and the texture manager's built-in table
// (core/TEX) names textures, not interface images.
std::set<std::string> png_literals()
{
    std::set<std::string> names;
    const std::regex literal("\"(?:RESOURCE:)?([A-Za-z0-9_.@-]+\\.png)\"");
    for (const char* folder : {"core", "app"}) {
        for (const fs::directory_entry& entry :
             fs::recursive_directory_iterator(fs::path(SKYLOOM_SOURCE_DIR) / folder)) {
            const std::string extension = entry.path().extension().string();
            if (!entry.is_regular_file() || (extension != ".cpp" && extension != ".h") ||
                entry.path().parent_path().filename() == "TEX")
                continue;
            std::ifstream in(entry.path());
            std::stringstream text;
            text << in.rdbuf();
            const std::string source = text.str();
            for (std::sregex_iterator it(source.begin(), source.end(), literal), end; it != end; ++it)
                if ((*it)[1].str()[0] != '_')
                    names.insert((*it)[1].str());
        }
    }
    return names;
}

bool embedded(const std::string& name)
{
    xmap_class file("RESOURCE:" + name);
    return file.is_open();
}

TEST(InterfaceImages, EveryNamedImageResolvesAtScaleOne)
{
    const float saved_scale = wmgr_get_ui_scale();
    wmgr_set_ui_scale(1.0f);
    std::set<std::string> names = png_literals();
    ASSERT_GT(names.size(), 50u) << "the sources were read";
    // Names made at run time.
    for (const char* framed : {"dropdown.png", "fill_box_text.png", "fill_box_text_spacious.png"})
        names.insert(gui_filtered_dropdown::disabled_image_name(framed));
    for (const std::string& name : gui_standard_skin_table(true))
        names.insert(name);
    names.insert("palette.png");

    log_capture log;
    for (const std::string& name : names) {
        std::string path;
        int high_resolution = 0;
        float scale = 0.0f;
        EXPECT_TRUE(gui_resolve_image_name(name, path, high_resolution, scale)) << name;
        EXPECT_EQ(path.rfind("RESOURCE:", 0), 0u) << name << " resolves to " << path;
    }
    EXPECT_EQ(log.text().find("Missing resource"), std::string::npos) << log.text();
    wmgr_set_ui_scale(saved_scale);
}

TEST(InterfaceImages, TheCursorImagesOfEveryImageKindAreEmbedded)
{
    for (int kind = 3; kind <= 25; ++kind) {
        const std::string name = gui_mouse_cursor_name(kind);
        EXPECT_FALSE(name.empty()) << kind;
        EXPECT_TRUE(embedded(name + ".png")) << kind << " " << name;
    }
    EXPECT_TRUE(embedded("mc_handle_dragging.png"));
}

} // namespace
