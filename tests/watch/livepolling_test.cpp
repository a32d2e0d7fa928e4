#include "relayfixture.h"
#include "controls.h"

#include "core/protocol/frames.h"
#include "ui/status/devicestatus.h"
#include "ui/status/livepolling.h"
#include "ui/status/statuswindowhost.h"
#include "ui/timeline/timelinewindow.h"
#include "core/watch/changestore.h"
#include "core/watch/pollscheduler.h"

#include <qcustomplot.h>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QFile>
#include <QLabel>
#include <QPushButton>
#include <QSpinBox>
#include <QTest>
#include <QTimer>

#include <array>

namespace {

// Answers the reads the way the board does, a moment after each request.
struct FakeBoard
{
    uint8_t relays = 0;
    uint8_t inputs = 0;
    int reads = 0;
    uint8_t address = 0; // reads for other addresses go unanswered

    void attach(FakeSerialPort *port, uint8_t at)
    {
        address = at;
        QObject::connect(port, &SerialPort::bytesWritten, port, [this, port] {
            const QByteArray frame = port->writes.last().bytes;
            const uint8_t function = uint8_t(frame.at(1));
            if (uint8_t(frame.at(0)) != address)
                return;
            if (frame.size() == 10 && function == 0x0F)
                relays = uint8_t(frame.at(7));
            if (frame.size() != 8 || (function != 0x01 && function != 0x02))
                return;
            ++reads;
            const uint8_t data = function == 0x01 ? relays : inputs;
            const QByteArray answer = frames::closeFrame(QByteArray::fromRawData(reinterpret_cast<const char *>(std::array<uint8_t, 4>{address, function, 1, data}.data()), 4));
            QTimer::singleShot(1, port, [port, answer] { port->receive(answer); });
        });
    }
};

class LivePollingWindow : public RelayFixture
{
protected:
    void SetUp() override
    {
        start();
        ASSERT_TRUE(port->portOpen());
        control<QComboBox>(w.get(), QStringLiteral("Combo1"))->setEditText(QStringLiteral("33"));
        board.attach(port, 33);
        win = w->statusWindows()->ShowDeviceStatus();
        ASSERT_NE(win, nullptr);
        dialogs.messages.clear();
    }
    bool lit(int i) const { return win->litLamp(i)->isVisibleTo(win); }
    QCheckBox *autoRefresh() const { return control<QCheckBox>(win, QStringLiteral("ChkAutoRefresh")); }
    // Waits for n more whole cycles of polling.
    bool cycles(int n)
    {
        PollScheduler *s = win->livePolling()->scheduler();
        const qint64 until = s->cycles() + n;
        return QTest::qWaitFor([&] { return s->cycles() >= until; }, 5000);
    }

    FakeBoard board;
    devicestatus *win = nullptr;
};

} // namespace

TEST_F(LivePollingWindow, NewControlsSitInFreeSpaceWithNamesAndAccessibleNames)
{
    QList<QWidget *> added;
    for (const char *name : {"ChkAutoRefresh", "LblPeriod", "TxtPeriod", "CmdTimeline"}) {
        QWidget *c = control<QWidget>(win, QLatin1String(name));
        ASSERT_NE(c, nullptr) << name;
        EXPECT_TRUE(QRect(QPoint(), win->size()).contains(c->geometry())) << name;
        added.append(c);
    }
    EXPECT_EQ(autoRefresh()->text(), "自动刷新");
    EXPECT_EQ(control<QPushButton>(win, QStringLiteral("CmdTimeline"))->text(), "时序图");
    EXPECT_EQ(control<QLabel>(win, QStringLiteral("LblPeriod"))->text(), "周期(ms)");
    auto *period = control<QSpinBox>(win, QStringLiteral("TxtPeriod"));
    EXPECT_EQ(period->accessibleName(), "周期(ms)");
    EXPECT_EQ(period->value(), 200);
    EXPECT_EQ(period->minimum(), 44); // 9600,N,8,1
    // No existing control is covered by a new one.
    for (QWidget *old : win->findChildren<QWidget *>(QString(), Qt::FindDirectChildrenOnly)) {
        if (added.contains(old) || old->objectName().isEmpty())
            continue;
        for (QWidget *c : added)
            EXPECT_FALSE(old->geometry().intersects(c->geometry()))
                << old->objectName().toStdString() << " " << c->objectName().toStdString();
    }
}

