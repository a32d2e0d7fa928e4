#include "core/watch/pollscheduler.h"

#include "core/protocol/frames.h"
#include "core/protocol/functioncodes.h"
#include "core/protocol/rtuframer.h"
#include "core/serial/serialport.h"
#include "core/timing.h"
#include "core/util/linebits.h"

#include <QElapsedTimer>
#include <QTimer>

#include <algorithm>
#include <memory>

namespace {

struct Line
{
    int baud = 0;
    int bits = 0; // per character
};

std::optional<Line> lineOf(const QString &settingsText)
{
    LineSettings ls;
    if (!parseLineSettings(settingsText, &ls) || ls.baud <= 0)
        return std::nullopt;
    return Line{ls.baud, bitsPerChar(ls.dataBits, ls.parity, ls.stopBits)};
}

// Both reads have requests of one length and answers of one length.
int requestBytes() { return int(frames::ReadRelaysFrame(1).size()); }
int answerBytes() { return functioncodes::answerLengthFor(frames::ReadRelaysFrame(1)); }

int msRoundedUp(qint64 us) { return int((us + 999) / 1000); }

} // namespace

namespace polltiming {

int minimumPeriodMs(const QString &settingsText)
{
    const std::optional<Line> line = lineOf(settingsText);
    if (!line)
        return 0;
    const int bytes = 2 * (requestBytes() + answerBytes());
    const qint64 us = RtuFramer::transmitUs(bytes, line->baud, line->bits)
        + 4 * RtuFramer::frameGapUs(line->baud, line->bits);
    return msRoundedUp(us);
}

int answerTimeoutMs(const QString &settingsText)
{
    const std::optional<Line> line = lineOf(settingsText);
    if (!line)
        return timing::kPollAnswerSlack;
    const qint64 us = RtuFramer::transmitUs(requestBytes() + answerBytes(), line->baud, line->bits)
        + RtuFramer::frameGapUs(line->baud, line->bits);
    return msRoundedUp(us) + timing::kPollAnswerSlack;
}

} // namespace polltiming

PollScheduler::PollScheduler(QObject *parent) : QObject(parent), m_timer(new QTimer(this))
{
    setObjectName(QStringLiteral("pollScheduler"));
    auto clock = std::make_shared<QElapsedTimer>();
    clock->start();
    now = [clock] { return clock->elapsed(); };
    m_timer->setSingleShot(true);
    m_timer->setTimerType(Qt::PreciseTimer);
    connect(m_timer, &QTimer::timeout, this, &PollScheduler::tick);
}

void PollScheduler::setPeriod(int ms)
{
    m_period = std::max(0, ms);
    if (!m_running)
        return;
    // A shorter period takes effect with the next cycle, not after the old one.
    m_nextCycle = std::min(m_nextCycle, now() + m_period);
    scheduleTimer();
}

void PollScheduler::start()
{
    if (m_running)
        return;
    m_running = true;
    m_waitingFor.reset();
    m_nextCycle = now();
    emit runningChanged(true);
    tick();
}

void PollScheduler::stop()
{
    m_waitingFor.reset();
    m_timer->stop();
    if (!m_running)
        return;
    m_running = false;
    emit runningChanged(false);
}

void PollScheduler::pause()
{
    ++m_pauses;
    scheduleTimer();
}

void PollScheduler::resume()
{
    if (m_pauses == 0)
        return;
    if (--m_pauses == 0 && m_running) {
        m_nextCycle = std::min(m_nextCycle, now());
        tick();
    }
}

void PollScheduler::holdOff(int ms)
{
    m_holdUntil = std::max(m_holdUntil, now() + ms);
    scheduleTimer();
}

bool PollScheduler::mayStart(qint64 t) const
{
    return m_running && m_pauses == 0 && t >= m_holdUntil;
}

bool PollScheduler::request(Read read)
{
    m_waitingFor = read;
    m_deadline = now() + m_answerTimeout;
    const QByteArray frame = read == Read::Relays ? frames::ReadRelaysFrame(m_address) : frames::ReadInputsFrame(m_address);
    if (send && send(frame))
        return true;
    // Nothing went out (the port is closed): polling ends here.
    stop();
    return false;
}

bool PollScheduler::startCycle()
{
    // Whoever follows the address may set it here, before the frame is made.
    emit cycleStarting();
    return m_running && request(Read::Relays);
}

void PollScheduler::answered(Read read)
{
    m_waitingFor.reset();
    if (read == Read::Relays && mayStart(now())) {
        request(Read::Inputs);
        return;
    }
    // The cycle ends here: after the inputs, or after the relays when a pause
    // or another command's frames came between the two reads.
    if (read == Read::Inputs)
        ++m_cycles;
    skipStale(now());
}

void PollScheduler::skipStale(qint64 t)
{
    // The period kept for after the cycle fell due a whole period ago or
    // more: it and every period since are skipped.
    if (m_period == 0 || m_nextCycle + m_period > t)
        return;
    const qint64 passed = (t - m_nextCycle) / m_period + 1;
    m_skipped += passed;
    m_nextCycle += passed * m_period;
}

void PollScheduler::relaysAnswered(uint8_t relays)
{
    if (!m_running || m_waitingFor != Read::Relays)
        return;
    emit relaysRead(relays);
    answered(Read::Relays);
    // A cycle that ended with this answer starts the kept one at once.
    tick();
}

void PollScheduler::inputsAnswered(uint8_t inputs)
{
    if (!m_running || m_waitingFor != Read::Inputs)
        return;
    emit inputsRead(inputs);
    answered(Read::Inputs);
    tick();
}

void PollScheduler::tick()
{
    if (!m_running)
        return;
    qint64 t = now();
    if (m_waitingFor && t >= m_deadline) {
        const Read missed = *m_waitingFor;
        ++m_unanswered;
        emit readMissed(missed);
        if (!m_running)
            return;
        answered(missed);
        t = now();
    }
    if (m_running && m_period == 0) {
        // Back to back: the next cycle starts as soon as the last one ended.
        if (!m_waitingFor && mayStart(t))
            startCycle();
    } else if (m_running && m_waitingFor) {
        // The period due first is kept for the end of the cycle, while it is
        // less than a period old.
        skipStale(t);
    } else if (m_running && m_nextCycle <= t) {
        // Every period that began by now is dealt with at once: one cycle at
        // most starts, the others are skipped (never queued).
        const qint64 passed = (t - m_nextCycle) / m_period + 1;
        m_nextCycle += passed * m_period;
        if (mayStart(t))
            m_skipped += passed - (startCycle() ? 1 : 0);
    }
    scheduleTimer();
}

void PollScheduler::scheduleTimer()
{
    if (!m_running) {
        m_timer->stop();
        return;
    }
    std::optional<qint64> next;
    if (m_waitingFor) {
        // The reads in flight end at their deadline at the latest; a period
        // that falls due meanwhile waits for them, and is given up once it
        // is a period old.
        next = m_deadline;
        if (m_period > 0)
            next = std::min(*next, m_nextCycle + m_period);
    } else if (m_pauses == 0) {
        next = std::max(m_nextCycle, m_holdUntil);
    }
    if (!next) {
        m_timer->stop();
        return;
    }
    m_timer->start(int(std::clamp<qint64>(*next - now(), 0, 24 * 3600 * 1000)));
}
