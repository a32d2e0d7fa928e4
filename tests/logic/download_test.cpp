/*
 * Tests the eight-step program download on a relay window with a recording port: what each frame
 * carries, the pauses between frames, which buttons stay locked, and how an address error, a
 * closed port, a lost port, quitting or switching ports ends it. The click on writefirst returns
 * only when the download ends, so the during helper runs its checks from timer ticks that fire
 * inside the download's waits. Every check is made on port->writes, which records the bytes and
 * time of each frame, and on the messages the scripted dialogs received.
 */
#include "relayfixture.h"
#include "controls.h"
#include "fakewaiter.h"

#include "ui/app/widgets.h"
#include "core/protocol/frames.h"

#include <QCheckBox>
#include <QComboBox>
#include <QElapsedTimer>
#include <QPushButton>
#include <QTimer>

#include <functional>

namespace {

// Turns a hex text into the bytes it spells, so expected frames can be written out in hex.
QByteArray hex(const char *h) { return QByteArray::fromHex(h); }

class Download : public RelayFixture
{
protected:
    // Clears any message left from startup, so each test counts only the dialogs it caused itself.
    void SetUp() override
    {
        start();
        ASSERT_TRUE(port->portOpen());
        dialogs.messages.clear();
    }
    // Runs f on every event-loop turn of the download (every 5 ms) until it returns true.
    void during(std::function<bool()> f)
    {
        auto *t = new QTimer(w.get());
        t->setInterval(5);
        // The lambda keeps its own copy of f and of the timer pointer, so it stays valid after
        // during returns.
        QObject::connect(t, &QTimer::timeout, t, [t, f] {
            if (f())
                t->stop();
        });
        t->start();
    }
    bool buttonsEnabled() const
    {
        // Only these three buttons are checked, because they are the ones the download locks; see
        // the locking test below.
        return control<QPushButton>(w.get(), QStringLiteral("writefirst"))->isEnabled() && control<QPushButton>(w.get(), QStringLiteral("CmdReset"))->isEnabled() && control<QPushButton>(w.get(), QStringLiteral("writeadd"))->isEnabled();
    }
    // Step numbers here start at 1 and are used as they are in the control name; i is the box
    // index within that step's array.
    QCheckBox *in(int s, int i) { return control<QCheckBox>(w.get(), ui::arrayName(QStringLiteral("incheck%1").arg(s), i)); }
    QCheckBox *out(int s, int k) { return control<QCheckBox>(w.get(), ui::arrayName(QStringLiteral("outcheck%1").arg(s), k)); }
};

} // namespace

TEST_F(Download, EmptyGridGivesEightFramesAtLeast250msApart)
{
    QElapsedTimer clock;
    clock.start();
    control<QPushButton>(w.get(), QStringLiteral("writefirst"))->click();
    // The click blocks for the whole download, so the elapsed time covers every pause between
    // frames; seven gaps of 250 ms alone are 1750 ms.
    EXPECT_GE(clock.elapsed(), 1850);

    ASSERT_EQ(port->writes.size(), 8);
    for (int s = 1; s <= 8; ++s) {
        SCOPED_TRACE(s);
        // Starts from the same 11-byte body for every step, sets byte 7 to the step number and
        // inserts a zero at 8, so 12 bytes are closed into a 14-byte frame.
        QByteArray expected = hex("2110007700030500000000");
        expected[7] = char(s);
        expected.insert(8, '\0');
        ASSERT_EQ(expected.size(), 12);
        EXPECT_EQ(port->writes[s - 1].bytes, frames::closeFrame(expected));
        if (s > 1) {
            EXPECT_GE(port->writes[s - 1].ms - port->writes[s - 2].ms, 250);
        }
    }
    // The last frame is written out in full, CRC included, so a change in closeFrame is caught as
    // well.
    EXPECT_EQ(port->writes[7].bytes, hex("211000770003050800000000DDD8"));
    EXPECT_TRUE(dialogs.messages.isEmpty());
    EXPECT_TRUE(buttonsEnabled());
}

TEST_F(Download, StepsCarryTheirMasksAndAddressZeroIsAnAddressLikeAnyOther)
{
    in(1, 0)->click();
    out(1, 0)->click();
    in(2, 0)->click();
    in(2, 1)->click();
    // Input box 15 and output boxes 2 and 3 check the top input bit and the middle output bits of
    // the step's masks.
    in(2, 15)->click();
    out(2, 2)->click();
    out(2, 3)->click();
    control<QPushButton>(w.get(), QStringLiteral("writefirst"))->click();
    ASSERT_EQ(port->writes.size(), 8);
    EXPECT_EQ(port->writes[0].bytes, hex("21100077000305010100010001B5"));
    EXPECT_EQ(port->writes[1].bytes, hex("211000770003050203800C004175"));

    port->writes.clear();
    // Address 0 must go out like any other address: every frame is still 14 bytes with a valid CRC
    // and a zero first byte.
    control<QComboBox>(w.get(), QStringLiteral("Combo1"))->setEditText("0");
    control<QPushButton>(w.get(), QStringLiteral("writefirst"))->click();
    ASSERT_EQ(port->writes.size(), 8);
    for (const auto &wr : port->writes) {
        EXPECT_EQ(wr.bytes.size(), 14);
        EXPECT_EQ(wr.bytes[0], '\0');
        EXPECT_TRUE(frames::hasValidCrc(wr.bytes));
    }
    // The step 2 bytes at offset 7 equal those sent under address 33, so only the address byte
    // changed.
    EXPECT_EQ(port->writes[1].bytes.mid(7, 5), hex("0203800C00"));
}

