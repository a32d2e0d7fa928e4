// The status line, the open errors and the bus monitor in the window, on the fake port.
#include "controls.h"
#include "relayfixture.h"

#include "core/diag/answercheck.h"
#include "core/diag/busframemodel.h"
#include "ui/diag/diagnosticspanel.h"
#include "core/diag/busscan.h"
#include "ui/monitor/busscandialog.h"
#include "ui/port/portpanel.h"
#include "ui/port/portreconnect.h"
#include "core/protocol/frames.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFileInfo>
#include <QHash>
#include <QLabel>
#include <QSpinBox>
#include <QFile>
#include <QLineEdit>
#include <QPushButton>
#include <QTableView>
#include <QTest>

namespace {

// This fixture runs the window over the fake port. It provides port, dialogs, dir, w and
// startOpen(), and adds helpers that read the bus-check and status lines.
class DiagWindow : public RelayFixture
{
protected:
    QLineEdit *line() { return control<QLineEdit>(w.get(), QStringLiteral("TxtBusCheck")); }
    QLineEdit *status() { return control<QLineEdit>(w.get(), QStringLiteral("TxtStatus")); }
    // The scan dialog, opened from the monitor, set to read addresses 1..to or sweep the baud rates.
    BusScanDialog *scanDialog(int to, bool sweep)
    {
        w->diagnostics()->CmdBusMonitor_Click();
        QTest::mouseClick(control<QPushButton>(w->diagnostics()->monitor(), QStringLiteral("CmdBusScan")), Qt::LeftButton);
        BusScanDialog *dlg = w->diagnostics()->scanDialog();
        // A 20 ms timeout keeps each unanswered address short, so scans on the fake port end
        // quickly.
        w->diagnostics()->check()->client()->setTimeoutMs(20);
        control<QSpinBox>(dlg, QStringLiteral("TxtScanTo"))->setValue(to);
        control<QCheckBox>(dlg, QStringLiteral("ChkBaudSweep"))->setChecked(sweep);
        return dlg;
    }
    // The fake port's writes are returned in order, one entry per write call. Tests compare them
    // with the exact frames they expect.
    QList<QByteArray> written()
    {
        QList<QByteArray> out;
        for (const FakeSerialPort::Write &wr : port->writes)
            out << wr.bytes;
        return out;
    }
};

} // namespace

TEST_F(DiagWindow, TheLineSitsRightOfTheCounterButtonAndNothingMoved)
{
    // The positions are fixed values. The new line must fit between the clear-counter button and
    // the monitor button without moving the existing controls. The button's right edge must stay
    // at or below 1207.
    startOpen();
    const QRect counter = control<QPushButton>(w.get(), QStringLiteral("CmdClearCounter"))->geometry();
    EXPECT_EQ(counter, QRect(560, 656, 58, 20));
    EXPECT_EQ(control<QLineEdit>(w.get(), QStringLiteral("TxtStatus"))->geometry(), QRect(288, 656, 111, 18));
    EXPECT_GT(line()->geometry().left(), counter.right());
    const QRect button = control<QPushButton>(w.get(), QStringLiteral("CmdBusMonitor"))->geometry();
    EXPECT_GT(button.left(), line()->geometry().right());
    EXPECT_LE(button.right(), 1207);
    EXPECT_EQ(control<QPushButton>(w.get(), QStringLiteral("CmdBusMonitor"))->text(), QStringLiteral("总线监视"));
}

TEST_F(DiagWindow, AnOpeningWithoutPermissionNamesTheReasonBesideTheUnchangedMessage)
{
    startOpen();
    // Earlier messages are dropped, so first() below is the one from the failed opening.
    dialogs.messages.clear();
    port->failOpen = true;
    port->failReason = QStringLiteral("Permission denied");
    // The first click closes the port already opened by startOpen. The second tries to open it and
    // hits the fake failure.
    QTest::mouseClick(control<QPushButton>(w.get(), QStringLiteral("CmdSwitch")), Qt::LeftButton); // close
    QTest::mouseClick(control<QPushButton>(w.get(), QStringLiteral("CmdSwitch")), Qt::LeftButton); // open fails
    ASSERT_FALSE(dialogs.messages.isEmpty());
    // The message box text stays as it was. The explanation of the failure goes only into the
    // status tooltip and the bus-check line.
    EXPECT_EQ(dialogs.messages.first().text, QStringLiteral("没有成功，请重试"));
    const QString tip = control<QLineEdit>(w.get(), QStringLiteral("TxtStatus"))->toolTip();
    EXPECT_TRUE(tip.contains(QStringLiteral("dialout"))) << tip.toStdString();
    EXPECT_TRUE(line()->text().contains(QStringLiteral("dialout")));
    EXPECT_TRUE(line()->text().contains(QStringLiteral("Permission denied")));

    // A port held by another program is busy, not a missing right.
    port->failReason = QStringLiteral("Permission error while locking the device");
    QTest::mouseClick(control<QPushButton>(w.get(), QStringLiteral("CmdSwitch")), Qt::LeftButton);
    EXPECT_TRUE(line()->text().contains(QStringLiteral("其他程序占用"))) << line()->text().toStdString();

    // A good opening takes the reason out of the tooltip again.
    port->failOpen = false;
    QTest::mouseClick(control<QPushButton>(w.get(), QStringLiteral("CmdSwitch")), Qt::LeftButton);
    ASSERT_TRUE(port->portOpen());
    // Once an opening succeeds, the permission hint must be gone from the tooltip.
    EXPECT_FALSE(control<QLineEdit>(w.get(), QStringLiteral("TxtStatus"))->toolTip().contains(QStringLiteral("dialout")));
}

