// The About window and the web link.
#include "relayfixture.h"
#include "controls.h"

#include "ui/app/frmhelp.h"

#include <QApplication>
#include <QLabel>
#include <QMouseEvent>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>

namespace {
// Gathers the top-level FrmHelp windows that are still visible, so a window that has been closed
// but not yet deleted is not counted as open.
QList<FrmHelp *> openAboutWindows()
{
    QList<FrmHelp *> out;
    for (QWidget *w : QApplication::topLevelWidgets())
        if (auto *f = qobject_cast<FrmHelp *>(w); f && f->isVisible())
            out << f;
    return out;
}

// Sends a move with no button straight to the target instead of moving the real pointer; the local
// point is mapped to global so both positions in the event agree.
void moveOver(QWidget *target, QPoint local)
{
    QMouseEvent e(QEvent::MouseMove, QPointF(local), QPointF(target->mapToGlobal(local)), Qt::NoButton,
                  Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(target, &e);
}

// The link label's hover state is checked through this palette role.
QColor textColor(QWidget *w)
{
    return w->palette().color(QPalette::WindowText);
}
} // namespace

using About = RelayFixture;

TEST_F(About, HelpButtonShowsOneWindowAndANewOneAfterClosing)
{
    start();
    EXPECT_EQ(control<QPushButton>(w.get(), QStringLiteral("CmdHelp"))->text(), "关于");
    EXPECT_EQ(control<QPushButton>(w.get(), QStringLiteral("CmdHelp"))->geometry(), QRect(1224, 632, 58, 20));
    // Three presses in a row must still leave exactly one About window, so the button reuses an
    // open window instead of opening more.
    QTest::mouseClick(control<QPushButton>(w.get(), QStringLiteral("CmdHelp")), Qt::LeftButton);
    QTest::mouseClick(control<QPushButton>(w.get(), QStringLiteral("CmdHelp")), Qt::LeftButton);
    QTest::mouseClick(control<QPushButton>(w.get(), QStringLiteral("CmdHelp")), Qt::LeftButton);
    auto open = openAboutWindows();
    ASSERT_EQ(open.size(), 1);
    FrmHelp *first = open[0];
    EXPECT_EQ(w->about()->aboutWindow(), first);
    EXPECT_EQ(first->windowTitle(), "关于DorrinV1.0");
    EXPECT_EQ(first->size(), QSize(339, 199));
    EXPECT_EQ(control<QPlainTextEdit>(first, QStringLiteral("Txt"))->objectName(), "Txt");
    EXPECT_EQ(control<QPlainTextEdit>(first, QStringLiteral("Txt"))->geometry(), QRect(8, 8, 281, 121));
    EXPECT_TRUE(control<QPlainTextEdit>(first, QStringLiteral("Txt"))->isReadOnly());
    EXPECT_TRUE(control<QPlainTextEdit>(first, QStringLiteral("Txt"))->toPlainText().startsWith(QStringLiteral("Kestrune V1.0")));
    EXPECT_EQ(control<QPushButton>(first, QStringLiteral("CmdAssurance"))->text(), "确  定");
    EXPECT_EQ(control<QPushButton>(first, QStringLiteral("CmdAssurance"))->geometry(), QRect(208, 16, 73, 25));
    // The button is in front of the text box it overlaps.
    EXPECT_EQ(first->childAt(240, 28), control<QPushButton>(first, QStringLiteral("CmdAssurance")));
    // Kept so the window opened after closing can be checked to show the same text.
    const QString text = control<QPlainTextEdit>(first, QStringLiteral("Txt"))->toPlainText();

    // The guarded pointer turns null once the closed window is deleted, so deletion can be tested
    // without touching a dangling pointer.
    QPointer<FrmHelp> old(first);
    QTest::mouseClick(control<QPushButton>(first, QStringLiteral("CmdAssurance")), Qt::LeftButton);
    // The panel drops its window as soon as the OK button is clicked, before any deferred deletion
    // has run.
    EXPECT_EQ(w->about()->aboutWindow(), nullptr);
    EXPECT_TRUE(openAboutWindows().isEmpty());
    // Pressed again before the closed window is gone: still a fresh one.
    QTest::mouseClick(control<QPushButton>(w.get(), QStringLiteral("CmdHelp")), Qt::LeftButton);
    // Running the pending deferred deletes lets the old window be destroyed, which the null
    // guarded pointer on the next line proves.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(old.isNull());
    open = openAboutWindows();
    ASSERT_EQ(open.size(), 1);
    EXPECT_EQ(control<QPlainTextEdit>(open[0], QStringLiteral("Txt"))->toPlainText(), text);

    // Closing through the window frame works the same way.
    open[0]->close();
    // Without flushing the deferred deletes here, the panel could still point at the closing
    // window.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_EQ(w->about()->aboutWindow(), nullptr);
    QTest::mouseClick(control<QPushButton>(w.get(), QStringLiteral("CmdHelp")), Qt::LeftButton);
    EXPECT_EQ(openAboutWindows().size(), 1);
}

TEST_F(About, WebLinkOpensItsPageAndShowsHoverUntilThePointerIsOverTheBackground)
{
    start();
    QStringList opened;
    // Records the opened address instead of launching a browser, so clicks can be counted.
    w->about()->OpenWebPage = [&](const QString &url) { opened << url; };
    EXPECT_EQ(textColor(control<QLabel>(w.get(), QStringLiteral("LblWeb"))), QColor(0, 0, 255));
    EXPECT_TRUE(control<QLabel>(w.get(), QStringLiteral("LblWeb"))->font().underline());

    QTest::mouseClick(control<QLabel>(w.get(), QStringLiteral("LblWeb")), Qt::LeftButton);
    ASSERT_EQ(opened.size(), 1);
    EXPECT_TRUE(opened[0].startsWith(QStringLiteral("https://")));
    EXPECT_TRUE(opened[0].contains(QStringLiteral("Modbus"), Qt::CaseInsensitive));

    moveOver(control<QLabel>(w.get(), QStringLiteral("LblWeb")), QPoint(3, 3));
    EXPECT_EQ(textColor(control<QLabel>(w.get(), QStringLiteral("LblWeb"))), QColor(57, 120, 138));
    EXPECT_EQ(control<QLabel>(w.get(), QStringLiteral("LblWeb"))->cursor().shape(), Qt::PointingHandCursor);
    // Straight onto another control: the hover stays.
    moveOver(control<QLabel>(w.get(), QStringLiteral("Label1")), QPoint(2, 2));
    EXPECT_EQ(textColor(control<QLabel>(w.get(), QStringLiteral("LblWeb"))), QColor(57, 120, 138));
    // Over the window's background: back to the link colour and the arrow.
    QWidget *content = w->content(); // the window's background, under its scroll area
    // Scans the window in 4-pixel steps for a point where the content has no child; x and y must
    // be above 0, and the outer loop stops once a point is found, while the break ends only the
    // inner loop.
    QPoint background;
    for (int y = 0; y < w->height() && background.isNull(); y += 4)
        for (int x = 0; x < w->width(); x += 4)
            if (!content->childAt(x, y) && x > 0 && y > 0) {
                background = QPoint(x, y);
                break;
            }
    ASSERT_FALSE(background.isNull());
    // A move over the bare background is what clears the hover; moving onto another control was
    // not enough.
    moveOver(content, background);
    EXPECT_EQ(textColor(control<QLabel>(w.get(), QStringLiteral("LblWeb"))), QColor(0, 0, 255));
    EXPECT_EQ(w->cursor().shape(), Qt::ArrowCursor);
    // Hovering and leaving must not open the page again; only the one click did.
    EXPECT_EQ(opened.size(), 1);
}