TEST_F(Download, ChangesDuringThePausesReachOnlyStepsNotYetSentAndTheAddressIsReadOnce)
{
    bool changed = false;
    during([&] {
        // Waits for exactly two frames, so the edits fall in the pause after step 2.
        if (port->writes.size() != 2)
            return false;
        // In the pause after step 2: step 8 and the address box change,
        // and so does step 1, which already went out.
        out(8, 5)->click();
        in(8, 12)->click();
        in(1, 3)->click();
        // The address is changed mid-download, but every frame must still carry 33, the value read
        // when the download began.
        control<QComboBox>(w.get(), QStringLiteral("Combo1"))->setEditText("7");
        changed = true;
        return true;
    });
    control<QPushButton>(w.get(), QStringLiteral("writefirst"))->click();
    ASSERT_TRUE(changed);
    ASSERT_EQ(port->writes.size(), 8);
    // Step 1 went out before the edit, so its later tick in in(1,3) must not be resent.
    EXPECT_EQ(port->writes[0].bytes, frames::StepFrame(33, LogicStep{1, 0, 0, 0}));
    for (int s = 2; s <= 7; ++s)
        EXPECT_EQ(port->writes[s - 1].bytes, frames::StepFrame(33, LogicStep{uint8_t(s), 0, 0, 0}));
    // Input box 12 becomes 0x10 in the third field and output box 5 becomes 0x20, as step 8 was
    // still unsent when they were ticked.
    EXPECT_EQ(port->writes[7].bytes, frames::StepFrame(33, LogicStep{8, 0, 0x10, 0x20}));
}

TEST_F(Download, TheThreeButtonsAreLockedWhileItRunsAndOnlyThose)
{
    int checks = 0;
    bool allLocked = true;
    bool othersLive = true;
    during([&] {
        if (port->writes.isEmpty())
            return false;
        allLocked = allLocked && !control<QPushButton>(w.get(), QStringLiteral("writefirst"))->isEnabled() && !control<QPushButton>(w.get(), QStringLiteral("CmdReset"))->isEnabled() && !control<QPushButton>(w.get(), QStringLiteral("writeadd"))->isEnabled();
        // Search, load and the grid boxes must stay usable during the download; only the three
        // download buttons lock.
        othersLive = othersLive && control<QPushButton>(w.get(), QStringLiteral("sdevice"))->isEnabled() && control<QPushButton>(w.get(), QStringLiteral("loadname"))->isEnabled() && in(5, 5)->isEnabled();
        ++checks;
        // Stops checking once all eight frames are out, after which the buttons are free again.
        return port->writes.size() == 8;
    });
    control<QPushButton>(w.get(), QStringLiteral("writefirst"))->click();
    EXPECT_GT(checks, 0);
    EXPECT_TRUE(allLocked);
    EXPECT_TRUE(othersLive);
    EXPECT_TRUE(buttonsEnabled());
}

TEST_F(Download, EmptyAddressShowsItsMessageMovesFocusAndSendsNothing)
{
    control<QComboBox>(w.get(), QStringLiteral("Combo1"))->setEditText("");
    control<QPushButton>(w.get(), QStringLiteral("writefirst"))->click();
    ASSERT_EQ(dialogs.messages.size(), 1);
    EXPECT_EQ(dialogs.messages[0].title, "KestruneV1.0");
    EXPECT_EQ(dialogs.messages[0].text, "485原地址不能为空！请点击“搜索设备”按钮");
    EXPECT_EQ(dialogs.messages[0].icon, Dialogs::Critical);
    EXPECT_EQ(w->focusWidget(), control<QPushButton>(w.get(), QStringLiteral("sdevice")));
    EXPECT_TRUE(port->writes.isEmpty());
    EXPECT_TRUE(buttonsEnabled());
}

TEST_F(Download, AddressOutsideZeroTo255ShowsTheRangeMessageAndSendsNothing)
{
    // A blank, text, out-of-range or negative address all get the range message rather than the
    // empty message.
    for (const char *text : {"abc", "300", "-1", " "}) {
        SCOPED_TRACE(text);
        dialogs.messages.clear();
        control<QComboBox>(w.get(), QStringLiteral("Combo1"))->setEditText(text);
        control<QPushButton>(w.get(), QStringLiteral("writefirst"))->click();
        ASSERT_EQ(dialogs.messages.size(), 1);
        EXPECT_EQ(dialogs.messages[0].title, "KestruneV1.0");
        EXPECT_EQ(dialogs.messages[0].text, "485地址范围为0-255！");
        EXPECT_EQ(dialogs.messages[0].icon, Dialogs::Critical);
        EXPECT_TRUE(port->writes.isEmpty());
        EXPECT_TRUE(buttonsEnabled());
    }
}