TEST_F(DiagWindow, ASearchAndItsAnswerAreRowsOfTheMonitorAndTheLineCountsThem)
{
    startOpen();
    // With the address box empty, the sdevice button sends the broadcast search, which row 0
    // names.
    control<QComboBox>(w.get(), QStringLiteral("Combo1"))->setEditText(QString());
    QTest::mouseClick(control<QPushButton>(w.get(), QStringLiteral("sdevice")), Qt::LeftButton);
    // The fake board's reply is wrapped by closeFrame and fed in as received bytes.
    port->receive(frames::closeFrame(QByteArray::fromHex("00340021")));
    // The window must be shown and active for the F12 key to reach it and open the monitor.
    w->show();
    w->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(w.get()));
    QTest::keyClick(w.get(), Qt::Key_F12);
    ASSERT_NE(w->diagnostics()->monitor(), nullptr);
    QTableView *grid = control<QTableView>(w->diagnostics()->monitor(), QStringLiteral("GridFrames"));
    ASSERT_TRUE(grid->isVisible());
    QAbstractItemModel *m = grid->model();
    // Two rows are expected, the broadcast search going out and its reply coming in. QTRY waits
    // because the rows may appear after the events are processed.
    QTRY_COMPARE(m->rowCount(), 2);
    EXPECT_EQ(m->index(0, BusFrameModel::Direction).data().toString(), QStringLiteral("发送"));
    EXPECT_EQ(m->index(0, BusFrameModel::Meaning).data().toString(), QStringLiteral("搜索地址（广播）"));
    EXPECT_EQ(m->index(1, BusFrameModel::Meaning).data().toString(), QStringLiteral("搜索应答 地址33"));
    EXPECT_EQ(m->index(1, BusFrameModel::Crc).data().toString(), QStringLiteral("正确"));
    EXPECT_TRUE(line()->text().startsWith(QStringLiteral("应答1 无应答0 校验错误0")));
    // The reply parser still found the address, as it always did.
    QTRY_COMPARE(control<QComboBox>(w.get(), QStringLiteral("Combo1"))->currentText(), QStringLiteral("33"));

    // Saved whole as CSV through the file dialog.
    const QString path = dir.filePath(QStringLiteral("bus.csv"));
    // The scripted file dialog answers with this path. The save writes three line ends for the two
    // frames in the grid.
    dialogs.fileAnswers << path;
    QTest::mouseClick(control<QPushButton>(w->diagnostics()->monitor(), QStringLiteral("CmdMonitorSave")), Qt::LeftButton);
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(f.readAll().count('\n'), 3);
}

TEST_F(DiagWindow, CountsThatChangeWithEveryAnswerAreShownInFramesAMessageAtOnce)
{
    startOpen();
    AnswerCheck *check = w->diagnostics()->check();
    // Each call sends a relay read to 33 and feeds back an answer at once, so every call adds
    // exactly one to answered.
    const auto answerRead = [&] {
        w->session()->send(frames::ReadRelaysFrame(33));
        port->receive(frames::closeFrame(QByteArray::fromHex("21010100")));
    };
    answerRead();
    ASSERT_EQ(check->answered(), 1);
    // The first count after a change is written to the line immediately.
    EXPECT_TRUE(line()->text().startsWith(QStringLiteral("应答1 "))); // the first at once
    // At polling's pace the line may wait for its frame, but the last count shows.
    for (int i = 0; i < 4; ++i)
        answerRead();
    // Four quick answers may be held back at polling's pace. The wait allows up to 5000 ms for the
    // line to reach the final count of 5.
    ASSERT_EQ(check->answered(), 5);
    EXPECT_TRUE(QTest::qWaitFor([&] { return line()->text().startsWith(QStringLiteral("应答5 ")); }, 5000));
    answerRead();
    // A note is written at once. It carries the latest count (6) with it, even though that count
    // was not yet shown, and puts the message at the end of the line.
    check->note(QStringLiteral("串口已重新连接")); // a message never waits
    EXPECT_TRUE(line()->text().startsWith(QStringLiteral("应答6 "))) << line()->text().toStdString();
    EXPECT_TRUE(line()->text().endsWith(QStringLiteral("串口已重新连接")));
}

