/*
 * Implements the two-way bindings declared in the header. Each binding keeps a copy of the value
 * it last saw, and poll_changed compares the variable (or the value function) against that copy
 * and brings it up to date, while send_postcards tells the watchers. A widget's writes come in
 * through set_value or set_text, which parse or round the input, clamp it into range and store it.
 * Whether a write also updates the copy decides whether the next poll reports it. The anonymous
 * helpers do the rounding, formatting and float clamping that the numeric bindings share.
 */
#include "core/GUI/gui_providers.h"

#include "core/utils/UTL_string.h"
#include "core/utils/UTL_translation.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <iterator>
#include <limits>

// The id is ignored, and value watchers go into the same list as text watchers, so every postcard
// is sent on any change a poll reports, whichever kind it was registered as.
void abstract_2_way_binding_provider::watch_value(int, UTL_listener* listener, std::int64_t message,
                                                  std::int64_t parameter)
{
    m_postcards.emplace_back(listener, message, parameter);
}

void abstract_2_way_binding_provider::watch_text(int, UTL_listener* listener, std::int64_t message,
                                                 std::int64_t parameter)
{
    m_postcards.emplace_back(listener, message, parameter);
}

// Each postcard is sent before it is checked for emptiness, and only the emptied ones are erased,
// so the rest keep their registration order.
void abstract_2_way_binding_provider::send_postcards()
{
    for (auto it = m_postcards.begin(); it != m_postcards.end();) {
        it->send();
        // A postcard whose listener has gone would only make the list grow.
        it = it->is_empty() ? m_postcards.erase(it) : std::next(it);
    }
}

namespace {

// Half away from zero, then clamped into lo..hi (NaN gives lo), so that the
// conversion to int never overflows.
int round_clamped(double value, int lo, int hi)
{
    // Adding or subtracting 0.5 before truncation rounds half away from zero: 2.5 becomes 3.0 and
    // then 3, -2.5 becomes -3.0 and then -3, and 0.4 becomes 0.9 and then 0.
    double rounded = value > 0 ? value + 0.5 : value - 0.5;
    // The negated test also catches NaN, which fails every comparison.
    if (!(rounded >= lo))
        return lo;
    // Anything at or past hi + 1 would truncate above hi or overflow the cast, such as
    // 2147483648.0 when hi is INT_MAX.
    if (rounded >= static_cast<double>(hi) + 1.0)
        return hi;
    // Here rounded lies in lo..hi+1, so the cast truncates into range and the clamp only guards
    // the edges.
    return std::clamp(static_cast<int>(rounded), lo, hi);
}

// The leading decimal number of a typed text; 0 when it has none.
double parse_number(const std::string& text) { return std::strtod(text.c_str(), nullptr); }

std::string formatted(const char* format, double value)
{
    char buffer[64];
    // snprintf returns the length the whole text needs; a result that fits the 64-byte buffer is
    // copied out, and a negative one, an output error, gives an empty string.
    int size = std::snprintf(buffer, sizeof buffer, format, value);
    if (size < static_cast<int>(sizeof buffer))
        return std::string(buffer, static_cast<std::size_t>(std::max(size, 0)));
    // Longer output is formatted a second time, straight into a string of the reported length,
    // with the extra byte taking the terminator.
    std::string out(static_cast<std::size_t>(size), '\0'); // a huge value in %f
    std::snprintf(out.data(), out.size() + 1, format, value);
    return out;
}

float clamped(float value, float lo, float hi)
{
    // NaN would come out of the min and max pair as NaN, so it is mapped to lo first.
    if (std::isnan(value))
        return lo;
    return std::min(std::max(value, lo), hi);
}

} // namespace

void bool_2_way_binding_provider::get_range(int, float& min, float& max)
{
    min = 0.0f;
    max = 1.0f;
}

// 0.7 rounds to 1 and gives true, 0.4 gives false, and anything past 1 clamps to 1.
void bool_2_way_binding_provider::set_value(int, float value) { *m_variable = round_clamped(value, 0, 1) == 1; }

