/*
 * Records 2D drawing for the user interface and replays it on a flush, and keeps the colour table
 * through which widgets name colours by number. State setters compare with a cache, close the
 * pending geometry into a batch command, then append a state command; reservations first record a
 * changed modelview. flush() replays the commands inside a matrix push and pop, then draws the
 * queued text with each key's colour-table entries set to what they held when the text was queued.
 * Clip changes and pipeline-variant changes act on the scissor and render state at once, so they
 * flush everything recorded before them first.
 */
#include "core/OGL/OGL_draw_context.h"

#include "core/OGL/OGL_legacy.h"
#include "core/TEX/TEX_obj.h"
#include "core/gfx/gfx_commands.h"
#include "core/gfx/gfx_texture.h"
#include "core/thread/exce_class.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace {

const char* const source_name = "core/OGL/OGL_draw_context";

// Builds one visitor from several lambdas, so replay() can pass std::visit one callable per
// command kind.
template <class... Ts>
struct overloaded : Ts... {
    using Ts::operator()...;
};
template <class... Ts>
overloaded(Ts...) -> overloaded<Ts...>;

constexpr std::array<float, 4> white{1.0f, 1.0f, 1.0f, 1.0f};

// Index, r, g, b of every entry that does not start black.
struct palette_default {
    int index;
    float r, g, b;
};
// Turns a 0-255 channel into 0-1: c(255) is 1.0 and c(51) is 0.2.
constexpr float c(int value) { return static_cast<float>(value) / 255.0f; }
constexpr palette_default palette_defaults[] = {
        {0, 1, 1, 1},          {1, 1, 0.2f, 0.2f},       {2, 1, 1, 0.2f},          {3, 0, 0.8f, 0},
        {4, 0.4f, 0.4f, 1},    {8, 0.7f, 0.7f, 0.7f},    {22, c(14), c(16), c(16)}, {23, 0, c(129), c(179)},
        {24, c(179), c(188), c(189)}, {25, c(179), c(188), c(189)}, {26, c(6), c(155), c(206)},
        {27, c(1), c(92), c(125)},    {28, c(15), c(181), c(232)},  {29, c(41), c(47), c(54)},
        {30, c(6), c(7), c(7)},       {31, c(21), c(25), c(26)},    {32, c(35), c(40), c(46)},
        {33, c(73), c(80), c(87)},    {34, c(108), c(117), c(125)}, {35, c(150), c(54), c(114)},
        {36, c(137), c(149), c(155)}, {37, c(186), c(65), c(69)},   {38, c(119), c(198), c(247)},
        {39, c(29), c(160), c(242)},  {40, c(22), c(120), c(181)},  {41, c(41), c(171), c(226)},
        {42, c(251), c(176), c(59)},  {43, c(237), c(30), c(121)},  {44, 1, 1, 1},
        {45, c(131), c(195), c(239)}, {46, c(239), c(238), c(131)}, {47, c(131), c(239), c(144)},
        {51, 1, 1, 1},         {52, 0.4f, 1, 0.4f},      {53, 1, 0.4f, 0.4f},      {54, 1, 1, 0.6f},
        {55, 0.7f, 0.7f, 1},   {56, 1, 0.5f, 0},         {57, 0.8f, 0.8f, 0.8f},   {58, 0, 1, 0},
        {59, 1, 0.2f, 0.2f},   {60, 1, 1, 0.2f},         {61, 0.4f, 0.4f, 1},      {62, 0.5f, 0.3f, 0},
        {63, 0.5f, 0.5f, 0.5f}, {64, 0, 0.6f, 0},        {65, 0.6f, 0.2f, 0},      {66, 1, 1, 0},
        {67, 0.2f, 0.2f, 0.8f}, {68, 1, 0.4f, 0},        {69, 0.2f, 0.2f, 0.2f},   {70, 0, 0.2f, 0},
        {71, 1, 0, 0},         {72, 0.6f, 0.6f, 0},      {73, 0.15f, 0.15f, 0.6f}, {74, 1, 0.9f, 0.4f},
        {76, 0, 0.1f, 0},      {77, 1, 0.4f, 1},         {78, 0.5f, 0, 0.5f},      {79, 1, 0, 1},
        {80, 0, 1, 1},         {81, 1, 1, 0},            {88, c(216), c(199), 1},  {91, 0.2f, 1, 0},
        {92, 0.568f, 0.855f, 1}, {93, 0.839f, 0.929f, 0.992f}, {94, 0.094f, 0.365f, 0.486f},
        {95, 0.196f, 0.314f, 0.353f}, {96, 0.956f, 0.396f, 0.329f}, {97, 0.98f, 0.827f, 0.454f},
        {98, 0.882f, 0.635f, 0.02f}, {99, 0.95f, 0.4f, 0.16f},
};

