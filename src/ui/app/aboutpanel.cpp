// The About window and the web link.
#include "ui/app/aboutpanel.h"

#include "ui/app/frmhelp.h"
#include "ui/app/messages.h"
#include "ui/app/widgets.h"

#include <QDesktopServices>
#include <QLabel>
#include <QMouseEvent>
#include <QPushButton>
#include <QUrl>

#include <functional>

namespace {

const QColor kLinkNormal(0, 0, 255);
const QColor kLinkHover(57, 120, 138);
} // namespace

AboutPanel::AboutPanel(QWidget *host, Messages *messages) : QObject(host), m_host(host), m_messages(messages)
{
    setObjectName(QStringLiteral("about"));
    // The label is placed with fixed geometry and a fixed text, then refitted below.
    LblWeb = ui::place<QLabel>(host, QStringLiteral("LblWeb"), 1288, 480, 20, 15, QStringLiteral("WEB"));
    ui::setBackground(LblWeb, ui::statusYellow());
    // Until showAsLink is called, the label keeps this colour and has no underline.
    ui::setTextColor(LblWeb, kLinkHover);
    LblWeb->adjustSize();
    // adjustSize fits the label to its text. The max keeps at least the 20 by 15 it was placed
    // with, so a short text still leaves a target that size.
    LblWeb->resize(qMax(20, LblWeb->width()), qMax(15, LblWeb->height()));

    auto *CmdHelp = ui::place<QPushButton>(host, QStringLiteral("CmdHelp"), 1224, 632, 58, 20, QStringLiteral("关于"));
    connect(CmdHelp, &QPushButton::clicked, this, &AboutPanel::CmdHelp_Click);

    // Held in a replaceable function object; LblWeb_Click does nothing when it is empty.
    OpenWebPage = [](const QString &url) { QDesktopServices::openUrl(QUrl(url)); };
    LblWeb->setMouseTracking(true);
    // The hook takes mouse moves and releases on the label, returning true so the host never sees
    // them; every other event passes on.
    new ui::EventHook(LblWeb, [this](QEvent *e) {
        if (e->type() == QEvent::MouseMove) {
            LblWeb_MouseMove();
            return true; // not the window's background
        }
        if (e->type() == QEvent::MouseButtonRelease) {
            auto *me = static_cast<QMouseEvent *>(e);
            // A release counts only for the left button and only inside the label, so dragging off
            // the label before letting go opens nothing.
            if (me->button() == Qt::LeftButton && LblWeb->rect().contains(me->position().toPoint()))
                LblWeb_Click();
            return true;
        }
        return false;
    });
}

QString AboutPanel::webPage()
{
    return QStringLiteral("https://zh.wikipedia.org/wiki/Modbus");
}

void AboutPanel::showAsLink()
{
    QFont f = LblWeb->font();
    f.setUnderline(true);
    LblWeb->setFont(f);
    ui::setTextColor(LblWeb, kLinkNormal);
}

void AboutPanel::hoverEnded()
{
    // Undoes the hover colour set by LblWeb_MouseMove and puts the host's cursor back to the
    // arrow.
    ui::setTextColor(LblWeb, kLinkNormal);
    m_host->setCursor(Qt::ArrowCursor);
}

void AboutPanel::CmdHelp_Click()
{
    // Once the messages report quitting, no help window is made or shown.
    if (m_messages->quitting())
        return;
    // An open help window is reused: a second click raises the same one instead of making another.
    if (!m_frmHelp) {
        auto *help = new FrmHelp(m_host);
        // Forgotten as soon as it closes, so the next click makes a new one
        // even before the closed window is deleted.
        connect(help, &FrmHelp::closed, this, [this, help] {
            // The check against help keeps a late closed signal from an older window from
            // forgetting a newer one.
            if (m_frmHelp.data() == help)
                m_frmHelp = nullptr;
        });
        m_frmHelp = help;
    }
    m_frmHelp->show();
    m_frmHelp->raise();
    m_frmHelp->activateWindow();
}

void AboutPanel::LblWeb_Click()
{
    // A failure to open the page is not reported.
    if (OpenWebPage)
        OpenWebPage(webPage());
}

void AboutPanel::LblWeb_MouseMove()
{
    ui::setTextColor(LblWeb, kLinkHover);
    // The cursor is set on the label itself, so it shows only while the pointer is over the label.
    LblWeb->setCursor(Qt::PointingHandCursor);
}
