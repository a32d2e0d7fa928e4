/*
 * Checks lanespans, which turns one signal's changes into drawable spans and then into plot
 * series. spans takes the changes, a view window, the time the last span runs to and the
 * milliseconds per pixel. It returns spans tagged with state bits, joining changes packed closer
 * than a pixel. points takes those spans, a base level and a minimum block width, and yields the
 * line, block and unknown-bar series with keys in seconds.
 */
#include "ui/timeline/lanespans.h"

#include <gtest/gtest.h>

#include <cmath>

using lanespans::OffBit;
using lanespans::OnBit;
using lanespans::Span;
using lanespans::UnknownBit;

namespace {

constexpr int8_t kOff = ChangeStore::Off, kOn = ChangeStore::On, kUnknown = ChangeStore::Unknown;

// The changes alternate every everyMs, starting On at 0.
std::deque<ChangeStore::Change> toggling(qint64 count, qint64 everyMs)
{
    std::deque<ChangeStore::Change> lane;
    for (qint64 i = 0; i < count; ++i)
        lane.push_back({i * everyMs, int8_t(i % 2 ? kOff : kOn)});
    return lane;
}

// Spans are printed as text so that a mismatch shows the whole list.
std::string show(const std::vector<Span> &spans)
{
    std::string out;
    for (const Span &s : spans)
        out += "[" + std::to_string(s.from) + "," + std::to_string(s.to) + " " + std::to_string(s.states) + "]";
    return out;
}

struct SpanCase
{
    const char *what;
    std::deque<ChangeStore::Change> lane;
    // from and to bound the view, and end is where the last span stops.
    qint64 from, to, end;
    double msPerPixel;
    std::vector<Span> expected;
};

} // namespace

