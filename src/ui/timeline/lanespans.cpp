#include "ui/timeline/lanespans.h"

#include <algorithm>
#include <limits>

namespace lanespans {

namespace {

const double kGap = std::numeric_limits<double>::quiet_NaN();

double seconds(qint64 ms) { return double(ms) / 1000.0; }

// A block of both levels over a span, at least a pixel wide: a rectangle of
// the block polygon, and a break in the line.
void block(Points &p, const Span &s, double base, double msPerPixel)
{
    const double from = seconds(s.from);
    const double to = std::max(seconds(s.to), from + msPerPixel / 1000.0);
    p.blockKeys << from << from << to << to;
    p.blockLevels << base << base + 1 << base + 1 << base;
    p.keys << from;
    p.levels << kGap;
}

} // namespace

uint8_t bit(int8_t state)
{
    return state == ChangeStore::On ? OnBit : state == ChangeStore::Off ? OffBit : UnknownBit;
}

std::vector<Span> spans(const std::deque<ChangeStore::Change> &lane, qint64 fromMs, qint64 toMs, qint64 endMs,
                        double msPerPixel)
{
    std::vector<Span> out;
    if (lane.empty() || toMs < fromMs)
        return out;
    const auto after = [&](qint64 ms) {
        return std::upper_bound(lane.begin(), lane.end(), ms,
                                [](qint64 t, const ChangeStore::Change &c) { return t < c.ms; });
    };
    auto i = after(fromMs);
    if (i != lane.begin())
        --i;
    const auto stop = after(toMs);
    while (i != stop) {
        // The run of changes closer than a pixel to the next one, up to its last.
        auto last = i;
        uint8_t states = 0;
        for (auto next = std::next(last); next != stop && double(next->ms - last->ms) < msPerPixel; ++next) {
            states |= bit(last->state);
            last = next;
        }
        if (last != i)
            out.push_back({i->ms, last->ms, states});
        const auto next = std::next(last);
        out.push_back({last->ms, next != lane.end() ? next->ms : std::max(endMs, last->ms), bit(last->state)});
        i = next;
    }
    return out;
}

Points points(const std::vector<Span> &spans, double base, double msPerPixel)
{
    Points p;
    for (const Span &s : spans) {
        const uint8_t known = s.states & (OnBit | OffBit);
        if (known == (OnBit | OffBit)) {
            block(p, s, base, msPerPixel);
        } else if (known) {
            const double level = known == OnBit ? base + 1 : base;
            p.keys << seconds(s.from) << seconds(s.to);
            p.levels << level << level;
        } else {
            p.keys << seconds(s.from); // the line stops where nothing is known
            p.levels << kGap;
        }
        if (s.states & UnknownBit) {
            p.unknownKeys << seconds(s.from) << seconds(s.to) << seconds(s.to);
            p.unknownLevels << base + 0.5 << base + 0.5 << kGap;
        }
    }
    return p;
}

} // namespace lanespans
