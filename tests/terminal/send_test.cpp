// The send box on the main window: typing through real key events, sending,
// the TX counter and periodic sending.
#include "relayfixture.h"
#include "controls.h"

#include "core/util/gbk.h"
#include "core/protocol/frames.h"
#include "core/terminal/sendbox.h"

#include <QCheckBox>
#include <QCoreApplication>
#include <QInputMethodEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QTextBlock>
#include <QTimer>

namespace {
// The warning text the window shows when Send is clicked, or auto-send is ticked, while the port
// is closed; tests compare it through dialogs.texts().
const QString kPortNotOpen = QStringLiteral("串口没有打开，请打开串口");
// The warning text that every key press raises once fifty characters stand before the caret on a
// line.
const QString kTooLong = QStringLiteral("长度足够，不能再输入！");
} // namespace

// Fixture for the send pane on the main window. Its helpers reach the send box by the object name
// "TxtSend" and count lines and columns from 1, the same way sendbox::keyPress does.
class SendBox : public RelayFixture
{
protected:
    // Puts the caret on the given 1-based line after `col - 1` characters.
    void caret(int line, int col)
    {
        // findBlockByNumber counts blocks from 0, so line n of the box is block n - 1.
        QTextCursor c(control<QPlainTextEdit>(w.get(), QStringLiteral("TxtSend"))->document()->findBlockByNumber(line - 1));
        // Moves the caret col - 1 characters into the block: caret(3, 5) puts it after "H01:",
        // four characters from the line start.
        c.setPosition(c.block().position() + col - 1);
        // The cursor built above is separate from the widget's own cursor, so the caret moves only
        // when it is set back on the box.
        control<QPlainTextEdit>(w.get(), QStringLiteral("TxtSend"))->setTextCursor(c);
    }
    // The block text carries no line terminator, so expectations such as "H03:MLM" name only the
    // visible characters.
    QString line(int n) const { return control<QPlainTextEdit>(w.get(), QStringLiteral("TxtSend"))->document()->findBlockByNumber(n - 1).text(); }
    // Replaces the whole box content. Breaks written as "\n" here are turned into CR LF when the
    // box is sent.
    void setBox(const QString &plain) { control<QPlainTextEdit>(w.get(), QStringLiteral("TxtSend"))->setPlainText(plain); }
};