bool bool_2_way_binding_provider::poll_changed()
{
    if (*m_variable == m_copy)
        return false;
    m_copy = *m_variable;
    return true;
}

void bool_2_way_binding_provider::get_text(int, std::string& out)
{
    out = translate_text(*m_variable ? "True" : "False");
}

int_2_way_binding_provider::int_2_way_binding_provider(gui_widget_controller* owner, int* variable,
                                                       std::function<float()> value, int min, int max,
                                                       std::function<bool()> editable)
    : abstract_2_way_binding_provider(owner), m_variable(variable), m_value(std::move(value)), m_copy(0), m_min(min),
      m_max(max), m_editable(std::move(editable))
{
    // The copy starts at the current value, so the first poll reports only what changes after
    // construction.
    m_copy = current();
}

int int_2_way_binding_provider::current()
{
    // A bound variable wins over the value function; the function's float is rounded half away
    // from zero across the whole int range, so 2.5 gives 3.
    if (m_variable)
        return *m_variable;
    return round_clamped(m_value(), std::numeric_limits<int>::min(), std::numeric_limits<int>::max());
}

void int_2_way_binding_provider::get_range(int, float& min, float& max)
{
    min = static_cast<float>(m_min);
    max = static_cast<float>(m_max);
}

float int_2_way_binding_provider::get_value(int)
{
    // Unlike current, this passes the value function's result on unrounded.
    return m_variable ? static_cast<float>(*m_variable) : m_value();
}

void int_2_way_binding_provider::set_value(int, float value)
{
    // With min 0 and max 10, 12.6 becomes 13.1, truncates to 13 and clamps to 10.
    int stored = round_clamped(value, m_min, m_max);
    if (m_variable)
        *m_variable = stored;
    // Taking the stored value into the copy keeps the next poll quiet about this write; with no
    // variable only the copy changes, so the next poll reports a change whenever the value
    // function disagrees with it.
    m_copy = stored;
}

bool int_2_way_binding_provider::poll_changed()
{
    int now = current();
    if (now == m_copy)
        return false;
    m_copy = now;
    return true;
}

void int_2_way_binding_provider::get_text(int, std::string& out) { out = std::to_string(current()); }

bool int_2_way_binding_provider::set_text(int id, const std::string& text)
{
    // strtol reads a leading base-10 integer and stops at anything else, so "7.9" stores 7 and
    // "abc" stores 0, each then clamped by set_value; the text is always reported as taken.
    long parsed = std::strtol(text.c_str(), nullptr, 10);
    set_value(id, static_cast<float>(parsed));
    return true;
}

float_2_way_binding_provider::float_2_way_binding_provider(gui_widget_controller* owner, float* variable,
                                                           std::function<float()> value, const format& form,
                                                           std::function<void(float&, float&)> range)
    : abstract_2_way_binding_provider(owner), m_variable(variable), m_value(std::move(value)),
      m_range(std::move(range)), m_copy(0.0f), m_form(form)
{
    m_copy = current();
}

void float_2_way_binding_provider::get_range(int, float& min, float& max)
{
    // The range function replaces the form's min..max only in what widgets are told; set_value
    // still clamps to the form's bounds.
    if (m_range) {
        m_range(min, max);
        return;
    }
    min = m_form.min;
    max = m_form.max;
}

void float_2_way_binding_provider::store(float value)
{
    if (m_variable)
        *m_variable = value;
    m_copy = value;
}

void float_2_way_binding_provider::set_value(int, float value) { store(clamped(value, m_form.min, m_form.max)); }

bool float_2_way_binding_provider::poll_changed()
{
    float now = current();
    // NaN compares unequal to everything, so a NaN on either side counts as a change, and a NaN
    // variable is reported at every poll.
    if (now == m_copy && !std::isnan(now) && !std::isnan(m_copy))
        return false;
    m_copy = now;
    return true;
}

