/*
 * Keeps one deque of changes per signal, each in time order, plus a count over all lanes that the
 * capacity bounds. record is the single way in: the byte helpers split one read into eight calls,
 * and each accepted change is emitted through changed. Queries find a time in a lane by binary
 * search, which relies on the non-decreasing times that record enforces. all merges the lanes into
 * one time-ordered list.
 */
#include "core/watch/changestore.h"

#include "core/logic/logicstep.h"

#include <algorithm>

ChangeStore::ChangeStore(std::size_t capacity, QObject *parent)
    : QObject(parent), m_capacity(std::max<std::size_t>(capacity, 1))
{
    setObjectName(QStringLiteral("changeStore"));
}

QString ChangeStore::signalName(int signal)
{
    // Signal 3 gives 'Y' and 3; signal 11 gives 'X' and 11 % 8 = 3.
    return ::signalName(signal < kFirstInput ? QLatin1Char('Y') : QLatin1Char('X'), signal % kFirstInput);
}

bool ChangeStore::record(int signal, qint64 ms, State state)
{
    if (signal < 0 || signal >= kSignals)
        return false;
    std::deque<Change> &lane = m_lanes[signal];
    if (!lane.empty()) {
        // A repeated state is not a change: nothing is stored or emitted.
        if (lane.back().state == state)
            return false;
        // A clock set back never makes a change older than the one before it.
        ms = std::max(ms, lane.back().ms);
    } else if (state == Unknown) {
        return false; // a signal starts unknown
    }
    lane.push_back({ms, state});
    m_lastMs = std::max(m_lastMs, ms);
    // Going one over the bound drops exactly one change, so size never stays above capacity.
    if (++m_size > m_capacity)
        dropOldest();
    emit changed(ms, signal, state);
    return true;
}

void ChangeStore::dropOldest()
{
    // Only lane fronts are compared, because each lane is oldest first. The comparison is strict,
    // so on equal times the lower signal number loses its change.
    int oldest = -1;
    for (int s = 0; s < kSignals; ++s)
        if (!m_lanes[s].empty() && (oldest < 0 || m_lanes[s].front().ms < m_lanes[oldest].front().ms))
            oldest = s;
    if (oldest < 0)
        return;
    m_lanes[oldest].pop_front();
    --m_size;
}

void ChangeStore::recordByte(int first, qint64 ms, uint8_t bits)
{
    // Bit k goes to signal first+k. For example, bits 0x05 with first 0 set signals 0 and 2 On and
    // 1, 3..7 Off. Only bits whose state differs add entries.
    for (int k = 0; k < 8; ++k)
        record(first + k, ms, (bits >> k) & 1 ? On : Off);
}

void ChangeStore::recordUnknown(int first, qint64 ms)
{
    for (int k = 0; k < 8; ++k)
        record(first + k, ms, Unknown);
}

void ChangeStore::recordRelays(qint64 ms, uint8_t relays) { recordByte(0, ms, relays); }
void ChangeStore::recordInputs(qint64 ms, uint8_t inputs) { recordByte(kFirstInput, ms, inputs); }
void ChangeStore::recordRelaysUnknown(qint64 ms) { recordUnknown(0, ms); }
void ChangeStore::recordInputsUnknown(qint64 ms) { recordUnknown(kFirstInput, ms); }

void ChangeStore::clear()
{
    for (auto &lane : m_lanes)
        lane.clear();
    m_size = 0;
    // No signal is emitted for a clear.
    m_lastMs = 0;
}

namespace {
// The first change later than ms.
std::deque<ChangeStore::Change>::const_iterator after(const std::deque<ChangeStore::Change> &lane, qint64 ms)
{
    // Because the comparison is t < c.ms, a change exactly at ms is not "after" it, so it counts
    // as already in force at ms.
    return std::upper_bound(lane.begin(), lane.end(), ms,
                            [](qint64 t, const ChangeStore::Change &c) { return t < c.ms; });
}
} // namespace

ChangeStore::State ChangeStore::stateAt(int signal, qint64 ms) const
{
    if (signal < 0 || signal >= kSignals)
        return Unknown;
    const auto &lane = m_lanes[signal];
    const auto it = after(lane, ms);
    // The change before the iterator is the last one at or before ms. At the beginning there is
    // none, so the signal has no known state yet.
    return it == lane.begin() ? Unknown : State(std::prev(it)->state);
}

ChangeStore::Lane ChangeStore::lane(int signal, qint64 fromMs, qint64 toMs) const
{
    Lane out;
    if (signal < 0 || signal >= kSignals || toMs < fromMs)
        return out;
    const auto &lane = m_lanes[signal];
    auto first = after(lane, fromMs);
    // Stepping back one takes in the change in force at fromMs. With changes at 100 and 300,
    // lane(s, 200, 400) starts from the one at 100 and ends after 300.
    if (first != lane.begin())
        --first;
    out.assign(first, after(lane, toMs));
    return out;
}

const std::deque<ChangeStore::Change> &ChangeStore::changes(int signal) const
{
    // A static empty deque gives a valid reference to return for a signal out of range.
    static const std::deque<Change> none;
    return signal < 0 || signal >= kSignals ? none : m_lanes[signal];
}

std::vector<ChangeStore::Entry> ChangeStore::all() const
{
    std::vector<Entry> out;
    out.reserve(m_size);
    for (int s = 0; s < kSignals; ++s)
        for (const Change &c : m_lanes[s])
            out.push_back({c.ms, s, State(c.state)});
    // Entries are appended lane by lane, so a stable sort leaves equal times in signal order.
    std::stable_sort(out.begin(), out.end(), [](const Entry &a, const Entry &b) { return a.ms < b.ms; });
    return out;
}

qint64 ChangeStore::firstMs() const
{
    qint64 first = 0;
    // The flag tells "nothing seen yet" apart from a real first time of 0.
    bool any = false;
    for (const auto &lane : m_lanes)
        if (!lane.empty() && (!any || lane.front().ms < first)) {
            first = lane.front().ms;
            any = true;
        }
    return first;
}