TEST_F(SendBox, StartsWithTheLampPatternInItsFontAndTheControlsInThePark)
{
    startOpen();
    // 188 bytes matches boxText(initialPlainText()) in the rule test: the 24 pattern lines, each
    // ended by CR LF, encoded as GBK.
    EXPECT_EQ(gbk::encode(w->sendPane()->SendBoxText()).size(), 188);
    EXPECT_EQ(control<QPlainTextEdit>(w.get(), QStringLiteral("TxtSend"))->font().pointSizeF(), 18.0);
    EXPECT_EQ(control<QPlainTextEdit>(w.get(), QStringLiteral("TxtSend"))->font().family(), "SimSun");
    EXPECT_EQ(line(1), "孔雀开屏");
    EXPECT_EQ(line(24), "E");
    EXPECT_EQ(control<QLabel>(w.get(), QStringLiteral("LblSend"))->text(), "发送的字符/数据");
    EXPECT_EQ(control<QLabel>(w.get(), QStringLiteral("Label11"))->text(), "十六进制发送");
    EXPECT_EQ(control<QLabel>(w.get(), QStringLiteral("LblAutoSend"))->text(), "自动发送(周期改变后重选)");
    EXPECT_EQ(control<QLabel>(w.get(), QStringLiteral("LblArtoSendCyc"))->text(), "自动发送周期：");
    EXPECT_EQ(control<QLabel>(w.get(), QStringLiteral("Label14"))->text(), "毫秒");
    EXPECT_EQ(control<QLineEdit>(w.get(), QStringLiteral("TxtAutoSendTime"))->text(), "1000");
    EXPECT_EQ(control<QPushButton>(w.get(), QStringLiteral("CmdClearSend"))->text(), "清空重填");
    EXPECT_EQ(control<QPushButton>(w.get(), QStringLiteral("CmdSend"))->text(), "发送");
    EXPECT_FALSE(control<QCheckBox>(w.get(), QStringLiteral("ChkHexSend"))->isChecked());
    EXPECT_FALSE(control<QCheckBox>(w.get(), QStringLiteral("ChkAutoSend"))->isChecked());
    EXPECT_FALSE(control<QTimer>(w.get(), QStringLiteral("TmrAutoSend"))->isActive());
    // Everything stands right of the client area, clear of the link and the About button.
    const QRect web = control<QLabel>(w.get(), QStringLiteral("LblWeb"))->geometry(), help = control<QPushButton>(w.get(), QStringLiteral("CmdHelp"))->geometry();
    // Each send-pane widget must lie inside the rectangle from 1224 to 1800 across and 300 to 650
    // down, in its parent's coordinates. None may overlap LblWeb or CmdHelp.
    for (QWidget *c : {static_cast<QWidget *>(control<QPlainTextEdit>(w.get(), QStringLiteral("TxtSend"))), static_cast<QWidget *>(control<QLabel>(w.get(), QStringLiteral("LblSend"))),
                       static_cast<QWidget *>(control<QCheckBox>(w.get(), QStringLiteral("ChkHexSend"))), static_cast<QWidget *>(control<QLabel>(w.get(), QStringLiteral("LblAutoSend"))),
                       static_cast<QWidget *>(control<QLineEdit>(w.get(), QStringLiteral("TxtAutoSendTime"))), static_cast<QWidget *>(control<QPushButton>(w.get(), QStringLiteral("CmdSend"))),
                       static_cast<QWidget *>(control<QPushButton>(w.get(), QStringLiteral("CmdClearSend"))), static_cast<QWidget *>(control<QPushButton>(w.get(), QStringLiteral("CmdSelectFile"))),
                       static_cast<QWidget *>(control<QPlainTextEdit>(w.get(), QStringLiteral("TxtSendPath"))), static_cast<QWidget *>(control<QPushButton>(w.get(), QStringLiteral("CmdSendFile"))),
                       static_cast<QWidget *>(control<QPushButton>(w.get(), QStringLiteral("CmdSaveDisp"))), static_cast<QWidget *>(control<QPlainTextEdit>(w.get(), QStringLiteral("TxtSavePath")))}) {
        const QRect g = c->geometry();
        EXPECT_GE(g.left(), 1224) << c->objectName().toStdString();
        EXPECT_GE(g.top(), 300) << c->objectName().toStdString();
        EXPECT_LE(g.right(), 1800) << c->objectName().toStdString();
        EXPECT_LE(g.bottom(), 650) << c->objectName().toStdString();
        EXPECT_FALSE(g.intersects(web)) << c->objectName().toStdString();
        EXPECT_FALSE(g.intersects(help)) << c->objectName().toStdString();
    }
}

TEST_F(SendBox, CaretPositionFollowsTheBoxCursor)
{
    startOpen();
    qint32 l = 0, c = 0;
    caret(3, 5);
    // Writes a 1-based line and column into l and c. The column is the number of characters before
    // the caret plus one, so caret(3, 5) reads back as 3 and 5.
    SendPane::GetCaretPos(control<QPlainTextEdit>(w.get(), QStringLiteral("TxtSend")), l, c);
    EXPECT_EQ(l, 3);
    EXPECT_EQ(c, 5);
    // With a selection: the line of its start, the column of its end.
    QTextCursor cur(control<QPlainTextEdit>(w.get(), QStringLiteral("TxtSend"))->document()->findBlockByNumber(1));
    cur.setPosition(cur.block().position() + 1);
    cur.setPosition(cur.block().position() + 4, QTextCursor::KeepAnchor);
    control<QPlainTextEdit>(w.get(), QStringLiteral("TxtSend"))->setTextCursor(cur);
    SendPane::GetCaretPos(control<QPlainTextEdit>(w.get(), QStringLiteral("TxtSend")), l, c);
    EXPECT_EQ(l, 2);
    EXPECT_EQ(c, 5);
}