// The table and the user interface's context exist before the program's
// entry runs.
struct static_setup {
    // Runs during static initialisation, so the defaults are in the table and the context exists
    // before any drawing code asks for them.
    static_setup()
    {
        OGL_palette_init_defaults();
        OGL_ui_draw_context();
    }
} setup;

} // namespace

// ---- Colour table -----------------------------------------------------------------------------------

OGL_palette& OGL_palette_table()
{
    static OGL_palette table;
    return table;
}

void OGL_palette_init_defaults()
{
    // Resets the tint and every entry, then writes the listed ones, so entries the list omits end
    // up black.
    OGL_palette& table = OGL_palette_table();
    table.tint = {1.0f, 1.0f, 1.0f};
    for (auto& entry : table.entries)
        entry = {0.0f, 0.0f, 0.0f};
    for (const palette_default& d : palette_defaults)
        table.entries[static_cast<std::size_t>(d.index)] = {d.r, d.g, d.b};
}

void OGL_palette_set_color(int index, float r, float g, float b)
{
    // The index is not checked here; callers keep it within 0-99.
    OGL_palette_table().entries[static_cast<std::size_t>(index)] = {r, g, b};
}

// ---- Draw context -----------------------------------------------------------------------------------

OGL_draw_context& OGL_ui_draw_context()
{
    // Never destroyed: its streams belong to a device that outlives every
    // global destructor's reach.
    static OGL_draw_context* context = new OGL_draw_context();
    return *context;
}

OGL_draw_context::OGL_draw_context() { m_text_layers.reserve(2); }

OGL_draw_context::~OGL_draw_context() = default;

void OGL_draw_context::init(OGL_draw_context& context)
{
    // Takes the calling thread's drawing state; the caches are then cleared because nothing is
    // known yet about what that state has bound or set.
    context.m_state = OGL_current_state();
    context.mark_undetermined();
}

void OGL_draw_context::mark_undetermined()
{
    // The -1 colour matches no colour a caller sets, so the next set_color always records a
    // command.
    m_clip_mode = clip_undetermined;
    m_bound_texture = {};
    m_cached_color = {-1.0f, -1.0f, -1.0f, -1.0f};
    m_transform_recorded = false;
}

void OGL_draw_context::apply_variant()
{
    // Variant 0 selects OGL_legacy_2d_state(6) and every other value selects
    // OGL_legacy_2d_state(8).
    OGL_render_state::apply(m_pipeline_variant == 0 ? OGL_legacy_2d_state(6) : OGL_legacy_2d_state(8));
}

void OGL_draw_context::reset_to_default_state()
{
    m_batch.set_format(OGL_format_position2_texcoord2);
    // Both the thread state's colour and uniform slot 2 are set, the same pair that replay and
    // draw_queued_text keep in step.
    if (m_state)
        m_state->current_color = white;
    OGL_set_color_uniform(2, white);
    apply_variant();
}

void OGL_draw_context::flush_geometry()
{
    // take_records appends to m_draws, so the new records are those past the old size: with 3
    // records already there and 2 taken, the command is {3, 2}.
    const auto first = static_cast<std::uint32_t>(m_draws.size());
    m_batch.take_records(m_draws);
    const auto count = static_cast<std::uint32_t>(m_draws.size()) - first;
    // Empty batches record nothing, so two state changes in a row leave no empty batch command
    // between them.
    if (count > 0)
        m_commands.emplace_back(OGL_batch_command{first, count});
}

void OGL_draw_context::replay(const OGL_state_command& command)
{
    std::visit(overloaded{
                       [](const OGL_bind_texture_command& c) { OGL_bind_texture_unit(c.texture.get(), 0); },
                       [this](const OGL_color_command& c) {
                           if (m_state)
                               m_state->current_color = c.rgba;
                           OGL_set_color_uniform(2, c.rgba);
                       },
                       [](const OGL_transform_command& c) { OGL_load_transform_state(c.modelview); },
                       [this](const OGL_batch_command& c) { OGL_imm_batch::replay(m_draws.data() + c.first, c.count); },
               },
               command);
}

