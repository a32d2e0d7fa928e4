// The whole window through a device server: ser2net in front of the virtual
// board's pseudo-terminal, ports/COM1 a file naming the server's address.
#include "boardprocess.h"
#include "controls.h"
#include "realport.h"
#include "scripteddialogs.h"
#include "ser2netserver.h"

#include "ui/app/relay.h"
#include "core/diag/answercheck.h"
#include "ui/diag/diagnosticspanel.h"
#include "ui/monitor/busmonitor.h"
#include "ui/monitor/busscandialog.h"
#include "core/board/devicestate.h"
#include "ui/status/devicestatus.h"

#include <QCheckBox>
#include <QComboBox>
#include <QListWidget>
#include <QSpinBox>
#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <memory>

namespace {

// Fixture that runs the whole window against the board through ser2net, each test choosing the raw
// or the RFC 2217 address; it holds the temporary directory, the scripted dialogs and the three
// running parts.
class WindowOverNetwork : public ::testing::Test
{
protected:
    // Starts the board, ser2net and the window on COM1 = the address ser2net
    // serves (addressOf picks the raw or the RFC 2217 one).
    void startAll(QString (Ser2netServer::*addressOf)() const, const QStringList &boardArgs = {})
    {
        // Everything below lives in this temporary directory, so a failed directory must stop the
        // test before any process starts.
        ASSERT_TRUE(dir.isValid());
        // The board process is started first, because ser2net needs the board's device path to
        // serve.
        board = std::make_unique<BoardProcess>(dir.filePath(QStringLiteral("board")), boardArgs);
        ASSERT_TRUE(board->start()) << board->error().toStdString();
        server = std::make_unique<Ser2netServer>(board->devicePath(), dir.path());
        ASSERT_TRUE(server->start()) << server->error().toStdString();
        // Calls the chosen address getter through the member pointer, so one startAll serves both
        // the raw and the RFC 2217 tests.
        address = (server.get()->*addressOf)();
        QDir(dir.path()).mkpath(QStringLiteral("ports"));
        QFile f(dir.filePath(QStringLiteral("ports/COM1")));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        // The tool reads ports/COM1 as a file naming the server's address; without this file the
        // window would have no port to open.
        f.write(address.toUtf8() + "\n");
        f.close();
        w = startToolOnCom1(dir.path(), &dialogs);
        // On failure, the texts of every scripted dialog are joined with '|' into the message, so
        // the reason the port stayed closed is shown.
        ASSERT_TRUE(w && w->MSComm->portOpen()) << dialogs.texts().join(QLatin1Char('|')).toStdString();
    }
    // Teardown runs in reverse order of startup: the window drops its connection before ser2net
    // goes, and ser2net goes before the board it serves.
    void TearDown() override
    {
        w.reset();
        server.reset();
        board.reset();
    }
    // Gives true only when each of the 8 relay lamps and each of the 8 input lamps matches the
    // same bit of the board's relays and inputs bytes.
    bool lampsEqualTheBoard() const
    {
        const BoardProcess::State s = board->state();
        const DeviceState *d = w->statusWindows()->currentDeviceState();
        // Gives false rather than failing while the board state is not valid or no device state
        // exists yet, so it can be polled inside qWaitFor.
        if (!s.valid || !d)
            return false;
        for (int k = 0; k < 8; ++k)
            if (d->lamp(DeviceState::kRelayLampBase + k) != bool((s.relays >> k) & 1)
                || d->lamp(DeviceState::kInputLampBase + k) != bool((s.inputs >> k) & 1))
                return false;
        return true;
    }
    void everyCommand();
    QPushButton *button(const char *name) const { return control<QPushButton>(w.get(), QLatin1String(name)); }

    QTemporaryDir dir;
    ScriptedDialogs dialogs;
    std::unique_ptr<BoardProcess> board;
    std::unique_ptr<Ser2netServer> server;
    std::unique_ptr<relay> w;
    QString address;
};

} // namespace

// Search, a program download, the status window and a relay write.
void WindowOverNetwork::everyCommand()
{
    // Tags each failure with the address, which tells the raw run from the RFC 2217 run.
    SCOPED_TRACE(address.toStdString());
    // Both the port box tooltip and the bus monitor title must name the network address rather
    // than a local device.
    EXPECT_TRUE(control<QComboBox>(w.get(), QStringLiteral("CboCom"))->toolTip().contains(address));
    w->diagnostics()->CmdBusMonitor_Click();
    EXPECT_TRUE(w->diagnostics()->monitor()->windowTitle().contains(address));
    // Sets the address box to 1 first, so a search that finds 33 shows up as a change.
    control<QComboBox>(w.get(), QStringLiteral("Combo1"))->setEditText(QStringLiteral("1"));
    button("sdevice")->click();
    EXPECT_TRUE(QTest::qWaitFor([&] {
        return control<QComboBox>(w.get(), QStringLiteral("Combo1"))->currentText() == QLatin1String("33");
    }, 4000));
    button("writefirst")->click(); // returns when all eight steps are out
    // Needs at least nine frames, which is the search frame plus the eight step frames.
    EXPECT_TRUE(QTest::qWaitFor([&] { return board->state().frames >= 9; }, 4000));
    // Gives the board a nonzero input pattern, so the lamp comparison cannot pass on all-zero
    // defaults.
    ASSERT_EQ(board->command(QStringLiteral("inputs 0x11")), "ok");
    button("Command1")->click();
    ASSERT_NE(w->statusWindows()->statusWindow(), nullptr);
    EXPECT_TRUE(QTest::qWaitFor([&] { return lampsEqualTheBoard(); }, 4000));
    control<QPushButton>(w->statusWindows()->statusWindow(), QStringLiteral("OPENALL"))->click();
    EXPECT_TRUE(QTest::qWaitFor([&] { return board->state().written == 0xFF; }, 4000));
    EXPECT_TRUE(dialogs.messages.isEmpty()) << dialogs.texts().join(QLatin1Char('|')).toStdString();
}

