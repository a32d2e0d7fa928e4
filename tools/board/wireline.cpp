/*
 * WireSchedule turns byte counts into arrival times on one simulated line, using only the times
 * passed to it: requestBytes fixes when a request starts, answered closes it and returns when the
 * answer has arrived, unsolicited places frames the board sends on its own, and each call moves
 * m_freeUs forward. WireLine keeps byte chunks in a first-in, first-out queue. It hands each chunk
 * to deliver once a timerfd on the monotonic clock, the same clock nowUs reads, reaches that
 * chunk's due time. Without a timerfd, chunks pass straight through.
 */
#include "wireline.h"

#include "core/protocol/rtuframer.h"

#include <QSocketNotifier>

#include <algorithm>
#include <ctime>
#include <sys/timerfd.h>
#include <unistd.h>

namespace board {

void WireSchedule::setLine(int baud, int bitsPerChar)
{
    m_baud = baud > 0 ? baud : 0;
    m_bits = bitsPerChar > 0 ? bitsPerChar : 10;
}

qint64 WireSchedule::txUs(int bytes) const
{
    return m_baud > 0 ? RtuFramer::transmitUs(bytes, m_baud, m_bits) : 0;
}

qint64 WireSchedule::gapUs() const
{
    return m_baud > 0 ? RtuFramer::frameGapUs(m_baud, m_bits) : 0;
}

void WireSchedule::requestBytes(qint64 nowUs, int count)
{
    // Only the first piece of a request sets the start, delayed until the line is free; later
    // pieces only add to the count.
    if (m_requestStartUs < 0)
        m_requestStartUs = std::max(nowUs, m_freeUs);
    m_requestCount += count;
}

qint64 WireSchedule::answered(qint64 nowUs, int answerBytes)
{
    const qint64 start = m_requestStartUs < 0 ? std::max(nowUs, m_freeUs) : m_requestStartUs;
    const qint64 requestEnd = start + txUs(m_requestCount);
    m_requestStartUs = -1;
    m_requestCount = 0;
    if (answerBytes <= 0) {
        m_freeUs = requestEnd + gapUs();
        return requestEnd;
    }
    // The board knows the request ended after a frame gap of silence.
    const qint64 end = requestEnd + gapUs() + m_processUs + txUs(answerBytes);
    m_freeUs = end + gapUs();
    return end;
}

qint64 WireSchedule::unsolicited(qint64 nowUs, int bytes)
{
    const qint64 end = std::max(nowUs, m_freeUs) + txUs(bytes);
    m_freeUs = end + gapUs();
    return end;
}

WireLine::WireLine(QObject *parent) : QObject(parent)
{
    // Non-blocking, so the read in onTimer never stalls the event loop.
    m_fd = ::timerfd_create(CLOCK_MONOTONIC, TFD_NONBLOCK | TFD_CLOEXEC);
    if (m_fd < 0)
        return;
    m_notifier = new QSocketNotifier(m_fd, QSocketNotifier::Read, this);
    connect(m_notifier, &QSocketNotifier::activated, this, &WireLine::onTimer);
}

WireLine::~WireLine()
{
    delete m_notifier;
    if (m_fd >= 0)
        ::close(m_fd);
}

qint64 WireLine::nowUs()
{
    timespec ts{};
    ::clock_gettime(CLOCK_MONOTONIC, &ts);
    return qint64(ts.tv_sec) * 1000000 + ts.tv_nsec / 1000;
}

void WireLine::sendAt(qint64 dueUs, const QByteArray &bytes)
{
    // Bytes keep their order even when a later one is due earlier.
    if (!m_held.empty())
        dueUs = std::max(dueUs, m_held.back().dueUs);
    m_held.push_back({dueUs, bytes});
    // With m_fd below zero, the loop in onTimer ignores due times and releases every held chunk.
    if (m_fd < 0) { // no timer: no holding either
        onTimer();
        return;
    }
    arm();
}

void WireLine::arm()
{
    itimerspec when{};
    if (!m_held.empty()) {
        // An absolute time; 0 would disarm the timer, so a time already
        // passed is the clock's first nanosecond.
        const qint64 due = std::max<qint64>(m_held.front().dueUs, 0);
        when.it_value.tv_sec = time_t(due / 1000000);
        // The added nanosecond keeps a due time of 0 from disarming the timer.
        when.it_value.tv_nsec = long(due % 1000000) * 1000 + 1;
    }
    ::timerfd_settime(m_fd, TFD_TIMER_ABSTIME, &when, nullptr);
}

void WireLine::onTimer()
{
    if (m_fd >= 0) {
        uint64_t expirations = 0;
        // Reading the expiration count clears the descriptor's readable state, so the notifier
        // stops firing.
        [[maybe_unused]] const ssize_t n = ::read(m_fd, &expirations, sizeof expirations);
    }
    const qint64 now = nowUs();
    // sendAt keeps due times non-decreasing, so stopping at the first chunk not yet due leaves no
    // due chunk behind.
    while (!m_held.empty() && (m_fd < 0 || m_held.front().dueUs <= now)) {
        const QByteArray bytes = m_held.front().bytes;
        m_held.pop_front();
        if (deliver)
            deliver(bytes);
    }
    // Arms the timer for the next chunk, or disarms it with a zero time when the queue is empty.
    if (m_fd >= 0)
        arm();
}

} // namespace board
