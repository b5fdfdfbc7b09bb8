// The pick-install step and its screen: the destination it joins, the checks
// it runs (watched as the folder each check makes and removes), its page
// texts, Next, the selection a good folder prepares, and the script command
// that sets the parent folder.
#include "app/Installer-f/ins_common/any_pick_install.h"

#include "app/Installer-f/ins_common/ins_disk_space.h"
#include "core/CLI/CLI_base.h"
#include "core/CLI/CLI_output_pipe.h"
#include "core/installer/ins_globals.h"
#include "core/installer/ins_scenery_cells.h"

#include "app/Installer-f/ins_common/no_skin_images.h"
#include "core/CLI/cli_recording_pipe.h"
#include "core/installer/directory_fixture.h"
#include "support/scoped_temp_folder.h"

#include <gtest/gtest.h>

#include <sys/inotify.h>
#include <unistd.h>

#include <algorithm>
#include <cstdarg>
#include <cstdint>
#include <string>
#include <vector>

namespace {

// Counts the folders made inside one folder (each check makes and removes its test folder).
class made_folders {
public:
    // The watch is opened non-blocking so that take() returns once the queued events are drained,
    // instead of waiting for a new event to arrive.
    explicit made_folders(const std::string& folder) : m_fd(inotify_init1(IN_NONBLOCK))
    {
        // Only IN_CREATE on the folder itself is watched, not its subfolders, so a check's test
        // folder shows up as one event even though the check removes it again right away.
        inotify_add_watch(m_fd, folder.c_str(), IN_CREATE);
    }
    ~made_folders() { close(m_fd); }
    made_folders(const made_folders&) = delete;
    made_folders& operator=(const made_folders&) = delete;

    // The folders made since the last call, by name.
    std::vector<std::string> take()
    {
        std::vector<std::string> names;
        // alignas keeps each record in the buffer aligned for the reinterpret_cast below. The
        // outer loop reads again until nothing is left, so 4096 bytes need not hold every event at
        // once.
        alignas(inotify_event) char buffer[4096];
        // With IN_NONBLOCK, read returns -1 once the queue is empty, which ends the loop. Events
        // queued by several checks are all collected in one call.
        for (ssize_t n; (n = read(m_fd, buffer, sizeof buffer)) > 0;) {
            for (char* p = buffer; p < buffer + n;) {
                const auto* event = reinterpret_cast<const inotify_event*>(p);
                // Only events that carry a name and are marked as a directory count, so plain
                // files created in the watched folder are ignored.
                if (event->len > 0 && (event->mask & IN_ISDIR))
                    names.emplace_back(event->name);
                // Each record is the fixed header followed by len bytes of name, so the next
                // record starts after both.
                p += sizeof(inotify_event) + event->len;
            }
        }
        return names;
    }

private:
    // The inotify descriptor is owned by this object and closed in the destructor. Copying is
    // deleted so the descriptor is never closed twice.
    int m_fd;
};


// These are the page texts handed to the pick step. The tests compare page.text with name_prompt
// and the tail of the screen's space text with short_space_text.
const pick_install_texts demo_texts = {
    "Skyloom 12", "Please pick a name for your Skyloom 12 Demo installation. ",
    "Pick a folder to install the Skyloom 12 Demo into.",
    "You have enough free disk space to install the Skyloom 12 Demo at this location.",
    "You do not have enough free disk space to install the Skyloom 12 Demo at this location. You can change the "
    "install location to a drive with more free disk space."};

// The pick step between two plain steps, as the install wizards hold it.
class pick_wizard : public wizard_collection {
public:
    class plain_step : public wizard_func {
    public:
        explicit plain_step(wizard_container* parent) : wizard_func(parent, "plain", "plain") {}
        // Returning this leaves the page as it is. These steps only serve as the Back and Next
        // targets that the pick step's page is compared with.
        wizard_func* update_header(wizard_header&) override { return this; }
    };
    // require_space and sim_only go straight to the pick step. In the tests, require_space 1 means
    // a drive that is too small withholds Next, and 0 means Next stays.
    pick_wizard(int require_space, int sim_only) : wizard_collection(nullptr)
    {
        // Steps are added in the order before, pick, after, so the pick page's Back is compared
        // with before and its Next with after.
        before = add_step(new plain_step(this));
        pick = add_step(new any_pick_install(this, require_space, sim_only, demo_texts));
        after = add_step(new plain_step(this));
    }
    wizard_func* before;
    any_pick_install* pick;
    wizard_func* after;
};

// A drive of the test's size: `free_kb` kilobytes free.
std::uint64_t drive_free_bytes = 0;
// This disk-space query is installed by the fixture. It reports a fixed total and whatever
// drive_free_bytes holds, and it returns 0 on every call.
FILE_result_code small_drive(const std::string&, std::uint64_t* total, std::uint64_t* free_bytes)
{
    *total = 100000000;
    *free_bytes = drive_free_bytes;
    return 0;
}

// Each test starts from a directory of three files and a drive with 1,000,000,000 bytes free.
class PickInstall : public directory_fixture {
protected:
    void SetUp() override
    {
        // Two simulator files and a scenery file in a demo area: the demo wants only the simulator files.
        set_fixture_directory({{"Resources/plane.acf", "plane", false, {}, 0, 0, false, {}, 8.0, 2.0},
                               {"Resources/sound.wav", "sound", false, {}, 0, 0, false, {}, 12.0, 3.0},
                               {"Global Scenery/demo.dsf", "tile", false, {}, 0, 0, true, {10, 12, 10, 12}, 400.0,
                                100.0}});
        // The query is installed before any step is built, so every space check in these tests
        // reads drive_free_bytes.
        ins_set_disk_space_query(&small_drive);
        drive_free_bytes = 1000000000;
    }
    void TearDown() override
    {
        // Resetting the query to nullptr before the base TearDown keeps later tests from reading
        // this file's global.
        ins_set_disk_space_query(nullptr);
        directory_fixture::TearDown();
    }
    // One page update of the step; the page it filled.
    wizard_header update(any_pick_install* step)
    {
        wizard_header page;
        // The step must return itself from update_header, that is, stay on its own page. A
        // mismatch fails the test, but the filled page is still returned.
        EXPECT_EQ(step->update_header(page), step);
        return page;
    }

