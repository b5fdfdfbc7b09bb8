// Where Back and Next lead in a wizard, and what a cleared page holds.
#include "app/Installer-f/ins_common/wizard_func.h"

#include <gtest/gtest.h>

#include <memory>

namespace {

class skippable_step : public wizard_func {
public:
    skippable_step(wizard_container* parent, std::string label, bool skips = false)
        : wizard_func(parent, label, label), m_skips(skips)
    {
    }
    wizard_func* update_header(wizard_header&) override { return this; }
    bool skip_when_going_back() override { return m_skips; }

private:
    bool m_skips;
};

// A wizard of steps named by the letters of `shape`: a capital letter skips
// when going back.
class lettered_wizard : public wizard_collection {
public:
    lettered_wizard(wizard_func* back, const std::string& shape) : wizard_collection(back)
    {
        for (char c : shape)
            add_step(new skippable_step(this, std::string(1, c), c >= 'A' && c <= 'Z'));
    }
    wizard_func* at(int i) { return steps()[i]; }
};

TEST(WizardCollection, BackAndNextTargets)
{
    skippable_step opener(nullptr, "menu");
    struct {
        const char* shape;
        wizard_func* back_target;
        int step;
        int prev; // index of the expected step, -1 the back target
        int next; // index, -2 quit
    } const cases[] = {
        {"a", nullptr, 0, -1, -2},    // top level: the first step has no Back; last leads out
        {"abc", &opener, 0, -1, 1},   // a sub-wizard's first step returns to its opener
        {"abc", &opener, 2, 1, -2},   // last step of a nested wizard still quits
        {"aBCd", &opener, 3, 0, -2},  // the nearest non-skipping step
        {"ABcd", &opener, 2, -1, 3},  // every earlier step skips: the opener
        {"ABcd", nullptr, 2, -1, 3},  // ...null at the top level
        {"aBc", &opener, 1, 0, 2},    // a skipping step's own Back is computed as any other
    };
    for (const auto& c : cases) {
        lettered_wizard wizard(c.back_target, c.shape);
        wizard_func* step = wizard.at(c.step);
        wizard_func* prev = c.prev == -1 ? c.back_target : wizard.at(c.prev);
        wizard_func* next = c.next == -2 ? wizard_target_quit : wizard.at(c.next);
        EXPECT_EQ(wizard.prev_step(step), prev) << c.shape << " step " << c.step;
        EXPECT_EQ(wizard.next_step(step), next) << c.shape << " step " << c.step;
    }
    lettered_wizard wizard(&opener, "ab");
    lettered_wizard other(&opener, "ab");
    EXPECT_EQ(wizard.first_step(), wizard.at(0));
    EXPECT_EQ(wizard.last_step(), wizard.at(1));
    // A step the wizard does not hold has no targets.
    EXPECT_EQ(wizard.prev_step(other.at(1)), nullptr);
    EXPECT_EQ(wizard.next_step(other.at(0)), nullptr);
    EXPECT_EQ(wizard.prev_step(&opener), nullptr);
    EXPECT_EQ(wizard.collection(), &wizard);
    EXPECT_EQ(wizard.at(0)->parent, &wizard);
}

TEST(WizardCollection, StatusAndExtraAreKeptPerWizard)
{
    lettered_wizard wizard(nullptr, "ab");
    EXPECT_EQ(wizard.status(), 0);
    EXPECT_EQ(wizard.status_message(), "");
    EXPECT_EQ(wizard.get_extra(), 0);
    wizard.set_status(static_cast<int>(0x80000005u), "Access is denied.");
    wizard.set_extra(2);
    wizard_container& seen_by_step = *wizard.at(1)->parent;
    EXPECT_EQ(static_cast<unsigned>(seen_by_step.status()), 0x80000005u);
    EXPECT_EQ(seen_by_step.status_message(), "Access is denied.");
    EXPECT_EQ(seen_by_step.get_extra(), 2);
}

TEST(WizardHeader, ClearedPageShowsAndEnablesNothing)
{
    wizard_header page;
    page.title = "t";
    page.text = "x";
    page.back = wizard_target_quit;
    page.next = wizard_target_launch;
    page.progress = 0.5f;
    page.progress_text = "p";
    page.show_settings = 1;
    page.choice_labels = {"a"};
    page.choice_targets = {nullptr};
    page.clear();
    EXPECT_EQ(page.title, "");
    EXPECT_EQ(page.text, "");
    EXPECT_EQ(page.back, nullptr);
    EXPECT_EQ(page.next, nullptr);
    EXPECT_EQ(page.progress, -1.0f);
    EXPECT_EQ(page.progress_text, "");
    EXPECT_EQ(page.show_settings, 0);
    EXPECT_TRUE(page.choice_labels.empty());
    EXPECT_TRUE(page.choice_targets.empty());
    EXPECT_FALSE(wizard_is_step(wizard_target_quit));
    EXPECT_FALSE(wizard_is_step(wizard_target_launch));
    EXPECT_FALSE(wizard_is_step(nullptr));
}

} // namespace
