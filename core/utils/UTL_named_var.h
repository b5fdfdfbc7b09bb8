#pragma once
// Named variables: a path-like name, a kind and a value for one tunable,
// switch or statistic of a component. Registration runs on the thread that
// constructs globals (or on the owner's thread at run time); values are plain
// fields that their owners read and write without locks.
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>

class UTL_named_var;

// Optional filter of the values a setter stores; either callable may be empty.
struct UTL_named_var_clamp {
    std::function<float(float)> float_filter;
    std::function<int(int)> int_filter;
};

class alignas(8) UTL_named_var {
public:
    using float_setter = void (*)(UTL_named_var& var, float value);
    using int_setter = void (*)(UTL_named_var& var, int value);

    // Own float storage holding the default.
    UTL_named_var(const char* name, int kind, float default_value, float_setter setter = nullptr);
    // Bound to an outside int or float; the target keeps what it holds.
    UTL_named_var(int* target, const char* name, int kind, int_setter setter = nullptr);
    UTL_named_var(float* target, const char* name, int kind, float_setter setter = nullptr);
    ~UTL_named_var() = default;
    UTL_named_var(const UTL_named_var&) = delete;
    UTL_named_var& operator=(const UTL_named_var&) = delete;

    // The default setters.
    static void set_float(UTL_named_var& var, float value);
    static void set_int(UTL_named_var& var, int value);

    // Calls the record's setter for its storage type.
    void set(float value);
    void set(int value);

    bool is_int() const { return (m_storage & 1u) != 0; }
    // The stored value (plain loads through the storage pointer).
    float get_float() const { return is_int() ? 0.0f : *float_storage(); }
    int get_int() const { return is_int() ? *int_storage() : 0; }
    // The float the record stores into, for owners that count in place.
    float& float_value() { return *float_storage(); }

    const char* name() const { return m_name; }
    int kind() const { return m_kind; }
    UTL_named_var* next() const { return reinterpret_cast<UTL_named_var*>(m_next & ~std::uintptr_t{1}); }
    bool changed() const { return (m_next & 1u) != 0; }

    void set_clamp(std::unique_ptr<UTL_named_var_clamp> clamp) { m_clamp = std::move(clamp); }

    float value = 0.0f; // own storage

private:
    void link(int kind);
    float* float_storage() const { return reinterpret_cast<float*>(m_storage); }
    int* int_storage() const { return reinterpret_cast<int*>(m_storage & ~std::uintptr_t{1}); }
    void mark_changed();

    int m_kind;
    std::uintptr_t m_next = 0;    // list link, bit 0: changed mark
    std::uintptr_t m_storage = 0; // bit 0 set: bound int
    const char* m_name;
    float_setter m_float_setter = nullptr;
    int_setter m_int_setter = nullptr;
    std::unique_ptr<UTL_named_var_clamp> m_clamp;
};

// The record with this name on any kind list (newest first), or null. For the
// shell's settings by name; components keep their own records.
UTL_named_var* UTL_named_var_find(const char* name);

constexpr int UTL_named_var_kind_count = 6;
// Heads of the six kind lists, newest record first.
extern UTL_named_var* UTL_named_var_lists[UTL_named_var_kind_count];
// Set to 1 by every setter call that changes a value.
extern std::atomic<std::uint8_t> UTL_named_vars_changed;