TEST_F(LivePollingWindow, LampsFollowTheBoardsInputsWithoutAClickAndStopWithThePort)
{
    autoRefresh()->click();
    ASSERT_TRUE(win->livePolling()->scheduler()->running());
    ASSERT_TRUE(cycles(1));
    EXPECT_FALSE(lit(10));
    board.inputs = 0x09; // X00 and X03 come on
    EXPECT_TRUE(QTest::qWaitFor([&] { return lit(10) && lit(13); }, 5000));
    board.relays = 0x80;
    EXPECT_TRUE(QTest::qWaitFor([&] { return lit(7); }, 5000));
    EXPECT_TRUE(dialogs.messages.isEmpty());
    // The record holds the changes for the timeline.
    EXPECT_EQ(win->livePolling()->store()->stateAt(ChangeStore::kFirstInput + 3, win->livePolling()->wallClock()),
              ChangeStore::On);

    port->lose();
    EXPECT_FALSE(win->livePolling()->scheduler()->running());
    EXPECT_FALSE(autoRefresh()->isChecked());
}

TEST_F(LivePollingWindow, UnsentRelayTicksSurvivePolledAnswersUntilTheBitOperation)
{
    autoRefresh()->click();
    ASSERT_TRUE(cycles(1));
    win->relayCheck(0)->click(); // Y00 ticked, not sent
    ASSERT_TRUE(cycles(2));
    EXPECT_TRUE(win->relayCheck(0)->isChecked());
    EXPECT_FALSE(lit(0));

    control<QPushButton>(win, QStringLiteral("Command2"))->click();
    EXPECT_EQ(board.relays, 0x01);
    ASSERT_TRUE(QTest::qWaitFor([&] { return lit(0); }, 5000));
    // Sent: answers set the box again.
    board.relays = 0x00;
    EXPECT_TRUE(QTest::qWaitFor([&] { return !win->relayCheck(0)->isChecked(); }, 5000));
}

TEST_F(LivePollingWindow, PolledAnswersAreTakenAsTheyArriveOthersAtTheParsersTick)
{
    QTimer *Timer2 = w->replies()->timer();
    Timer2->setInterval(3600 * 1000); // running, but its ticks never come
    board.inputs = 0x02;
    autoRefresh()->click();
    ASSERT_TRUE(cycles(3));
    EXPECT_TRUE(lit(11));
    autoRefresh()->click();
    ASSERT_FALSE(win->livePolling()->scheduler()->running());
    // Nothing is awaited now: an answer waits for the tick, as a read
    // button's always did.
    port->receive(frames::closeFrame(QByteArray::fromHex("21020100")));
    QTest::qWait(20);
    EXPECT_TRUE(lit(11));
    w->replies()->Timer2_Timer();
    EXPECT_FALSE(lit(11));
}

TEST_F(LivePollingWindow, PollingFollowsTheAddressBox)
{
    autoRefresh()->click();
    ASSERT_TRUE(cycles(1));
    PollScheduler *s = win->livePolling()->scheduler();
    // Another board is chosen while polling runs: it is read from the next
    // cycle on, and its answers reach the lamps rather than being dropped.
    board.address = 7;
    board.inputs = 0x04;
    control<QComboBox>(w.get(), QStringLiteral("Combo1"))->setEditText(QStringLiteral("7"));
    EXPECT_TRUE(QTest::qWaitFor([&] { return lit(12); }, 5000));
    const qint64 missed = s->unanswered();
    ASSERT_TRUE(cycles(3));
    EXPECT_EQ(s->unanswered(), missed);
    EXPECT_EQ(uint8_t(port->writes.last().bytes.at(0)), 7);
    // A box that names no address keeps the last one.
    control<QComboBox>(w.get(), QStringLiteral("Combo1"))->setEditText(QStringLiteral("300"));
    ASSERT_TRUE(cycles(1));
    EXPECT_EQ(uint8_t(port->writes.last().bytes.at(0)), 7);
    EXPECT_TRUE(dialogs.messages.isEmpty());
}

