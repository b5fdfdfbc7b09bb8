#include "core/utils/UTL_named_var.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <iterator>
#include <memory>
#include <functional>
#include <limits>
#include <string>

namespace {

// Records made at run time (as a component may do); the kind lists are put
// back as they were, since the records die with each test.
class NamedVar : public ::testing::Test {
protected:
    void SetUp() override
    {
        UTL_named_vars_changed.store(0);
        std::copy(std::begin(UTL_named_var_lists), std::end(UTL_named_var_lists), m_heads);
    }
    void TearDown() override { std::copy(std::begin(m_heads), std::end(m_heads), UTL_named_var_lists); }

    UTL_named_var* m_heads[UTL_named_var_kind_count];
};

} // namespace

TEST_F(NamedVar, RegistrationPushesAtTheHeadOfItsKindList)
{
    UTL_named_var first("test/first", 3, 1.5f);
    UTL_named_var second("test/second", 3, 2.5f);
    EXPECT_EQ(UTL_named_var_lists[3], &second);
    EXPECT_EQ(second.next(), &first);
    EXPECT_FLOAT_EQ(first.get_float(), 1.5f);
    EXPECT_FALSE(first.changed());
    EXPECT_EQ(UTL_named_vars_changed.load(), 0);

    second.set(4.0f);
    EXPECT_TRUE(second.changed());
    EXPECT_EQ(second.next(), &first); // the mark does not disturb the link
    EXPECT_EQ(UTL_named_vars_changed.load(), 1);
}

TEST_F(NamedVar, FloatSetterRulesForEqualNanAndNewValues)
{
    UTL_named_var var("test/float", 1, 5.0f);
    var.set(5.0f); // equal: nothing happens
    EXPECT_FALSE(var.changed());
    EXPECT_EQ(UTL_named_vars_changed.load(), 0);

    var.set(6.0f);
    EXPECT_TRUE(var.changed());
    var.set(std::numeric_limits<float>::quiet_NaN()); // NaN clears the mark, keeps the value
    EXPECT_FALSE(var.changed());
    EXPECT_FLOAT_EQ(var.get_float(), 6.0f);
    var.set(7.0f);
    EXPECT_TRUE(var.changed());

    var.value = std::numeric_limits<float>::quiet_NaN(); // a stored NaN accepts anything
    UTL_named_vars_changed.store(0);
    var.set(7.0f);
    EXPECT_FLOAT_EQ(var.get_float(), 7.0f);
    EXPECT_EQ(UTL_named_vars_changed.load(), 1);
}

TEST_F(NamedVar, BoundStorageIsReadInPlaceAndSettersIgnoreTheOtherType)
{
    int int_target = 2;
    float float_target = 0.25f;
    UTL_named_var bound_int(&int_target, "test/int", 5);
    UTL_named_var bound_float(&float_target, "test/bound_float", 5);
    EXPECT_EQ(bound_int.get_int(), 2); // registration does not overwrite the target
    EXPECT_TRUE(bound_int.is_int());
    EXPECT_FLOAT_EQ(bound_float.get_float(), 0.25f);

    UTL_named_var::set_float(bound_int, 9.0f);
    EXPECT_EQ(int_target, 2);
    UTL_named_var::set_int(bound_float, 9);
    EXPECT_FLOAT_EQ(float_target, 0.25f);
    EXPECT_FALSE(bound_int.changed() || bound_float.changed());

    bound_int.set(4);
    EXPECT_EQ(int_target, 4);
    EXPECT_TRUE(bound_int.changed());
    bound_int.set(4); // same again: no new change
    bound_float.set(0.5f);
    EXPECT_FLOAT_EQ(float_target, 0.5f);
    int_target = 11;
    EXPECT_EQ(bound_int.get_int(), 11);
}

TEST_F(NamedVar, ClampFiltersValuesAndAMissingFilterRaises)
{
    int target = 0;
    UTL_named_var clamped_float("test/clamped", 2, 0.0f);
    UTL_named_var clamped_int(&target, "test/clamped_int", 2);
    clamped_float.set_clamp(std::make_unique<UTL_named_var_clamp>(
        UTL_named_var_clamp{[](float v) { return std::fmin(v, 10.0f); }, nullptr}));
    clamped_int.set_clamp(std::make_unique<UTL_named_var_clamp>());

    clamped_float.set(50.0f);
    EXPECT_FLOAT_EQ(clamped_float.get_float(), 10.0f);
    EXPECT_THROW(clamped_int.set(3), std::bad_function_call);
    EXPECT_EQ(target, 0);
}

TEST_F(NamedVar, CustomSetterReplacesTheDefault)
{
    static int calls;
    calls = 0;
    UTL_named_var var("test/custom", 4, 1.0f, [](UTL_named_var& v, float x) {
        ++calls;
        UTL_named_var::set_float(v, x * 2);
    });
    var.set(3.0f);
    EXPECT_EQ(calls, 1);
    EXPECT_FLOAT_EQ(var.get_float(), 6.0f);
}