    no_skin_images skin;
    // The temporary folder's path ends in '/'. The tests rely on this when they strip its last
    // character or append the install name to it.
    scoped_temp_folder parent;
};

// Each of the seven check results has its own text. The folder is passed with its trailing slash,
// appears exactly as passed, and the closing punctuation sits inside the quotes.
TEST(PickInstallTexts, EachCheckResultHasItsText)
{
    const std::string folder = "/home/pilot/Games/";
    const std::pair<install_path_check, std::string> cases[] = {
        {path_ok, "The installer will create the folder \u201cSkyloom 12\u201d inside the folder "
                  "\u201c/home/pilot/Games/.\u201d"},
        {path_bad_name, "Please pick a name for your Skyloom folder that does not contain slashes or the "
                        "\u2018:\u2019 character."},
        {path_protected, "Skyloom cannot be installed to the location \u201c/home/pilot/Games/,\u201d because this "
                         "location is known to cause problems with Skyloom.\n\nPlease pick a new installation "
                         "location."},
        {path_no_permission, "You do not have permission to install Skyloom to the location "
                             "\u201c/home/pilot/Games/.\u201d Please pick a new installation location."},
        {path_read_only, "The location \u201c/home/pilot/Games/\u201d is on a read-only DVD-ROM or drive. Please "
                         "pick a new installation location."},
        {path_exists, "The folder \u201cSkyloom 12\u201d already exists inside the folder "
                      "\u201c/home/pilot/Games/.\u201d Please change the install name or destination."},
        {path_failed, "Skyloom cannot be installed to the location \u201c/home/pilot/Games/.\u201d Please pick a "
                      "new installation location."},
    };
    // The result is streamed after the comparison, so a failing case names its check result.
    for (const auto& [result, text] : cases)
        EXPECT_EQ(ins_pick_install_result_text(result, "Skyloom 12", folder), text) << result;
}

TEST(PickInstallDestination, TheNameGoesInsideTheParentWhateverItsLastSeparator)
{
    // Worked cases: "/home/pilot/Games" gets a '/' before the name, "/home/pilot/Games/" keeps its
    // single '/', "C:\\Games\\" keeps its backslash, and an empty parent yields just the name.
    // Every destination ends with '/'.
    const std::pair<std::string, std::string> cases[] = {
        {"/home/pilot/Games", "/home/pilot/Games/Skyloom 12/"},
        {"/home/pilot/Games/", "/home/pilot/Games/Skyloom 12/"},
        {"C:\\Games\\", "C:\\Games\\Skyloom 12/"},
        {"", "Skyloom 12/"},
    };
    for (const auto& [parent_folder, destination] : cases)
        EXPECT_EQ(ins_join_install_destination(parent_folder, "Skyloom 12"), destination) << parent_folder;
}

TEST_F(PickInstall, AnEmptyNameUsesTheParentChecksNothingAndAsksForAName)
{
    pick_wizard wizard(1, 1);
    any_pick_install* step = wizard.pick;
    // Before the test overwrites it, the step's default parent must be non-empty and end with '/'.
    ASSERT_FALSE(step->parent_folder.empty()) << "the home folder";
    EXPECT_EQ(step->parent_folder.back(), '/') << "the home folder";
    step->parent_folder = parent.path();
    step->install_name.clear();
    // The watch starts before enter(), so any folder made by a check during enter or the update
    // would be seen.
    made_folders made(parent.path());
    ASSERT_EQ(step->enter(), step);
    const wizard_header page = update(step);
    // With no name, the destination is the parent path unchanged, trailing '/' included.
    EXPECT_EQ(ins_destination, parent.path());
    // There is no Next while the name is empty, but Back still leads to the step before.
    EXPECT_EQ(page.next, nullptr);
    EXPECT_EQ(page.back, wizard.before);
    EXPECT_EQ(page.text, demo_texts.name_prompt);
    EXPECT_TRUE(made.take().empty());
}

TEST_F(PickInstall, AGoodFolderPreparesTheDemoSelectionAndNextNeedsRoomOnlyInTheDemo)
{
    // parent.path() ends with '/', so dropping the last character gives a parent without a
    // separator that the join must add back.
    const std::string parent_without_separator = parent.path().substr(0, parent.path().size() - 1);
    // Both settings of require_space run with the same files. They differ only once the drive is
    // too small.
    for (int require_space : {1, 0}) {
        pick_wizard wizard(require_space, 1);
        any_pick_install* step = wizard.pick;
        step->parent_folder = parent_without_separator;
        made_folders made(parent.path());
        // Each round resets the free space and clears the selected cells, so the selection checked
        // below comes only from this round's enter and update.
        drive_free_bytes = 1000000000;
        ins_selected_cells = {};
        step->enter();
        wizard_header page = update(step);
        EXPECT_EQ(ins_destination, parent.path() + "Skyloom 12/");
        // A good check leaves exactly one creation event, named after the install name.
        EXPECT_EQ(made.take(), std::vector<std::string>{"Skyloom 12"});
        EXPECT_EQ(step->check_result, path_ok);
        // The text shows the parent as it was given, without the separator the join added.
        EXPECT_EQ(page.text, "The installer will create the folder \u201cSkyloom 12\u201d inside the folder \u201c" +
                                     parent_without_separator + ".\u201d");
        EXPECT_EQ(page.next, wizard.after);
        // The demo areas are selected and only the simulator files are counted.
        for (int column = 0; column < ins_longitude_bands; ++column)
            for (int row = 0; row < ins_latitude_bands; ++row)
                ASSERT_EQ(ins_selected_cells[column][row] != 0, ins_is_demo_cell(column, row)) << column << "," << row;
        // Only the two simulator files count: 8.0 + 12.0 = 20.0 installed and 2.0 + 3.0 = 5.0 to
        // download. The scenery file's 400.0 and 100.0 are left out.
        EXPECT_EQ(ins_selection_totals.selected_count, 2);
        EXPECT_DOUBLE_EQ(ins_selection_totals.installed_size, 20.0);
        EXPECT_DOUBLE_EQ(ins_selection_totals.download_size, 5.0);

        // A drive too small for the 20 KB: the same text; the demo holds Next back,
        // the full install keeps it and its screen says the space is short.
        drive_free_bytes = 19000;
        // 19,000 free bytes is below the 20 KB the selection needs, whichever size of KB is used.
        page = update(step);
        // Changing only the free space does not rerun the folder check, so no folder is made.
        EXPECT_TRUE(made.take().empty()) << "no new check without a change";
        // rfind with a start position of 0 only matches at the beginning, so this checks that the
        // text starts with the good-folder sentence.
        EXPECT_EQ(page.text.rfind("The installer will create the folder", 0), 0u);
        // With require_space 1, Next is null on the short drive. With require_space 0, Next still
        // leads to after.
        EXPECT_EQ(page.next, require_space ? nullptr : wizard.after) << require_space;
        // The unique_ptr owns the screen body and deletes it at the end of each round.
        std::unique_ptr<gui_widget_controller> body(step->build_screen_body());
        const std::string& summary = static_cast<ins_ui_pick_install*>(body.get())->space_text();
        // Only the summary's tail is compared, so whatever precedes short_space_text in it is not
        // checked.
        EXPECT_EQ(summary.substr(summary.size() - demo_texts.short_space_text.size()), demo_texts.short_space_text);
    }
}

TEST_F(PickInstall, OneTypedCharacterLeadsToExactlyOneCheckAtTheNextPageUpdate)
{
    pick_wizard wizard(1, 1);
    any_pick_install* step = wizard.pick;
    step->parent_folder = parent.path();
    step->enter();
    update(step);
    std::unique_ptr<gui_widget_controller> body(step->build_screen_body());
    auto* screen = static_cast<ins_ui_pick_install*>(body.get());
    std::string shown;
    screen->get_text(ins_ui_pick_install::text_folder, shown);
    // The folder field shows the parent with its trailing '/'.
    EXPECT_EQ(shown, parent.path()) << "shown with '/'";
    // The watch starts after the first check, so only checks caused by the typing below are seen.
    made_folders made(parent.path());

    ASSERT_TRUE(screen->is_editable(ins_ui_pick_install::text_name));
    ASSERT_TRUE(screen->set_text(ins_ui_pick_install::text_name, "Skyloom 12x"));
    // set_text alone makes no folder. The check waits for prepare and a page update.
    EXPECT_TRUE(made.take().empty()) << "typing checks nothing by itself";
    // Two prepares and two updates still yield a single check, because the second round brings no
    // new change.
    screen->prepare();
    screen->prepare();
    update(step);
    update(step);
    EXPECT_EQ(made.take(), std::vector<std::string>{"Skyloom 12x"});
    EXPECT_EQ(ins_destination, parent.path() + "Skyloom 12x/");

    // A name with a slash is refused whatever the parent.
    screen->set_text(ins_ui_pick_install::text_name, "a/b");
    screen->prepare();
    const wizard_header page = update(step);
    // A slash in the name gives path_bad_name, and Next is withheld.
    EXPECT_EQ(step->check_result, path_bad_name);
    EXPECT_EQ(page.next, nullptr);
}

TEST_F(PickInstall, TheScriptCommandSetsTheParentOfTheLiveStepAndChecksOnce)
{
    cli_recording_pipe pipe;
    // Before any pick wizard exists, the command only writes an error line to the pipe.
    any_pick_install::set_destination_command(&pipe, {"set_installer_destination", parent.path()});
    EXPECT_EQ(pipe.text, "ERROR: destination being set but there is no live pick-destination wizard.\n");
    pipe.text.clear();
    {
        pick_wizard wizard(0, 1);
        any_pick_install* step = wizard.pick;
        // Building a pick wizard registers the command exactly once, with the tokens
        // "set_installer_destination" and "<string>".
        const auto& registry = CLI_registry();
        EXPECT_EQ(std::count_if(registry.begin(), registry.end(),
                                [](const CLI_registry_entry& entry) {
                                    return entry.tokens == std::vector<std::string>{"set_installer_destination",
                                                                                    "<string>"};
                                }),
                  1);
        // A second wizard adds no further entry with the same first token.
        pick_wizard second(0, 1); // registers nothing more
        EXPECT_EQ(std::count_if(CLI_registry().begin(), CLI_registry().end(),
                                [](const CLI_registry_entry& entry) {
                                    return !entry.tokens.empty() &&
                                           entry.tokens.front() == "set_installer_destination";
                                }),
                  1);
        step->enter();
        update(step);
        // The watch starts after the step's first check, so only the check caused by the command
        // is counted.
        made_folders made(parent.path());
        // The command sets the step's parent at once. The folder check comes with the next page
        // update, and two updates still make one folder.
        any_pick_install::set_destination_command(&pipe, {"set_installer_destination", parent.path()});
        EXPECT_EQ(step->parent_folder, parent.path());
        update(step);
        update(step);
        EXPECT_EQ(made.take(), std::vector<std::string>{"Skyloom 12"});
        // On success the command writes nothing to the pipe.
        EXPECT_EQ(pipe.text, "");
    }
    // Both wizards were destroyed at the closing brace, so the command again finds no live step.
    any_pick_install::set_destination_command(&pipe, {"set_installer_destination", parent.path()});
    EXPECT_EQ(pipe.text, "ERROR: destination being set but there is no live pick-destination wizard.\n")
            << "the live step went with its wizard";
}

} // namespace
