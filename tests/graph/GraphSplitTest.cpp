// The texture piece split of large Graphs, checked against sizes worked out by hand from the
// rule (no device needed).
#include <gtest/gtest.h>
#include "OvGraph.h"
#include <vector>

namespace {

struct SplitCase
{
    int Size, Max, Align;
    std::vector<int> Pieces;
};

TEST(GraphSplit, AxisSplitFollowsTheRule)
{
    const SplitCase cases[] = {
        {4000, 4096, 1, {4000}},        // fits: one piece of exactly that size
        {4096, 4096, 1, {4096}},
        {5000, 4096, 1, {4096, 1024}},  // 904 left: halved to 512, then 392 > 384 doubles it
        {6144, 4096, 1, {4096, 2048}},
        {4097, 4096, 1, {4096, 1}},     // a remainder of one pixel halves the piece all the way
        {7944, 4096, 1, {4096, 4096}},  // 1800 left after 2048 is more than 3/4 of it: doubled
        {4001, 4096, 4, {4004}},        // block formats round a single piece up to whole blocks
        {4097, 4096, 4, {4096, 4}},     // and never go below one block
        {300, 4096, 1, {300}},
    };
    for (const SplitCase &c : cases)
    {
        int sizes[GRAPH_AXIS_PIECE_MAX] = {};
        int n = Graph_SplitAxis(c.Size, c.Max, c.Align, sizes, GRAPH_AXIS_PIECE_MAX);
        EXPECT_EQ(c.Pieces, std::vector<int>(sizes, sizes + (n > 0 ? n : 0))) << "size " << c.Size << " align " << c.Align;
    }
}

TEST(GraphSplit, RefusesWhatCannotBeSplit)
{
    int sizes[4];
    EXPECT_EQ(-1, Graph_SplitAxis(0, 4096, 1, sizes, 4));
    EXPECT_EQ(-1, Graph_SplitAxis(-5, 4096, 1, sizes, 4));
    EXPECT_EQ(-1, Graph_SplitAxis(100, 0, 1, sizes, 4));
    // More pieces than the caller has room for: refused, not written past the array.
    EXPECT_EQ(-1, Graph_SplitAxis(5 * 4096, 4096, 1, sizes, 4));
}

} // namespace
