// The board commands and the status window over a pseudo-terminal with the
// real serial port: a scripted peer in the test plays the board.
#include "pty.h"
#include "controls.h"
#include "qtprint.h"
#include "realport.h"
#include "scripteddialogs.h"

#include "ui/app/relay.h"
#include "core/protocol/frames.h"
#include "core/serial/portresolver.h"
#include "core/serial/portsettings.h"
#include "core/serial/serialport.h"
#include "core/board/devicestate.h"
#include "ui/status/devicestatus.h"

#include <QCheckBox>
#include <QComboBox>
#include <QElapsedTimer>
#include <QFile>
#include <QLabel>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <map>
#include <memory>

namespace {

QByteArray hex(const char *text) { return QByteArray::fromHex(QByteArray(text)); }

// Reads the tool's requests from the master side and answers from a script.
class ScriptedBoard
{
public:
    struct Request
    {
        qint64 ms;
        QByteArray bytes;
    };

    explicit ScriptedBoard(PtyPair &pty) : m_pty(pty)
    {
        m_clock.start();
        m_poll.setInterval(2);
        QObject::connect(&m_poll, &QTimer::timeout, [this] { poll(); });
        m_poll.start();
    }

    // The answer given to a request, byte for byte.
    std::map<QByteArray, QByteArray> answers;
    QList<Request> requests;
    // Called on each poll (the test watches the program's text members).
    std::function<void()> onPoll;

    qint64 now() const { return m_clock.elapsed(); }
    bool waitForRequests(int count, int ms = 3000)
    {
        return QTest::qWaitFor([&] { return requests.size() >= count; }, ms);
    }

private:
    static int frameLength(uint8_t function)
    {
        switch (function) {
        case 0x0F: return 10;
        case 0x88: return 13;
        case 0x10: return 14;
        default: return 8;
        }
    }
    void poll()
    {
        m_buffer += m_pty.readAvailable();
        while (m_buffer.size() >= 2 && m_buffer.size() >= frameLength(uint8_t(m_buffer[1]))) {
            const QByteArray frame = m_buffer.left(frameLength(uint8_t(m_buffer[1])));
            m_buffer.remove(0, frame.size());
            requests.append({now(), frame});
            const auto it = answers.find(frame);
            if (it != answers.end())
                m_pty.write(it->second);
        }
        if (onPoll)
            onPoll();
    }

    PtyPair &m_pty;
    QByteArray m_buffer;
    QElapsedTimer m_clock;
    QTimer m_poll;
};

} // namespace

class EndToEnd : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(pty.ok());
        ASSERT_TRUE(dir.isValid());
        ASSERT_TRUE(pty.linkAs(dir.path(), 1));
        w = startToolOnCom1(dir.path(), &dialogs); // a real QtSerialPort on the pseudo-terminal
        ASSERT_TRUE(w && w->MSComm->portOpen()) << dialogs.texts().join(QLatin1Char('|')).toStdString();
        ASSERT_TRUE(dialogs.messages.isEmpty());
        board = std::make_unique<ScriptedBoard>(pty);
    }
    void TearDown() override
    {
        board.reset();
        w.reset();
    }

    // Waits for the effect of an answer: the bytes reach the lamps and boxes
    // through the receive path and the reply parser.
    static bool waitForAnswer(const std::function<bool()> &done) { return QTest::qWaitFor(done, 3000); }
    bool lampLit(int i) const { return w->statusWindows()->currentDeviceState() && w->statusWindows()->currentDeviceState()->lamp(i); }

    PtyPair pty;
    QTemporaryDir dir;
    ScriptedDialogs dialogs;
    std::unique_ptr<relay> w;
    std::unique_ptr<ScriptedBoard> board;
};

#define EXPECT_ANSWER_APPLIED(done) EXPECT_TRUE(waitForAnswer(done))

TEST_F(EndToEnd, SearchAnswerSetsTheAddress)
{
    board->answers[hex("000600330001B9D4")] = hex("0034002181F2");
    control<QComboBox>(w.get(), QStringLiteral("Combo1"))->setEditText(QString());
    control<QPushButton>(w.get(), QStringLiteral("sdevice"))->click();
    ASSERT_TRUE(board->waitForRequests(1));
    EXPECT_EQ(board->requests[0].bytes, hex("000600330001B9D4"));
    EXPECT_TRUE(control<QPushButton>(w.get(), QStringLiteral("sdevice"))->isEnabled());
    EXPECT_ANSWER_APPLIED([&] { return control<QComboBox>(w.get(), QStringLiteral("Combo1"))->currentText() == QLatin1String("33"); });
}

