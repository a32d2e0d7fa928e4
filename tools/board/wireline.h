#pragma once

#include <QByteArray>
#include <QObject>

#include <deque>
#include <functional>

class QSocketNotifier;

namespace board {

// When bytes would arrive on a real RS-485 line. A pseudo-terminal carries a
// request and its answer at once; a real line takes each character's bits at
// the baud rate, and a frame ends only after 3.5 characters of silence. The
// schedule keeps the line as one shared resource in microseconds: a request
// goes out once the line is free, the board hears its end a frame gap after
// its last character, reacts (its processing time), and its answer reaches
// the master when its last character has crossed the line. The line is free
// again a frame gap after that.
//
// Pure arithmetic on times given to it, so tests drive it without a clock.
class WireSchedule
{
public:
    // The line as the program set it; baud 0: no line timing (only the
    // processing time counts).
    void setLine(int baud, int bitsPerChar);
    void setProcessUs(qint64 us) { m_processUs = us; }
    qint64 processUs() const { return m_processUs; }

    // Bytes of a request arrived at nowUs (a request may come in pieces).
    void requestBytes(qint64 nowUs, int count);
    // The request is over; returns when its answer of answerBytes has fully
    // arrived at the master (answerBytes 0: no answer, the time the request
    // ended). Without a request under way, the answer goes out at nowUs.
    qint64 answered(qint64 nowUs, int answerBytes);
    // A frame the board sends on its own (an input report), made at nowUs:
    // when it has fully arrived.
    qint64 unsolicited(qint64 nowUs, int bytes);
    // When the line is free again.
    qint64 freeUs() const { return m_freeUs; }

private:
    qint64 txUs(int bytes) const;
    qint64 gapUs() const;

    int m_baud = 0;
    int m_bits = 10;
    qint64 m_processUs = 0;
    qint64 m_freeUs = 0;
    qint64 m_requestStartUs = -1;
    int m_requestCount = 0;
};

// Holds bytes until their time on the monotonic clock, to the microsecond (a
// timerfd: Qt's timers round to milliseconds, which at 115200 baud is a
// fifth of a transaction), then hands them to deliver.
class WireLine : public QObject
{
    Q_OBJECT
public:
    explicit WireLine(QObject *parent = nullptr);
    ~WireLine() override;

    static qint64 nowUs();
    // The bytes go to deliver at dueUs (at once when that has passed);
    // bytes keep their order.
    void sendAt(qint64 dueUs, const QByteArray &bytes);
    std::function<void(const QByteArray &bytes)> deliver;

private:
    void arm();
    void onTimer();

    struct Held
    {
        qint64 dueUs;
        QByteArray bytes;
    };
    int m_fd = -1;
    QSocketNotifier *m_notifier = nullptr;
    std::deque<Held> m_held;
};

} // namespace board
