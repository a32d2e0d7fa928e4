/*
 * Exercises the main window's board command buttons against the recording port supplied by
 * RelayFixture. Each test clicks a button or calls its handler, then checks the frames recorded in
 * port->writes, the messages captured in dialogs, focus, enabled state and the status window. The
 * address in Combo1 is validated before anything is sent. An empty address gives a critical
 * message and moves focus to the search button. Other unusable text gives the range message, and a
 * closed port gives a warning. Every refusal leaves the port unwritten and opens no status window.
 * The device status reads are spaced in time, and the recorded write times let the tests check the
 * waits.
 */
#include "relayfixture.h"
#include "controls.h"

#include "core/protocol/frames.h"
#include "core/board/devicestate.h"
#include "ui/status/devicestatus.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QTimer>

namespace {
// The message texts must match exactly, because expectOneMessage compares them with ==.
const QString kEmptyAddress = QStringLiteral("485原地址不能为空！请点击“搜索设备”按钮");
const QString kRange = QStringLiteral("485地址范围为0-255！");
const QString kPortClosed = QStringLiteral("串口没有打开，请打开串口");
const QString kNewEmpty = QStringLiteral("485地址不能为空！");
// Turns hex text into the expected frame bytes, so whole frames can be written out literally in
// the tests.
QByteArray hex(const char *text) { return QByteArray::fromHex(QByteArray(text)); }
} // namespace

// Every test starts from a freshly started window with the port open and address 33 in Combo1;
// later tests rely on that default without setting it.
class BoardCommands : public RelayFixture
{
protected:
    // The window is shown and activated here because several tests check where keyboard focus
    // lands, which needs a real active window. qWaitForWindowActive fails setup if activation
    // never happens.
    void SetUp() override
    {
        start();
        dialogs.messages.clear(); // the start-up warning of the missing settings file
        ASSERT_TRUE(port->portOpen());
        w->show();
        QApplication::setActiveWindow(w.get());
        ASSERT_TRUE(QTest::qWaitForWindowActive(w.get()));
    }
    // Puts focus on newadd first, so that a later check finding focus on sdevice proves that the
    // command itself moved it.
    void focusElsewhere()
    {
        control<QLineEdit>(w.get(), QStringLiteral("newadd"))->setFocus();
        ASSERT_EQ(w->focusWidget(), control<QLineEdit>(w.get(), QStringLiteral("newadd")));
    }
    // The size check uses ASSERT and prints all captured texts joined by '|', so extra or missing
    // messages show up in the failure. A fatal failure here returns only from this helper, not
    // from the calling test.
    void expectOneMessage(const QString &text, Dialogs::Icon icon)
    {
        ASSERT_EQ(dialogs.messages.size(), 1) << dialogs.texts().join(QLatin1Char('|')).toStdString();
        EXPECT_EQ(dialogs.messages[0].text, text);
        EXPECT_EQ(dialogs.messages[0].title, "KestruneV1.0");
        EXPECT_EQ(dialogs.messages[0].icon, icon);
    }
};

// An empty address is acceptable for search, which sends one frame and shows no message.
// Afterwards all five command buttons must be enabled again. Combo1 stays empty because no answer
// comes back in this test.
TEST_F(BoardCommands, SearchBroadcastsWithEmptyAddressAndGivesTheButtonsBack)
{
    control<QComboBox>(w.get(), QStringLiteral("Combo1"))->setEditText(QString());
    QTest::mouseClick(control<QPushButton>(w.get(), QStringLiteral("sdevice")), Qt::LeftButton);
    ASSERT_EQ(port->writes.size(), 1);
    EXPECT_EQ(port->writes[0].bytes, hex("000600330001B9D4"));
    EXPECT_TRUE(dialogs.messages.isEmpty());
    // Covers every button that search could touch, so a button left disabled by search is caught.
    for (QPushButton *b : {control<QPushButton>(w.get(), QStringLiteral("sdevice")), control<QPushButton>(w.get(), QStringLiteral("CmdReset")), control<QPushButton>(w.get(), QStringLiteral("writefirst")), control<QPushButton>(w.get(), QStringLiteral("writeadd")), control<QPushButton>(w.get(), QStringLiteral("Command2"))})
        EXPECT_TRUE(b->isEnabled()) << b->objectName().toStdString();
    EXPECT_EQ(control<QComboBox>(w.get(), QStringLiteral("Combo1"))->currentText(), ""); // not cleared, not set without an answer
}

