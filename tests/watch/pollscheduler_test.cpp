#include "core/protocol/frames.h"
#include "core/watch/pollscheduler.h"

#include <gtest/gtest.h>

#include <QList>
#include <QTimer>

namespace {

// A scheduler on an injected clock; what it sends is recorded with its time.
struct Poll
{
    PollScheduler s;
    qint64 t = 1000;
    QList<QPair<qint64, QByteArray>> sent;
    bool portOpen = true;
    QList<PollScheduler::Read> missed;

    Poll(int period = 100, int timeout = 40)
    {
        s.now = [this] { return t; };
        s.send = [this](const QByteArray &f) {
            if (portOpen)
                sent.append({t, f});
            return portOpen;
        };
        s.setAddress(3);
        s.setPeriod(period);
        s.setAnswerTimeout(timeout);
        QObject::connect(&s, &PollScheduler::readMissed, [this](PollScheduler::Read r) { missed.append(r); });
    }
    void at(qint64 ms)
    {
        t = ms;
        s.tick();
    }
    QByteArray relays() const { return frames::ReadRelaysFrame(3); }
    QByteArray inputs() const { return frames::ReadInputsFrame(3); }
};

} // namespace

TEST(PollTiming, MinimumPeriodAndTimeoutFollowTheLine)
{
    // A cycle: 28 characters and four frame gaps (10-bit characters at 9600
    // baud: 29.17 ms + 4 x 3.65 ms; above 19200 baud the gap is 1.75 ms). A
    // read is given up 100 ms after its 14 characters and one gap.
    struct Row { const char *line; int period; int timeout; };
    const Row rows[] = {
        {"9600,N,8,1", 44, 19 + 100},
        {"9600,E,8,1", 49, 21 + 100},
        {"115200,N,8,1", 10, 3 + 100},
        {"19200,N,8,1", 22, 10 + 100},
    };
    for (const Row &r : rows) {
        SCOPED_TRACE(r.line);
        EXPECT_EQ(polltiming::minimumPeriodMs(QString::fromLatin1(r.line)), r.period);
        EXPECT_EQ(polltiming::answerTimeoutMs(QString::fromLatin1(r.line)), r.timeout);
    }
    EXPECT_EQ(polltiming::minimumPeriodMs(QStringLiteral("fast")), 0);
}

TEST(PollScheduler, EachCycleReadsRelaysThenInputsOneRequestAtATime)
{
    Poll p;
    p.s.start();
    ASSERT_EQ(p.sent.size(), 1);
    EXPECT_EQ(p.sent[0].second, p.relays());
    p.t = 1010;
    p.s.inputsAnswered(0x55); // not awaited: ignored, nothing sent
    EXPECT_EQ(p.sent.size(), 1);
    p.s.relaysAnswered(0x01);
    ASSERT_EQ(p.sent.size(), 2);
    EXPECT_EQ(p.sent[1].second, p.inputs());
    p.s.inputsAnswered(0x80);
    EXPECT_EQ(p.s.cycles(), 1);
    p.at(1099);
    EXPECT_EQ(p.sent.size(), 2);
    p.at(1100);
    ASSERT_EQ(p.sent.size(), 3);
    EXPECT_EQ(p.sent[2], qMakePair(qint64(1100), p.relays()));
}

TEST(PollScheduler, ALateAnswerSkipsTheCycleInsteadOfQueueingIt)
{
    Poll p(100, 250); // an answer may take longer than a period
    p.s.start();
    p.at(1100);
    p.at(1200); // the relays still owe their answer: two periods skipped
    EXPECT_EQ(p.sent.size(), 1);
    EXPECT_EQ(p.s.skippedCycles(), 2);
    p.t = 1210;
    p.s.relaysAnswered(0);
    p.s.inputsAnswered(0);
    EXPECT_EQ(p.sent.size(), 2); // no burst of the skipped cycles
    p.at(1299);
    EXPECT_EQ(p.sent.size(), 2);
    p.at(1300);
    EXPECT_EQ(p.sent.size(), 3);
}

