#pragma once

#include "core/watch/changestore.h"

#include <QVector>

#include <cstdint>
#include <deque>
#include <vector>

// What one lane of the timeline draws for a view, worked out from the lane's
// changes without touching the plot.
//
// A day of a signal toggling every second is 86,400 changes, and a view of
// that day is a thousand pixels wide: drawing every change would put about
// ninety steps into each pixel. So a lane is first cut into spans for the
// view: a change further than a pixel from the next one keeps its own span
// and is drawn exactly; a run of changes closer than a pixel to each other
// becomes one span that holds every state the signal took in it. Such a span
// is drawn as a block filling both levels (or one level's line, when only one
// occurs), with the grey bar over it when an answer was missing in it. A view
// in which every change is at least a pixel from the next one is drawn
// exactly as it was recorded.
namespace lanespans {

// The states a span holds, as bits.
enum StateBit : uint8_t { OffBit = 1, OnBit = 2, UnknownBit = 4 };
uint8_t bit(int8_t state);

struct Span
{
    qint64 from; // ms since the epoch
    qint64 to;
    uint8_t states;
    bool operator==(const Span &o) const { return from == o.from && to == o.to && states == o.states; }
};

// The spans of the changes that show in [fromMs, toMs]: the change in force
// at fromMs first. The last change's span lasts until endMs (the present
// time, or the newest record), never less than nothing.
std::vector<Span> spans(const std::deque<ChangeStore::Change> &lane, qint64 fromMs, qint64 toMs, qint64 endMs,
                        double msPerPixel);

// The plot's points for spans (keys in seconds): the lane's line between its
// base (off) and base + 1 (on), broken (NaN) where the state is unknown or
// a block is; the blocks of both levels, each a rectangle from base to
// base + 1 at least a pixel wide, one after another along the base, to be
// filled as one polygon (the edges between them enclose nothing); and the
// grey bar at base + 0.5 over every span that holds an unknown state.
struct Points
{
    QVector<double> keys, levels;
    QVector<double> blockKeys, blockLevels;
    QVector<double> unknownKeys, unknownLevels;
};
Points points(const std::vector<Span> &spans, double base, double msPerPixel);

} // namespace lanespans
