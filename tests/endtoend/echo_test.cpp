// An adapter that echoes (the virtual board's --echo) under the whole window:
// the bus-check line names the echo until echo suppression is on, and then
// every command works and the receive box holds only the board's answers.
#include "boardprocess.h"
#include "controls.h"
#include "realport.h"
#include "scripteddialogs.h"

#include "ui/app/relay.h"
#include "ui/terminal/receivepane.h"
#include "core/board/devicestate.h"
#include "core/protocol/frames.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

TEST(EchoingAdapter, TheLineNamesTheEchoUntilSuppressionTakesItOff)
{
    QTemporaryDir dir;
    ScriptedDialogs dialogs;
    BoardProcess board(dir.filePath(QStringLiteral("ports/COM1")), {QStringLiteral("--echo")});
    ASSERT_TRUE(board.start()) << board.error().toStdString();
    auto w = startToolOnCom1(dir.path(), &dialogs);
    ASSERT_TRUE(w && w->MSComm->portOpen());
    auto *echo = control<QCheckBox>(w.get(), QStringLiteral("ChkEcho"));
    EXPECT_FALSE(echo->accessibleName().isEmpty());
    auto *line = control<QLineEdit>(w.get(), QStringLiteral("TxtBusCheck"));
    auto *status = control<QPushButton>(w.get(), QStringLiteral("Command1"));
    ASSERT_EQ(board.command(QStringLiteral("relays 0x5a")), "ok");

    status->click();
    EXPECT_TRUE(QTest::qWaitFor([&] { return line->toolTip().contains(QStringLiteral("收到发送的回显：请打开回显抑制")); },
                                5000))
        << line->toolTip().toStdString();
    // Both reads answered (echoes still in flight would be the line's, not echo, once it is on).
    EXPECT_TRUE(QTest::qWaitFor([&] { return line->text().startsWith(QStringLiteral("应答2")); }, 5000))
        << line->text().toStdString();

    echo->click();
    ASSERT_TRUE(w->MSComm->echoSuppression());
    // Everything the receive box, the reply parser and the checks get from here on.
    QByteArray received;
    QObject::connect(w->receivePane(), &ReceivePane::bytesReceived, [&](const QByteArray &b) { received += b; });
    control<QPushButton>(w.get(), QStringLiteral("CmdClearReceive"))->click();
    control<QComboBox>(w.get(), QStringLiteral("Combo1"))->setEditText(QStringLiteral("1"));
    control<QPushButton>(w.get(), QStringLiteral("sdevice"))->click();
    EXPECT_TRUE(QTest::qWaitFor(
        [&] { return control<QComboBox>(w.get(), QStringLiteral("Combo1"))->currentText() == QLatin1String("33"); }, 5000));
    status->click();
    EXPECT_TRUE(QTest::qWaitFor([&] {
        const DeviceState *s = w->statusWindows()->currentDeviceState();
        return s && s->lamp(DeviceState::kRelayLampBase + 1) && s->lamp(DeviceState::kRelayLampBase + 3)
            && !s->lamp(DeviceState::kRelayLampBase);
    }, 5000));
    EXPECT_TRUE(received.contains(frames::closeFrame(QByteArray::fromHex("2101015A")))) << received.toHex().data();
    EXPECT_FALSE(received.contains(frames::ReadRelaysFrame(33))) << received.toHex().data();
    EXPECT_FALSE(received.contains(frames::SearchFrame())) << received.toHex().data();
}