// Simulates a download that is under way by disabling its three buttons beforehand. Search must
// still send its frame and must not re-enable them, while re-enabling the two buttons the download
// does not own.
TEST_F(BoardCommands, SearchDuringTheDownloadLeavesTheDownloadsButtonsDisabled)
{
    // The download disables these three while it waits between its frames.
    for (QPushButton *b : {control<QPushButton>(w.get(), QStringLiteral("writefirst")), control<QPushButton>(w.get(), QStringLiteral("CmdReset")), control<QPushButton>(w.get(), QStringLiteral("writeadd"))})
        b->setEnabled(false);
    w->boardCommands()->sdevice_Click();
    EXPECT_EQ(port->writes.size(), 1);
    EXPECT_FALSE(control<QPushButton>(w.get(), QStringLiteral("writefirst"))->isEnabled());
    EXPECT_FALSE(control<QPushButton>(w.get(), QStringLiteral("CmdReset"))->isEnabled());
    EXPECT_FALSE(control<QPushButton>(w.get(), QStringLiteral("writeadd"))->isEnabled());
    EXPECT_TRUE(control<QPushButton>(w.get(), QStringLiteral("sdevice"))->isEnabled());
    EXPECT_TRUE(control<QPushButton>(w.get(), QStringLiteral("Command2"))->isEnabled());
}

// Reset, device status and direct output each refuse an empty address with one critical message
// and put focus on the search button. The loop clears messages and moves focus away before each
// click, so each button is judged on its own.
TEST_F(BoardCommands, EmptyAddressStopsResetStatusAndDirectOutputWithFocusOnSearch)
{
    control<QComboBox>(w.get(), QStringLiteral("Combo1"))->setEditText(QString());
    for (QPushButton *b : {control<QPushButton>(w.get(), QStringLiteral("CmdReset")), control<QPushButton>(w.get(), QStringLiteral("Command1")), control<QPushButton>(w.get(), QStringLiteral("Command2"))}) {
        dialogs.messages.clear();
        focusElsewhere();
        QTest::mouseClick(b, Qt::LeftButton);
        SCOPED_TRACE(b->objectName().toStdString());
        expectOneMessage(kEmptyAddress, Dialogs::Critical);
        EXPECT_EQ(w->focusWidget(), control<QPushButton>(w.get(), QStringLiteral("sdevice")));
    }
    EXPECT_TRUE(port->writes.isEmpty());
    // A null status window shows that device status stopped before creating its window.
    EXPECT_EQ(w->statusWindows()->statusWindow(), nullptr);
}

// Zero is accepted and used as the address of the reset frame. The loop then tries a non-number, a
// value above 255, a negative value, a decimal and a hex-prefixed value. Each of these must give
// the range message on every one of the three buttons.
TEST_F(BoardCommands, ZeroIsTheBroadcastAddressAndOtherTextsGiveTheRangeMessage)
{
    control<QComboBox>(w.get(), QStringLiteral("Combo1"))->setEditText(QStringLiteral("0"));
    w->boardCommands()->CmdReset_Click();
    ASSERT_EQ(port->writes.size(), 1);
    EXPECT_EQ(port->writes[0].bytes, frames::ResetFrame(0));
    EXPECT_TRUE(dialogs.messages.isEmpty());

    control<QComboBox>(w.get(), QStringLiteral("Combo1"))->setEditText(QStringLiteral("33"));
    w->boardCommands()->CmdReset_Click();
    EXPECT_EQ(port->writes.last().bytes, hex("2106006900019F76"));

    // Clearing here makes the final empty check cover only the refused texts, not the two accepted
    // resets above.
    port->writes.clear();
    for (const char *text : {"abc", "300", "-1", "1.5", "0x21"}) {
        control<QComboBox>(w.get(), QStringLiteral("Combo1"))->setEditText(QString::fromLatin1(text));
        for (QPushButton *b : {control<QPushButton>(w.get(), QStringLiteral("CmdReset")), control<QPushButton>(w.get(), QStringLiteral("Command1")), control<QPushButton>(w.get(), QStringLiteral("Command2"))}) {
            dialogs.messages.clear();
            b->click();
            SCOPED_TRACE(std::string(text) + " " + b->objectName().toStdString());
            expectOneMessage(kRange, Dialogs::Critical);
        }
    }
    EXPECT_TRUE(port->writes.isEmpty());
    EXPECT_EQ(w->statusWindows()->statusWindow(), nullptr);
}