TEST_F(DiagWindow, AReadToASilentBoardIsSaidOnTheLine)
{
    startOpen();
    // A 50 ms timeout lets the unanswered read to 33 fail quickly. No reply is fed to the fake
    // port.
    w->diagnostics()->check()->client()->setTimeoutMs(50);
    control<QComboBox>(w.get(), QStringLiteral("Combo1"))->setEditText(QStringLiteral("33"));
    w->session()->send(frames::ReadRelaysFrame(33));
    QTRY_VERIFY(line()->text().contains(QStringLiteral("地址33无应答（读继电器）")));
}

TEST_F(DiagWindow, EveryByteIsFramedOnlyWhileTheMonitorIsShown)
{
    startOpen();
    AnswerCheck *check = w->diagnostics()->check();
    // Framing of all bytes is off until the monitor is shown.
    EXPECT_FALSE(check->framing());
    // Each round: the monitor shown frames everything, closed nothing unasked.
    for (int round = 0; round < 2; ++round) {
        w->diagnostics()->CmdBusMonitor_Click();
        EXPECT_TRUE(check->framing()) << "round " << round;
        w->diagnostics()->monitor()->close();
        EXPECT_FALSE(check->framing()) << "round " << round;
    }
    // A frame nobody asked for while the monitor is closed never becomes a
    // row; the next one, with the monitor shown, does.
    QAbstractItemModel *rows = w->diagnostics()->frames();
    // Rows are counted from here, so only the two frames below matter. The first arrives while the
    // monitor is closed, the second while it is shown.
    const int before = rows->rowCount();
    port->receive(frames::closeFrame(QByteArray::fromHex("2101015A")));
    w->diagnostics()->CmdBusMonitor_Click();
    port->receive(frames::closeFrame(QByteArray::fromHex("210101A5")));
    QTRY_COMPARE(rows->rowCount(), before + 1);
    // The new row at index before holds the second frame's bytes. This proves the first one never
    // became a row.
    EXPECT_TRUE(rows->index(before, BusFrameModel::Bytes).data().toString().startsWith(QStringLiteral("21 01 01 A5")));
}

TEST_F(DiagWindow, ABoardCommandDuringAScanIsRefusedAndTheScanKeepsTheLine)
{
    startOpen();
    dialogs.messages.clear();
    BusScanDialog *dlg = scanDialog(3, false);
    auto *start = control<QPushButton>(dlg, QStringLiteral("CmdScanStart"));
    // The writes are cleared after the dialog opens, so the list holds only what goes out once the
    // scan starts.
    port->writes.clear();
    QTest::mouseClick(start, Qt::LeftButton);
    ASSERT_TRUE(dlg->scan()->running());
    QTest::mouseClick(control<QPushButton>(w.get(), QStringLiteral("CmdReset")), Qt::LeftButton);
    // The reset clicked during the scan is refused with a single message and sends nothing.
    EXPECT_EQ(dialogs.texts(), QStringList{QStringLiteral("正在进行总线扫描，请等扫描结束或取消后再发送命令")});
    QTRY_VERIFY_WITH_TIMEOUT(start->isEnabled(), 10000);
    // Only the scan's reads went out, one per address.
    EXPECT_EQ(written(), QList<QByteArray>({frames::ReadRelaysFrame(1), frames::ReadRelaysFrame(2), frames::ReadRelaysFrame(3)}));

    // Once the scan is over the command goes out as ever.
    QTest::mouseClick(control<QPushButton>(w.get(), QStringLiteral("CmdReset")), Qt::LeftButton);
    // After the scan, reset goes out to the address in the box, 33.
    EXPECT_EQ(written().last(), frames::ResetFrame(33));

    // A scan does not start while a paced command (the status read) is under way.
    QString refused;
    // The timer fires 20 ms into the status read started by Command1. The checks right after that
    // click rely on the click keeping the event loop turning past the timer, so refused is already
    // set.
    QTimer::singleShot(20, dlg, [&] {
        QTest::mouseClick(start, Qt::LeftButton);
        refused = control<QLabel>(dlg, QStringLiteral("LblScanState"))->text();
    });
    QTest::mouseClick(control<QPushButton>(w.get(), QStringLiteral("Command1")), Qt::LeftButton);
    EXPECT_EQ(refused, QStringLiteral("板命令正在进行，请等它结束后再扫描"));
    EXPECT_FALSE(dlg->scan()->running());
}

