/*
 * Tests a result type that holds either a value or the reason for a failure. Small functions
 * return it as real callers would: half() fails on odd numbers, described() adds its own context,
 * and check() has no value to give.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "common/Result.h"

using namespace varrelin;

namespace {

Result<int> half(int n) {
    if (n % 2 != 0) return Failure{std::to_string(n) + " is odd"};
    return n / 2;
}

// A caller that hands a failure up with its own context.
Result<std::string> described(int n) {
    const auto h = half(n);
    if (!h) return Failure{"cannot halve: " + h.message()};
    return "half is " + std::to_string(*h);
}

Result<void> check(bool good) {
    if (!good) return Failure{"not good"};
    return {};
}

}  // namespace

TEST(Result, CarriesTheValueOrTheReason) {
    const auto even = half(10);
    ASSERT_TRUE(even.ok());
    EXPECT_EQ(*even, 5);

    const auto odd = half(7);
    EXPECT_FALSE(odd.ok());
    EXPECT_FALSE(static_cast<bool>(odd));
    EXPECT_EQ(odd.message(), "7 is odd");
    // Reading the value of a failure throws instead of giving a made-up number.
    EXPECT_THROW((void)*odd, std::bad_variant_access) << "no value behind a failure";
}

TEST(Result, AFailureTravelsUpWithContext) {
    EXPECT_EQ(*described(4), "half is 2");
    EXPECT_EQ(described(3).message(), "cannot halve: 3 is odd");
    // The failure of a Result<int> is handed on unchanged as that of a Result<double>.
    const auto passed = [](int n) -> Result<double> {
        auto h = half(n);
        if (!h) return h.failure();
        return *h * 1.5;
    };
    EXPECT_EQ(passed(5).message(), "5 is odd");
    EXPECT_EQ(*passed(4), 3.0);
}

TEST(Result, HoldsMoveOnlyValues) {
    Result<std::unique_ptr<int>> r = std::make_unique<int>(3);
    ASSERT_TRUE(r);
    // Moving r first makes the dereference give up the pointer instead of copying it, which
    // unique_ptr would not allow.
    std::unique_ptr<int> taken = *std::move(r);
    EXPECT_EQ(*taken, 3);
    EXPECT_EQ(r->get(), nullptr) << "the value moved out";
}

TEST(Result, WithoutAValueSaysOnlyWhetherAndWhy) {
    EXPECT_TRUE(check(true).ok());
    EXPECT_EQ(check(true).message(), "");
    EXPECT_FALSE(check(false).ok());
    EXPECT_EQ(check(false).message(), "not good");
}