// With the port closed, all five commands, including search and set address, show one warning each
// and write nothing.
TEST_F(BoardCommands, ClosedPortWarnsAndNoCommandIsHalfDone)
{
    w->portGroup()->ClosePort();
    dialogs.messages.clear();
    control<QComboBox>(w.get(), QStringLiteral("Combo1"))->setEditText(QStringLiteral("33"));
    control<QLineEdit>(w.get(), QStringLiteral("newadd"))->setText(QStringLiteral("5"));
    for (QPushButton *b : {control<QPushButton>(w.get(), QStringLiteral("sdevice")), control<QPushButton>(w.get(), QStringLiteral("CmdReset")), control<QPushButton>(w.get(), QStringLiteral("Command1")), control<QPushButton>(w.get(), QStringLiteral("Command2")), control<QPushButton>(w.get(), QStringLiteral("writeadd"))}) {
        dialogs.messages.clear();
        b->click();
        SCOPED_TRACE(b->objectName().toStdString());
        expectOneMessage(kPortClosed, Dialogs::Warning);
    }
    EXPECT_TRUE(port->writes.isEmpty());
    EXPECT_EQ(w->statusWindows()->statusWindow(), nullptr);        // device status did not open its window
    // Shows that set address did not copy newadd's "5" into Combo1 before finding the port closed.
    EXPECT_EQ(control<QComboBox>(w.get(), QStringLiteral("Combo1"))->currentText(), "33");   // set address did not change the address
    // Search must not be left disabled after being refused.
    EXPECT_TRUE(control<QPushButton>(w.get(), QStringLiteral("sdevice"))->isEnabled());
}

// Set address works with Combo1 empty, which is the broadcast case. On success it copies the
// newadd text into Combo1.
TEST_F(BoardCommands, SetAddressBroadcastsAndTakesTheTextAsTyped)
{
    control<QComboBox>(w.get(), QStringLiteral("Combo1"))->setEditText(QString());
    control<QLineEdit>(w.get(), QStringLiteral("newadd"))->setText(QStringLiteral("5"));
    QTest::mouseClick(control<QPushButton>(w.get(), QStringLiteral("writeadd")), Qt::LeftButton);
    ASSERT_EQ(port->writes.size(), 1);
    EXPECT_EQ(port->writes[0].bytes, hex("0006000000054818"));
    EXPECT_EQ(control<QComboBox>(w.get(), QStringLiteral("Combo1"))->currentText(), "5");

    // 255 is the top of the accepted range, and it too is copied into Combo1.
    control<QLineEdit>(w.get(), QStringLiteral("newadd"))->setText(QStringLiteral("255"));
    w->boardCommands()->writeadd_Click();
    EXPECT_EQ(port->writes.last().bytes, frames::SetAddressFrame(255));
    EXPECT_EQ(control<QComboBox>(w.get(), QStringLiteral("Combo1"))->currentText(), "255");
    EXPECT_TRUE(dialogs.messages.isEmpty());
}

// An empty newadd gets its own message and moves focus to search. The four other texts get past
// the typing rules but are refused on the click with the range message, so Combo1 keeps 33 and
// nothing is sent.
TEST_F(BoardCommands, SetAddressRefusesEmptyAndNonIntegerTexts)
{
    control<QLineEdit>(w.get(), QStringLiteral("newadd"))->setText(QString());
    focusElsewhere();
    w->boardCommands()->writeadd_Click();
    expectOneMessage(kNewEmpty, Dialogs::Critical);
    EXPECT_EQ(w->focusWidget(), control<QPushButton>(w.get(), QStringLiteral("sdevice")));

    for (const char *text : {"-12", "1.5", "abc", "12a"}) {
        dialogs.messages.clear();
        control<QLineEdit>(w.get(), QStringLiteral("newadd"))->setText(QString::fromLatin1(text));
        // Confirms that the typing rules kept each text unchanged, so the refusal being tested
        // comes from the click handler.
        ASSERT_EQ(control<QLineEdit>(w.get(), QStringLiteral("newadd"))->text(), QString::fromLatin1(text)); // the typing rules let these through
        w->boardCommands()->writeadd_Click();
        SCOPED_TRACE(text);
        expectOneMessage(kRange, Dialogs::Critical);
    }
    EXPECT_TRUE(port->writes.isEmpty());
    EXPECT_EQ(control<QComboBox>(w.get(), QStringLiteral("Combo1"))->currentText(), "33");
}