TEST_F(SendBox, KeyEventsFollowTheTypingRule)
{
    startOpen();
    // Line 5: "m" becomes "M"; "x" and Enter insert nothing.
    caret(5, 7);
    // The caret stands after "H03:ML" (column 7). The rule converts 'm' to 'M' and inserts the
    // converted letter.
    QTest::keyClick(control<QPlainTextEdit>(w.get(), QStringLiteral("TxtSend")), Qt::Key_M);
    EXPECT_EQ(line(5), "H03:MLM");
    QTest::keyClick(control<QPlainTextEdit>(w.get(), QStringLiteral("TxtSend")), Qt::Key_X);
    QTest::keyClick(control<QPlainTextEdit>(w.get(), QStringLiteral("TxtSend")), Qt::Key_Return);
    EXPECT_EQ(line(5), "H03:MLM");
    // Still 25 blocks, so the refused Return added no new block.
    EXPECT_EQ(control<QPlainTextEdit>(w.get(), QStringLiteral("TxtSend"))->document()->blockCount(), 25);
    // After "H03:" backspace is refused, one letter on it erases.
    caret(5, 5);
    // Four characters ("H03:") before the caret: backspace is refused and the line is unchanged.
    QTest::keyClick(control<QPlainTextEdit>(w.get(), QStringLiteral("TxtSend")), Qt::Key_Backspace);
    EXPECT_EQ(line(5), "H03:MLM");
    caret(5, 6);
    // Five characters before the caret: backspace erases the first 'M', leaving "H03:LM".
    QTest::keyClick(control<QPlainTextEdit>(w.get(), QStringLiteral("TxtSend")), Qt::Key_Backspace);
    EXPECT_EQ(line(5), "H03:LM");

    // Line 2: digits only, and "S:" stays.
    caret(2, 6);
    // The caret is after "S:300". '7' is accepted; 'x' and 'a' (inside the refused range 96 to
    // 105) insert nothing.
    QTest::keyClick(control<QPlainTextEdit>(w.get(), QStringLiteral("TxtSend")), Qt::Key_7);
    QTest::keyClick(control<QPlainTextEdit>(w.get(), QStringLiteral("TxtSend")), Qt::Key_X);
    QTest::keyClick(control<QPlainTextEdit>(w.get(), QStringLiteral("TxtSend")), Qt::Key_A);
    EXPECT_EQ(line(2), "S:3007");
    caret(2, 4);
    // caret(2, 4) leaves three characters "S:3" before the caret, so the '3' is erased.
    QTest::keyClick(control<QPlainTextEdit>(w.get(), QStringLiteral("TxtSend")), Qt::Key_Backspace);
    EXPECT_EQ(line(2), "S:007");
    // The caret now sits right after "S:", where backspace is refused.
    QTest::keyClick(control<QPlainTextEdit>(w.get(), QStringLiteral("TxtSend")), Qt::Key_Backspace);
    EXPECT_EQ(line(2), "S:007");

    // Delete and the arrows pass unfiltered.
    caret(3, 1);
    // Delete goes past the typing rule, so even the protected head loses its 'H', and no warning
    // is shown.
    QTest::keyClick(control<QPlainTextEdit>(w.get(), QStringLiteral("TxtSend")), Qt::Key_Delete);
    EXPECT_EQ(line(3), "01:ML");
    EXPECT_TRUE(dialogs.messages.isEmpty());

    // Line 1 is free.
    caret(1, 5);
    QTest::keyClicks(control<QPlainTextEdit>(w.get(), QStringLiteral("TxtSend")), QStringLiteral("ab"));
    EXPECT_EQ(line(1), "孔雀开屏ab");
}