TEST_F(EndToEnd, DeviceStatusReadsAtTheRightMomentsAndTheAnswersLightTheLamps)
{
    board->answers[hex("2101000000083AAC")] = hex("2101015ADA73");
    board->answers[hex("2102000000087EAC")] = hex("210201816A28");
    const qint64 t0 = board->now();
    control<QPushButton>(w.get(), QStringLiteral("Command1"))->click(); // returns after both reads went out
    ASSERT_NE(w->statusWindows()->statusWindow(), nullptr);
    ASSERT_TRUE(board->waitForRequests(2));
    EXPECT_EQ(board->requests[0].bytes, hex("2101000000083AAC"));
    EXPECT_EQ(board->requests[1].bytes, hex("2102000000087EAC"));
    // Lower bounds from a moment before the click: the peer may see a request
    // late (polling, a loaded machine), never early. The exact pacing is
    // checked with an injected waiter in the board session's own tests.
    EXPECT_GE(board->requests[0].ms - t0, 100);
    EXPECT_GE(board->requests[1].ms - t0, 600);

    // The relay answer was applied during the long wait, the input answer after it.
    devicestatus *win = w->statusWindows()->statusWindow();
    EXPECT_ANSWER_APPLIED([&] { return lampLit(10) && lampLit(17); });
    for (int k = 0; k < 8; ++k) {
        const bool relayOn = k == 1 || k == 3 || k == 4 || k == 6;
        EXPECT_EQ(win->litLamp(k)->isVisibleTo(win), relayOn) << k;
        EXPECT_EQ(win->relayCheck(k)->isChecked(), relayOn) << k;
        EXPECT_EQ(win->litLamp(10 + k)->isVisibleTo(win), k == 0 || k == 7) << k;
    }
}

TEST_F(EndToEnd, AllOnAllOffAndTheInputReportSwitch)
{
    devicestatus *win = w->statusWindows()->ShowDeviceStatus();
    // The board echoes writes; echoes are not answers the tool applies.
    board->answers[hex("210F0000000801FFBCCD")] = frames::closeFrame(hex("210F00000008"));
    // Reporting on: the board echoes, then reports input X02 by itself.
    board->answers[hex("2106137000014A35")] = hex("2106137000014A35") + frames::closeFrame(hex("21020104"));
    control<QPushButton>(win, QStringLiteral("OPENALL"))->click();
    control<QPushButton>(win, QStringLiteral("CLOSEALL"))->click();
    control<QPushButton>(win, QStringLiteral("OPENALL"))->click();
    ASSERT_TRUE(board->waitForRequests(3));
    EXPECT_EQ(board->requests[0].bytes, hex("210F0000000801FFBCCD"));
    EXPECT_EQ(board->requests[1].bytes, hex("210F000000080100FC8D"));
    EXPECT_EQ(board->requests[2].bytes, hex("210F0000000801FFBCCD"));
    for (int k = 0; k < 8; ++k)
        EXPECT_TRUE(win->relayCheck(k)->isChecked()) << k;

    QTest::mouseClick(control<QCheckBox>(win, QStringLiteral("Check1")), Qt::LeftButton);
    ASSERT_TRUE(board->waitForRequests(4));
    EXPECT_EQ(board->requests[3].bytes, hex("2106137000014A35"));
    QTest::mouseClick(control<QCheckBox>(win, QStringLiteral("Check1")), Qt::LeftButton);
    ASSERT_TRUE(board->waitForRequests(5));
    EXPECT_EQ(board->requests[4].bytes, hex("2106137000008BF5"));
    EXPECT_TRUE(dialogs.messages.isEmpty());

    // The board's own report lit X02; the writes changed no lamp.
    EXPECT_ANSWER_APPLIED([&] { return lampLit(12); });
    EXPECT_TRUE(win->litLamp(12)->isVisibleTo(win));
    EXPECT_FALSE(lampLit(10));
    for (int k = 0; k < 8; ++k)
        EXPECT_FALSE(lampLit(k)) << k;
}
