#include "platform/ByteOrder.h"

#include <gtest/gtest.h>

namespace pixelsieve::test {
namespace {

// High bits set in every byte, so a sign extended on the way shows.
constexpr unsigned char kBytes[] = {0x81, 0x92, 0xA3, 0xB4, 0xC5, 0xD6, 0xE7, 0xF8};

TEST(ByteOrder, ReadsEachWidthInBothOrders)
{
    const auto* text = reinterpret_cast<const char*>(kBytes);
    EXPECT_EQ(platform::le16(kBytes), 0x9281u);
    EXPECT_EQ(platform::le32(kBytes), 0xB4A39281u);
    EXPECT_EQ(platform::le64(kBytes), 0xF8E7D6C5B4A39281ull);
    EXPECT_EQ(platform::be16(kBytes), 0x8192u);
    EXPECT_EQ(platform::be32(kBytes), 0x8192A3B4u);
    EXPECT_EQ(platform::le16(text), 0x9281u);
    EXPECT_EQ(platform::le32(text + 4), 0xF8E7D6C5u);
    EXPECT_EQ(platform::le64(text), 0xF8E7D6C5B4A39281ull);
    EXPECT_EQ(platform::be16(text + 6), 0xE7F8u);
    EXPECT_EQ(platform::be32(text + 4), 0xC5D6E7F8u);
}

} // namespace
} // namespace pixelsieve::test