// Clicking into newadd stores its current text "33" in newaddRemembered. Typing "30" is accepted.
// The next "0" makes 300, which is above 255, so the range message appears and the stored "33" is
// put back.
TEST_F(BoardCommands, TypingAboveTwoFiftyFiveRestoresTheTextOfTheLastClick)
{
    QTest::mouseClick(control<QLineEdit>(w.get(), QStringLiteral("newadd")), Qt::LeftButton);
    EXPECT_EQ(w->boardCommands()->newaddRemembered, "33");
    control<QLineEdit>(w.get(), QStringLiteral("newadd"))->selectAll();
    QTest::keyClick(control<QLineEdit>(w.get(), QStringLiteral("newadd")), Qt::Key_Backspace);
    ASSERT_EQ(control<QLineEdit>(w.get(), QStringLiteral("newadd"))->text(), "");
    QTest::keyClicks(control<QLineEdit>(w.get(), QStringLiteral("newadd")), QStringLiteral("30"));
    EXPECT_TRUE(dialogs.messages.isEmpty());
    QTest::keyClicks(control<QLineEdit>(w.get(), QStringLiteral("newadd")), QStringLiteral("0"));
    expectOneMessage(kRange, Dialogs::Critical);
    EXPECT_EQ(control<QLineEdit>(w.get(), QStringLiteral("newadd"))->text(), "33");
    EXPECT_TRUE(port->writes.isEmpty());
}

// Each test has a fresh window, so nothing is stored when newadd was never clicked. The typing
// rule reacts to setText as well as to keystrokes. Typing "0" then "7" gives "07", whose value is
// below ten, so the first character is dropped and the cursor stays after the remaining "7".
TEST_F(BoardCommands, NeverClickedBoxFallsBackToEmptyAndTwoCharactersBelowTenLoseTheFirst)
{
    control<QLineEdit>(w.get(), QStringLiteral("newadd"))->clear();
    QTest::keyClicks(control<QLineEdit>(w.get(), QStringLiteral("newadd")), QStringLiteral("0"));
    QTest::keyClicks(control<QLineEdit>(w.get(), QStringLiteral("newadd")), QStringLiteral("7"));
    EXPECT_EQ(control<QLineEdit>(w.get(), QStringLiteral("newadd"))->text(), "7");
    EXPECT_EQ(control<QLineEdit>(w.get(), QStringLiteral("newadd"))->cursorPosition(), 1);

    // Any first character goes when the value is below ten.
    control<QLineEdit>(w.get(), QStringLiteral("newadd"))->setText(QStringLiteral("a5"));
    EXPECT_EQ(control<QLineEdit>(w.get(), QStringLiteral("newadd"))->text(), "5");
    control<QLineEdit>(w.get(), QStringLiteral("newadd"))->setText(QStringLiteral("-1"));
    EXPECT_EQ(control<QLineEdit>(w.get(), QStringLiteral("newadd"))->text(), "1");
    // "12" is not below ten, so both characters stay.
    control<QLineEdit>(w.get(), QStringLiteral("newadd"))->setText(QStringLiteral("12"));
    EXPECT_EQ(control<QLineEdit>(w.get(), QStringLiteral("newadd"))->text(), "12");

    // The box was never clicked: an entry above 255 empties it.
    control<QLineEdit>(w.get(), QStringLiteral("newadd"))->setText(QStringLiteral("999"));
    expectOneMessage(kRange, Dialogs::Critical);
    // With nothing stored, the rejected "999" leaves the box empty instead of restoring a value.
    EXPECT_EQ(control<QLineEdit>(w.get(), QStringLiteral("newadd"))->text(), "");
}

// The click returns only after both reads are written, so the waits happen inside the handler. The
// relay read comes at least 100 ms after the click and the input read at least 500 ms after that.
// The window is already visible when the click returns.
TEST_F(BoardCommands, DeviceStatusShowsTheWindowThenReadsRelaysAndInputsApart)
{
    const qint64 t0 = port->elapsedMs();
    QTest::mouseClick(control<QPushButton>(w.get(), QStringLiteral("Command1")), Qt::LeftButton);
    devicestatus *win = w->statusWindows()->statusWindow();
    ASSERT_NE(win, nullptr);
    EXPECT_TRUE(win->isVisible());
    EXPECT_EQ(win->windowTitle(), "当前所有设备状态");
    ASSERT_EQ(port->writes.size(), 2);
    EXPECT_EQ(port->writes[0].bytes, hex("2101000000083AAC"));
    EXPECT_EQ(port->writes[1].bytes, hex("2102000000087EAC"));
    EXPECT_GE(port->writes[0].ms - t0, 100);
    EXPECT_GE(port->writes[1].ms - port->writes[0].ms, 500);
    EXPECT_TRUE(dialogs.messages.isEmpty());
}

