// The virtual board's line timing: the schedule's arithmetic, and the board
// holding its answers on a pseudo-terminal set to a slow line.
#include "boardprocess.h"
#include "core/protocol/frames.h"
#include "realport.h"
#include "wireline.h"

#include <QElapsedTimer>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <memory>

TEST(WireSchedule, AnswersArriveWhenRequestGapReactionAndAnswerHaveCrossedTheLine)
{
    // 10-bit characters: at 9600 baud 1041.67 us each and a 3645.83 us gap;
    // above 19200 baud the gap is 1750 us.
    struct Row
    {
        const char *what;
        int baud;
        qint64 processUs;
        qint64 nowUs;    // the second request comes then
        int answer2;     // its answer's bytes (0: none)
        qint64 first;    // the first answer's arrival, from time 0
        qint64 second;   // the second's
        qint64 free;     // the line free again
    };
    const Row rows[] = {
        // 8 + 6 characters and the gap after the request: 18229 us.
        {"9600, back to back", 9600, 0, 0, 6, 18229, 18229 + 3645 + 18229, 18229 + 3645 + 18229 + 3645},
        {"9600, the next request comes late", 9600, 0, 50000, 6, 18229, 50000 + 18229, 50000 + 18229 + 3645},
        {"115200 with 2 ms reaction", 115200, 2000, 0, 6, 694 + 1750 + 2000 + 520, 2 * (694 + 1750 + 2000 + 520) + 1750,
         2 * (694 + 1750 + 2000 + 520) + 2 * 1750},
        {"a broadcast gets no answer", 9600, 0, 0, 0, 18229, 18229 + 3645 + 8333, 18229 + 3645 + 8333 + 3645},
        {"no line timing, reaction only", 0, 5000, 1000, 6, 5000, 10000, 10000},
    };
    for (const Row &r : rows) {
        SCOPED_TRACE(r.what);
        board::WireSchedule s;
        s.setLine(r.baud, 10);
        s.setProcessUs(r.processUs);
        // The first request comes in two pieces; the line starts with it.
        s.requestBytes(0, 3);
        s.requestBytes(10, 5);
        EXPECT_NEAR(s.answered(100, 6), r.first, 5);
        s.requestBytes(r.nowUs, 8);
        EXPECT_NEAR(s.answered(r.nowUs, r.answer2), r.second, 5);
        EXPECT_NEAR(s.freeUs(), r.free, 5);
    }
}

TEST(WireSchedule, ReportsWaitForTheLineAndHoldTheNextRequest)
{
    board::WireSchedule s;
    s.setLine(9600, 10);
    s.requestBytes(0, 8);
    const qint64 answer = s.answered(0, 6);
    // A report made while the answer crosses the line follows it.
    const qint64 report = s.unsolicited(1000, 6);
    EXPECT_NEAR(report, answer + 3646 + 6250, 2);
    s.requestBytes(report, 8);
    EXPECT_NEAR(s.answered(report, 6), report + 3646 + 18229, 2);
}

TEST(WireOnPort, HoldsEachAnswerForItsTimeOnTheLine)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    // At 1200 baud a read and its answer take 116.7 ms and the gap 29.2 ms;
    // the board's reaction adds 100 ms.
    BoardProcess board(dir.filePath(QStringLiteral("ports/COM1")),
                       {QStringLiteral("--wire"), QStringLiteral("--process"), QStringLiteral("100")});
    ASSERT_TRUE(board.start()) << board.error().toStdString();
    ReceivingPort line;
    ASSERT_TRUE(line.open(dir.path())) << line.error().toStdString();
    // The port takes its settings when it opens.
    line.port->setPortOpen(false);
    ASSERT_TRUE(line.port->setSettings(QStringLiteral("1200,N,8,1")));
    ASSERT_TRUE(line.port->setPortOpen(true));
    for (int i = 0; i < 3; ++i) {
        QElapsedTimer t;
        t.start();
        EXPECT_EQ(line.ask(frames::ReadRelaysFrame(33), 6).size(), 6);
        EXPECT_GE(t.elapsed(), 116 + 29 + 100);
        line.received.clear();
    }
}
