// The status line against the virtual board playing its faults.
#include "boardprocess.h"
#include "controls.h"
#include "realport.h"
#include "scripteddialogs.h"

#include "ui/app/relay.h"
#include "core/board/boardsession.h"
#include "core/diag/answercheck.h"
#include "core/diag/busframemodel.h"
#include "ui/diag/diagnosticspanel.h"
#include "ui/monitor/busscandialog.h"
#include "core/protocol/rtuclient.h"
#include "ui/port/portreconnect.h"
#include "ui/port/portpanel.h"
#include "core/protocol/frames.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QSpinBox>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

namespace {

class DiagBoard : public ::testing::Test
{
protected:
    // The tool on COM1, the board behind it with these arguments.
    void start(const QStringList &boardArgs)
    {
        board = std::make_unique<BoardProcess>(dir.filePath(QStringLiteral("ports/COM1")), boardArgs);
        ASSERT_TRUE(board->start()) << board->error().toStdString();
        w = startToolOnCom1(dir.path(), &dialogs);
        ASSERT_TRUE(w && w->MSComm->portOpen());
    }
    void TearDown() override
    {
        w.reset();
        if (board)
            board->quit();
    }
    // Every status assertion in these tests reads the bus-check line's current text through this
    // helper.
    QString line() { return control<QLineEdit>(w.get(), QStringLiteral("TxtBusCheck"))->text(); }
    // The answer checker owns the answered, no-answer, CRC-error and late-answer counters, and the
    // client whose timeout the scan helper lowers.
    AnswerCheck *check() { return w->diagnostics()->check(); }
    // Opens the scan from the monitor, runs it and gives the list of boards found.
    QListWidget *scan(int to, bool sweep)
    {
        // The scan button lives in the bus monitor, so the monitor is opened first; the click on
        // the next line then creates the dialog that scanDialog() returns.
        w->diagnostics()->CmdBusMonitor_Click();
        QTest::mouseClick(control<QPushButton>(w->diagnostics()->monitor(), QStringLiteral("CmdBusScan")), Qt::LeftButton);
        QWidget *dlg = w->diagnostics()->scanDialog();
        // A 150 ms timeout keeps a scan short: reading addresses 1 to 25 with none answering waits
        // about 25 × 150 = 3750 ms, far inside the 60 s allowed below.
        check()->client()->setTimeoutMs(150);
        control<QSpinBox>(dlg, QStringLiteral("TxtScanTo"))->setValue(to);
        control<QCheckBox>(dlg, QStringLiteral("ChkBaudSweep"))->setChecked(sweep);
        QPushButton *start = control<QPushButton>(dlg, QStringLiteral("CmdScanStart"));
        QTest::mouseClick(start, Qt::LeftButton);
        // The start button greys out as soon as the scan runs. Its coming back is the only
        // end-of-scan signal the helper waits on.
        EXPECT_FALSE(start->isEnabled());
        EXPECT_TRUE(QTest::qWaitFor([start] { return start->isEnabled(); }, 60000));
        return control<QListWidget>(dlg, QStringLiteral("LstScanFound"));
    }
    // The item texts are gathered in row order, so comparing them with an expected list also
    // checks the order in which boards were found.
    static QStringList texts(QListWidget *list)
    {
        QStringList t;
        for (int i = 0; i < list->count(); ++i)
            t << list->item(i)->text();
        return t;
    }

    // The temporary directory holds the port paths the board and the tool share. As a member it
    // outlives TearDown, so the board quits before the directory goes.
    QTemporaryDir dir;
    ScriptedDialogs dialogs;
    std::unique_ptr<BoardProcess> board;
    std::unique_ptr<relay> w;
};

} // namespace

