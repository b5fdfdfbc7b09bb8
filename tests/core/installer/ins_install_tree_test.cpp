// The installation's folder tree around a download: the clean-up of the
// files no longer listed and of the folders they leave empty, and the
// creation of the folders the download and the simulator need.
#include "core/installer/ins_file_cleanup.h"
#include "core/installer/ins_sim_folders.h"

#include "core/debug/UTL_alert.h"
#include "core/files/UTL_error_text.h"
#include "core/installer/ins_globals.h"
#include "directory_fixture.h"
#include "install_test_support.h"
#include "support/alert_recorder.h"
#include "support/log_capture.h"
#include "support/scratch_dir.h"
#include "support/unprivileged.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

class ins_install_tree : public directory_fixture {
protected:
    // The space in the folder name checks that paths with spaces are built and logged whole.
    void SetUp() override { ins_destination = install / "Skyloom 12/"; }

    scratch_dir install;
};

TEST_F(ins_install_tree, clean_up_deletes_marked_files_and_the_folders_they_empty_deepest_first)
{
    const std::string root = ins_destination;
    ASSERT_NO_FATAL_FAILURE(write_tree(root, {{"a/b/c/gone.txt", "1"},
                                              {"a/b/gone too.txt", "2"},
                                              {"a/kept.txt", "3"},
                                              {"d/e/gone.txt", "4"},
                                              {"top.txt", "5"},
                                              {"f/kept/x.txt", "6"}}));
    // An empty folder that no deleted file leaves behind is used to show that clean-up removes
    // only folders its deletions emptied.
    fs::create_directories(root + "a/b/c/empty");
    // f/missing.txt is marked but absent from disk, so its deletion logs an error text.
    set_fixture_directory({{"a/b/c/gone.txt", "", true},
                           {"a/b/gone too.txt", "", true},
                           {"a/kept.txt", "3"},
                           {"d/e/gone.txt", "", true},
                           {"top.txt", "", true},
                           {"f/missing.txt", "", true}});
    // The checksum and match are preset so the test can see that deletion resets them.
    for (int i : {0, 1, 3, 4, 5}) {
        fixture_version(i).delete_mark = 1;
        fixture_version(i).installed_checksum = "something";
        fixture_version(i).match = 1;
    }
    // A file made read-only is deleted all the same.
    ASSERT_EQ(chmod((root + "d/e/gone.txt").c_str(), 0444), 0);

    log_capture log;
    ins_delete_marked_files();
    for (const char* gone : {"a/b/c/gone.txt", "a/b/gone too.txt", "d/e/gone.txt", "top.txt"})
        EXPECT_FALSE(scratch_exists(root + gone)) << gone;
    EXPECT_TRUE(scratch_exists(root + "a/kept.txt"));
    EXPECT_TRUE(scratch_exists(root + "a/b/c/empty")) << "only emptied folders are removed, not empty ones below";
    EXPECT_TRUE(scratch_exists(root + "a/b/c"));
    // d goes because deleting d/e/gone.txt empties d/e and then d.
    EXPECT_FALSE(scratch_exists(root + "d"));
    EXPECT_TRUE(fs::is_directory(root)) << "the installation folder stays";
    // Reset also applies to f/missing.txt, whose deletion failed.
    for (int i : {0, 1, 3, 4, 5}) {
        EXPECT_EQ(fixture_version(i).installed_checksum, "NONE") << i;
        EXPECT_EQ(fixture_version(i).match, 0) << i;
    }

    const std::string text = log.text();
    const std::string no_file = UTL_error_code_to_text(0x30000002u);
    // A successful deletion logs an empty error text; folders are logged under the same "Deleting
    // file" wording with a trailing slash.
    for (const std::string& line :
         {"I/INS: Deleting file " + root + "a/b/c/gone.txt: \n", "I/INS: Deleting file " + root + "top.txt: \n",
          "I/INS: Deleting file " + root + "f/missing.txt: " + no_file, "I/INS: Deleting file " + root + "d/e/: \n",
          "I/INS: Deleting file " + root + "d/: \n"})
        EXPECT_NE(text.find(line), std::string::npos) << line << "\nin:\n" << text;
    // The deepest folder goes first; a folder still holding something is left alone.
    EXPECT_LT(text.find("Deleting file " + root + "d/e/:"), text.find("Deleting file " + root + "d/:"));
    // a/ still holds kept.txt, a/b/ and a/b/c/ still hold the empty folder, and f/ still holds
    // kept/.
    for (const char* kept : {"a/: ", "a/b/: ", "a/b/c/: ", "f/: "})
        EXPECT_EQ(text.find("Deleting file " + root + kept), std::string::npos) << kept << "\nin:\n" << text;
}

