/*
 * Checks upperMedian on unsorted, repeated, negative and empty input; for {4, 1, 3, 2} it takes 3,
 * not the mean 2.5.
 */
#include <gtest/gtest.h>

#include <vector>

#include "common/Math.h"

using namespace varrelin;

TEST(Math, UpperMedianTakesTheUpperMiddleOfAnEvenCount) {
    const struct {
        std::vector<double> values;
        double median;
    } cases[] = {
        {{}, 0}, {{7}, 7}, {{2, 1}, 2}, {{4, 1, 3, 2}, 3}, {{5, -1, 3}, 3}, {{2, 2, 9, 2}, 2},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(upperMedian(c.values), c.median) << ::testing::PrintToString(c.values);
    }
}
