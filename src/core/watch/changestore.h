#pragma once

#include <QObject>
#include <QString>

#include <cstdint>
#include <deque>
#include <vector>

// The record of a board's sixteen signals over time. Only changes are kept:
// a sample that repeats a signal's state adds nothing. A signal whose read
// went unanswered is Unknown from then until its next answer.
//
// Signals are numbered as the timeline's lanes: 0..7 are the relays Y00..Y07,
// 8..15 the inputs X00..X07. Times are milliseconds since the epoch (wall
// clock), never earlier than the change before them on the same signal.
//
// Memory is bounded by a count of changes over all signals (kDefaultCapacity,
// 16 bytes each: 2,000,000 changes, about 32 MB). That is 24 hours of 23
// changes a second; beyond the bound the oldest changes go first.
class ChangeStore : public QObject
{
    Q_OBJECT
public:
    static constexpr int kSignals = 16;
    static constexpr int kFirstInput = 8;
    static constexpr std::size_t kDefaultCapacity = 2'000'000;

    enum State : int8_t { Off = 0, On = 1, Unknown = -1 };

    struct Change
    {
        qint64 ms;
        int8_t state;
    };
    // One signal's changes for a span: the change in force at its start
    // (when there is one) and every change up to its end.
    using Lane = std::vector<Change>;

    explicit ChangeStore(std::size_t capacity = kDefaultCapacity, QObject *parent = nullptr);

    // "Y00".."Y07", "X00".."X07".
    static QString signalName(int signal);

    // Answers: bit k of relays is signal k, bit k of inputs signal 8+k.
    void recordRelays(qint64 ms, uint8_t relays);
    void recordInputs(qint64 ms, uint8_t inputs);
    // A read of the relays (or the inputs) got no answer.
    void recordRelaysUnknown(qint64 ms);
    void recordInputsUnknown(qint64 ms);
    // One signal's state from ms on; false when it is no change.
    bool record(int signal, qint64 ms, State state);
    void clear();

    // The state at ms: Unknown before the first record of the signal.
    State stateAt(int signal, qint64 ms) const;
    Lane lane(int signal, qint64 fromMs, qint64 toMs) const;
    // All of one signal's changes, oldest first, without a copy (the timeline
    // draws from them every frame); empty for a signal out of range.
    const std::deque<Change> &changes(int signal) const;
    // Every change of every signal in time order (signal order within a time).
    struct Entry
    {
        qint64 ms;
        int signal;
        State state;
    };
    std::vector<Entry> all() const;

    std::size_t size() const { return m_size; }
    std::size_t capacity() const { return m_capacity; }
    // The first and the last time recorded (0 when empty).
    qint64 firstMs() const;
    qint64 lastMs() const { return m_lastMs; }

signals:
    void changed(qint64 ms, int signal, ChangeStore::State state);

private:
    void recordByte(int first, qint64 ms, uint8_t bits);
    void recordUnknown(int first, qint64 ms);
    void dropOldest();

    std::size_t m_capacity;
    std::size_t m_size = 0;
    qint64 m_lastMs = 0;
    std::deque<Change> m_lanes[kSignals];
};
