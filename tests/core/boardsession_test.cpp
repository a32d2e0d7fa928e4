// The board session: single frames and the paced commands, with an injected
// waiter so that no test waits in real time.
#include "fakeserialport.h"
#include "fakewaiter.h"
#include "qtprint.h"

#include "core/board/boardsession.h"
#include "core/protocol/frames.h"

#include <QSignalSpy>

#include <gtest/gtest.h>

#include <memory>

namespace {

// Each test gets an open fake port and a session built on it and on waiter; the session's pauses
// go to waiter, which records each duration in waits and asks onWait, given the pause's number
// counted from 1 along waits, whether to go on.
class Session : public ::testing::Test
{
protected:
    void SetUp() override
    {
        port = std::make_unique<FakeSerialPort>();
        ASSERT_TRUE(port->setPortOpen(true));
        session = std::make_unique<BoardSession>(port.get(), &waiter);
    }
    QList<QByteArray> written() const
    {
        QList<QByteArray> out;
        for (const auto &w : port->writes)
            out << w.bytes;
        return out;
    }
    // What picking another port does to a waiting command.
    void switchPort()
    {
        // The session is told before the port closes, so a waiting command ends as PortSwitched; a
        // close without this call ends it as PortClosed instead.
        session->portSwitching();
        port->setPortOpen(false);
        port->setCommPort(2);
        port->setPortOpen(true);
    }

    // Declared before session, so the session, which is given raw pointers to both, is destroyed
    // first.
    std::unique_ptr<FakeSerialPort> port;
    FakeWaiter waiter;
    std::unique_ptr<BoardSession> session;
};

// Step s drives only output s-1, so every step's frame differs: stepNo(3) has outMask 0x04.
LogicStep stepNo(int s)
{
    LogicStep st;
    st.stepNo = uint8_t(s);
    st.outMask = uint8_t(1u << (s - 1));
    return st;
}

} // namespace

TEST_F(Session, SendWritesWholeFramesAndAClosedPortIsReported)
{
    // The one failed send below must emit portNotOpen once and write nothing.
    QSignalSpy notOpen(session.get(), &BoardSession::portNotOpen);
    EXPECT_TRUE(session->send(frames::SearchFrame()));
    EXPECT_EQ(written(), QList<QByteArray>{frames::SearchFrame()});
    port->setPortOpen(false);
    EXPECT_FALSE(session->send(frames::ResetFrame(33)));
    EXPECT_EQ(notOpen.size(), 1);
    EXPECT_EQ(port->writes.size(), 1);
}

TEST_F(Session, StatusReadsArePacedAndTheFirstWaitComesBeforeAnyFrame)
{
    QList<int> writtenAtPause;
    // Records how many frames were out at each pause: 0 at the 100 ms pause and 1 at the 500 ms
    // one, so the relay read follows the first pause and the input read the second.
    waiter.onWait = [&](int) {
        writtenAtPause << int(port->writes.size());
        return true;
    };
    EXPECT_EQ(session->readStatus(0x21), BoardSession::End::Done);
    EXPECT_EQ(waiter.waits, (QList<int>{100, 500}));
    EXPECT_EQ(writtenAtPause, (QList<int>{0, 1}));
    EXPECT_EQ(written(), (QList<QByteArray>{frames::ReadRelaysFrame(0x21), frames::ReadInputsFrame(0x21)}));
}

TEST_F(Session, DownloadSendsEightStepsReadJustBeforeTheirFrames)
{
    QList<int> readAt; // frames written when step s was read
    // A step is asked for only when its frame is next: step s is read with s-1 frames written.
    const auto end = session->download(7, [&](int s) {
        readAt << int(port->writes.size());
        return stepNo(s);
    });
    EXPECT_EQ(end, BoardSession::End::Done);
    EXPECT_EQ(waiter.waits, (QList<int>{250, 250, 250, 250, 250, 250, 250, 100}));
    EXPECT_EQ(readAt, (QList<int>{0, 1, 2, 3, 4, 5, 6, 7}));
    ASSERT_EQ(port->writes.size(), 8);
    for (int s = 1; s <= 8; ++s)
        EXPECT_EQ(port->writes[s - 1].bytes, frames::StepFrame(7, stepNo(s))) << s;
}

TEST_F(Session, ADownloadThroughASenderIsPacedTheSameAndStopsWhenTheSenderSaysSo)
{
    // The command line sends each step itself and waits for its answer.
    QList<int> sent;
    QList<int> waitsWhenSent;
    const auto sender = [&](const LogicStep &s) {
        sent << s.stepNo;
        waitsWhenSent << int(waiter.waits.size());
        return true;
    };
    // With a sender, the session writes nothing itself, as the empty writes below show.
    EXPECT_EQ(session->download(7, stepNo, sender), BoardSession::End::Done);
    EXPECT_EQ(sent, (QList<int>{1, 2, 3, 4, 5, 6, 7, 8}));
    // Step s is sent after s-1 pauses, so the order is frame, 250 ms, and so on up to frame 8,
    // then the closing 100 ms pause.
    EXPECT_EQ(waitsWhenSent, (QList<int>{0, 1, 2, 3, 4, 5, 6, 7}));
    EXPECT_EQ(waiter.waits, (QList<int>{250, 250, 250, 250, 250, 250, 250, 100}));
    EXPECT_TRUE(port->writes.isEmpty());

    // Step 3 is not confirmed: nothing after it, and no pause either.
    waiter.waits.clear();
    sent.clear();
    EXPECT_EQ(session->download(7, stepNo, [&](const LogicStep &s) {
        sent << s.stepNo;
        return s.stepNo < 3;
    }), BoardSession::End::Stopped);
    EXPECT_EQ(sent, (QList<int>{1, 2, 3}));
    EXPECT_EQ(waiter.waits.size(), 2);
}

