// Terminal file formats and the paced file sender, without widgets.
#include "qtprint.h"
#include "fakeserialport.h"
#include "pty.h"

#include "core/serial/portresolver.h"
#include "core/serial/qtserialport.h"

#include "core/terminal/filesender.h"
#include "core/terminal/sendbox.h"
#include "core/terminal/terminalfiles.h"

#include <QDir>
#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

using namespace terminalfiles;

namespace {
// Returns the text "<missing>" when the file cannot be opened, so a comparison fails with a
// visible value instead of matching an empty array.
QByteArray readAll(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
}
} // namespace

TEST(SaveBlock, BoxTextThenTwoLineEnds)
{
    const QString initial = sendbox::boxText(sendbox::initialPlainText());
    const QByteArray b = saveBlock(initial);
    // The initial box text is 188 bytes, and saveBlock adds two CR LF pairs: 188 + 2 + 2 = 192,
    // the same block size the window tests expect per save.
    EXPECT_EQ(b.size(), 188 + 2 + 2);
    EXPECT_TRUE(b.endsWith("E\r\n\r\n\r\n"));
    // Empty text still gives a block of two line ends, so each save adds at least four bytes.
    EXPECT_EQ(saveBlock(QString()), QByteArray("\r\n\r\n"));
}

TEST(SaveBlock, AppendsToExistingFileCreatesMissingOneAndFailsWithoutTouchingIt)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("lamps.txt"));
    // The first call creates the file and the second appends to it: "S:1\r\n" + "\r\n\r\n", then
    // the empty text's "\r\n\r\n".
    ASSERT_TRUE(appendSaveBlock(path, QStringLiteral("S:1\r\n")));
    ASSERT_TRUE(appendSaveBlock(path, QString()));
    EXPECT_EQ(readAll(path), QByteArray("S:1\r\n\r\n\r\n\r\n\r\n"));

    // A folder in place of the file, or a missing folder: nothing written, failure reported.
    QString error;
    // The folder's own path stands in for a file name; the call must fail and may fill the error
    // text.
    EXPECT_FALSE(appendSaveBlock(dir.path(), QStringLiteral("x"), &error));
    EXPECT_FALSE(appendSaveBlock(dir.filePath(QStringLiteral("no/such/file.txt")), QStringLiteral("x")));
    // A missing folder on the path is not created by a failed append.
    EXPECT_FALSE(QFile::exists(dir.filePath(QStringLiteral("no"))));
    // A file that cannot be read is not replaced by one holding only the new block.
    const QString locked = dir.filePath(QStringLiteral("locked.txt"));
    ASSERT_TRUE(appendSaveBlock(locked, QStringLiteral("keep")));
    // Leaving only write permission means the old contents cannot be read, and the append must
    // then fail rather than write a file that holds only the new block.
    QFile::setPermissions(locked, QFileDevice::WriteOwner);
    if (!QFile(locked).open(QIODevice::ReadOnly)) { // root reads anything
        EXPECT_FALSE(appendSaveBlock(locked, QStringLiteral("x")));
        // Read permission is restored first, so readAll can show that "keep" and its line ends are
        // still there.
        QFile::setPermissions(locked, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
        EXPECT_EQ(readAll(locked), QByteArray("keep\r\n\r\n"));
    }
}

TEST(HexText, PairsAcrossSpacesAndLinesUntilTheFirstOtherCharacter)
{
    // CR, LF, tab and space only separate pairs, and digits are read in either case.
    HexText h = parseHexText("01 02\r\nfF\t0a\n");
    EXPECT_EQ(h.bytes, QByteArray::fromHex("0102ff0a"));
    EXPECT_FALSE(h.stopped);
    EXPECT_FALSE(h.oddDigit);

    h = parseHexText("0102 zz 03");
    EXPECT_EQ(h.bytes, QByteArray::fromHex("0102"));
    EXPECT_TRUE(h.stopped);
    // The first 'z' in "0102 zz 03" is at offset 5 (counting from 0); the bytes before it are kept
    // and nothing after it is read.
    EXPECT_EQ(h.stopOffset, 5);

    h = parseHexText("01 0");
    EXPECT_EQ(h.bytes, QByteArray::fromHex("01"));
    // The lone trailing '0' gives no byte; it is only reported through oddDigit.
    EXPECT_TRUE(h.oddDigit);

    // A leading UTF-8 byte order mark is skipped rather than counted as a stopping character.
    h = parseHexText("\xEF\xBB\xBF" "0A0B");
    EXPECT_EQ(h.bytes, QByteArray::fromHex("0a0b"));
    EXPECT_FALSE(h.stopped);

    // Text with no hex digit at its start gives no bytes and stops at offset 0.
    h = parseHexText("孔雀");
    EXPECT_TRUE(h.bytes.isEmpty());
    EXPECT_TRUE(h.stopped);
    EXPECT_EQ(h.stopOffset, 0);
}

TEST(HexText, LineSpeed)
{
    // 9600 baud with 8 data bits, no parity and 1 stop bit is 10 bits a character: 960. Even
    // parity makes it 11 bits: 9600 / 11 = 872.7, truncated to 872.
    EXPECT_EQ(bytesPerSecond(QStringLiteral("9600,N,8,1")), 960);
    EXPECT_EQ(bytesPerSecond(QStringLiteral("9600,E,8,1")), 872);
    // 115200 / 11 bits (8 data, 2 stop) = 10472.7, truncated to 10472; text that cannot be parsed
    // gives 0.
    EXPECT_EQ(bytesPerSecond(QStringLiteral("115200,N,8,2")), 10472);
    EXPECT_EQ(bytesPerSecond(QStringLiteral("bad")), 0);
}

class FileSenderTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // At 9600 N 8 1, one second of line time is 960 bytes, which the first two tests use as
        // the boundary.
        port.setSettings(QStringLiteral("9600,N,8,1"));
        port.setCommPort(1);
        ASSERT_TRUE(port.setPortOpen(true));
    }
    // The bytes follow i * 7 + 3, wrapping in a char, so a piece written twice, dropped or out of
    // order changes what the port received.
    static QByteArray pattern(int n)
    {
        QByteArray b(n, 0);
        for (int i = 0; i < n; ++i)
            b[i] = char(i * 7 + 3);
        return b;
    }
    // The port is declared before the sender, so it is built before the sender takes its address
    // and is destroyed after it.
    FakeSerialPort port;
    FileSender sender{&port};
};

TEST_F(FileSenderTest, UpToOneSecondGoesOutWithOneWrite)
{
    QSignalSpy done(&sender, &FileSender::finished);
    // Exactly one second's worth: start writes it all at once and is no longer running when it
    // returns.
    ASSERT_TRUE(sender.start(pattern(960)));
    EXPECT_FALSE(sender.running());
    ASSERT_EQ(port.writes.size(), 1);
    EXPECT_EQ(port.writes[0].bytes, pattern(960));
    // The wait gives any timer-driven piece a chance to run, and the write count must stay at one.
    QTest::qWait(20);
    EXPECT_EQ(port.writes.size(), 1);
}

TEST_F(FileSenderTest, LongerDataGoesOutInPiecesFromTheEventLoop)
{
    QSignalSpy done(&sender, &FileSender::finished);
    const QByteArray data = pattern(5000);
    // 5000 bytes is more than a second at 960 bytes a second, so start returns while the sender is
    // still running.
    ASSERT_TRUE(sender.start(data));
    EXPECT_TRUE(sender.running());
    // Never more than two pieces before the event loop ran.
    EXPECT_LE(port.writes.size(), 2);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !done.isEmpty(); }, 5000));
    EXPECT_EQ(done.first().first().value<FileSender::Result>(), FileSender::Completed);
    EXPECT_EQ(port.allWritten(), data);
    EXPECT_GT(port.writes.size(), 10);
    for (const auto &w : port.writes)
        EXPECT_LE(w.bytes.size(), sender.pieceSize());
    EXPECT_EQ(sender.done(), 5000);
}

TEST_F(FileSenderTest, CancelStopsBetweenPiecesAndAClosedPortFails)
{
    QSignalSpy done(&sender, &FileSender::finished);
    ASSERT_TRUE(sender.start(pattern(100000)));
    // Cancelling right after start, before the event loop runs, must stop further pieces and
    // report Cancelled exactly once.
    sender.cancel();
    const int written = port.writes.size();
    QTest::qWait(50);
    EXPECT_EQ(port.writes.size(), written);
    ASSERT_EQ(done.size(), 1);
    EXPECT_EQ(done.first().first().value<FileSender::Result>(), FileSender::Cancelled);

    ASSERT_TRUE(sender.start(pattern(100000)));
    // Closing the port during a long send ends it through the event loop with PortFailed instead
    // of Completed.
    port.setPortOpen(false);
    ASSERT_TRUE(QTest::qWaitFor([&] { return done.size() == 2; }, 2000));
    EXPECT_EQ(done.last().first().value<FileSender::Result>(), FileSender::PortFailed);
    EXPECT_FALSE(sender.running());
}

TEST(FileSenderOnPty, WaitsForTheLineToDrainAndDeliversEverythingInOrder)
{
    PtyPair pty;
    ASSERT_TRUE(pty.ok());
    QTemporaryDir dir;
    // The pseudo-terminal is linked into the temporary folder as port 1, and the resolver built on
    // that folder finds it for setCommPort(1).
    pty.linkAs(dir.path(), 1);
    QtSerialPort port(std::make_shared<PortResolver>(dir.path(), false));
    port.setCommPort(1);
    port.setSThreshold(1);
    ASSERT_TRUE(port.setSettings(QStringLiteral("9600,N,8,1")));
    ASSERT_TRUE(port.setPortOpen(true)) << port.errorString().toStdString();
    FileSender sender(&port);
    QSignalSpy done(&sender, &FileSender::finished);

    QByteArray data(64 * 1024, 0);
    for (int i = 0; i < data.size(); ++i)
        data[i] = char((i * 13) & 0x7f); // no bytes the line discipline would act on
    ASSERT_TRUE(sender.start(data));
    // Nobody reads the other end: the line fills up and the sender waits
    // instead of piling the whole file into the port.
    QTest::qWait(300);
    EXPECT_TRUE(sender.running());
    EXPECT_LT(sender.done(), data.size());
    // Reading the other end drains the line, so the sender can go on until all 64 KiB arrive in
    // order.
    const QByteArray got = pty.readFor(data.size(), 20000);
    EXPECT_EQ(got.size(), data.size());
    EXPECT_TRUE(got == data);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !done.isEmpty(); }, 5000));
    EXPECT_EQ(done.first().first().value<FileSender::Result>(), FileSender::Completed);
}