void OGL_draw_context::flush(bool draw_text, bool reset_caches)
{
    if (!m_commands.empty()) {
        OGL_push_matrix();
        // Replay loads the recorded modelviews, so the flag is raised to have the next reservation
        // record the current modelview again rather than rely on one left by replay.
        if (m_transform_recorded) {
            if (m_state)
                m_state->flags |= OGL_flags::transforms_changed;
            m_transform_recorded = false;
        }
        for (const OGL_state_command& command : m_commands)
            replay(command);
        // Emptied, not freed: the next frame records into the same storage.
        m_commands.clear();
        m_draws.clear();
        OGL_pop_matrix();
    }
    // Text is drawn after the geometry so it lies on top of everything recorded before the flush.
    if (draw_text && !m_text_layers.empty())
        draw_queued_text();
    // Clearing the caches makes the next setters record again even when their values match, since
    // what the flush left bound or set is not tracked.
    if (reset_caches)
        mark_undetermined();
}

namespace {

// Entry `index` of the colour table (clamped as the fonts clamp it).
std::array<float, 3> palette_entry(int index)
{
    // The index is clamped to 0-99, so an out-of-range index reads entry 0 or entry 99 instead of
    // failing.
    return OGL_palette_table().entries[static_cast<std::size_t>(std::clamp(index, 0, OGL_palette_size - 1))];
}

// While a queued key's batch is drawn, its two colour entries hold what they
// held when its text was queued; what they hold now comes back afterwards.
class queued_entries {
public:
    // Saves both entries as they stand before writing the queued values; when both indices are the
    // same, the first colour wins because it is written last.
    explicit queued_entries(const OGL_text_key& key)
        : m_first(std::clamp(key.color_index, 0, OGL_palette_size - 1)),
          m_second(std::clamp(key.second_color_index, 0, OGL_palette_size - 1)),
          m_first_now(entry(m_first)), m_second_now(entry(m_second))
    {
        entry(m_second) = key.second_color_entry;
        entry(m_first) = key.color_entry;
    }
    ~queued_entries()
    {
        // Both saved values came from the table before any write, so restoring them in this order
        // gives the right result even when the two indices are the same.
        entry(m_first) = m_first_now;
        entry(m_second) = m_second_now;
    }
    queued_entries(const queued_entries&) = delete;
    queued_entries& operator=(const queued_entries&) = delete;

private:
    static std::array<float, 3>& entry(int index) { return OGL_palette_table().entries[static_cast<std::size_t>(index)]; }

    int m_first, m_second;
    std::array<float, 3> m_first_now, m_second_now;
};

} // namespace

void OGL_draw_context::draw_queued_text()
{
    // Saved so the colour set before the flush can be put back after the fonts have drawn.
    const std::array<float, 4> saved = m_state ? m_state->current_color : white;
    for (const OGL_text_layer& layer : m_text_layers)
        for (const auto& [key, runs] : layer) {
            // The font's batch is not const: the key only orders by address.
            auto* font = const_cast<OGL_font_batcher*>(key.font);
            // Lives for this key's whole batch, so begin_batch, every run and end_batch see the
            // queued colours.
            const queued_entries as_queued(key);
            font->begin_batch(key.color_index, key.second_color_index, key.alpha, false);
            for (const OGL_text_run& run : runs)
                font->draw_run(key.color_index, key.second_color_index, run.x, run.y, run.text.data(),
                               run.text.data() + run.text.size(), run.character_advance, run.wrap_width,
                               run.alignment, key.alpha, 0.0f, 0.0f, 0.0f);
            font->end_batch();
        }
    // Clearing keeps the storage of the layer vector, which was reserved for two layers.
    m_text_layers.clear();
    // The fonts may leave their own render state, colour and texture, so all three are set back to
    // what the recorded geometry expects.
    apply_variant();
    if (m_state)
        m_state->current_color = saved;
    OGL_set_color_uniform(2, saved);
    if (m_bound_texture)
        OGL_bind_texture_unit(m_bound_texture.get(), 0);
}

void OGL_draw_context::flush_text()
{
    // Without queued text there is nothing to flush, and the recorded geometry stays in one batch.
    if (m_text_layers.empty())
        return;
    // Pending geometry is closed and replayed first so the text lands above it.
    flush_geometry();
    flush(true, false);
}

void OGL_draw_context::flush_all()
{
    flush_geometry();
    flush(true, true);
}

void OGL_draw_context::bind_texture(gfx_bindable_image* texture)
{
    // Binding the image already bound records nothing and does not split the batch.
    if (texture == m_bound_texture.get())
        return;
    flush_geometry();
    // retain is called before the pointer goes into the handle; the recorded command copies that
    // handle and keeps it until the flush replays it.
    if (texture)
        gfx_object::retain(texture);
    m_bound_texture = gfx_object_handle<gfx_bindable_image>(texture);
    m_commands.emplace_back(OGL_bind_texture_command{m_bound_texture});
}

