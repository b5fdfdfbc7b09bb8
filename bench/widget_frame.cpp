// The widget toolkit's per-frame cost without drawing: gui_layout_frame and
// gui_frame_update over 5,000 widgets under 100 controllers that watch 10
// values each, with nothing changed and with one leaf resized in every frame
// (it grows or shrinks by a pixel: its ancestors measure and lay out again,
// and every widget below it in its column moves).
#include "core/GUI/gui_frame.h"
#include "core/GUI/gui_widget.h"
#include "core/GUI/gui_widget_controller.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <memory>
#include <vector>

namespace {

// Stacks its children from the top, each as tall as it measures.
class column : public gui_widget {
public:
    column(int id, gui_widget* parent) : gui_widget(id, parent, 0) {}
    // Places the children top-down from r.top, each one as wide as the column. A child that grows
    // by a pixel therefore moves every later sibling: heights of 20 and 20 under a top of 1080
    // give the rects 1060..1080 and 1040..1060.
    void layout() override
    {
        ++layouts;
        const gui_rect& r = rect();
        int top = r.top;
        for (gui_widget* child : children()) {
            int width = r.right - r.left;
            int height = child->layout_height(r.top - r.bottom, 0, width);
            child->set_rect({r.left, top - height, r.right, top});
            top -= height;
        }
    }
    // The widest child, or 0 when there are none.
    int measure_width() override
    {
        int width = 0;
        for (gui_widget* child : children())
            width = std::max(width, child->layout_width(0, 0));
        return width;
    }
    // The sum of the children's heights at this width: a group of seven 20-pixel leaves measures
    // 140, and a column with no children measures 0.
    int measure_height(int width) override
    {
        int height = 0;
        for (gui_widget* child : children())
            height += child->layout_height(0, 0, width);
        return height;
    }
    // Shared by every column. The benchmarks reset it after construction and report it as an
    // average over the iterations.
    static inline long long layouts = 0;
};

// Always 100 wide. Its height is a plain field that the resize benchmark switches.
class leaf : public gui_widget {
public:
    explicit leaf(gui_widget* parent) : gui_widget(parent, 0) {}
    int measure_width() override { return 100; }
    int measure_height(int) override { return height; }
    int height = 20;
};

// Watches ten values of its own; one of them moves now and then.
class panel : public gui_layout_widget_controller {
public:
    panel() : gui_layout_widget_controller("panel") {}
    // Counts each poll. The value depends only on id, so a watched value never changes.
    float get_value(int id) override
    {
        ++polls;
        return static_cast<float>(id) * 0.5f;
    }
    static inline long long polls = 0;
};

class quiet_listener : public UTL_listener {
public:
    void receive(std::int64_t, std::int64_t) override { ++heard; }
    int heard = 0;
};

struct widget_forest {
    static constexpr int panels = 100;
    static constexpr int groups_per_panel = 6;
    static constexpr int leaves_per_group = 7;
    // The top column, plus for each panel its slot column and its own top column (2), plus per
    // group one column and 7 leaves: 1 + 100 * (2 + 6 * 8) = 5,001.
    static constexpr int widgets = 1 + panels * (2 + groups_per_panel * (1 + leaves_per_group)); // 5,001

    widget_forest()
    {
        auto* top = new column(-1, nullptr);
        for (int i = 0; i < panels; ++i)
            new column(1000 + i, top);
        root.set_root_widget(top);
        gui_set_root_controller(&root, gui_root_mode_desktop);
        for (int i = 0; i < panels; ++i) {
            auto* p = new panel;
            auto* panel_top = new column(-1, nullptr);
            for (int g = 0; g < groups_per_panel; ++g) {
                auto* group = new column(-1, panel_top);
                for (int l = 0; l < leaves_per_group; ++l)
                    leaves.push_back(new leaf(group));
            }
            p->set_root_widget(panel_top);
            // The panel is added under id 1000 + i, the id of the slot column made for it above.
            root.add_child_at(1000 + i, p);
            for (int id = 0; id < 10; ++id)
                p->watch_value(id, &listener, id, 0);
        }
        // Two frames run before any timing, so the timed frames start from a forest that is
        // already laid out.
        frame();
        frame();
    }
    // Clears the root controller before the member root is destroyed.
    ~widget_forest() { gui_set_root_controller(nullptr, gui_root_mode_desktop); }

    void frame()
    {
        gui_layout_frame(bounds);
        gui_frame_update();
    }

    gui_layout_widget_controller root{"forest"};
    quiet_listener listener;
    std::vector<leaf*> leaves;
    gui_rect bounds{0, 0, 1920, 1080};
};

void BM_widget_frame_unchanged(benchmark::State& state)
{
    widget_forest forest;
    // Reset here so the constructor's two frames are not counted.
    column::layouts = 0;
    panel::polls = 0;
    for (auto _ : state)
        forest.frame();
    state.counters["widgets"] = static_cast<double>(widget_forest::widgets);
    state.counters["polls/frame"] =
        benchmark::Counter(static_cast<double>(panel::polls), benchmark::Counter::kAvgIterations);
    state.counters["layouts/frame"] =
        benchmark::Counter(static_cast<double>(column::layouts), benchmark::Counter::kAvgIterations);
}
BENCHMARK(BM_widget_frame_unchanged)->Unit(benchmark::kMicrosecond);

void BM_widget_frame_one_leaf_resized(benchmark::State& state)
{
    widget_forest forest;
    // With 4,200 leaves, index 2,100 is the first leaf of the first group of panel 50. Its 6
    // siblings and the 5 groups below it move in each frame.
    leaf* resized = forest.leaves[forest.leaves.size() / 2];
    column::layouts = 0;
    for (auto _ : state) {
        // Alternating 20 and 21 keeps every frame a one-pixel change that never drifts.
        resized->height = resized->height == 20 ? 21 : 20;
        resized->mark_dirty(gui_dirty_height);
        forest.frame();
    }
    state.counters["layouts/frame"] =
        benchmark::Counter(static_cast<double>(column::layouts), benchmark::Counter::kAvgIterations);
}
BENCHMARK(BM_widget_frame_one_leaf_resized)->Unit(benchmark::kMicrosecond);

} // namespace

BENCHMARK_MAIN();