TEST(LaneSpans, ChangesFurtherThanAPixelApartAreDrawnExactlyAndCloserOnesAsOneSpan)
{
    const std::deque<ChangeStore::Change> sparse{{1000, kOn}, {3000, kOff}, {5000, kUnknown}, {7000, kOn}};
    // In the day case the changes are 1000 ms apart at 93,000 ms a pixel, so all but the last fold
    // into one On and Off block. The last change, at an odd index, is Off and runs to the end.
    const SpanCase cases[] = {
        {"an empty lane", {}, 0, 10'000, 10'000, 10, {}},
        {"a view that ends before it starts", sparse, 5000, 4000, 9000, 10, {}},
        {"every change its own span, the last to the end", sparse, 0, 10'000, 9000, 10,
         {{1000, 3000, OnBit}, {3000, 5000, OffBit}, {5000, 7000, UnknownBit}, {7000, 9000, OnBit}}},
        {"the change in force at the view's start comes first, the next after its end closes the last", sparse,
         3500, 5500, 9000, 10, {{3000, 5000, OffBit}, {5000, 7000, UnknownBit}}},
        {"an end before the last change does not draw it backwards", {{1000, kOn}}, 0, 2000, 500, 10,
         {{1000, 1000, OnBit}}},
        {"two changes within a pixel are still exact", {{0, kOn}, {5, kOff}, {100, kOn}}, 0, 200, 200, 10,
         {{0, 5, OnBit}, {5, 100, OffBit}, {100, 200, OnBit}}},
        {"a glitch within a pixel is one span of both levels", {{0, kOff}, {100, kOn}, {103, kOff}, {106, kOn}},
         0, 300, 300, 10, {{0, 100, OffBit}, {100, 106, OnBit | OffBit}, {106, 300, OnBit}}},
        {"a missing answer inside a run is kept", {{0, kOn}, {4, kUnknown}, {8, kOff}, {12, kOn}}, 0, 100, 100, 10,
         {{0, 12, OnBit | UnknownBit | OffBit}, {12, 100, OnBit}}},
        {"a state taken and left at one time", {{50, kUnknown}, {50, kOn}}, 0, 100, 80, 1,
         {{50, 50, UnknownBit}, {50, 80, OnBit}}},
        {"a day of toggling every second, 93 s a pixel: one block and the last state", toggling(86'400, 1000),
         0, 86'400'000, 86'400'000, 93'000, {{0, 86'399'000, OnBit | OffBit}, {86'399'000, 86'400'000, OffBit}}},
        {"the same a second a pixel: exact again", toggling(4, 1000), 0, 4000, 4000, 1000,
         {{0, 1000, OnBit}, {1000, 2000, OffBit}, {2000, 3000, OnBit}, {3000, 4000, OffBit}}},
    };
    // In the glitch case, 100, 103 and 106 lie 3 ms apart at 10 ms a pixel and become one span
    // from 100 to 106. A lone 5 ms span between long ones stays exact.
    for (const SpanCase &c : cases)
        EXPECT_EQ(show(lanespans::spans(c.lane, c.from, c.to, c.end, c.msPerPixel)), show(c.expected)) << c.what;
}

TEST(LaneSpans, PointsJoinTheLevelsBreakAtUnknownsAndFillBlocks)
{
    struct Case
    {
        const char *what;
        std::vector<Span> spans;
        std::vector<double> keys, levels, blockKeys, blockLevels, unknownKeys;
    };
    // NaN in a level marks a break in the line.
    const double nan = std::nan("");
    // A block is outlined from level 3 up to 4 and back, and it puts a NaN into the line so the
    // line does not cross it.
    const Case cases[] = {
        {"off then on joins with an edge", {{0, 1000, OffBit}, {1000, 2000, OnBit}}, {0, 1, 1, 2}, {3, 3, 4, 4}, {}, {},
         {}},
        {"an unknown span breaks the line and draws the grey bar",
         {{0, 1000, OnBit}, {1000, 2000, UnknownBit}, {2000, 3000, OffBit}},
         {0, 1, 1, 2, 3},
         {4, 4, nan, 3, 3},
         {},
         {},
         {1, 2, 2}},
        {"a block is a rectangle and a break", {{0, 2000, OnBit | OffBit}, {2000, 3000, OnBit}}, {0, 2, 3},
         {nan, 4, 4}, {0, 0, 2, 2}, {3, 4, 4, 3}, {}},
        {"a block narrower than a pixel is a pixel wide", {{1000, 1001, OnBit | OffBit}}, {1}, {nan},
         {1, 1, 1.5, 1.5}, {3, 4, 4, 3}, {}},
        {"a block with a missing answer has the grey bar too", {{0, 1000, OnBit | OffBit | UnknownBit}}, {0},
         {nan}, {0, 0, 1, 1}, {3, 4, 4, 3}, {0, 1, 1}},
    };
    // NaN never equals itself, so two NaNs count as a match here.
    const auto same = [](const QVector<double> &got, const std::vector<double> &want) {
        if (size_t(got.size()) != want.size())
            return false;
        for (size_t i = 0; i < want.size(); ++i)
            if (!(got[qsizetype(i)] == want[i] || (std::isnan(got[qsizetype(i)]) && std::isnan(want[i]))))
                return false;
        return true;
    };
    for (const Case &c : cases) {
        // With 3 passed, Off lies at 3 and On at 4, and keys are milliseconds divided by 1000. A
        // block under 500 ms is widened to 500 ms, so 1000 to 1001 becomes keys 1 to 1.5.
        const lanespans::Points p = lanespans::points(c.spans, 3, 500);
        EXPECT_TRUE(same(p.keys, c.keys)) << c.what;
        EXPECT_TRUE(same(p.levels, c.levels)) << c.what;
        EXPECT_TRUE(same(p.blockKeys, c.blockKeys)) << c.what;
        EXPECT_TRUE(same(p.blockLevels, c.blockLevels)) << c.what;
        // The grey bar gets the span's start, its end and its end again.
        EXPECT_TRUE(same(p.unknownKeys, c.unknownKeys)) << c.what;
    }
}