TEST_F(Download, ClosedPortWarnsAndSendsNothing)
{
    // With the port closed, the warning comes with the warning icon, not the critical one used for
    // address errors.
    port->setPortOpen(false);
    control<QPushButton>(w.get(), QStringLiteral("writefirst"))->click();
    ASSERT_EQ(dialogs.messages.size(), 1);
    EXPECT_EQ(dialogs.messages[0].text, "串口没有打开，请打开串口");
    EXPECT_EQ(dialogs.messages[0].icon, Dialogs::Warning);
    EXPECT_TRUE(port->writes.isEmpty());
    EXPECT_TRUE(buttonsEnabled());
}

TEST_F(Download, PortLostMidwayStopsAfterWholeFramesAndFreesTheButtons)
{
    during([&] {
        if (port->writes.size() != 3)
            return false;
        // Losing the port after the third frame must end the download with just those three
        // frames, with no fourth or partial frame.
        port->lose();
        return true;
    });
    control<QPushButton>(w.get(), QStringLiteral("writefirst"))->click();
    ASSERT_EQ(port->writes.size(), 3);
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(port->writes[i].bytes, frames::StepFrame(33, LogicStep{uint8_t(i + 1), 0, 0, 0}));
    EXPECT_TRUE(buttonsEnabled());
    EXPECT_FALSE(port->portOpen());
    // The switch button goes back to its open-port label and no dialog appears, since the loss was
    // not a user error.
    EXPECT_EQ(control<QPushButton>(w.get(), QStringLiteral("CmdSwitch"))->text(), "打开串口");
    EXPECT_TRUE(dialogs.messages.isEmpty());
}

TEST_F(Download, QuitDuringTheDownloadEndsItAtOnce)
{
    during([&] {
        if (port->writes.size() != 2)
            return false;
        // Quitting in the pause after step 2 must end the download there: quit is called once, no
        // third frame goes out and the port is closed.
        w->CmdQuit_Click();
        return true;
    });
    control<QPushButton>(w.get(), QStringLiteral("writefirst"))->click();
    EXPECT_EQ(quitCalls, 1);
    EXPECT_EQ(port->writes.size(), 2);
    EXPECT_FALSE(port->portOpen());
    EXPECT_TRUE(dialogs.messages.isEmpty());
}

TEST_F(Download, PickingAnotherPortWhileItWaitsStopsAfterWholeFramesAndFreesTheButtons)
{
    // The fake waiter replaces the real pauses; it returns at once and calls onWait with the
    // number of each pause.
    FakeWaiter waiter;
    w->session()->setWaiter(&waiter);
    auto pickCom2 = [&] {
        control<QComboBox>(w.get(), QStringLiteral("CboCom"))->setEditText(QStringLiteral("COM2"));
        w->portGroup()->CboCom_Click();
    };
    // Pause 3 follows the third frame, so switching there leaves three step frames on COM1 and
    // then COM2's greeting.
    waiter.onWait = [&](int pause) {
        if (pause == 3) {
            // The buttons are locked while the download waits.
            EXPECT_FALSE(buttonsEnabled());
            pickCom2();
        }
        return true;
    };
    control<QPushButton>(w.get(), QStringLiteral("writefirst"))->click();
    // Three whole step frames on COM1, then only the greeting of COM2.
    ASSERT_EQ(port->writes.size(), 4);
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(port->writes[i].bytes.mid(0, 2), hex("2110")) << i;
    EXPECT_EQ(port->writes[3].bytes, frames::PortGreetingFrame());
    EXPECT_EQ(port->commPort(), 2);
    EXPECT_TRUE(buttonsEnabled());
    EXPECT_TRUE(dialogs.messages.isEmpty());

    // The status reads: a switch during the first wait sends no read at all.
    waiter.waits.clear();
    // For the status reads, closing the port in the first wait must leave the write count at 4, so
    // no read is sent.
    waiter.onWait = [&](int pause) {
        if (pause == 1) {
            control<QComboBox>(w.get(), QStringLiteral("CboCom"))->setEditText(QStringLiteral("COM3"));
            control<QPushButton>(w.get(), QStringLiteral("CmdSwitch"))->click(); // closes
        }
        return true;
    };
    control<QPushButton>(w.get(), QStringLiteral("Command1"))->click();
    EXPECT_EQ(port->writes.size(), 4);
    EXPECT_FALSE(port->portOpen());
    EXPECT_TRUE(dialogs.messages.isEmpty());
    // Detaches the waiter before it goes out of scope, so the session does not keep a pointer to a
    // destroyed local.
    w->session()->setWaiter(nullptr);
}
