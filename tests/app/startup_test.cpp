/*
 * Drives the main window through its fixture against a scripted serial port and scripted dialogs,
 * covering start-up, the port controls, quitting, the clock and the window layout. Each test
 * optionally writes a settings file, then calls start(), which builds the window and, unless given
 * false, runs its load. The tests then read the results back in four places: the recorded dialog
 * messages, the port's open calls, settings and writes, the named child controls, and the settings
 * file on disk. The settings file holds five CRLF-terminated lines: port, baud rate, parity, data
 * bits and stop bits.
 */
#include "relayfixture.h"
#include "controls.h"

#include "core/serial/portsettings.h"

#include <QComboBox>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>
#include <QTimer>

namespace {
// Returns an empty array when the file cannot be opened, so a missing settings file compares equal
// to empty content rather than failing inside the helper.
QByteArray readFile(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}
// The warning text recorded when neither start-up attempt finds a usable port; kRetry below is the
// text recorded when a port chosen by the user fails to open.
const QString kNotFound = QStringLiteral("没有发现此串口或被占用");
const QString kRetry = QStringLiteral("没有成功，请重试");
} // namespace

using StartUp = RelayFixture;

// With no settings file, the first attempt fails and shows exactly one warning. The second attempt
// still opens port 1, which shows that a failed first attempt does not stop the second.
TEST_F(StartUp, WithoutSettingsFileWarnsThenSecondAttemptOpensPortOneAndEventsStillWork)
{
    start();
    ASSERT_EQ(dialogs.messages.size(), 1);
    EXPECT_EQ(dialogs.messages[0].text, kNotFound);
    EXPECT_EQ(dialogs.messages[0].title, "KestruneV1.0");
    EXPECT_EQ(dialogs.messages[0].icon, Dialogs::Warning);
    // The second attempt opened port 1 with the port's initial settings...
    EXPECT_TRUE(port->portOpen());
    // openedSettings keeps every open in order, so last() is the settings of the successful second
    // attempt.
    EXPECT_EQ(port->openedSettings.last(), "9600,N,8,1");
    // ...while the display still shows the closed state.
    EXPECT_EQ(control<QLineEdit>(w.get(), QStringLiteral("TxtStatus"))->text(), "STATUS：COM1  Cloced");
    EXPECT_EQ(control<QPushButton>(w.get(), QStringLiteral("CmdSwitch"))->text(), "打开串口");
    // Thresholds were set when the port was made, so events are raised.
    EXPECT_EQ(port->rThreshold(), 1);
    // Both thresholds at 1 mean receive and send events fire even though the display was never
    // switched to the open state.
    EXPECT_EQ(port->sThreshold(), 1);
    EXPECT_EQ(port->inputMode(), SerialPort::InputModeBinary);
    EXPECT_TRUE(control<QLabel>(w.get(), QStringLiteral("LblWeb"))->font().underline());
    // Opening at start-up never sends the greeting; only the switch button does, as PortGroup
    // shows.
    EXPECT_TRUE(port->writes.isEmpty());
}

TEST_F(StartUp, NeitherAttemptOpensLeavesLinkPlainAndInputModeText)
{
    writeSettings("COM9\r\n9600\r\nNONE\r\n8\r\n1\r\n");
    // start(false) skips the load so that existingPorts can be emptied before Form_Load runs;
    // otherwise the default port list would let the second attempt succeed.
    start(false);
    port->existingPorts = {};
    w->Form_Load();
    EXPECT_EQ(dialogs.texts(), QStringList{kNotFound});
    EXPECT_FALSE(port->portOpen());
    EXPECT_FALSE(control<QLabel>(w.get(), QStringLiteral("LblWeb"))->font().underline());
    // When every attempt fails, the input mode stays text and the link label keeps its plain font,
    // the reverse of the successful case above.
    EXPECT_EQ(port->inputMode(), SerialPort::InputModeText);
}

