/*
 * Exercises the GUI widget controller through the test doubles of the shared support header,
 * driving the toolkit's frame loop and reading what each step leaves behind. Watched values and
 * texts are polled and sent to listeners, bindings are polled only for a sized, visible root
 * widget, and deferred deletion runs through a queue that suspended updates or a busy controller
 * hold back. Further tests check that child controllers activate only once they hang below the
 * root controller, that child root widgets go into placeholder widgets, and that the filtered
 * dropdown calls read the dropdown hooks. Most checks compare the ordered lines that controllers,
 * widgets and observers push into the fixture's log, or that listeners push into heard.
 */
#include "core/GUI/gui_widget_controller.h"

#include "gui_test_support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>

namespace {

using gui_test::controller;
using gui_test::log_lines;
using gui_test::widget;

// Fixture that adds a log filter and a second line list, heard, where listeners record what was
// sent to them, kept apart from the controllers' own log.
class Controllers : public gui_test::toolkit_test {
protected:
    // The lines of the log that contain the word.
    log_lines lines_with(const std::string& word) const
    {
        // The match is a plain substring search and keeps log order, so a test can compare the
        // sequence of, say, every update line while activation lines are left out.
        log_lines found;
        std::copy_if(log.begin(), log.end(), std::back_inserter(found),
                     [&](const std::string& line) { return line.find(word) != std::string::npos; });
        return found;
    }
    // Lines written by gui_test::listener objects, one per delivery, as name then the number given
    // when watching.
    log_lines heard;
};

TEST_F(Controllers, WatchedValuesAreSentWhenTheyChangeAndAfterActivation)
{
    controller c("c", &log);
    c.set_root_widget(new widget("top", nullptr));
    gui_set_root_controller(&c, 0);
    gui_test::listener l("l", &heard);
    c.watch_value(5, &l, 1, 0); // added while active: its last value is 0.0
    // Nothing is heard on this frame: the recorded last value 0.0 is what the poll sees, so there
    // is no change to send.
    frame();
    EXPECT_TRUE(heard.empty());
    c.value = 2.0f;
    // Two frames pass after the change, yet only one line is heard: a value is sent once per
    // change, not once per frame.
    frame();
    frame();
    EXPECT_EQ(heard, (log_lines{"l 1"}));

    // The user's own change, written through the controller, is not sent back.
    c.set_value(5, 3.0f);
    // set_value records 3.0 before value becomes 3.0, so the poll finds the value equal to its
    // record and sends nothing.
    c.value = 3.0f;
    frame();
    EXPECT_EQ(heard.size(), 1u);

    // After activation every watched value is sent once, changed or not.
    c.deactivate_tree(true);
    c.activate_tree(true);
    frame();
    frame();
    EXPECT_EQ(heard, (log_lines{"l 1", "l 1"}));
}

TEST_F(Controllers, WatchedTextsFireOnlyForAChangedHash)
{
    controller c("c", &log);
    gui_set_root_controller(&c, 0);
    gui_test::listener empty_watcher("empty", &heard);
    c.watch_text(1, &empty_watcher, 7, 0);
    frame();
    EXPECT_TRUE(heard.empty()); // an empty text is the starting hash

    // The text changes before the second watch is added, so the next frame sends to both: to the
    // first because the hash moved away from the empty starting hash, to the late one because its
    // entry is new.
    c.text = "Ready";
    gui_test::listener late("late", &heard);
    c.watch_text(2, &late, 8, 0); // a new entry with a non-empty text fires at once
    frame();
    EXPECT_EQ(heard, (log_lines{"empty 7", "late 8"}));
    // A frame with no change sends nothing, and since activation leaves the text hashes alone, the
    // count is still 2 after it.
    frame();
    c.deactivate_tree(true);
    c.activate_tree(true); // texts are not reset by activation
    frame();
    EXPECT_EQ(heard.size(), 2u);
    c.text = "Done";
    frame();
    EXPECT_EQ(heard, (log_lines{"empty 7", "late 8", "empty 7", "late 8"}));
}

TEST_F(Controllers, PostcardsOfGoneListenersAreDropped)
{
    controller c("c", &log);
    gui_set_root_controller(&c, 0);
    // gone is held by a unique_ptr so it can be destroyed mid-test while its watch entry is still
    // registered with the controller.
    auto gone = std::make_unique<gui_test::listener>("gone", &heard);
    gui_test::listener stays("stays", &heard);
    c.watch_value(1, gone.get(), 1, 0);
    c.watch_value(1, &stays, 2, 0);
    c.value = 1.0f;
    frame();
    // After this only stays may hear the second change; a line from gone would mean a send to a
    // destroyed listener.
    gone.reset();
    c.value = 2.0f;
    frame();
    EXPECT_EQ(heard, (log_lines{"gone 1", "stays 2", "stays 2"}));
}

// A binding that always reports a change.
class counting_binding : public abstract_2_way_binding_provider {
public:
    explicit counting_binding(gui_widget_controller* owner) : abstract_2_way_binding_provider(owner) {}
    // Counting each poll lets a test tell whether the controller asked the binding at all, apart
    // from whether anything was sent.
    bool poll_changed() override
    {
        ++polls;
        return true;
    }
    // Number of poll_changed calls made so far.
    int polls = 0;
};

class binding_controller : public controller {
public:
    using controller::controller;
    counting_binding* bind()
    {
        // keep_binding takes the unique_ptr and returns the stored binding; the cast back is valid
        // because the object handed in is a counting_binding.
        return static_cast<counting_binding*>(keep_binding(std::make_unique<counting_binding>(this)));
    }
};

TEST_F(Controllers, BindingsOfASizelessOrHiddenRootAreNotPolled)
{
    struct row {
        const char* what;
        gui_rect rect;
        float alpha;
        bool polled;
    };
    // Each row is a root rect and alpha with whether the binding should be polled; a zero width or
    // height, or a very small alpha, stops polling.
    const row rows[] = {
        {"no size", {0, 0, 0, 0}, 1.0f, false},
        {"no height", {0, 0, 10, 0}, 1.0f, false},
        {"no width", {5, 0, 5, 10}, 1.0f, false},
        {"alpha 0.001", {0, 0, 10, 10}, 0.001f, false},
        {"alpha 0.5", {0, 0, 10, 10}, 0.5f, true},
    };
    for (const row& r : rows) {
        binding_controller c("c", &log);
        auto* outer = new widget("outer", nullptr);
        auto* top = new widget("top", outer);
        outer->set_alpha(0.5f);
        // top's own alpha is twice the row's under an outer alpha of 0.5, so each row names the
        // product of the two: 0.001 comes from 0.002 times 0.5.
        top->set_alpha(r.alpha * 2.0f);
        c.set_root_widget(top);
        top->set_rect(r.rect);
        counting_binding* binding = c.bind();
        gui_test::listener l("l", &heard);
        binding->watch_value(0, &l, 3, 0);
        // heard is cleared after watching so that only what poll_watched_values sends is compared.
        heard.clear();
        c.poll_watched_values();
        EXPECT_EQ(binding->polls, r.polled ? 1 : 0) << r.what;
        EXPECT_EQ(heard, r.polled ? log_lines{"l 3"} : log_lines{}) << r.what;
        // The root is cleared before outer goes, because deleting outer deletes top with it and
        // the controller must not keep pointing at top.
        c.set_root_widget(nullptr);
        delete outer;
    }
}

class observer_log : public gui_controller_observer {
public:
    // Shares the controllers' log, so tests can check where each observer call falls relative to a
    // controller's own lines.
    explicit observer_log(log_lines* log) : log(log) {}
    void controller_activated(gui_widget_controller* c) override { log->push_back("observer: activated " + c->debug_name()); }
    void controller_deactivated(gui_widget_controller* c) override
    {
        log->push_back("observer: deactivated " + c->debug_name());
    }
    void controller_deleted(gui_widget_controller* c) override { log->push_back("observer: deleted " + c->debug_name()); }
    log_lines* log;
};

TEST_F(Controllers, DeleteLaterClosesTwiceDeletesOnceAtTheNextFreeUpdate)
{
    observer_log observer(&log);
    auto* d = new controller("d", &log);
    d->add_observer(&observer);
    d->delete_later();
    d->delete_later();
    // Each delete_later call logs about_to_close, yet the controller is queued once, as the single
    // deleted line below shows.
    EXPECT_EQ(log, (log_lines{"d about_to_close", "d about_to_close"}));
    log.clear();
    // While updates are suspended the frame update leaves the delete queue untouched.
    gui_suspend_updates();
    gui_frame_update();
    gui_resume_updates();
    EXPECT_TRUE(log.empty());
    gui_frame_update();
    // Observers hear of the deletion before the controller's destructor logs its own line.
    EXPECT_EQ(log, (log_lines{"observer: deleted d", "d deleted"}));
    log.clear();
    gui_frame_update();
    EXPECT_TRUE(log.empty());
}

TEST_F(Controllers, ABusyControllerHoldsTheQueueBehindIt)
{
    auto* busy = new controller("busy", &log);
    auto* behind = new controller("behind", &log);
    // busy is queued first; while it is busy the queue stops at it, so behind waits too although
    // it is idle.
    busy->add_busy();
    busy->delete_later();
    behind->delete_later();
    log.clear();
    gui_frame_update();
    EXPECT_TRUE(log.empty());
    busy->remove_busy();
    // Once busy clears, one frame deletes both, in queue order.
    gui_frame_update();
    EXPECT_EQ(log, (log_lines{"busy deleted", "behind deleted"}));
}

TEST_F(Controllers, AQueuedControllerDeletedDirectlyLeavesTheQueue)
{
    auto* d = new controller("d", &log);
    d->delete_later();
    // Deleting the queued controller directly must take it off the queue, so the next frame finds
    // nothing to delete.
    delete d;
    log.clear();
    gui_frame_update();
    EXPECT_TRUE(log.empty());
}

TEST_F(Controllers, UpdateSkipsARemovedChildAndLeavesAnAddedOneForTheNextFrame)
{
    enum class change { remove, remove_and_delete };
    // The child taken away during the update is either only detached or deleted outright; the
    // update must skip it either way.
    for (change how : {change::remove, change::remove_and_delete}) {
        log.clear();
        controller parent("parent", &log);
        parent.set_root_widget(new widget("top", nullptr, nullptr, 0, 1));
        gui_set_root_controller(&parent, 0);
        controller first("first", &log);
        auto* second = new controller("second", &log);
        controller added("added", &log);
        parent.add_child_controller(&first, true, nullptr);
        parent.add_child_controller(second, true, nullptr);
        bool changed = false;
        // The flag makes the change happen on the first update only, so the second frame runs over
        // the changed tree unaltered.
        first.on_update = [&] {
            if (changed)
                return;
            changed = true;
            if (how == change::remove) {
                parent.remove_child_at(1, second);
            } else {
                delete second;
                second = nullptr;
            }
            parent.add_child_controller(&added, true, nullptr);
        };
        log.clear();
        gui_frame_update();
        // In the first frame second is skipped and added, joined mid-update, waits; the second
        // frame reaches added.
        EXPECT_EQ(lines_with("update"), (log_lines{"parent update", "first update"}));
        log.clear();
        gui_frame_update();
        EXPECT_EQ(lines_with("update"), (log_lines{"parent update", "first update", "added update"}));
        // first and added live on the stack, so they are unlinked from parent here; in the delete
        // case second is already null and the last delete does nothing.
        gui_set_root_controller(nullptr, 0);
        parent.child_removed(&first);
        parent.child_removed(&added);
        delete second;
    }
}

TEST_F(Controllers, ChildrenAreActivatedOnlyBelowTheRoot)
{
    controller root("root", &log);
    root.set_root_widget(new widget("top", nullptr));
    gui_set_root_controller(&root, 0);
    auto* detached = new controller("detached", &log);
    auto* grandchild = new controller("grandchild", &log);
    observer_log observer(&log);
    grandchild->add_observer(&observer);
    log.clear();
    // detached is not below the root, so giving it a child activates nothing.
    detached->add_child_controller(grandchild, true, nullptr);
    EXPECT_TRUE(log.empty());
    // Hanging detached under the root activates it and then its child, the child's observer told
    // after the child's own line, with the root widget as commander parent.
    root.add_child_controller(detached, true, root.root_widget());
    EXPECT_EQ(log, (log_lines{"detached activated", "grandchild activated", "observer: activated grandchild"}));
    EXPECT_TRUE(grandchild->is_below_root());
    EXPECT_EQ(detached->commander_parent(), root.root_widget());

    // Deleting the parent deletes its children, their observers told first.
    log.clear();
    // detached is unlinked from root before it is deleted; its destructor logs first, then its
    // child goes, observer before destructor line.
    root.child_removed(detached);
    delete detached;
    EXPECT_EQ(log, (log_lines{"detached deleted", "observer: deleted grandchild", "grandchild deleted"}));
    EXPECT_TRUE(root.child_controllers().empty());
}

TEST_F(Controllers, AddChildAtPutsTheRootWidgetFirstInThePlaceholder)
{
    controller root("root", &log);
    auto* top = new widget("top", nullptr);
    // The fifth constructor argument is the id that add_child_at looks up, so 9 names the
    // placeholder.
    auto* placeholder = new widget("placeholder", top, nullptr, 0, 9);
    auto* existing = new widget("existing", placeholder);
    root.set_root_widget(top);
    gui_set_root_controller(&root, 0);
    controller child("child", &log);
    auto* child_top = new widget("child top", nullptr);
    child.set_root_widget(child_top);
    log.clear();

    root.add_child_at(9, &child);
    // The child's root widget is put first, ahead of the widget already in the placeholder.
    EXPECT_EQ(placeholder->children(), (std::vector<gui_widget*>{child_top, existing}));
    EXPECT_EQ(child.parent_controller(), &root);
    EXPECT_EQ(child.commander_parent(), placeholder);
    EXPECT_EQ(child_top->commander_parent(), &child);
    EXPECT_EQ(log, (log_lines{"child activated"}));

    log.clear();
    // Removal undoes each link that add_child_at made and logs the deactivation.
    root.remove_child_at(9, &child);
    EXPECT_EQ(placeholder->children(), (std::vector<gui_widget*>{existing}));
    EXPECT_EQ(child_top->parent(), nullptr);
    EXPECT_EQ(child.parent_controller(), nullptr);
    EXPECT_EQ(child.commander_parent(), nullptr);
    EXPECT_TRUE(root.child_controllers().empty());
    EXPECT_EQ(log, (log_lines{"child deactivated"}));
}

TEST_F(Controllers, ReplacingTheRootWidgetKeepsAChildControllersTree)
{
    controller root("root", &log);
    auto* old_top = new widget("old top", nullptr, &log);
    // The placeholder is old_top's child, so it is deleted together with old_top.
    new widget("placeholder", old_top, &log, 0, 9);
    auto* holder = new widget("holder", nullptr, &log);
    old_top->set_parent(holder);
    root.set_root_widget(old_top);
    auto* child = new controller("child", &log);
    auto* child_top = new widget("child top", nullptr, &log);
    child->set_root_widget(child_top);
    root.add_child_at(9, child);
    log.clear();

    auto* new_top = new widget("new top", nullptr, &log);
    // The old root widget and its subtree are deleted, while the child controller's root widget,
    // which sat in that placeholder, is only detached and stays with its controller.
    root.set_root_widget(new_top);
    EXPECT_EQ(log, (log_lines{"old top deleted", "placeholder deleted"}));
    EXPECT_EQ(new_top->parent(), holder); // the new root takes the old one's place
    EXPECT_EQ(child_top->parent(), nullptr);
    EXPECT_EQ(child->commander_parent(), nullptr);
    EXPECT_EQ(child->root_widget(), child_top);
    // A parent widget deleted under a root widget leaves it to its controller.
    log.clear();
    delete holder;
    EXPECT_EQ(log, (log_lines{"holder deleted"}));
    EXPECT_EQ(root.root_widget(), new_top);
    EXPECT_EQ(new_top->parent(), nullptr);
}

TEST_F(Controllers, ShowHideAndFind)
{
    controller c("c", &log);
    auto* top = new widget("top", nullptr);
    auto* item = new widget("item", top, nullptr, 0, 4);
    c.set_root_widget(top);
    // hide_widget and show_widget set alpha to 0 and 1 and, like set_widget_alpha, return the
    // widget found by id, or null when no widget has it.
    EXPECT_EQ(c.hide_widget(4), item);
    EXPECT_EQ(item->alpha(), 0.0f);
    EXPECT_EQ(c.set_widget_alpha(4, 0.25f), item);
    EXPECT_EQ(item->alpha(), 0.25f);
    EXPECT_EQ(c.show_widget(4), item);
    EXPECT_EQ(item->alpha(), 1.0f);
    EXPECT_EQ(c.hide_widget(5), nullptr);
    EXPECT_EQ(c.find_widget(4), item);
}

// Feeds a dropdown of three sizes through the dropdown hooks.
class sizes_controller : public controller {
public:
    using controller::controller;
    int dropdown_refresh(int id) override
    {
        // Returns 0 and counts calls, so the test can check that filtered_items refreshes the
        // dropdown once.
        ++refreshes;
        return 0;
    }
    int dropdown_item_count(int) override { return 3; }
    int dropdown_item_value(int, int index) override { return 10 * (index + 1); }
    // Negative values, such as the unselected -1, map to an empty label.
    std::string dropdown_item_text(int, int value) override { return value < 0 ? "" : std::to_string(value) + " px"; }
    int dropdown_selected_value(int) override { return selected; }
    void dropdown_select(int, int value) override { selected = value; }
    // Calls of dropdown_refresh so far.
    int refreshes = 0;
    // Value stored by dropdown_select, -1 until something is chosen.
    int selected = -1;
};

TEST_F(Controllers, FilteredDropdownReadsTheDropdownHooks)
{
    sizes_controller c("c", &log);
    // Items come from the hooks: values 10, 20 and 30 for indexes 0 to 2, each labelled with its
    // number and px.
    EXPECT_EQ(c.filtered_items(2), (std::vector<gui_dropdown_item>{{10, "10 px"}, {20, "20 px"}, {30, "30 px"}}));
    EXPECT_EQ(c.refreshes, 1);
    // Before any selection the hooks report -1, which comes back as an item with empty text.
    EXPECT_EQ(c.filtered_selection(2), (gui_dropdown_item{-1, ""}));
    c.filtered_select(2, 20);
    EXPECT_EQ(c.filtered_selection(2), (gui_dropdown_item{20, "20 px"}));
    EXPECT_EQ(c.filter_text(2), "");
    // Filter text is kept per dropdown id: setting it for 2 leaves 3 empty.
    c.set_filter_text(2, "2");
    EXPECT_EQ(c.filter_text(2), "2");
    EXPECT_EQ(c.filter_text(3), "");
    EXPECT_TRUE(c.filtered_enabled(2, 0, 0));
}

} // namespace
