// The main window under random use over a pseudo-terminal: a storm of
// clicks with the board's model answering, and the line pulled at random
// moments of a download, of the status reads and of file sending. Controls
// are reached by objectName only.
#include "controls.h"
#include "qtprint.h"
#include "realport.h"
#include "scripteddialogs.h"
#include "stresskit.h"

#include "core/protocol/frames.h"

#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <random>

namespace {

// The buttons that must be free whenever nothing is under way.
#define COMMAND_BUTTONS "writefirst", "CmdReset", "writeadd", "sdevice", "Command1", "Command2", "CmdSendFile"

// Each round builds the pseudo-terminal, then the peer, then the tool, and TearDown releases them
// in the reverse order.
class WindowStress : public ::testing::Test
{
protected:
    // A failed ASSERT here returns only from this helper, which is why the callers wrap it in
    // ASSERT_NO_FATAL_FAILURE.
    void startTool(bool answer = true)
    {
        ASSERT_TRUE(dir.isValid());
        pty = std::make_unique<PtyPair>();
        ASSERT_TRUE(pty->ok());
        ASSERT_TRUE(pty->linkAs(dir.path(), 1));
        // The peer exists before the tool starts, so it already listens when the tool opens the
        // port.
        peer = std::make_unique<stress::Peer>(*pty, answer);
        w = startToolOnCom1(dir.path(), &dialogs);
        ASSERT_TRUE(w);
        ASSERT_TRUE(portShownOpen()) << dialogs.texts().join(QLatin1Char('|')).toStdString();
    }
    void TearDown() override
    {
        // The peer holds a reference to the pty and a notifier on its master descriptor, so it
        // must go before the pty. On a fresh fixture all the resets are no-ops.
        closeStatusWindow();
        w.reset();
        peer.reset();
        pty.reset();
    }
    bool portShownOpen() const
    {
        const QWidget *on = control<QWidget>(w.get(), QStringLiteral("ImgSwitchOn"));
        return on && !on->isHidden();
    }
    bool portShownClosed() const
    {
        const QWidget *on = control<QWidget>(w.get(), QStringLiteral("ImgSwitchOn"));
        const QWidget *off = control<QWidget>(w.get(), QStringLiteral("ImgSwitchOff"));
        // A missing image makes the port count as neither shown open nor shown closed.
        return on && off && on->isHidden() && !off->isHidden();
    }
    QAbstractButton *button(const char *name) const
    {
        return control<QAbstractButton>(w.get(), QString::fromLatin1(name));
    }
    static void closeStatusWindow()
    {
        // The status window is searched among the top-level widgets by objectName.
        for (QWidget *t : QApplication::topLevelWidgets()) {
            if (t->objectName() == QLatin1String("devicestatus") && t->isVisible())
                t->close();
        }
    }
    // Clicks a button from the event loop, so that a click that waits for
    // its answers runs nested while the test goes on.
    void clickLater(const char *name)
    {
        QAbstractButton *b = button(name);
        ASSERT_TRUE(b) << name;
        // With the button as the context object, the call is dropped if the button is destroyed
        // before the event loop gets to it.
        QTimer::singleShot(0, b, [b] { b->click(); });
    }
    // Events delivered over ten ticks of the reply parser's timer (at least
    // 200 ms): a program that only waits sees a few dozen, one that spins
    // (a timer at zero, a notifier firing on a dead line) many thousands.
    qint64 eventsOverTenParserTicks()
    {
        QTimer *t = control<QTimer>(w.get(), QStringLiteral("Timer2"));
        if (!t)
            return -1;
        int ticks = 0;
        // The connection captures the local tick count, so it is removed before returning. The
        // result is -1 if the timer is missing or ten ticks do not come within 20 s.
        const QMetaObject::Connection c = QObject::connect(t, &QTimer::timeout, [&] { ++ticks; });
        stress::EventCounter counter;
        const bool done = stress::waitFor([&] { return ticks >= 10; }, 20000);
        QObject::disconnect(c);
        return done ? counter.count : -1;
    }

    QTemporaryDir dir;
    ScriptedDialogs dialogs;
    std::unique_ptr<PtyPair> pty;
    std::unique_ptr<stress::Peer> peer;
    std::unique_ptr<relay> w;
    std::mt19937 rng{std::random_device{}()};
};

} // namespace