TEST_F(Session, APortSwitchDuringAWaitStopsTheCommandAfterItsWholeFrames)
{
    // Download: the port is switched during the third pause.
    waiter.onWait = [&](int pause) {
        if (pause == 3)
            switchPort();
        return true;
    };
    EXPECT_EQ(session->download(7, stepNo), BoardSession::End::PortSwitched);
    // The third pause follows the third frame: three frames, three pauses, and nothing of the
    // rest.
    EXPECT_EQ(port->writes.size(), 3);
    EXPECT_EQ(waiter.waits.size(), 3);

    // Status reads: a switch in the first pause sends nothing, and says nothing.
    QSignalSpy notOpen(session.get(), &BoardSession::portNotOpen);
    waiter.waits.clear();
    waiter.onWait = [&](int pause) {
        // Waits were cleared, so this is the status read's first pause, before any frame.
        if (pause == 1)
            switchPort();
        return true;
    };
    EXPECT_EQ(session->readStatus(0x21), BoardSession::End::PortSwitched);
    EXPECT_EQ(port->writes.size(), 3);
    // In the second pause: the relay read went out, the input read does not.
    waiter.waits.clear();
    waiter.onWait = [&](int pause) {
        if (pause == 2)
            switchPort();
        return true;
    };
    EXPECT_EQ(session->readStatus(0x21), BoardSession::End::PortSwitched);
    EXPECT_EQ(port->writes.size(), 4);
    EXPECT_EQ(port->writes.last().bytes, frames::ReadRelaysFrame(0x21));
    EXPECT_EQ(notOpen.size(), 0);

    // A command started after the switch runs on the new port.
    waiter.onWait = nullptr;
    // The new port is open, so both reads go out: 4 + 2 = 6 frames.
    EXPECT_EQ(session->readStatus(0x21), BoardSession::End::Done);
    EXPECT_EQ(port->writes.size(), 6);
}

TEST_F(Session, APortClosedDuringAWaitStopsTheDownloadSilentlyAndTheReadsWithTheirWarning)
{
    QSignalSpy notOpen(session.get(), &BoardSession::portNotOpen);
    waiter.onWait = [&](int pause) {
        if (pause == 2)
            port->setPortOpen(false); // the adapter went away
        return true;
    };
    // Closed in the second pause: two frames out, PortClosed, and no portNotOpen.
    EXPECT_EQ(session->download(7, stepNo), BoardSession::End::PortClosed);
    EXPECT_EQ(port->writes.size(), 2);
    EXPECT_EQ(notOpen.size(), 0);

    ASSERT_TRUE(port->setPortOpen(true));
    waiter.waits.clear();
    waiter.onWait = [&](int pause) {
        if (pause == 1)
            port->setPortOpen(false);
        return true;
    };
    // Closed in the first pause: neither read is written, each emits portNotOpen, two in all, and
    // the command still ends as Done.
    EXPECT_EQ(session->readStatus(0x21), BoardSession::End::Done);
    EXPECT_EQ(port->writes.size(), 2);
    EXPECT_EQ(notOpen.size(), 2);
}

TEST_F(Session, QuittingEndsEveryCommandAtItsNextPause)
{
    // onWait returning false ends the command: the download stops at its second pause, after two
    // frames.
    waiter.onWait = [](int pause) { return pause < 2; };
    EXPECT_EQ(session->download(7, stepNo), BoardSession::End::Quitting);
    EXPECT_EQ(port->writes.size(), 2);
    waiter.waits.clear();
    // Waits were cleared, so pause 1 passes and the relay read goes out (3 frames); pause 2 ends
    // the command before the input read.
    EXPECT_EQ(session->readStatus(0x21), BoardSession::End::Quitting);
    EXPECT_EQ(port->writes.size(), 3);
}

TEST_F(Session, TheGreetingBlinksTheArrowAroundItsFrame)
{
    QStringList seen;
    waiter.onWait = [&](int) {
        seen << QStringLiteral("wait");
        return true;
    };
    const auto end = session->greeting([&](bool on) {
        seen << (on ? QStringLiteral("on") : QStringLiteral("off"));
        // seen.size() > 1 picks the second "on", after the first "on" and its wait; the frame
        // count then shows the greeting frame went out before the arrow came on again.
        if (on && seen.size() > 1)
            seen << QStringLiteral("frames %1").arg(port->writes.size());
    });
    EXPECT_EQ(end, BoardSession::End::Done);
    EXPECT_EQ(seen, (QStringList{"on", "wait", "off", "wait", "on", "frames 1", "wait", "off"}));
    EXPECT_EQ(written(), QList<QByteArray>{frames::PortGreetingFrame()});
    EXPECT_EQ(waiter.waits, (QList<int>{500, 500, 500}));

    // Switched during its first pause: no greeting on the new port.
    waiter.onWait = [&](int pause) {
        // waits still holds the first greeting's three pauses, so pause 4 is this greeting's
        // first; the switch comes before its frame, so writes stay at 1.
        if (pause == 4)
            switchPort();
        return true;
    };
    EXPECT_EQ(session->greeting([](bool) {}), BoardSession::End::PortSwitched);
    EXPECT_EQ(port->writes.size(), 1);
}