TEST_F(DiagBoard, ASilentBoardAWrongAddressAndCorruptAnswersAreEachNamed)
{
    // Only address 5 is present on the virtual board, so address 33, which the tool reads
    // elsewhere, is a wrong address here.
    start({QStringLiteral("--address"), QStringLiteral("5")});
    w->session()->send(frames::ReadRelaysFrame(5));
    QTRY_COMPARE_WITH_TIMEOUT(check()->answered(), 1, 5000);
    // No board sits at 33. The line must name that address and the command (a relay read) rather
    // than only count a missing answer.
    w->session()->send(frames::ReadRelaysFrame(33));
    QTRY_VERIFY_WITH_TIMEOUT(line().contains(QStringLiteral("地址33无应答（读继电器）")), 5000);

    // From here the board's answers fail their CRC check.
    ASSERT_EQ(board->command(QStringLiteral("corrupt on")), QStringLiteral("ok"));
    for (int i = 1; i <= 3; ++i) {
        // Each read waits until its CRC error is counted before the next goes out, so the three
        // requests never overlap. The count climbs 1, 2, 3 with i.
        w->session()->send(frames::ReadRelaysFrame(5));
        QTRY_COMPARE_WITH_TIMEOUT(check()->crcErrors(), i, 5000);
    }
    EXPECT_TRUE(line().contains(QStringLiteral("校验错误3次：请检查波特率和接线"))) << line().toStdString();
}

TEST_F(DiagBoard, TwoBoardsOnOneAddressGiveGarbageNeverAnAnswer)
{
    // A twin board answers alongside the first, so replies collide on the line.
    start({QStringLiteral("--twin")});
    w->session()->send(frames::ReadRelaysFrame(33));
    // A collision may reach the tool as a corrupt frame or as nothing recognizable. Either way
    // exactly one of the two counters rises, and answered must stay 0.
    QTRY_VERIFY_WITH_TIMEOUT(check()->crcErrors() + check()->noAnswer() == 1, 5000);
    EXPECT_EQ(check()->answered(), 0);
}

TEST_F(DiagBoard, ABoardOnAnotherBaudRateStaysSilentUntilTheLineMatches)
{
    // The board listens at 19200 while the tool opens at 9600, the rate the sweep test shows the
    // port returning to.
    start({QStringLiteral("--line"), QStringLiteral("19200,N")});
    w->session()->send(frames::ReadRelaysFrame(33));
    QTRY_COMPARE_WITH_TIMEOUT(check()->noAnswer(), 1, 5000);
    // Reopened at the board's rate by the port group, as the baud box does:
    // the answer awaited on the old line is no longer looked for.
    w->portGroup()->setBaudRate(QStringLiteral("19200"));
    // The settings string has the form baud,parity,data bits,stop bits. The port must be open
    // again before the next read is sent.
    ASSERT_EQ(w->MSComm->settings(), QStringLiteral("19200,N,8,1"));
    ASSERT_TRUE(w->MSComm->portOpen());
    w->session()->send(frames::ReadRelaysFrame(33));
    QTRY_COMPARE_WITH_TIMEOUT(check()->answered(), 1, 5000);
}

TEST_F(DiagBoard, TheScanFindsEveryBoardOfTheLineAndNothingElse)
{
    // Boards answer at 3, 7 and 20. A plain scan of 1 to 25 must list exactly those, in address
    // order.
    start({QStringLiteral("--address"), QStringLiteral("3,7,20")});
    QListWidget *found = scan(25, false);
    EXPECT_EQ(texts(found), QStringList({QStringLiteral("地址3"), QStringLiteral("地址7"), QStringLiteral("地址20")}));
    // Row 1 is address 7. Double-clicking it copies that address into the address box Combo1.
    emit found->itemDoubleClicked(found->item(1));
    EXPECT_EQ(control<QComboBox>(w.get(), QStringLiteral("Combo1"))->currentText(), QStringLiteral("7"));
}

TEST_F(DiagBoard, TheBaudSweepFindsABoardAt19200AndPutsThePortBack)
{
    start({QStringLiteral("--line"), QStringLiteral("19200,N")});
    // A sweep of address 1 only still finds the board at its default address 33. Its label carries
    // the rate it answered at.
    QListWidget *found = scan(1, true);
    EXPECT_TRUE(texts(found).contains(QStringLiteral("地址33（19200波特）"))) << texts(found).join(' ').toStdString();
    // After the sweep the port is back at its own 9600 and still open, not left at the last rate
    // tried.
    EXPECT_EQ(w->MSComm->settings(), QStringLiteral("9600,N,8,1"));
    EXPECT_TRUE(w->MSComm->portOpen());
    // indexOf gives -1 when the label is missing. The assertion stops item(-1) from being
    // double-clicked.
    const int row = int(texts(found).indexOf(QStringLiteral("地址33（19200波特）")));
    ASSERT_GE(row, 0);
    emit found->itemDoubleClicked(found->item(row));
    // Double-clicking the found row reopens the port at the board's rate and sets its address.
    EXPECT_EQ(w->MSComm->settings(), QStringLiteral("19200,N,8,1"));
    EXPECT_EQ(control<QComboBox>(w.get(), QStringLiteral("Combo1"))->currentText(), QStringLiteral("33"));
}

