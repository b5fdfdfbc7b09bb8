/*
 * Registers each named variable at construction on one of six intrusive singly linked lists chosen
 * by its kind, and keeps its value in its own float or in an outside int or float. Two
 * pointer-sized fields carry a flag in bit 0: m_storage marks a bound int and m_next marks a
 * changed record, which relies on the record and its targets having even addresses. Setting goes
 * through a per-record function pointer; the default setters filter through the optional clamp,
 * store only on a real change, and raise the global changed flag. Lookup by name walks every list.
 */
#include "core/utils/UTL_named_var.h"

#include <cmath>
#include <cstring>

UTL_named_var* UTL_named_var_lists[UTL_named_var_kind_count] = {};
std::atomic<std::uint8_t> UTL_named_vars_changed{0};

UTL_named_var::UTL_named_var(const char* name, int kind, float default_value, float_setter setter)
    : value(default_value), m_kind(kind), m_name(name), m_float_setter(setter ? setter : &set_float)
{
    // The record's own float; bit 0 stays clear, so it reads as float storage.
    m_storage = reinterpret_cast<std::uintptr_t>(&value);
    link(kind);
}

UTL_named_var::UTL_named_var(int* target, const char* name, int kind, int_setter setter)
    : m_kind(kind), m_name(name), m_int_setter(setter ? setter : &set_int)
{
    // The float setter stays null for an int record, so set(float) does nothing on it; float
    // records likewise ignore set(int).
    m_storage = reinterpret_cast<std::uintptr_t>(target) | 1u;
    link(kind);
}

UTL_named_var::UTL_named_var(float* target, const char* name, int kind, float_setter setter)
    : m_kind(kind), m_name(name), m_float_setter(setter ? setter : &set_float)
{
    m_storage = reinterpret_cast<std::uintptr_t>(target);
    link(kind);
}

void UTL_named_var::link(int kind)
{
    // A record with an out-of-range kind is on no list, so UTL_named_var_find never returns it.
    if (kind < 0 || kind >= UTL_named_var_kind_count)
        return; // no such list
    // Pushed at the head, so each list runs newest first; the head pointer is stored without the
    // mark bit.
    m_next = reinterpret_cast<std::uintptr_t>(UTL_named_var_lists[kind]);
    UTL_named_var_lists[kind] = this;
}

void UTL_named_var::mark_changed()
{
    m_next |= 1u;
    // Nothing here clears the global flag; it stays 1 until someone else resets it.
    UTL_named_vars_changed.exchange(1);
}

void UTL_named_var::set_float(UTL_named_var& var, float v)
{
    if (var.is_int())
        return;
    // NaN stores nothing and clears this record's changed mark.
    if (std::isnan(v)) {
        var.m_next &= ~std::uintptr_t{1};
        return;
    }
    if (var.m_clamp)
        v = var.m_clamp->float_filter(v); // an empty filter throws std::bad_function_call
    float& stored = *var.float_storage();
    // Compared after clamping, so a value that clamps to the current one leaves the mark and the
    // global flag unchanged.
    if (stored == v)
        return;
    var.mark_changed();
    stored = v;
}

void UTL_named_var::set_int(UTL_named_var& var, int v)
{
    if (!var.is_int())
        return;
    if (var.m_clamp)
        v = var.m_clamp->int_filter(v);
    int& stored = *var.int_storage();
    if (stored == v)
        return;
    stored = v;
    var.mark_changed();
}

void UTL_named_var::set(float v)
{
    if (m_float_setter)
        m_float_setter(*this, v);
}

void UTL_named_var::set(int v)
{
    if (m_int_setter)
        m_int_setter(*this, v);
}

UTL_named_var* UTL_named_var_find(const char* name)
{
    // Lists are searched by kind, 0 to 5, each newest first, so with duplicate names the newest
    // record of the lowest kind is returned.
    for (UTL_named_var* head : UTL_named_var_lists)
        for (UTL_named_var* var = head; var; var = var->next())
            if (std::strcmp(var->name(), name) == 0)
                return var;
    return nullptr;
}