// Events are processed during the handler's waits, so the 300 ms timer fires inside the second
// run. The second run reuses the same window, which keeps the input state applied after the first
// run and also shows the relay state applied during the wait. Two runs of two reads each give four
// writes.
TEST_F(BoardCommands, AnswerDuringTheWaitIsShownAndAnOpenWindowKeepsItsState)
{
    w->boardCommands()->Command1_Click();
    w->statusWindows()->ApplyInputState(0x81);
    devicestatus *first = w->statusWindows()->statusWindow();
    // A relay answer arrives during the second run's long wait.
    QTimer::singleShot(300, w.get(), [this] { w->statusWindows()->ApplyRelayState(0x5A); });
    w->boardCommands()->Command1_Click();
    EXPECT_EQ(w->statusWindows()->statusWindow(), first);
    ASSERT_NE(first, nullptr);
    EXPECT_TRUE(first->litLamp(10)->isVisibleTo(first));
    EXPECT_TRUE(first->litLamp(17)->isVisibleTo(first));
    EXPECT_TRUE(first->litLamp(1)->isVisibleTo(first));
    EXPECT_TRUE(first->relayCheck(1)->isChecked());
    EXPECT_FALSE(first->relayCheck(0)->isChecked());
    EXPECT_EQ(port->writes.size(), 4);
}

// From the timings above, 50 ms falls before the first read and 350 ms falls between the two
// reads. Closing the window at either point must not stop either read. The window and its device
// state are both gone once the handler returns.
TEST_F(BoardCommands, ClosingTheStatusWindowDuringEitherWaitDoesNotStopTheReads)
{
    for (int closeAtMs : {50, 350}) {
        // Each pass counts only its own writes.
        port->writes.clear();
        QTimer::singleShot(closeAtMs, w.get(), [this] {
            ASSERT_NE(w->statusWindows()->statusWindow(), nullptr);
            w->statusWindows()->statusWindow()->close();
        });
        w->boardCommands()->Command1_Click();
        SCOPED_TRACE(closeAtMs);
        ASSERT_EQ(port->writes.size(), 2);
        EXPECT_EQ(port->writes[1].bytes, frames::ReadInputsFrame(33));
        EXPECT_EQ(w->statusWindows()->statusWindow(), nullptr);
        EXPECT_EQ(w->statusWindows()->currentDeviceState(), nullptr);
        // An answer after the window went creates a fresh state, kept for the next opening.
        w->statusWindows()->ApplyRelayState(0x01);
        ASSERT_NE(w->statusWindows()->currentDeviceState(), nullptr);
        EXPECT_TRUE(w->statusWindows()->currentDeviceState()->lamp(0));
        QTest::qWait(20); // the closed window is deleted
    }
}

// The quit arrives at 50 ms, before the first read at 100 ms or later. Nothing may be written
// after it, and the fixture's quit hook must run exactly once.
TEST_F(BoardCommands, QuittingDuringTheWaitSendsNothingMore)
{
    QTimer::singleShot(50, w.get(), [this] { w->CmdQuit_Click(); });
    w->boardCommands()->Command1_Click();
    EXPECT_TRUE(port->writes.isEmpty());
    EXPECT_EQ(quitCalls, 1);
}

// Checks the button's caption and position, then the frame it sends. When the step checkboxes
// exist, the first and last are checked and the frame is compared with literal bytes.
TEST_F(BoardCommands, DirectOutputSendsTheOutputMaskOfEveryStep)
{
    EXPECT_EQ(control<QPushButton>(w.get(), QStringLiteral("Command2"))->text(), "直接继电器输出");
    EXPECT_EQ(control<QPushButton>(w.get(), QStringLiteral("Command2"))->geometry(), QRect(1224, 48, 105, 33));
    auto *first = control<QCheckBox>(w.get(), QStringLiteral("outcheck1(0)"));
    auto *last = control<QCheckBox>(w.get(), QStringLiteral("outcheck8(7)"));
    if (first && last) {
        first->setChecked(true);
        last->setChecked(true);
        QTest::mouseClick(control<QPushButton>(w.get(), QStringLiteral("Command2")), Qt::LeftButton);
        ASSERT_EQ(port->writes.size(), 1);
        EXPECT_EQ(port->writes[0].bytes, hex("21880801000000000000808876"));
    } else {
        // Without the step grid every step drives nothing.
        QTest::mouseClick(control<QPushButton>(w.get(), QStringLiteral("Command2")), Qt::LeftButton);
        ASSERT_EQ(port->writes.size(), 1);
        // With no checkboxes found, the frame must equal the one built from an empty list.
        EXPECT_EQ(port->writes[0].bytes, frames::DirectOutputFrame(33, {}));
    }
    EXPECT_TRUE(dialogs.messages.isEmpty());
}
