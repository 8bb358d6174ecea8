// The cache of decoded pictures: what it keeps within its budget, and that
// the one used longest ago goes first.
#include <gtest/gtest.h>

#include "image/image.h"

namespace {

// A picture of n pixels (4 n bytes), every pixel `mark`.
ImagePixels Of(int32_t n, uint32_t mark) {
    ImagePixels p;
    p.width = n;
    p.height = 1;
    p.argb.assign(static_cast<size_t>(n), mark);
    return p;
}

bool Holds(ImageCache* cache, const std::string& key, uint32_t mark) {
    const ImagePixels* p = cache->Find(key);
    return p && !p->argb.empty() && p->argb[0] == mark;
}

TEST(ImageCache, DropsTheOneUsedLongestAgo) {
    ImageCache cache(400);  // room for 100 pixels
    ASSERT_NE(nullptr, cache.Put("a", Of(30, 1)));
    ASSERT_NE(nullptr, cache.Put("b", Of(30, 2)));
    ASSERT_NE(nullptr, cache.Put("c", Of(30, 3)));
    EXPECT_EQ(360u, cache.BytesUsed());
    EXPECT_TRUE(Holds(&cache, "a", 1));  // a is now the one used last
    const ImagePixels* d = cache.Put("d", Of(30, 4));
    ASSERT_NE(nullptr, d);
    EXPECT_EQ(4u, d->argb[0]);
    EXPECT_EQ(nullptr, cache.Find("b"));  // b went, not a
    EXPECT_TRUE(Holds(&cache, "a", 1));
    EXPECT_TRUE(Holds(&cache, "c", 3));
    EXPECT_TRUE(Holds(&cache, "d", 4));
    EXPECT_EQ(3u, cache.Count());
    EXPECT_EQ(360u, cache.BytesUsed());
    // Room for a large one takes as many of the oldest as it needs: a, then
    // c (d was used after both).
    EXPECT_TRUE(Holds(&cache, "d", 4));
    ASSERT_NE(nullptr, cache.Put("e", Of(60, 5)));
    EXPECT_EQ(nullptr, cache.Find("c"));
    EXPECT_EQ(nullptr, cache.Find("a"));
    EXPECT_TRUE(Holds(&cache, "d", 4));
    EXPECT_EQ(360u, cache.BytesUsed());
}

TEST(ImageCache, ReplacesLimitsAndShrinks) {
    ImageCache cache(400);
    cache.Put("a", Of(50, 1));
    cache.Put("b", Of(40, 2));
    // The same key replaces, and its old bytes are given back first, so a
    // replacement that fits beside the others drops none of them.
    ASSERT_NE(nullptr, cache.Put("a", Of(60, 7)));
    EXPECT_TRUE(Holds(&cache, "a", 7));
    EXPECT_TRUE(Holds(&cache, "b", 2));
    EXPECT_EQ(400u, cache.BytesUsed());
    // A picture past the whole budget is not kept, and is left to the caller.
    ImagePixels huge = Of(101, 9);
    EXPECT_EQ(nullptr, cache.Put("h", std::move(huge)));
    EXPECT_EQ(101u, huge.argb.size());
    EXPECT_EQ(nullptr, cache.Find("h"));
    EXPECT_EQ(2u, cache.Count());
    // Exactly the budget fits, alone.
    ASSERT_NE(nullptr, cache.Put("x", Of(100, 3)));
    EXPECT_EQ(1u, cache.Count());
    EXPECT_EQ(400u, cache.BytesUsed());
    // A smaller budget drops at once; a larger one keeps what is there.
    cache.Put("y", Of(0, 0));
    cache.SetBudget(399);
    EXPECT_EQ(nullptr, cache.Find("x"));
    EXPECT_EQ(0u, cache.BytesUsed());
    EXPECT_NE(nullptr, cache.Find("y"));  // a picture of no pixels costs nothing
    cache.SetBudget(1000);
    cache.Put("z", Of(10, 4));
    cache.Clear();
    EXPECT_EQ(0u, cache.Count());
    EXPECT_EQ(0u, cache.BytesUsed());
    EXPECT_EQ(nullptr, cache.Find("z"));
    EXPECT_EQ(1000u, cache.Budget());
}

TEST(ImageCache, DefaultBudgetIs32MB) {
    ImageCache cache;
    EXPECT_EQ(32u << 20, cache.Budget());
    // Five pictures of 8 MB: the first goes when the fifth comes.
    for (int i = 0; i < 5; i++)
        ASSERT_NE(nullptr, cache.Put(std::to_string(i), Of(2 << 20, static_cast<uint32_t>(i))));
    EXPECT_EQ(nullptr, cache.Find("0"));
    EXPECT_EQ(4u, cache.Count());
    EXPECT_EQ(32u << 20, cache.BytesUsed());
}

}  // namespace