TEST_F(WindowStress, ClickStormCarriesOnlyWholeFramesAndWholeDownloads)
{
    // The seed goes into the trace, so a failing storm can be replayed by seeding the generator
    // with it.
    const unsigned seed = rng();
    SCOPED_TRACE(seed);
    rng.seed(seed);
    ASSERT_NO_FATAL_FAILURE(startTool());

    // "writefirst" is listed twice, so it is picked twice as often as the other buttons.
    QStringList names = {QStringLiteral("writefirst"), QStringLiteral("writefirst"), QStringLiteral("Command1"),
                         QStringLiteral("sdevice"), QStringLiteral("CmdReset"), QStringLiteral("Command2"),
                         QStringLiteral("CmdClearReceive")};
    // Each s adds incheck with k = 0, 3, 6, 9, 12, 15 (six names) and outcheck with k = 0, 3, 6
    // (three names), so 8 × 9 = 72 names plus the 7 above make 79.
    for (int s = 1; s <= 8; ++s) {
        for (int k = 0; k < 16; k += 3)
            names << QStringLiteral("incheck%1(%2)").arg(s).arg(k);
        for (int k = 0; k < 8; k += 3)
            names << QStringLiteral("outcheck%1(%2)").arg(s).arg(k);
    }
    // Every name is checked here because the storm later dereferences the button without a null
    // check.
    for (const QString &n : names)
        ASSERT_TRUE(control<QAbstractButton>(w.get(), n)) << n.toStdString();

    // Each click first plans the next one, so clicks land inside the waits
    // of the ones before them.
    QElapsedTimer storm;
    storm.start();
    // At scale 1 the storm lasts 20 000 ms.
    const qint64 stormMs = qint64(20000 * stress::scale());
    int depth = 0, clicks = 0;
    std::function<void()> next = [&] {
        if (storm.elapsed() >= stormMs)
            return;
        // The next click is planned with a delay of 0 to 39 ms before this click runs, so it can
        // fire inside a nested wait. depth counts how many clicks are still on the stack.
        QTimer::singleShot(int(rng() % 40), w.get(), next);
        QAbstractButton *b = control<QAbstractButton>(w.get(), names[int(rng() % names.size())]);
        // A disabled button is skipped, but the next click has already been scheduled.
        if (!b->isEnabled())
            return;
        ++depth;
        ++clicks;
        b->click();
        --depth;
    };
    QTimer::singleShot(0, w.get(), next);
    // The limit allows 60 s beyond the storm for clicks still running nested.
    ASSERT_TRUE(stress::waitFor([&] { return storm.elapsed() >= stormMs + 100; }, int(stormMs) + 60000));
    closeStatusWindow();
    // depth == 0 means no click is still waiting inside a nested loop.
    ASSERT_TRUE(stress::waitFor([&] { return depth == 0 && buttonsFree(w.get(), {COMMAND_BUTTONS}); }, 60000))
        << "buttons still busy after the storm";
    EXPECT_GT(clicks, 20);

    // A last search marks the end: everything before it on the line is whole.
    const qsizetype before = peer->received.size();
    button("sdevice")->click();
    const QByteArray marker = frames::SearchFrame();
    ASSERT_TRUE(stress::waitFor([&] { return peer->received.indexOf(marker, before) >= 0; }, 10000));
    // The line runs up to and including the first search frame found at or after the bytes seen
    // before the click.
    const QByteArray line = peer->received.left(peer->received.indexOf(marker, before) + marker.size());

    QList<QByteArray> frames;
    qsizetype badAt = -1;
    // On failure, 48 bytes around the torn point are printed, starting 16 bytes before it.
    ASSERT_TRUE(stress::splitFrames(line, &frames, &badAt))
        << "torn frame at byte " << badAt << ": " << line.mid(qMax<qsizetype>(0, badAt - 16), 48).toHex(' ').toStdString();

    // Every download is steps 1..8 in order, each one whole.
    int expected = 1, downloads = 0;
    for (const QByteArray &f : frames) {
        // A download frame is matched by its length of 14, function byte 0x10 and bytes 2 and 3
        // equal to 00 77. Byte 7 carries the step, which must run 1 to 8 and then start again at
        // 1.
        if (f.size() == 14 && uint8_t(f[1]) == 0x10 && uint8_t(f[2]) == 0x00 && uint8_t(f[3]) == 0x77) {
            ASSERT_EQ(int(uint8_t(f[7])), expected) << "download out of order";
            if (++expected > 8) {
                expected = 1;
                ++downloads;
            }
        }
    }
    RecordProperty("clicks", clicks);
    RecordProperty("frames", int(frames.size()));
    RecordProperty("downloads", downloads);
    std::printf("storm: %d clicks, %d frames, %d whole downloads\n", clicks, int(frames.size()), downloads);
    // Steps 1..8 followed by 1..3 would leave expected at 4 and fail this check.
    EXPECT_EQ(expected, 1) << "a download stopped half way";
    EXPECT_GT(downloads, 0);
    EXPECT_TRUE(buttonsFree(w.get(), {COMMAND_BUTTONS}));
    EXPECT_TRUE(portShownOpen());
}