TEST_F(SendBox, FiftyCharactersBeforeTheCaretWarnOncePerKey)
{
    startOpen();
    setBox(QString(50, QLatin1Char('a')) + QStringLiteral("\nS:1\n"));
    // Column 51 means 50 characters before the caret, where keyPress answers Warn for every key.
    caret(1, 51);
    QTest::keyClick(control<QPlainTextEdit>(w.get(), QStringLiteral("TxtSend")), Qt::Key_B);
    ASSERT_EQ(dialogs.messages.size(), 1);
    EXPECT_EQ(dialogs.messages[0].text, kTooLong);
    EXPECT_EQ(dialogs.messages[0].title, "KestruneV1.0");
    EXPECT_EQ(dialogs.messages[0].icon, Dialogs::Warning);
    QTest::keyClick(control<QPlainTextEdit>(w.get(), QStringLiteral("TxtSend")), Qt::Key_Backspace);
    QTest::keyClick(control<QPlainTextEdit>(w.get(), QStringLiteral("TxtSend")), Qt::Key_Return);
    // Backspace and Return warn as well, one message each: 1 + 2 = 3. The line kept its 50
    // characters, so nothing was deleted or inserted.
    EXPECT_EQ(dialogs.messages.size(), 3);
    EXPECT_EQ(line(1), QString(50, QLatin1Char('a')));
    // One character less before the caret: typing works again.
    caret(1, 50);
    // With 49 characters before the caret the key is accepted: the last 'a' is erased and no new
    // warning appears.
    QTest::keyClick(control<QPlainTextEdit>(w.get(), QStringLiteral("TxtSend")), Qt::Key_Backspace);
    EXPECT_EQ(line(1).size(), 49);
    EXPECT_EQ(dialogs.messages.size(), 3);
}

TEST_F(SendBox, SendButtonWritesTheBoxAsTextOrHexAndTheCounterCountsWrittenBytesOnce)
{
    startOpen();
    ASSERT_EQ(w->counters()->TxTotal(), 0);
    // A board command counts its frame once, sent by whoever.
    const QByteArray search = frames::SearchFrame();
    // writes[0] is this frame, and the counter rises by exactly its size.
    ASSERT_TRUE(w->session()->send(search));
    EXPECT_EQ(w->counters()->TxTotal(), search.size());
    // The send event of the port adds nothing on top.
    port->sendEvent();
    EXPECT_EQ(w->counters()->TxTotal(), search.size());

    // Text mode: the box in GBK with CR LF line ends.
    QTest::mouseClick(control<QPushButton>(w.get(), QStringLiteral("CmdSend")), Qt::LeftButton);
    ASSERT_EQ(port->writes.size(), 2);
    EXPECT_EQ(port->writes[1].bytes, gbk::encode(w->sendPane()->SendBoxText()));
    EXPECT_EQ(port->writes[1].bytes.size(), 188);
    EXPECT_EQ(w->counters()->TxTotal(), search.size() + 188);
    // The TX field shows "TX:" followed by the same running total as TxTotal().
    EXPECT_EQ(control<QLineEdit>(w.get(), QStringLiteral("TxtTXCount"))->text(), QStringLiteral("TX:%1").arg(search.size() + 188));

    // Hex mode: the leading hex run of the box.
    control<QCheckBox>(w.get(), QStringLiteral("ChkHexSend"))->setChecked(true);
    // The hex run stops at the line break, so only 01 02 ff goes out and the total grows by 3.
    setBox(QStringLiteral("01 02 ff\n03"));
    QTest::mouseClick(control<QPushButton>(w.get(), QStringLiteral("CmdSend")), Qt::LeftButton);
    ASSERT_EQ(port->writes.size(), 3);
    EXPECT_EQ(port->writes[2].bytes, QByteArray::fromHex("0102ff"));
    EXPECT_EQ(w->counters()->TxTotal(), search.size() + 188 + 3);

    // Nothing to send: nothing written, nothing counted.
    setBox(sendbox::initialPlainText());
    // In hex mode the initial pattern yields no bytes, because its first character is not a hex
    // digit, so nothing is written.
    QTest::mouseClick(control<QPushButton>(w.get(), QStringLiteral("CmdSend")), Qt::LeftButton);
    control<QCheckBox>(w.get(), QStringLiteral("ChkHexSend"))->setChecked(false);
    QTest::mouseClick(control<QPushButton>(w.get(), QStringLiteral("CmdClearSend")), Qt::LeftButton);
    EXPECT_TRUE(control<QPlainTextEdit>(w.get(), QStringLiteral("TxtSend"))->toPlainText().isEmpty());
    // In text mode an emptied box gives an empty boxText, so this click writes nothing either, and
    // it shows no dialog while the port is open.
    QTest::mouseClick(control<QPushButton>(w.get(), QStringLiteral("CmdSend")), Qt::LeftButton);
    EXPECT_EQ(port->writes.size(), 3);
    EXPECT_EQ(w->counters()->TxTotal(), search.size() + 188 + 3);
    EXPECT_TRUE(dialogs.messages.isEmpty());

    // With the port closed: the warning, nothing written.
    port->setPortOpen(false);
    // With the port closed, one click gives exactly one warning and no write.
    QTest::mouseClick(control<QPushButton>(w.get(), QStringLiteral("CmdSend")), Qt::LeftButton);
    EXPECT_EQ(dialogs.texts(), QStringList{kPortNotOpen});
    EXPECT_EQ(dialogs.messages[0].icon, Dialogs::Warning);
    EXPECT_EQ(port->writes.size(), 3);
}