void OGL_draw_context::bind_texture(TEX_obj* texture)
{
    if (!texture)
        return;
    // Asks the texture object for its image now, so the bind uses whatever it holds at this call.
    gfx_object_handle<gfx_bindable_image> now = texture->get_gfx_texture();
    bind_texture(now.get());
}

void OGL_draw_context::set_color(float r, float g, float b, float a)
{
    const std::array<float, 4> rgba{r, g, b, a};
    // The comparison is exact float equality, so a colour that differs only by rounding still
    // records a command.
    if (rgba == m_cached_color)
        return;
    flush_geometry();
    m_cached_color = rgba;
    m_commands.emplace_back(OGL_color_command{rgba});
}

void OGL_draw_context::set_color_index(int index, float alpha)
{
    // Out-of-range indices are reported, not clamped, unlike text keys.
    if (index < 0 || index >= OGL_palette_size)
        assert_failed("index >= 0 && index < 100", source_name, __LINE__);
    const OGL_palette& table = OGL_palette_table();
    std::array<float, 3> rgb = table.entries[static_cast<std::size_t>(index)];
    // Only entries 0-9 are tinted: with tint {0.5, 1, 1}, entry 1 (1, 0.2, 0.2) gives (0.5, 0.2,
    // 0.2).
    if (index < 10)
        for (std::size_t k = 0; k < 3; ++k)
            rgb[k] *= table.tint[k];
    set_color(rgb[0], rgb[1], rgb[2], alpha);
}

void OGL_draw_context::set_pipeline_variant(int variant)
{
    if (variant == m_pipeline_variant)
        return;
    // Everything recorded so far, text included, is drawn under the old variant before the new one
    // is applied.
    flush_geometry();
    flush(true, false);
    m_pipeline_variant = variant;
    apply_variant();
}

void OGL_draw_context::record_transform_if_changed()
{
    if (!m_state || !(m_state->flags & OGL_flags::transforms_changed))
        return;
    // The flag is cleared here so later reservations under the same modelview record nothing more.
    m_state->flags &= ~OGL_flags::transforms_changed;
    m_transform_recorded = true;
    // Geometry reserved before this point keeps the earlier transform because its batch is closed
    // first.
    flush_geometry();
    m_commands.emplace_back(OGL_transform_command{m_state->modelview});
}

float* OGL_draw_context::begin_vertices(gfx_primitive_type primitive, std::int32_t count)
{
    // A transform change has to be recorded before the reservation so the new vertices fall into
    // the batch that follows it.
    record_transform_if_changed();
    return m_batch.reserve_vertices(primitive, count);
}

OGL_indexed_reservation OGL_draw_context::begin_indexed(gfx_primitive_type primitive, std::int32_t vertex_count,
                                                        std::int32_t index_count)
{
    record_transform_if_changed();
    return m_batch.reserve_indexed(primitive, vertex_count, index_count);
}

void OGL_draw_context::set_clip_rect(float x, float y, float w, float h)
{
    const std::array<float, 4> rect{x, y, w, h};
    // Only an active scissor with the same rectangle is skipped; after mark_undetermined the same
    // rectangle is sent again.
    if (m_clip_mode == clip_on && rect == m_clip_rect)
        return;
    flush_geometry();
    // The scissor is set at once and not recorded, so everything still queued is drawn under the
    // old clip before the change.
    flush(true, false);
    OGL_set_scissor(x, y, w, h);
    m_clip_rect = rect;
    m_clip_mode = clip_on;
}

void OGL_draw_context::clear_clip_rect()
{
    if (m_clip_mode == clip_off)
        return;
    flush_geometry();
    flush(true, false);
    OGL_clear_scissor();
    m_clip_mode = clip_off;
}

void OGL_draw_context::draw_text(int layer, const OGL_font_batcher* font, int color_index, int second_color_index,
                                 float x, float y, const char* begin, const char* end, float character_advance,
                                 float wrap_width, int alignment, float alpha)
{
    if (!begin || begin == end || *begin == '\0')
        return;
    if (!end)
        end = begin + std::strlen(begin);
    if (static_cast<std::size_t>(layer) >= m_text_layers.size())
        m_text_layers.resize(static_cast<std::size_t>(layer) + 1);
    const OGL_text_key key{font, color_index, alpha, second_color_index, palette_entry(color_index),
                           palette_entry(second_color_index)};
    m_text_layers[static_cast<std::size_t>(layer)][key].push_back(
            OGL_text_run{x, y, character_advance, wrap_width, alignment, std::string(begin, end)});
}