TEST_F(ins_install_tree, clean_up_never_reaches_through_a_link_out_of_the_installation)
{
    scratch_dir outside;
    ASSERT_TRUE(scratch_write_file(outside / "precious.txt", "keep"));
    fs::create_directories(ins_destination);
    // The link sits inside the installation but points to a folder outside it.
    fs::create_directory_symlink(outside.path(), ins_destination + "linked");
    set_fixture_directory({{"linked/precious.txt", "", true}});
    fixture_version(0).delete_mark = 1;
    log_capture log;
    ins_delete_marked_files();
    EXPECT_EQ(scratch_read_file(outside / "precious.txt"), "keep");
    EXPECT_TRUE(fs::is_symlink(ins_destination + "linked"));
    // No deletion is even attempted or logged for the linked path.
    EXPECT_EQ(log.text().find("Deleting file"), std::string::npos) << log.text();
}

TEST_F(ins_install_tree, folders_of_the_selected_files_and_the_output_folders_are_made_parents_first)
{
    set_fixture_directory({{"Aircraft/Trainer/plane.acf", "p"},
                           {"Aircraft/Trainer/liveries/blue/a.png", "a"},
                           {"Resources/top.txt", "t"},
                           {"Unselected/x.txt", "x"},
                           {"Mac only/x.txt", "x", false, {}, 1},
                           {"readme.txt", "r"}});
    // The "Mac only" file is selected but, having 1 in that field, is still expected to get no
    // folder.
    for (int i : {0, 1, 2, 4, 5})
        fixture_version(i).selected = 1;
    alert_recorder alerts;
    EXPECT_EQ(ins_create_sim_folders(), 0u);
    // The nested liveries folder shows that parents are made first; the Output folders are made
    // although no listed file lies in them.
    for (const char* folder : {"Aircraft/Trainer/liveries/blue", "Resources", "Output", "Output/FMS plans",
                               "Output/logbooks", "Output/replays", "Output/situations", "Output/preferences"})
        EXPECT_TRUE(fs::is_directory(ins_destination + folder)) << folder;
    EXPECT_FALSE(fs::exists(ins_destination + "Unselected"));
    EXPECT_FALSE(fs::exists(ins_destination + "Mac only")) << "a file this installation does not want";
    // Again over the existing installation: folders that exist are no failure.
    EXPECT_EQ(ins_create_sim_folders(), 0u);
    EXPECT_TRUE(alerts.alerts.empty());
}

TEST_F(ins_install_tree, a_folder_that_cannot_be_made_raises_the_alert_and_returns_its_code)
{
    // The test runs without privileges so the read-only permission bits are enforced.
    run_unprivileged([] {
        scratch_dir own;
        set_fixture_directory({{"a/b.txt", "b"}});
        fixture_version(0).selected = 1;
        const std::string parent = own / "read only";
        fs::create_directories(parent);
        ASSERT_EQ(chmod(parent.c_str(), 0555), 0);
        // The destination does not exist yet, so making it under the read-only parent fails.
        ins_destination = parent + "/Skyloom 12/";

        alert_recorder alerts;
        const FILE_result_code code = ins_create_sim_folders();
        // Permissions are restored before any assertion can return early, so the scratch folder
        // can still be removed.
        chmod(parent.c_str(), 0755);
        EXPECT_EQ(code, 0x30000005u) << "access denied";
        ASSERT_EQ(alerts.alerts.size(), 1u);
        const alert_recorder::alert& alert = alerts.alerts[0];
        // The location keeps its trailing slash, while the path drops it and has no space after
        // the colon.
        EXPECT_EQ(alert.texts,
                  (std::vector<std::string>{"The installer is unable to install or update Skyloom. An error occurred "
                                            "while creating new folders. Make sure the directory you are trying to "
                                            "install to is not set as read-only in your operating system.",
                                            "Error: " + UTL_error_code_to_text(code),
                                            "Install Location: " + ins_destination,
                                            "Install Path:" + parent + "/Skyloom 12"}));
        EXPECT_EQ(alert.level, 1);
        EXPECT_EQ(alert.file, "app/Installer-f/utils");
        EXPECT_EQ(alert.line, 277);
    });
}

// The standard folders are made even where one of them fails, and never
// through a link that leads out of the installation.
TEST_F(ins_install_tree, output_folders_never_follow_a_link_out_of_the_installation)
{
    scratch_dir outside;
    set_fixture_directory({});
    fs::create_directories(ins_destination);
    // Output is a link to a folder outside the installation, so its subfolders could only be made
    // through the link.
    fs::create_directory_symlink(outside.path(), ins_destination + "Output");
    alert_recorder alerts;
    log_capture log;
    // The call still returns 0 and raises no alert although the Output subfolders are not made.
    EXPECT_EQ(ins_create_sim_folders(), 0u);
    EXPECT_TRUE(fs::is_empty(outside.path()));
    EXPECT_TRUE(alerts.alerts.empty());
}

} // namespace