TEST(Timeline, LanesCursorMarkersAndExportsFollowTheRecord)
{
    auto store = std::make_shared<ChangeStore>();
    const qint64 t0 = 1'700'000'000'000;
    store->recordInputs(t0, 0x01);
    store->recordInputs(t0 + 1000, 0x00);
    store->recordInputsUnknown(t0 + 2000);
    store->recordInputs(t0 + 3000, 0x01);
    TimelineWindow tl(nullptr, store, [](int s) { return s == 8 ? QStringLiteral("Pump") : QString(); });
    tl.wallClock = [=] { return t0 + 4000; };
    tl.findChild<QCheckBox *>(QStringLiteral("ChkFollow"))->setChecked(false);
    tl.show();
    tl.setView(t0 - 500, t0 + 4500);
    tl.drawFrame();
    const int frames = tl.framesDrawn();
    tl.drawFrame(); // nothing changed: nothing drawn
    EXPECT_EQ(tl.framesDrawn(), frames);

    EXPECT_EQ(tl.laneCaption(8), "X00 Pump");
    EXPECT_EQ(tl.laneCaption(0), "Y00");
    // X00 is graph 16 (its line) and 17 (its unknown span); Y00 has no data.
    EXPECT_GT(tl.plot()->graph(16)->dataCount(), 0);
    EXPECT_EQ(tl.plot()->graph(17)->dataCount(), 3); // its start, its end, the break after it
    EXPECT_EQ(tl.plot()->graph(0)->dataCount(), 0);

    tl.setCursorAt(t0 + 500);
    EXPECT_TRUE(tl.cursorText().contains(QStringLiteral("X00=1")));
    EXPECT_TRUE(tl.cursorText().contains(QStringLiteral("Y00=?")));
    tl.setCursorAt(t0 + 2500);
    EXPECT_TRUE(tl.cursorText().contains(QStringLiteral("X00=?")));
    tl.setMarker(0, t0);
    tl.setMarker(1, t0 + 1000);
    EXPECT_TRUE(tl.markerText().endsWith(QStringLiteral("B-A = 1.000 s")));

    QTemporaryDir dir;
    ASSERT_TRUE(tl.exportPng(dir.filePath(QStringLiteral("v.png"))));
    QFile png(dir.filePath(QStringLiteral("v.png")));
    ASSERT_TRUE(png.open(QIODevice::ReadOnly));
    EXPECT_TRUE(png.read(8).startsWith("\x89PNG"));
    ASSERT_TRUE(tl.exportCsv(dir.filePath(QStringLiteral("c.csv"))));
    // The log gets each change as it comes.
    ASSERT_TRUE(tl.setLogFile(dir.filePath(QStringLiteral("log.csv"))));
    store->recordInputs(t0 + 5000, 0x00);
    QFile log(dir.filePath(QStringLiteral("log.csv")));
    ASSERT_TRUE(log.open(QIODevice::ReadOnly));
    EXPECT_TRUE(log.readAll().contains(",X00,Pump,0\r\n"));
}

namespace {
// A shown timeline on an empty record, its wall clock at `now`.
struct ShownTimeline
{
    std::shared_ptr<ChangeStore> store = std::make_shared<ChangeStore>();
    qint64 now = 1'700'000'000'000;
    TimelineWindow tl{nullptr, store, {}};
    ShownTimeline()
    {
        tl.wallClock = [this] { return now; };
        tl.resize(800, 400);
        tl.show();
    }
};
} // namespace

TEST(Timeline, FollowingKeepsTheNewestTimeInViewAndAPanStopsIt)
{
    ShownTimeline shown;
    qint64 &now = shown.now;
    TimelineWindow &tl = shown.tl;
    tl.setView(now - 10'000, now);
    now += 5'000;
    tl.drawFrame();
    EXPECT_EQ(tl.viewTo(), now);
    EXPECT_EQ(tl.viewTo() - tl.viewFrom(), 10'000);
    QWidget *plot = tl.plot();
    QTest::mousePress(plot, Qt::LeftButton, {}, QPoint(400, 150));
    QTest::mouseMove(plot, QPoint(300, 150));
    QTest::mouseRelease(plot, Qt::LeftButton, {}, QPoint(300, 150));
    EXPECT_FALSE(tl.findChild<QCheckBox *>(QStringLiteral("ChkFollow"))->isChecked());
    const qint64 to = tl.viewTo();
    now += 5'000;
    tl.drawFrame();
    EXPECT_EQ(tl.viewTo(), to);
}

TEST(Timeline, FollowingAnUnchangedRecordScrollsInStepsAChangeShowsOnTheNextFrame)
{
    ShownTimeline shown;
    ChangeStore *store = shown.store.get();
    qint64 &now = shown.now;
    TimelineWindow &tl = shown.tl;
    tl.setView(now - 10'000, now); // about 13 ms a pixel
    tl.drawFrame();
    // Frames of the clock, each after `advance` ms, with or without a change.
    struct Step { qint64 advance; bool change; bool drawn; };
    const Step steps[] = {
        {50, false, false},  // a few pixels of scrolling wait
        {150, false, false}, // 200 ms past the edge
        {100, false, true},  // 300 ms: a step of scrolling
        {50, true, true},    // a change is shown at once, at the edge
        {50, false, false},
        {260, false, true},
    };
    for (const Step &s : steps) {
        SCOPED_TRACE(now);
        now += s.advance;
        if (s.change)
            store->recordInputs(now, 0x01);
        const int frames = tl.framesDrawn();
        tl.drawFrame();
        EXPECT_EQ(tl.framesDrawn() - frames, s.drawn ? 1 : 0);
        if (s.drawn) {
            EXPECT_EQ(tl.viewTo(), now);
        }
    }
}