TEST_F(WindowOverNetwork, EveryCommandThroughARawServer)
{
    ASSERT_NO_FATAL_FAILURE(startAll(&Ser2netServer::rawAddress));
    everyCommand();
}

TEST_F(WindowOverNetwork, EveryCommandThroughAnRfc2217Server)
{
    ASSERT_NO_FATAL_FAILURE(startAll(&Ser2netServer::telnetAddress));
    everyCommand();
}

TEST_F(WindowOverNetwork, ServerKilledMidDownloadFreesTheButtonsAndComesBack)
{
    ASSERT_NO_FATAL_FAILURE(startAll(&Ser2netServer::rawAddress));
    // Kills the server 700 ms in, while the download is still in its pauses, because the click
    // below returns only when the download ends.
    QTimer::singleShot(700, [&] { server->kill(); });
    button("writefirst")->click();
    EXPECT_TRUE(QTest::qWaitFor([&] { return !w->MSComm->portOpen(); }, 4000));
    // None of the command buttons may stay locked after the connection is lost mid-download.
    for (const char *name : {"writefirst", "CmdReset", "writeadd", "sdevice", "Command2"})
        EXPECT_TRUE(button(name)->isEnabled()) << name;
    EXPECT_EQ(button("CmdSwitch")->text(), "打开串口");
    const QString tip = control<QLineEdit>(w.get(), QStringLiteral("TxtStatus"))->toolTip();
    // The status and bus-check tooltips must both carry the disconnect text.
    EXPECT_TRUE(tip.contains(QStringLiteral("断开了连接"))) << tip.toStdString();
    const QString line = control<QLineEdit>(w.get(), QStringLiteral("TxtBusCheck"))->toolTip();
    EXPECT_TRUE(line.contains(QStringLiteral("断开了连接"))) << line.toStdString();
    const BoardProcess::State s = board->state();
    EXPECT_GE(s.frames, 1);
    // Between 1 and 7 frames: some steps left, but the download did not finish.
    EXPECT_LT(s.frames, 8);
    // Whole frames only: every step the board took is a step of the program.
    for (int i = 0; i < int(s.frames); ++i)
        EXPECT_EQ(s.steps[i].outMask, w->stepGrid()->ReadLogicStep(i + 1).outMask) << i;
    // The server back: the port opens again by itself.
    ASSERT_TRUE(server->start()) << server->error().toStdString();
    // The long wait allows for the window's own retry interval before it reopens the port without
    // any click.
    EXPECT_TRUE(QTest::qWaitFor([&] { return w->MSComm->portOpen(); }, 15000));
}

TEST_F(WindowOverNetwork, TheBaudSweepOverRfc2217FindsABoardAt19200)
{
    // The board listens only at 19200 baud, so only the sweep can find it.
    ASSERT_NO_FATAL_FAILURE(startAll(&Ser2netServer::telnetAddress, {QStringLiteral("--line"), QStringLiteral("19200,N")}));
    w->diagnostics()->CmdBusMonitor_Click();
    QTest::mouseClick(control<QPushButton>(w->diagnostics()->monitor(), QStringLiteral("CmdBusScan")), Qt::LeftButton);
    QWidget *dlg = w->diagnostics()->scanDialog();
    // Limits the scan to end at 1 so the sweep finishes quickly; the 60 s wait below still allows
    // for several baud rates.
    control<QSpinBox>(dlg, QStringLiteral("TxtScanTo"))->setValue(1);
    control<QCheckBox>(dlg, QStringLiteral("ChkBaudSweep"))->setChecked(true);
    QPushButton *start = control<QPushButton>(dlg, QStringLiteral("CmdScanStart"));
    QTest::mouseClick(start, Qt::LeftButton);
    // The start button is enabled again only when the scan has ended.
    ASSERT_TRUE(QTest::qWaitFor([start] { return start->isEnabled(); }, 60000));
    auto *found = control<QListWidget>(dlg, QStringLiteral("LstScanFound"));
    QStringList texts;
    for (int i = 0; i < found->count(); ++i)
        texts << found->item(i)->text();
    EXPECT_EQ(texts, QStringList{QStringLiteral("地址33（19200波特）")});
    EXPECT_TRUE(QTest::qWaitFor([&] { return w->MSComm->portOpen(); }, 5000));
    // After the sweep, the port must be back at its own 9600,N,8,1 settings and open again.
    EXPECT_EQ(w->MSComm->settings(), QStringLiteral("9600,N,8,1"));
}