TEST_F(StartUp, RestoresBoxesFromFileAndOpensWithoutWritingToThePort)
{
    // The file's spaces are dropped when it is read, so "COM 3" becomes COM3 and "19 200" becomes
    // 19200. Stop bits "1.5" show as 2 in the box, and ENEV is passed to the port as E.
    writeSettings("COM 3\r\n19 200\r\nENEV\r\n7\r\n1.5\r\n");
    start();
    EXPECT_TRUE(dialogs.messages.isEmpty());
    EXPECT_EQ(control<QComboBox>(w.get(), QStringLiteral("CboCom"))->currentText(), "COM3");
    EXPECT_EQ(control<QComboBox>(w.get(), QStringLiteral("CboBaudrate"))->currentText(), "19200");
    EXPECT_EQ(control<QComboBox>(w.get(), QStringLiteral("CboParitybit"))->currentText(), "ENEV");
    EXPECT_EQ(control<QComboBox>(w.get(), QStringLiteral("CboDatabit"))->currentText(), "7");
    EXPECT_EQ(control<QComboBox>(w.get(), QStringLiteral("CboStopbit"))->currentText(), "2");
    // Only one open happens here, and it is on port 3, because the first attempt already succeeded
    // with the restored settings.
    EXPECT_EQ(port->openedPorts, QList<int>{3});
    EXPECT_EQ(port->openedSettings.last(), "19200,E,7,2");
    EXPECT_EQ(control<QLineEdit>(w.get(), QStringLiteral("TxtStatus"))->text(), "STATUS：COM3 OPEND，19200,E,7,2");
    EXPECT_TRUE(control<QLabel>(w.get(), QStringLiteral("ImgSwitchOn"))->isVisibleTo(w.get()));
    EXPECT_FALSE(control<QLabel>(w.get(), QStringLiteral("ImgSwitchOff"))->isVisibleTo(w.get()));
    EXPECT_TRUE(port->writes.isEmpty());
}

// Because the last line lacks its CRLF, the file is read only partly. Port and parity come from
// it, while baud rate, data bits and stop bits keep the defaults 9600, 8 and 1.
TEST_F(StartUp, FifthLineWithoutLineEndAppliesOnlyPortAndParity)
{
    writeSettings("COM2\r\n4800\r\nODD\r\n7\r\n2");
    start(false);
    port->existingPorts = {};
    w->Form_Load();
    EXPECT_EQ(dialogs.texts(), QStringList{kNotFound});
    EXPECT_EQ(control<QComboBox>(w.get(), QStringLiteral("CboCom"))->currentText(), "COM2");
    EXPECT_EQ(control<QComboBox>(w.get(), QStringLiteral("CboParitybit"))->currentText(), "ODD");
    EXPECT_EQ(control<QComboBox>(w.get(), QStringLiteral("CboBaudrate"))->currentText(), "9600");
    EXPECT_EQ(control<QComboBox>(w.get(), QStringLiteral("CboDatabit"))->currentText(), "8");
    EXPECT_EQ(control<QComboBox>(w.get(), QStringLiteral("CboStopbit"))->currentText(), "1");
    EXPECT_EQ(control<QLineEdit>(w.get(), QStringLiteral("TxtStatus"))->text(), "STATUS：COM2  Cloced");
}

TEST_F(StartUp, BinaryOrHugeSettingsFileNeverCrashes)
{
    // 3 << 20 is 3,145,728 bytes of 0xFF. The file is neither text nor of a sensible size, yet
    // start-up only ends in the usual warning.
    writeSettings(QByteArray(3 << 20, '\xff'));
    start();
    EXPECT_EQ(dialogs.texts(), QStringList{kNotFound});
}

using PortGroup = RelayFixture;