TEST_F(SendBox, PeriodicSendingKeepsItsPeriodAndStopsWhenUnchecked)
{
    startOpen();
    control<QLineEdit>(w.get(), QStringLiteral("TxtAutoSendTime"))->setText(QStringLiteral("60"));
    control<QCheckBox>(w.get(), QStringLiteral("ChkHexSend"))->setChecked(true);
    // With hex on, each tick sends the two bytes aa 55.
    setBox(QStringLiteral("AA55"));
    // Taken before the click, so every lower bound below is measured from the moment the box is
    // ticked.
    const qint64 started = port->elapsedMs();
    QTest::mouseClick(control<QCheckBox>(w.get(), QStringLiteral("ChkAutoSend")), Qt::LeftButton);
    ASSERT_TRUE(control<QCheckBox>(w.get(), QStringLiteral("ChkAutoSend"))->isChecked());
    EXPECT_TRUE(control<QTimer>(w.get(), QStringLiteral("TmrAutoSend"))->isActive());
    EXPECT_EQ(control<QTimer>(w.get(), QStringLiteral("TmrAutoSend"))->interval(), 60);
    ASSERT_TRUE(QTest::qWaitFor([&] { return port->writes.size() >= 4; }, 5000));
    // A timer that ran late catches up with its schedule, so single gaps may
    // be shorter than the period; but the i-th send never comes before i
    // periods have passed since the box was ticked.
    for (int i = 0; i < port->writes.size(); ++i)
        EXPECT_GE(port->writes[i].ms - started, 60 * (i + 1) - 1) << i;
    // All writes in this test come from the timer, and each carries the same two bytes.
    for (const auto &wr : port->writes)
        EXPECT_EQ(wr.bytes, QByteArray::fromHex("aa55"));

    // A changed period applies only after checking again.
    control<QLineEdit>(w.get(), QStringLiteral("TxtAutoSendTime"))->setText(QStringLiteral("250ms"));
    // Editing the period field alone leaves the running timer at 60 ms.
    EXPECT_EQ(control<QTimer>(w.get(), QStringLiteral("TmrAutoSend"))->interval(), 60);
    control<QCheckBox>(w.get(), QStringLiteral("ChkAutoSend"))->setChecked(false);
    EXPECT_FALSE(control<QTimer>(w.get(), QStringLiteral("TmrAutoSend"))->isActive());
    const int n = port->writes.size();
    // n and restarted mark where the second run begins; only writes from index n on belong to it.
    const qint64 restarted = port->elapsedMs();
    control<QCheckBox>(w.get(), QStringLiteral("ChkAutoSend"))->setChecked(true);
    // On checking again the field is read anew: "250ms" parses to 250.
    EXPECT_EQ(control<QTimer>(w.get(), QStringLiteral("TmrAutoSend"))->interval(), 250);
    EXPECT_TRUE(control<QTimer>(w.get(), QStringLiteral("TmrAutoSend"))->isActive());
    // The next send comes a whole new period after checking again: nothing
    // was sent while the box was unchecked.
    ASSERT_TRUE(QTest::qWaitFor([&] { return port->writes.size() > n; }, 5000));
    // At least 249 ms (250 less 1 ms of slack) after checking again, so the old 60 ms schedule did
    // not carry over.
    EXPECT_GE(port->writes[n].ms - restarted, 249);
    control<QCheckBox>(w.get(), QStringLiteral("ChkAutoSend"))->setChecked(false);
    const int m = port->writes.size();

    // A period that does not start with a number leaves the timer inactive.
    control<QLineEdit>(w.get(), QStringLiteral("TxtAutoSendTime"))->setText(QStringLiteral("x100"));
    control<QCheckBox>(w.get(), QStringLiteral("ChkAutoSend"))->setChecked(true);
    EXPECT_FALSE(control<QTimer>(w.get(), QStringLiteral("TmrAutoSend"))->isActive());
    // Lets any pending events run. Still no write and no dialog follow.
    QCoreApplication::processEvents();
    EXPECT_EQ(port->writes.size(), m);
    EXPECT_TRUE(dialogs.messages.isEmpty());
}

