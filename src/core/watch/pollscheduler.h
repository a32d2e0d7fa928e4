#pragma once

#include <QByteArray>
#include <QObject>

#include <cstdint>
#include <functional>
#include <optional>

class QTimer;

// The time one poll cycle needs on the line: a relay read and an input read
// (8-byte requests), their 6-byte answers and a frame gap after each of the
// four frames, at the line's baud rate and character size.
namespace polltiming {
// settingsText as "9600,N,8,1"; 0 when it cannot be read.
int minimumPeriodMs(const QString &settingsText);
// How long after its request a read's answer is given up.
int answerTimeoutMs(const QString &settingsText);
} // namespace polltiming

// Polls one board: every period it reads the relays, and once they have
// answered (or were given up) the inputs. One request is on the line at a
// time. While a cycle runs, the first period that falls due is kept for it:
// when the cycle ends less than a period after that, the kept cycle starts
// at once (a cycle a little longer than the period costs only its overrun,
// not a whole period); otherwise it is skipped, as is every later period that
// fell due meanwhile, and polling goes on at the next period. At most one
// cycle is ever kept: a late cycle is skipped, never queued. A read that gets
// no answer within the answer timeout counts as unanswered and is reported,
// so a record can show the span as unknown.
//
// It writes through `send` and learns of answers from whoever parses them
// (relaysAnswered/inputsAnswered), so the window and a headless tool use it
// alike. Its clock is a plain function and tick() may be called directly:
// tests drive it with an injected clock and no timer.
class PollScheduler : public QObject
{
    Q_OBJECT
public:
    enum class Read { Relays, Inputs };

    explicit PollScheduler(QObject *parent = nullptr);

    // Writes one frame; false: it was not written (the cycle stops here).
    std::function<bool(const QByteArray &frame)> send;
    // Milliseconds of a monotonic clock (default: a QElapsedTimer).
    std::function<qint64()> now;

    void setAddress(uint8_t address) { m_address = address; }
    uint8_t address() const { return m_address; }
    // 0: back to back, each cycle as soon as the one before it ended (a
    // measure of how fast the line and the board can go).
    void setPeriod(int ms);
    int period() const { return m_period; }
    void setAnswerTimeout(int ms) { m_answerTimeout = ms > 0 ? ms : 1; }
    int answerTimeout() const { return m_answerTimeout; }

    // start() begins a cycle at once; stop() forgets a read in flight.
    void start();
    void stop();
    bool running() const { return m_running; }

    // A command that needs the line: no read starts while paused (nested
    // pauses count); a read in flight still finishes. resume() starts a
    // cycle at once when one is due.
    void pause();
    void resume();
    bool paused() const { return m_pauses > 0; }
    // Someone else wrote to the line: no read starts for ms from now.
    void holdOff(int ms);

    // An answer from the parser; one that no read waits for is ignored.
    void relaysAnswered(uint8_t relays);
    void inputsAnswered(uint8_t inputs);

    // Does whatever is due now (timeouts, the next cycle) and sets the timer
    // for the next thing that falls due.
    void tick();

    // Reads in flight: nothing is awaited while this is false.
    bool waiting() const { return m_waitingFor.has_value(); }
    qint64 cycles() const { return m_cycles; }
    qint64 skippedCycles() const { return m_skipped; }
    qint64 unanswered() const { return m_unanswered; }
    QTimer *timer() const { return m_timer; }

signals:
    void relaysRead(uint8_t relays);
    void inputsRead(uint8_t inputs);
    // A read went unanswered: the state it reads is unknown from now on.
    void readMissed(PollScheduler::Read read);
    void runningChanged(bool running);
    // A cycle is about to read the relays: the moment to change the address.
    void cycleStarting();

private:
    bool request(Read read);
    bool startCycle();
    void answered(Read read);
    void skipStale(qint64 t);
    void scheduleTimer();
    bool mayStart(qint64 t) const;

    QTimer *m_timer;
    uint8_t m_address = 1;
    int m_period = 200;
    int m_answerTimeout = 150;
    bool m_running = false;
    int m_pauses = 0;
    qint64 m_holdUntil = 0;
    qint64 m_nextCycle = 0;
    std::optional<Read> m_waitingFor;
    qint64 m_deadline = 0;
    qint64 m_cycles = 0;
    qint64 m_skipped = 0;
    qint64 m_unanswered = 0;
};