namespace {

// Selects the operation during which the line is pulled.
enum class Under { Download, StatusReads, FileSending };

} // namespace

class LinePulled : public WindowStress, public ::testing::WithParamInterface<Under>
{
};

TEST_P(LinePulled, AtRandomMomentsFreesTheButtonsAndGoesIdle)
{
    const Under under = GetParam();
    // 20 rounds at scale 1, and never fewer than 5.
    const int rounds = stress::scaled(20, 5);
    // A random name in the temporary directory keeps runs from sharing the file.
    const QString file = QDir(QDir::tempPath()).filePath(QStringLiteral("kestrune-stress-%1.txt").arg(rng()));
    {
        QFile f(file);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        // Each line is 14 bytes, which is where the 250 × 14 span below comes from.
        for (int i = 0; i < 250; ++i) // a few seconds of line time: sent piece by piece
            f.write("H01:LMLMLMLM\r\n");
    }
    qint64 mostEvents = 0;
    for (int round = 0; round < rounds; ++round) {
        SCOPED_TRACE(round);
        // Each round starts from a fresh pty, peer and tool, and the dialog scripts are cleared so
        // nothing carries over from the round before.
        TearDown();
        dialogs.messages.clear();
        dialogs.fileRequests.clear();
        dialogs.fileAnswers.clear();
        ASSERT_NO_FATAL_FAILURE(startTool());
        const qsizetype base = peer->received.size();
        qsizetype span = 0;
        switch (under) {
        case Under::Download:
            // The download is 8 frames of 14 bytes, 112 bytes in all.
            span = 8 * 14;
            clickLater("writefirst");
            break;
        case Under::StatusReads:
            span = 2 * 8; // the relays, then the inputs
            clickLater("Command1");
            break;
        case Under::FileSending:
            span = 250 * 14;
            dialogs.fileAnswers << file;
            button("CmdSelectFile")->click();
            clickLater("CmdSendFile");
            break;
        }
        // With span 16 and rng() % 16 = 5, the pull is armed once at least 5 new bytes have
        // arrived; a single read may bring more than that.
        const qsizetype pullAt = base + qsizetype(rng() % span);
        // The pull is deferred to the event loop instead of running inside readNow. Repeated
        // schedules are harmless because pull returns once the peer is pulled.
        peer->onBytes = [&] {
            if (peer->received.size() >= pullAt)
                QTimer::singleShot(0, peer.get(), [&] { peer->pull(); });
        };
        ASSERT_TRUE(stress::waitFor([&] { return peer->pulled(); }, 20000)) << "the peer never saw byte " << pullAt;

        // After the pull, the tool must show the port closed and free every command button within
        // 15 s.
        ASSERT_TRUE(stress::waitFor([&] { return portShownClosed() && buttonsFree(w.get(), {COMMAND_BUTTONS}); }, 15000))
            << "port shown closed " << portShownClosed() << ", messages: "
            << dialogs.texts().join(QLatin1Char('|')).toStdString();
        closeStatusWindow();
        const qint64 events = eventsOverTenParserTicks();
        // A negative count means the parser's timer is missing or stopped ticking.
        ASSERT_GE(events, 0) << "the reply parser's timer stopped";
        EXPECT_LT(events, 1000) << "the program keeps the event loop busy after the line went";
        // The largest count over all the rounds is kept for the summary line.
        mostEvents = qMax(mostEvents, events);
    }
    std::printf("line pulled %d times: at most %lld events over ten parser ticks after it\n", rounds,
                static_cast<long long>(mostEvents));
    QFile::remove(file);
}

INSTANTIATE_TEST_SUITE_P(WindowStress, LinePulled,
                         ::testing::Values(Under::Download, Under::StatusReads, Under::FileSending),
                         [](const ::testing::TestParamInfo<Under> &i) {
                             switch (i.param) {
                             case Under::Download: return std::string("Download");
                             case Under::StatusReads: return std::string("StatusReads");
                             case Under::FileSending: return std::string("FileSending");
                             }
                             // Reached only for a value outside the three enumerators.
                             return std::string("Other");
                         });