TEST_F(SendBox, TicksWithThePortClosedSendAndShowNothingAndCheckingThenIsRefused)
{
    startOpen();
    // A 20 ms period, so several ticks pass quickly once the port is closed.
    control<QLineEdit>(w.get(), QStringLiteral("TxtAutoSendTime"))->setText(QStringLiteral("20"));
    control<QCheckBox>(w.get(), QStringLiteral("ChkAutoSend"))->setChecked(true);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !port->writes.isEmpty(); }, 2000));
    port->setPortOpen(false);
    const int n = port->writes.size();
    // Several ticks run with the port closed.
    QSignalSpy ticks(control<QTimer>(w.get(), QStringLiteral("TmrAutoSend")), &QTimer::timeout);
    ASSERT_TRUE(QTest::qWaitFor([&] { return ticks.size() >= 3; }, 5000));
    // Closing the port does not stop the timer; its ticks do nothing.
    EXPECT_TRUE(control<QTimer>(w.get(), QStringLiteral("TmrAutoSend"))->isActive());
    EXPECT_EQ(port->writes.size(), n);
    // These ticks stay silent, unlike the Send button, which warns when the port is closed.
    EXPECT_TRUE(dialogs.messages.isEmpty());

    // Unchecking from code stops the timer before the refused click below.
    control<QCheckBox>(w.get(), QStringLiteral("ChkAutoSend"))->setChecked(false);
    // A user click that tries to check the box while the port is closed leaves it unchecked and
    // the timer stopped, and shows exactly one warning.
    QTest::mouseClick(control<QCheckBox>(w.get(), QStringLiteral("ChkAutoSend")), Qt::LeftButton);
    EXPECT_FALSE(control<QCheckBox>(w.get(), QStringLiteral("ChkAutoSend"))->isChecked());
    EXPECT_FALSE(control<QTimer>(w.get(), QStringLiteral("TmrAutoSend"))->isActive());
    EXPECT_EQ(dialogs.texts(), QStringList{kPortNotOpen});
    EXPECT_EQ(dialogs.messages[0].icon, Dialogs::Warning);
}

TEST_F(SendBox, InputMethodCommitsFollowTheRuleCharacterByCharacter)
{
    startOpen();
    // Delivers text the way an input method commits it, in one event carrying only a commit
    // string.
    auto commit = [&](const QString &text) {
        QInputMethodEvent e;
        e.setCommitString(text);
        QCoreApplication::sendEvent(control<QPlainTextEdit>(w.get(), QStringLiteral("TxtSend")), &e);
    };
    caret(1, 5);
    commit(QStringLiteral("灯"));
    EXPECT_EQ(line(1), "孔雀开屏灯");
    caret(4, 7);
    // Each character is judged at the caret as it advances: '灯' is refused, 'm' becomes 'M', '孔'
    // is refused and 'L' is accepted, so "ML" is appended.
    commit(QStringLiteral("灯m孔L"));
    EXPECT_EQ(line(4), "H02:MLML");
    caret(2, 6);
    // The full-width '５' is refused and the ASCII '9' is accepted, giving "S:3009".
    commit(QStringLiteral("５9"));
    EXPECT_EQ(line(2), "S:3009");
    // Characters the rule refuses are dropped without any dialog.
    EXPECT_TRUE(dialogs.messages.isEmpty());
}