TEST_F(PortGroup, SwitchClosesThenReopensTwiceWritesFileAndGreets)
{
    writeSettings("COM1\r\n9600\r\nNONE\r\n8\r\n1\r\n");
    start();
    QTest::mouseClick(control<QPushButton>(w.get(), QStringLiteral("CmdSwitch")), Qt::LeftButton);
    EXPECT_FALSE(port->portOpen());
    EXPECT_EQ(control<QLineEdit>(w.get(), QStringLiteral("TxtStatus"))->text(), "STATUS：COM1  Cloced");
    EXPECT_EQ(control<QPushButton>(w.get(), QStringLiteral("CmdSwitch"))->text(), "打开串口");

    // The stop-bit box is edited by hand to 1.5. The port is opened with 2, the status line shows
    // 1.5, and the file stores 1.5.
    control<QComboBox>(w.get(), QStringLiteral("CboStopbit"))->setEditText("1.5");
    const int opensBefore = port->openCount;
    const qint64 t0 = port->elapsedMs();
    QTest::mouseClick(control<QPushButton>(w.get(), QStringLiteral("CmdSwitch")), Qt::LeftButton);
    // Reopening from the closed state counts two opens, one before and one after an intermediate
    // close.
    EXPECT_EQ(port->openCount - opensBefore, 2); // opened, closed and opened again
    EXPECT_EQ(port->openedSettings.last(), "9600,N,8,2");
    EXPECT_EQ(control<QLineEdit>(w.get(), QStringLiteral("TxtStatus"))->text(), "STATUS：COM1 OPEND，9600,N,8,1.5");
    EXPECT_EQ(control<QPushButton>(w.get(), QStringLiteral("CmdSwitch"))->text(), "关闭串口");
    ASSERT_EQ(port->writes.size(), 1);
    EXPECT_EQ(port->writes[0].bytes, QByteArray("\xAA\xB3\xF5"));
    // The greeting goes out at least 1000 ms after the click started, so opening includes a wait
    // before the single write.
    EXPECT_GE(port->writes[0].ms - t0, 1000);
    EXPECT_FALSE(control<QLabel>(w.get(), QStringLiteral("arrowlabel"))->isVisibleTo(w.get()));
    // Switching rewrites the settings file with the values as they stand in the boxes, including
    // the hand-typed 1.5.
    EXPECT_EQ(readFile(settingsFilePath(dir.path())), QByteArray("COM1\r\n9600\r\nNONE\r\n8\r\n1.5\r\n"));
}

TEST_F(PortGroup, PickingAMissingPortWarnsOnceWritesFileAndSendsNoGreeting)
{
    start();
    dialogs.messages.clear();
    // Index 11 is the twelfth entry, COM12, which the scripted port does not list as existing.
    control<QComboBox>(w.get(), QStringLiteral("CboCom"))->setCurrentIndex(11); // COM12 does not exist
    w->portGroup()->CboCom_Click();
    EXPECT_EQ(dialogs.texts(), QStringList{kRetry});
    EXPECT_EQ(control<QLineEdit>(w.get(), QStringLiteral("TxtStatus"))->text(), "STATUS：COM12  Cloced");
    EXPECT_EQ(control<QPushButton>(w.get(), QStringLiteral("CmdSwitch"))->text(), "打开串口");
    EXPECT_TRUE(port->writes.isEmpty());
    // A failed pick still saves the chosen port to the settings file and leaves the display
    // closed.
    EXPECT_EQ(readFile(settingsFilePath(dir.path())), QByteArray("COM12\r\n9600\r\nNONE\r\n8\r\n1\r\n"));
}

TEST_F(PortGroup, SwitchOnAMissingPortWarnsTwiceAndEndsClosed)
{
    start();
    w->portGroup()->ClosePort();
    dialogs.messages.clear();
    port->existingPorts = {};
    QTest::mouseClick(control<QPushButton>(w.get(), QStringLiteral("CmdSwitch")), Qt::LeftButton);
    // Two retry messages, one for each of the two open attempts the switch makes, and both fail
    // because no port exists.
    EXPECT_EQ(dialogs.texts(), (QStringList{kRetry, kRetry}));
    EXPECT_EQ(control<QLineEdit>(w.get(), QStringLiteral("TxtStatus"))->text(), "STATUS：COM1  Cloced");
    EXPECT_TRUE(port->writes.isEmpty());
    // The settings file is written even though the port never opened.
    EXPECT_TRUE(QFile::exists(settingsFilePath(dir.path())));
}

TEST_F(PortGroup, HandTypedPortWithoutNumberFailsLikeAMissingPort)
{
    start();
    dialogs.messages.clear();
    // A typed name with no usable number behaves like a missing port: one retry message and no
    // open port.
    control<QComboBox>(w.get(), QStringLiteral("CboCom"))->setEditText("COM-1");
    w->portGroup()->CboCom_Click();
    EXPECT_EQ(dialogs.texts(), QStringList{kRetry});
    EXPECT_FALSE(port->portOpen());
}

TEST_F(PortGroup, LostPortShowsClosedDisplay)
{
    writeSettings("COM1\r\n9600\r\nNONE\r\n8\r\n1\r\n");
    start();
    // lose() simulates the port disappearing under an open connection; the window must fall back
    // to the closed display on its own.
    port->lose();
    EXPECT_EQ(control<QLineEdit>(w.get(), QStringLiteral("TxtStatus"))->text(), "STATUS：COM1  Cloced");
    EXPECT_EQ(control<QPushButton>(w.get(), QStringLiteral("CmdSwitch"))->text(), "打开串口");
}

