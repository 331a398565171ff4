#include "kdbx/gzip.h"

#include <gtest/gtest.h>

namespace kdbx {
namespace {

TEST(Gzip, RoundTripAndLimits) {
    SecureBytes text(100000, 'a');
    auto packed = gzip(text);
    ASSERT_TRUE(packed);
    EXPECT_LT(packed->size(), 1000u);
    auto back = gunzip(*packed);
    ASSERT_TRUE(back);
    EXPECT_EQ(*back, text);

    auto bounded = gunzip(*packed, 50000);
    ASSERT_FALSE(bounded);
    EXPECT_EQ(bounded.error().code, Errc::Resources);

    SecureBytes truncated(packed->begin(), packed->begin() + packed->size() / 2);
    ASSERT_FALSE(gunzip(truncated));
    SecureBytes garbage(64, 0x55);
    ASSERT_FALSE(gunzip(garbage));
}

}  // namespace
}  // namespace kdbx
