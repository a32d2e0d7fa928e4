/*
 * Tests QtSerialPort against a pseudo-terminal pair whose slave is linked into a temporary
 * settings folder as COM1. The tests cover bytes both ways, failed opens, losing the peer, receive
 * pacing and receiveNow. Received data reaches the test through the OnComm signal. Each handler
 * checks commEvent for comEvReceive and then takes the bytes with input(), adding them to a buffer
 * that the test waits on.
 */
#include "pty.h"
#include "qtprint.h"
#include "core/serial/portresolver.h"
#include "core/serial/qtserialport.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <sys/resource.h>
#include <sys/time.h>

namespace {
// Links the pty as COM1 in dir and builds a port whose resolver reads that folder. Both thresholds
// are set to 1, so a single received byte is enough for a receive event.
std::unique_ptr<QtSerialPort> openOn(PtyPair &pty, QTemporaryDir &dir)
{
    pty.linkAs(dir.path(), 1);
    auto port = std::make_unique<QtSerialPort>(std::make_shared<PortResolver>(dir.path(), false));
    port->setCommPort(1);
    port->setRThreshold(1);
    port->setSThreshold(1);
    return port;
}

// Returns this process's user plus system CPU time in seconds: whole seconds added, microseconds
// divided by 1e6. It shows whether the port keeps the process busy.
double cpuSeconds()
{
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return u.ru_utime.tv_sec + u.ru_stime.tv_sec + (u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}
} // namespace

TEST(QtSerialPort, OpensLinkedPtyAndMovesBytesBothWays)
{
    PtyPair pty;
    ASSERT_TRUE(pty.ok());
    QTemporaryDir dir;
    auto port = openOn(pty, dir);
    ASSERT_TRUE(port->setPortOpen(true)) << port->errorString().toStdString();
    EXPECT_TRUE(port->portOpen());

    QByteArray got;
    QObject::connect(port.get(), &SerialPort::OnComm, [&] {
        if (port->commEvent() == SerialPort::comEvReceive)
            got += port->input();
    });
    // The 0xff byte checks that high bytes pass through unchanged.
    pty.write("\x01\x02\xff");
    EXPECT_TRUE(QTest::qWaitFor([&] { return got.size() >= 3; }, 3000));
    EXPECT_EQ(got, QByteArray("\x01\x02\xff"));

    // The spy is made before output() so a bytesWritten emitted during the write is not missed.
    QSignalSpy written(port.get(), &SerialPort::bytesWritten);
    ASSERT_TRUE(port->output("\xAA\xB3\xF5"));
    EXPECT_EQ(pty.readFor(3, 3000), QByteArray("\xAA\xB3\xF5"));
    EXPECT_TRUE(QTest::qWaitFor([&] { return !written.isEmpty(); }, 3000));

    // After closing, output() must refuse rather than write.
    port->setPortOpen(false);
    EXPECT_FALSE(port->output("x"));
}

TEST(QtSerialPort, MissingPortAndBadSettingsFailToOpen)
{
    QTemporaryDir dir;
    // The folder is empty, so COM7 has no link and opening fails. A rejected parity Q leaves the
    // settings at the default "9600,N,8,1".
    QtSerialPort port(std::make_shared<PortResolver>(dir.path(), false));
    port.setCommPort(7);
    EXPECT_FALSE(port.setPortOpen(true));
    EXPECT_FALSE(port.portOpen());
    EXPECT_FALSE(port.setSettings("9600,Q,8,1"));
    EXPECT_EQ(port.settings(), "9600,N,8,1");
}

TEST(QtSerialPort, PeerClosingItsSideClosesThePortWithoutSpinning)
{
    PtyPair pty;
    ASSERT_TRUE(pty.ok());
    QTemporaryDir dir;
    auto port = openOn(pty, dir);
    ASSERT_TRUE(port->setPortOpen(true));
    QSignalSpy lost(port.get(), &SerialPort::portLost);
    // Closing the master ends the slave side. The port must report portLost and close itself, and
    // the CPU check below shows it does not keep waking afterwards.
    pty.closeMaster();
    EXPECT_TRUE(QTest::qWaitFor([&] { return !lost.isEmpty(); }, 3000));
    EXPECT_FALSE(port->portOpen());
    // Idle afterwards: half a second of events costs almost no CPU.
    const double before = cpuSeconds();
    QTest::qWait(500);
    // 0.2 s of CPU over a 0.5 s wait allows at most 40% busy.
    EXPECT_LT(cpuSeconds() - before, 0.2);
}

TEST(QtSerialPort, PacedStreamArrivesWholeInOrderInBatches)
{
    PtyPair pty;
    ASSERT_TRUE(pty.ok());
    QTemporaryDir dir;
    auto port = openOn(pty, dir);
    // The callback gives the pause after each batch, here 10 ms.
    constexpr int kPacing = 10;
    port->setReceivePacing(kPacing, [] { return kPacing; });
    ASSERT_TRUE(port->setPortOpen(true));
    QByteArray got;
    int events = 0;
    QObject::connect(port.get(), &SerialPort::OnComm, [&] {
        if (port->commEvent() == SerialPort::comEvReceive) {
            ++events;
            got += port->input();
        }
    });

    // A line that delivers a few bytes every 2 ms.
    QByteArray sent;
    QElapsedTimer clock;
    clock.start();
    for (int i = 0; i < 100; ++i) {
        // Pieces run "000;" to "099;", 4 bytes each and 400 in all. The numbering makes any loss
        // or reordering show in the comparison.
        const QByteArray piece = QByteArray::number(i).rightJustified(3, '0') + ';';
        pty.write(piece);
        sent += piece;
        QTest::qWait(2);
    }
    EXPECT_TRUE(QTest::qWaitFor([&] { return got.size() >= sent.size(); }, 3000));
    EXPECT_EQ(got, sent);
    // After each small batch the line is left alone for the pacing time, so
    // events are at least that far apart however the reads fell.
    EXPECT_LE(events, clock.elapsed() / kPacing + 2) << "over " << clock.elapsed() << " ms";

    // No pause allowed: every read is an event at once, and nothing waits.
    port->setReceivePacing(kPacing, [] { return 0; });
    // Waiting three pacing periods lets any pause begun under the old callback run out before the
    // new check.
    QTest::qWait(3 * kPacing);
    got.clear();
    pty.write("one");
    ASSERT_TRUE(QTest::qWaitFor([&] { return got == "one"; }, 3000));
    pty.write("two");
    // After the slave is readable, one processEvents pass must deliver "two", since with a zero
    // pause nothing is held back.
    ASSERT_TRUE(pty.waitUntilSlaveReadable(3000));
    QCoreApplication::processEvents();
    EXPECT_EQ(got, "onetwo");
}

TEST(QtSerialPort, ReceiveNowTakesInWhatArrivedDuringAPause)
{
    PtyPair pty;
    ASSERT_TRUE(pty.ok());
    QTemporaryDir dir;
    auto port = openOn(pty, dir);
    // Here setReceivePacing is called with only the pacing time.
    port->setReceivePacing(10);
    ASSERT_TRUE(port->setPortOpen(true));
    QByteArray got;
    QObject::connect(port.get(), &SerialPort::OnComm, [&] {
        if (port->commEvent() == SerialPort::comEvReceive)
            got += port->input();
    });
    pty.write("AB");
    ASSERT_TRUE(QTest::qWaitFor([&] { return got == "AB"; }, 3000));
    // The port now pauses; no event runs until the bytes are asked for.
    pty.write("CD");
    ASSERT_TRUE(pty.waitUntilSlaveReadable(3000));
    // receiveNow reads during the pause and runs the receive event before it returns, which is why
    // got is checked with no wait.
    port->receiveNow();
    EXPECT_EQ(got, "ABCD");
    // Nothing waiting: asking again changes nothing, and the line is watched again.
    port->receiveNow();
    EXPECT_EQ(got, "ABCD");
    pty.write("EF");
    EXPECT_TRUE(QTest::qWaitFor([&] { return got == "ABCDEF"; }, 3000));
    // Reading early this way records no error.
    EXPECT_EQ(port->errorString(), QString());
}