TEST_F(DiagBoard, ALostPortIsOpenedAgainWhenTheBoardComesBackButNeverAfterTheSwitchClosedIt)
{
    start({});
    // The settings are taken before the loss, so the reopened port can be checked against them.
    const QString settings = w->MSComm->settings();
    // "vanish" takes the board's port path away. The tool notices on its own, closes the port and
    // says so on the line.
    ASSERT_EQ(board->command(QStringLiteral("vanish")), QStringLiteral("ok"));
    QTRY_VERIFY_WITH_TIMEOUT(!w->MSComm->portOpen(), 5000);
    EXPECT_TRUE(line().contains(QStringLiteral("串口已断开"))) << line().toStdString();
    ASSERT_EQ(board->command(QStringLiteral("back")), QStringLiteral("ok"));
    QTRY_VERIFY_WITH_TIMEOUT(w->MSComm->portOpen(), 5000);
    EXPECT_EQ(w->MSComm->settings(), settings);
    EXPECT_TRUE(line().contains(QStringLiteral("串口已重新连接"))) << line().toStdString();
    // A read answered after the reopen shows the port really carries traffic again, not just that
    // it reports itself open.
    w->session()->send(frames::ReadRelaysFrame(33));
    QTRY_COMPARE_WITH_TIMEOUT(check()->answered(), 1, 5000);

    // Closed with the switch: the board going and coming changes nothing.
    QTest::mouseClick(control<QPushButton>(w.get(), QStringLiteral("CmdSwitch")), Qt::LeftButton);
    ASSERT_FALSE(w->MSComm->portOpen());
    ASSERT_EQ(board->command(QStringLiteral("vanish")), QStringLiteral("ok"));
    ASSERT_EQ(board->command(QStringLiteral("back")), QStringLiteral("ok"));
    // The reconnect watcher is a child of the port group. After a close by the switch it must not
    // be watching, so the board's return cannot reopen the port.
    PortReconnect *reconnect = w->portGroup()->findChild<PortReconnect *>();
    ASSERT_NE(reconnect, nullptr);
    EXPECT_FALSE(reconnect->watching());
    EXPECT_FALSE(w->MSComm->portOpen());
}

TEST_F(DiagBoard, ALateBoardsAnswersAreNamedLateAndNeverConfirmTheNextStep)
{
    // Each answer comes 350 ms after its request, past the 244 ms the
    // window waits at 9600 baud; step 3 is lost on the line. The window's
    // download goes on every 250 ms, so each late echo arrives while the
    // next step waits, and every step's echo is the same eight bytes.
    start({QStringLiteral("--delay"), QStringLiteral("350")});
    // "lose 3" drops the third download step before it reaches the board.
    ASSERT_EQ(board->command(QStringLiteral("lose 3")), QStringLiteral("ok"));
    QTest::mouseClick(control<QPushButton>(w.get(), QStringLiteral("writefirst")), Qt::LeftButton);
    // Both conditions are needed: seven late echoes counted and the client idle. The eighth step
    // has to time out before the counters are final.
    QTRY_VERIFY_WITH_TIMEOUT(check()->lateAnswers() == 7 && !check()->client()->busy(), 10000);
    EXPECT_EQ(check()->answered(), 0);
    // All eight steps count as no answer. Seven are late and one was lost, and a late echo never
    // confirms the step then waiting.
    EXPECT_EQ(check()->noAnswer(), 8);
    EXPECT_TRUE(line().contains(QStringLiteral(" 迟到7｜地址33的应答迟到（写程序步，请求后"))) << line().toStdString();

    // The monitor marks each late echo.
    BusFrameModel *rows = w->diagnostics()->frames();
    // The model is flushed before counting, so every received frame is a row when the meanings are
    // read.
    rows->flush();
    int late = 0;
    for (int i = 0; i < rows->rowCount(); ++i)
        late += rows->index(i, BusFrameModel::Meaning).data().toString().contains(QStringLiteral("迟到的应答")) ? 1 : 0;
    EXPECT_EQ(late, 7);
    EXPECT_EQ(board->state().frames, 7); // step 3 never reached the board
}