using Quit = RelayFixture;

TEST_F(Quit, QuitWhileAHandlerWaitsInSleep2ClosesPortAndUnwinds)
{
    writeSettings("COM1\r\n9600\r\nNONE\r\n8\r\n1\r\n");
    start();
    w->portGroup()->ClosePort();
    // The 200 ms timer fires while the click handler is still waiting before the greeting, which
    // lasts at least 1000 ms. Quit therefore runs nested inside that wait, and mouseClick returns
    // only after the handler has unwound.
    QTimer::singleShot(200, w.get(), [this] { w->CmdQuit_Click(); });
    QTest::mouseClick(control<QPushButton>(w.get(), QStringLiteral("CmdSwitch")), Qt::LeftButton); // waits in the greeting
    EXPECT_EQ(quitCalls, 1);
    EXPECT_FALSE(port->portOpen());
    EXPECT_TRUE(port->writes.isEmpty()); // the greeting never went out
    EXPECT_TRUE(w->isQuitting());
}

TEST_F(Quit, QuitWhileAMessageBoxIsOpenEndsCleanly)
{
    start(false);
    port->existingPorts = {};
    // The quit runs from inside the message callback, while the load is still on the stack showing
    // its warning.
    dialogs.onMessage = [this](const ScriptedDialogs::Message &) { w->CmdQuit_Click(); };
    w->Form_Load();
    EXPECT_EQ(quitCalls, 1);
    EXPECT_FALSE(port->portOpen());
    // Destroying the window after a quit that happened inside a dialog must not touch the already
    // closed port again.
    w.reset(); // destroying the window afterwards is safe
}

TEST_F(Quit, ClosingTheWindowQuits)
{
    start();
    w->show();
    // Closing the window goes through the same quit path, counted once in quitCalls.
    w->close();
    EXPECT_EQ(quitCalls, 1);
    EXPECT_FALSE(port->portOpen());
}

TEST_F(Quit, ClockShowsDateAndTimeAfterFirstTick)
{
    start(false);
    // Before the first clock tick the labels keep their design-time captions; after a 120 ms wait
    // both have been replaced.
    EXPECT_EQ(control<QLabel>(w.get(), QStringLiteral("LblNowTime"))->text(), "当前时间");
    QTest::qWait(120);
    EXPECT_NE(control<QLabel>(w.get(), QStringLiteral("LblNowTime"))->text(), "当前时间");
    EXPECT_NE(control<QLabel>(w.get(), QStringLiteral("LblNewDate"))->text(), "显示日前");
}

TEST_F(Quit, VisibleControlsCarryTheirNamesCaptionsAndPlaces)
{
    start();
    auto button = [&](const char *name) { return control<QPushButton>(w.get(), name); };
    ASSERT_TRUE(button("sdevice"));
    EXPECT_EQ(button("sdevice")->text(), "搜索设备");
    EXPECT_EQ(button("sdevice")->geometry(), QRect(8, 328, 105, 33));
    EXPECT_EQ(button("CmdQuit")->geometry(), QRect(16, 560, 81, 33));
    EXPECT_EQ(button("writefirst")->font().pointSizeF(), 15.0);
    // CboCom holds 15 entries, which is why index 11 above is a valid COM12.
    EXPECT_EQ(control<QComboBox>(w.get(), "CboCom")->count(), 15);
    EXPECT_EQ(control<QComboBox>(w.get(), "Combo1")->currentText(), "33");
    EXPECT_EQ(control<QLabel>(w.get(), "LblWeb")->x(), 1288);
    EXPECT_GE(control<QLabel>(w.get(), "arrowlabel")->x(), 1224);
    // The client area as it opens: 1207 x 684 of the content above the
    // horizontal bar that reaches the terminal.
    w->show();
    // Geometry of the scroll area is only final once the window has been exposed, so the size
    // checks wait for that.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(w.get()));
    auto *area = control<QScrollArea>(w.get(), "ContentScroll");
    ASSERT_TRUE(area);
    // The viewport is exactly 1207 x 684 with no vertical bar, matching the window's width of
    // 1207.
    EXPECT_EQ(area->viewport()->size(), QSize(1207, 684));
    EXPECT_FALSE(area->verticalScrollBar()->isVisibleTo(w.get()));
    EXPECT_EQ(w->width(), 1207);
    EXPECT_EQ(w->windowTitle(), "Kestrune");
}