TEST_F(DiagWindow, TheBaudSweepGoesThroughThePortGroupAndAFailedReturnIsReported)
{
    startOpen();
    dialogs.messages.clear();
    BusScanDialog *dlg = scanDialog(1, true);
    QStringList shown;
    // Every time the port group reopens the port, the status line's text is recorded. This shows
    // each rate of the sweep was reached through the port group.
    QObject::connect(w->portGroup(), &PortPanel::portDisplayChanged, dlg, [&] { shown << status()->text(); });
    // The port will not open again once every rate was tried.
    QObject::connect(dlg->scan(), &BusScan::progress, dlg, [this](int done, int total) { port->failOpen = done == total; });
    auto *start = control<QPushButton>(dlg, QStringLiteral("CmdScanStart"));
    QTest::mouseClick(start, Qt::LeftButton);
    QTRY_VERIFY_WITH_TIMEOUT(start->isEnabled(), 20000);

    const QStringList rates = w->portGroup()->baudRates();
    // All 13 rates of the port group must have been opened and shown in the status line.
    ASSERT_EQ(rates.size(), 13);
    for (const QString &rate : rates) {
        EXPECT_TRUE(port->openedSettings.contains(rate + QStringLiteral(",N,8,1"))) << rate.toStdString();
        EXPECT_TRUE(shown.contains(QStringLiteral("STATUS：COM1 OPEND，") + rate + QStringLiteral(",N,8,1")))
            << rate.toStdString();
    }
    // The failed return gives a single message. The port stays closed, with the status line saying
    // so.
    EXPECT_EQ(dialogs.texts(), QStringList{QStringLiteral("没有成功，请重试")});
    EXPECT_FALSE(port->portOpen());
    EXPECT_EQ(status()->text(), QStringLiteral("STATUS：COM1  Cloced"));
    // The baud box still shows the port's own 9600, not the last swept rate.
    EXPECT_EQ(control<QComboBox>(w.get(), QStringLiteral("CboBaudrate"))->currentText(), QStringLiteral("9600"));
}

TEST_F(DiagWindow, AnAdapterBackUnderAnotherNumberWithItsSerialNumberIsOpenedThere)
{
    // COM1 and COM2 are links to two device nodes; the adapter is on the first.
    QDir(dir.path()).mkpath(QStringLiteral("ports"));
    const QString first = dir.filePath(QStringLiteral("ttyUSB0")), second = dir.filePath(QStringLiteral("ttyUSB1"));
    // Empty files stand in for the two device nodes. COM1 and COM2 are symbolic links to them.
    for (const QString &dev : {first, second}) {
        QFile f(dev);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    }
    ASSERT_TRUE(QFile::link(first, dir.filePath(QStringLiteral("ports/COM1"))));
    ASSERT_TRUE(QFile::link(second, dir.filePath(QStringLiteral("ports/COM2"))));
    startOpen();
    // Serial numbers are keyed by the canonical path of a node, the path a link resolves to.
    const auto node = [](const QString &path) { return QFileInfo(path).canonicalFilePath(); };
    QHash<QString, QString> serials{{node(first), QStringLiteral("FT1")}};
    auto *reconnect = w->portGroup()->findChild<PortReconnect *>();
    ASSERT_NE(reconnect, nullptr);
    reconnect->setSerialNumberLookup([&serials] { return serials; });
    // The watcher is told that port 1 was opened, and so learns the serial number found on that
    // node.
    reconnect->opened(1);

    // Pulled, and back as the second device node.
    port->lose();
    // Removing the first node leaves COM1 broken. The serial number now belongs to the second
    // node, so the watcher can only find the adapter through COM2.
    QFile::remove(first);
    serials = {{node(second), QStringLiteral("FT1")}};
    QTRY_VERIFY_WITH_TIMEOUT(port->portOpen(), 5000);
    // The reopen goes to port 2. The COM box, the status line and the bus-check note all name
    // COM2.
    EXPECT_EQ(port->openedPorts.last(), 2);
    EXPECT_EQ(control<QComboBox>(w.get(), QStringLiteral("CboCom"))->currentText(), QStringLiteral("COM2"));
    EXPECT_EQ(status()->text(), QStringLiteral("STATUS：COM2 OPEND，9600,N,8,1"));
    EXPECT_TRUE(line()->text().contains(QStringLiteral("串口已重新连接：STATUS：COM2"))) << line()->text().toStdString();
}