TEST(PollScheduler, ACycleEndingWithinAPeriodOfItsSuccessorsTimeStartsItAtOnce)
{
    // Period 100 from 1000: the cycle started at 1000 ends at `end`, with the
    // scheduler's own timer having run (or not) while it waited. The next
    // relay read goes out at `next`; the cycle after that keeps the grid.
    struct Row { qint64 end; bool timerRan; qint64 next; qint64 skipped; };
    const Row rows[] = {
        {1060, false, 1100, 0}, // in time: the next one on its period
        {1100, true, 1100, 0},  // ends just as the next falls due
        {1105, true, 1105, 0},  // slightly late: at once, not at 1200
        {1199, false, 1199, 0}, // almost a period late, still at once
        {1200, true, 1300, 2},  // a whole period late: both skipped
        {1250, false, 1300, 2}, // the same, learnt only when it ends
        {1420, true, 1500, 4},
    };
    for (const Row &r : rows) {
        SCOPED_TRACE(r.end);
        Poll p(100, 1000); // answers may take long
        p.s.start();
        p.t = 1040;
        p.s.relaysAnswered(0);
        if (r.timerRan)
            for (qint64 at = 1100; at < r.end; at += 50)
                p.at(at);
        EXPECT_EQ(p.sent.size(), 2); // nothing goes out while the inputs wait
        p.t = r.end;
        p.s.inputsAnswered(0);
        p.at(r.next - 1);
        EXPECT_EQ(p.sent.size(), r.next == r.end ? 3 : 2);
        p.at(r.next);
        ASSERT_EQ(p.sent.size(), 3);
        EXPECT_EQ(p.sent[2], qMakePair(r.next, p.relays()));
        EXPECT_EQ(p.s.skippedCycles(), r.skipped);
        // Never more than the one kept cycle: the next follows the grid.
        p.s.relaysAnswered(0);
        p.s.inputsAnswered(0);
        const qint64 following = (r.next / 100 + 1) * 100;
        p.at(following - 1);
        EXPECT_EQ(p.sent.size(), 4);
        p.at(following);
        EXPECT_EQ(p.sent.size(), 5);
    }
}

TEST(PollScheduler, UnansweredReadsAreCountedAndTheCycleGoesOn)
{
    Poll p;
    p.s.start();
    p.at(1039);
    EXPECT_TRUE(p.missed.isEmpty());
    p.at(1040); // the relays are given up, the inputs are read
    EXPECT_EQ(p.missed, QList<PollScheduler::Read>{PollScheduler::Read::Relays});
    ASSERT_EQ(p.sent.size(), 2);
    EXPECT_EQ(p.sent[1].second, p.inputs());
    p.at(1080);
    EXPECT_EQ(p.s.unanswered(), 2);
    p.t = 1081;
    p.s.relaysAnswered(1); // too late: nothing waits for it
    EXPECT_EQ(p.sent.size(), 2);
    p.at(1100);
    EXPECT_EQ(p.sent.size(), 3);
}

TEST(PollScheduler, PausesAndOtherCommandsKeepItOffTheLine)
{
    Poll p;
    p.s.start();
    p.s.pause();
    p.s.relaysAnswered(0); // the read in flight finishes, the inputs wait
    EXPECT_EQ(p.sent.size(), 1);
    p.s.pause(); // nested: a download inside a scan
    p.at(1300);
    p.s.resume();
    p.at(1400);
    EXPECT_EQ(p.sent.size(), 1);
    p.t = 1450;
    p.s.resume(); // a cycle starts at once
    ASSERT_EQ(p.sent.size(), 2);
    EXPECT_EQ(p.sent[1], qMakePair(qint64(1450), p.relays()));
    p.s.relaysAnswered(0);
    p.s.inputsAnswered(0);

    p.s.holdOff(500); // someone else's frame at 1450
    p.at(1550);
    p.at(1949);
    EXPECT_EQ(p.sent.size(), 3);
    p.at(1950);
    EXPECT_EQ(p.sent.size(), 4);
}

TEST(PollScheduler, AClosedPortStopsPolling)
{
    Poll p;
    QList<bool> running;
    QObject::connect(&p.s, &PollScheduler::runningChanged, [&](bool r) { running.append(r); });
    p.s.start();
    p.s.relaysAnswered(0);
    p.s.inputsAnswered(0);
    p.portOpen = false;
    p.at(1100);
    EXPECT_FALSE(p.s.running());
    EXPECT_EQ(running, (QList<bool>{true, false}));
    p.portOpen = true;
    p.at(1200);
    EXPECT_EQ(p.sent.size(), 2);
}

TEST(PollScheduler, PeriodZeroRunsCyclesBackToBackWithoutSpinning)
{
    Poll p(0, 40);
    p.s.start();
    ASSERT_EQ(p.sent.size(), 1);
    // While a read is in flight, only its deadline wakes the scheduler.
    EXPECT_EQ(p.s.timer()->interval(), 40);
    p.at(1005);
    EXPECT_EQ(p.sent.size(), 1);
    p.s.relaysAnswered(0);
    p.s.inputsAnswered(0);
    // The next cycle goes out with the last answer, not a period later.
    ASSERT_EQ(p.sent.size(), 3);
    EXPECT_EQ(p.sent[2].second, p.relays());
    // An unanswered read ends its cycle, and the next one follows it.
    p.at(1045);
    p.at(1085);
    EXPECT_EQ(p.missed, (QList<PollScheduler::Read>{PollScheduler::Read::Relays, PollScheduler::Read::Inputs}));
    p.at(1085);
    EXPECT_EQ(p.sent.size(), 5);
    EXPECT_EQ(p.s.skippedCycles(), 0);
}