float float_2_way_binding_provider::wrapped(float value) const
{
    // A full turn at a time; a range of no width or a value that no number
    // of turns brings in (infinite, NaN) is left as it is.
    float span = m_form.max - m_form.min;
    if (!(span > 0.0f) || !std::isfinite(value))
        return value;
    if (value < m_form.min || value > m_form.max) {
        // The floor of the distance in spans brings the value near the range. With 0..360, 370
        // takes one turn off and becomes 10, and -30 takes minus one and becomes 330. The loops
        // correct what float rounding leaves outside.
        float turns = std::floor((value - m_form.min) / span);
        value -= turns * span;
        while (value < m_form.min)
            value += span;
        while (value > m_form.max)
            value -= span;
    }
    return value;
}

void float_2_way_binding_provider::get_text(int, std::string& out)
{
    std::string format = "%0." + std::to_string(m_form.decimals) + "f";
    float shown = current() * m_form.scale;
    // With scale 1, offset 90 and range 0..360, a stored 300 shows as 390, which wraps to 30 and
    // prints as "30.0" with one decimal.
    if (m_form.offset != 0.0f)
        shown = wrapped(shown + m_form.offset);
    out = formatted(format.c_str(), shown);
}

bool float_2_way_binding_provider::set_text(int id, const std::string& text)
{
    float value = static_cast<float>(parse_number(text));
    // This is the inverse of get_text: with that form a typed 30 becomes -60, wraps to 300 and is
    // clamped by set_value; without an offset nothing is wrapped.
    if (m_form.offset == 0.0f)
        value /= m_form.scale;
    else
        value = wrapped((value - m_form.offset) / m_form.scale);
    set_value(id, value);
    return true;
}

namespace {

// Scale 1, no offset, 0..100 and one decimal: the base class clamps to and reports a range in
// percent, and the ratio's own set_value divides by 100.
constexpr float_2_way_binding_provider::format percent_format{1.0f, 0.0f, 0.0f, 100.0f, 1};

} // namespace

ratio_2_way_binding_provider::ratio_2_way_binding_provider(gui_widget_controller* owner, float* variable)
    : float_2_way_binding_provider(owner, variable, {}, percent_format), m_read_only(false)
{
}

ratio_2_way_binding_provider::ratio_2_way_binding_provider(gui_widget_controller* owner, std::function<float()> value)
    : float_2_way_binding_provider(owner, nullptr, std::move(value), percent_format), m_read_only(true)
{
}

// A typed 25 stores a ratio of 0.25, and store takes it into the copy, so the next poll stays
// quiet; a read-only ratio ignores every write.
void ratio_2_way_binding_provider::set_value(int, float value)
{
    if (m_read_only)
        return;
    // The percentage is clamped, not the ratio: a typed 5000 is 100%, never
    // a ratio of 50.
    store(clamped(value, form().min, form().max) / 100.0f);
}

// A ratio of 0.256 is 25.6 percent and prints as "26%", with no decimals.
void ratio_2_way_binding_provider::get_text(int, std::string& out) { out = formatted("%0.0f%%", current() * 100.0f); }

bool ratio_2_way_binding_provider::set_text(int id, const std::string& text)
{
    // strtod stops at the percent sign, so "25%" gives 25 and a ratio of 0.25; the text is
    // reported as taken even on a read-only ratio.
    set_value(id, static_cast<float>(parse_number(text)));
    return true;
}

bool string_2_way_binding_provider::poll_changed()
{
    // Only a change made outside set_text reaches this point, since set_text keeps the copy in
    // step. In upper-case mode the variable itself is rewritten before it becomes the copy, so the
    // following poll compares equal.
    if (*m_variable == m_copy)
        return false;
    if (m_upper_case)
        *m_variable = str_to_upper(*m_variable);
    m_copy = *m_variable;
    return true;
}

bool string_2_way_binding_provider::set_text(int, const std::string& text)
{
    *m_variable = m_upper_case ? str_to_upper(text) : text;
    // The copy follows the edit, so the next poll does not report a typed text to the watchers.
    m_copy = *m_variable;
    return true;
}

bool dynamic_string_provider::poll_changed()
{
    // The function is called once on every poll, and get_text calls it again for the widget.
    std::string now = m_text();
    if (now == m_copy)
        return false;
    m_copy = std::move(now);
    return true;
}