void OGL_draw_context::draw_string(int layer, const OGL_font_batcher* font, int color_index, int second_color_index,
                                   float x, float y, std::string_view text, float character_advance,
                                   float wrap_width, int alignment, float alpha)
{
    draw_text(layer, font, color_index, second_color_index, x, y, text.data(), text.data() + text.size(),
              character_advance, wrap_width, alignment, alpha);
}

void OGL_draw_context::draw_rounded_frame(const std::array<std::int32_t, 4>& rect, int radius, int color_index,
                                          float alpha)
{
    bind_white_texture();
    set_color_index(color_index, alpha);
    // Eleven steps of 9 degrees cover 0 to 90 degrees at each corner, both ends included, so the
    // fan has 44 vertices.
    constexpr int corners = 4, per_corner = 11, vertices = corners * per_corner;
    float* out = begin_vertices(gfx_primitive_type::triangle_fan, vertices);
    // The format stride is divided by 4 to give the stride in floats, the units the pointer moves
    // in.
    const std::uint32_t stride = OGL_format_stride(m_batch.format()) / 4;
    const float r = static_cast<float>(radius);
    const float x0 = static_cast<float>(rect[0]), y0 = static_cast<float>(rect[1]);
    const float x1 = static_cast<float>(rect[2]), y1 = static_cast<float>(rect[3]);
    // Corner order is x0/y1, x1/y1, x1/y0, x0/y0, with start angles of 180, 90, 0 and -90 degrees
    // that fall as the steps go. For rect {0, 0, 100, 50} and radius 10, the fan starts at (0, 40)
    // and ends its first corner near (10, 50).
    const float centres[corners][2] = {{x0 + r, y1 - r}, {x1 - r, y1 - r}, {x1 - r, y0 + r}, {x0 + r, y0 + r}};
    const float start_degrees[corners] = {180.0f, 90.0f, 0.0f, -90.0f};
    for (int corner = 0; corner < corners; ++corner)
        for (int step = 0; step < per_corner; ++step) {
            // 0.017453294 converts degrees to radians.
            const float angle = (start_degrees[corner] - 9.0f * static_cast<float>(step)) * 0.017453294f;
            // Every float of the vertex is zeroed, so the attributes after x and y are 0.
            std::fill(out, out + stride, 0.0f);
            out[0] = centres[corner][0] + r * std::cos(angle);
            out[1] = centres[corner][1] + r * std::sin(angle);
            out += stride;
        }
    // 0 closes the reservation with all 44 vertices used.
    end_vertices(0);
}

// ---- Clip scope -------------------------------------------------------------------------------------

OGL_clip_scope::OGL_clip_scope(OGL_draw_context& context, float x, float y, float w, float h)
    : m_context(context), m_mode(context.m_clip_mode), m_rect(context.m_clip_rect)
{
    // After a flush the mode is not known; what holds is whether the
    // thread's scissor is still on (a stale rectangle of an earlier pass
    // must not clip a new one).
    if (m_mode == OGL_draw_context::clip_undetermined)
        m_mode = context.m_state && context.m_state->scissor_on ? OGL_draw_context::clip_on
                                                                 : OGL_draw_context::clip_off;
    // Intersection example: current clip (0, 0, 100, 100) and new (50, 50, 100, 100) give (50, 50,
    // 50, 50); rectangles that do not meet give zero width or height, never a negative one.
    std::array<float, 4> rect{x, y, w, h};
    if (m_mode != OGL_draw_context::clip_off) {
        const float left = std::max(m_rect[0], x);
        const float bottom = std::max(m_rect[1], y);
        const float width = std::max(0.0f, std::min(m_rect[0] + m_rect[2], x + w) - left);
        const float height = std::max(0.0f, std::min(m_rect[1] + m_rect[3], y + h) - bottom);
        rect = {left, bottom, width, height};
    }
    // When no clip was on, the new rectangle is used as given.
    m_context.set_clip_rect(rect[0], rect[1], rect[2], rect[3]);
}

OGL_clip_scope::~OGL_clip_scope()
{
    // A clip that was on is restored to the rectangle saved at construction.
    if (m_mode != OGL_draw_context::clip_off) {
        m_context.set_clip_rect(m_rect[0], m_rect[1], m_rect[2], m_rect[3]);
        return;
    }
    // A clip that was off is switched off again, with the same flush first because the scissor
    // changes at once.
    if (m_context.m_clip_mode != OGL_draw_context::clip_off) {
        m_context.flush_geometry();
        m_context.flush(true, false);
        OGL_clear_scissor();
        m_context.m_clip_mode = OGL_draw_context::clip_off;
    }
}

void OGL_draw_drop_shadow(float, float, float, float, float, float)
{
    // Only a registered drop-shadow program draws it, and none is.
}
