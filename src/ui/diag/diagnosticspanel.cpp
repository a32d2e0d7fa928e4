/*
 * Connects the bus answer checker to the window. It shows the checker's text in a read-only status
 * line, opens a bus monitor from a button or F12, and opens a scan dialog from that monitor. The
 * constructor routes the checker's RTU client into the frame model so that sent, received, echoed
 * and late frames get listed. attach must then feed the checker with what the session writes and
 * the receive pane reads, and follow port openings. Line updates are paced by lineChanged and a
 * single-shot timer, and the monitor's visibility switches the checker between watching every
 * frame and only the answers it awaits.
 */
#include "ui/diag/diagnosticspanel.h"

#include "ui/app/messages.h"
#include "ui/app/widgets.h"
#include "ui/board/boardpanel.h"
#include "core/board/boardsession.h"
#include "ui/monitor/busscandialog.h"
#include "core/diag/answercheck.h"
#include "core/diag/busframemodel.h"
#include "ui/monitor/busmonitor.h"
#include "ui/port/portpanel.h"
#include "core/serial/serialport.h"
#include "core/timing.h"
#include "ui/terminal/receivepane.h"

#include <QEvent>
#include <QLineEdit>
#include <QPushButton>
#include <QShortcut>
#include <QTimer>

DiagnosticsPanel::DiagnosticsPanel(QWidget *host, SerialPort *port, Messages *messages)
    : QObject(host), m_host(host), m_port(port), m_messages(messages), m_check(new AnswerCheck(port, this)),
      m_model(new BusFrameModel(BusFrameModel::kDefaultCapacity, this))
{
    setObjectName(QStringLiteral("diagnostics"));
    // Right of "计数清零" in the status row; nothing else moves.
    TxtBusCheck = ui::place<QLineEdit>(host, QStringLiteral("TxtBusCheck"), 624, 656, 444, 18);
    ui::setBoxColor(TxtBusCheck, ui::statusYellow());
    TxtBusCheck->setFrame(false);
    TxtBusCheck->setReadOnly(true);
    TxtBusCheck->setAccessibleName(QStringLiteral("总线检查"));
    auto *CmdBusMonitor = ui::place<QPushButton>(host, QStringLiteral("CmdBusMonitor"), 1072, 656, 72, 20,
                                                 QStringLiteral("总线监视"));
    connect(CmdBusMonitor, &QPushButton::clicked, this, &DiagnosticsPanel::CmdBusMonitor_Click);
    auto *f12 = new QShortcut(QKeySequence(Qt::Key_F12), host);
    // The shortcut fires only while the focus is inside host's own window.
    f12->setContext(Qt::WindowShortcut);
    connect(f12, &QShortcut::activated, this, &DiagnosticsPanel::CmdBusMonitor_Click);

    RtuClient *client = m_check->client();
    connect(client, &RtuClient::frameSent, m_model, &BusFrameModel::addSent);
    connect(client, &RtuClient::lineFrame, m_model, &BusFrameModel::addReceived);
    connect(client, &RtuClient::echoFrame, m_model, &BusFrameModel::addEcho);
    connect(client, &RtuClient::lateAnswer, m_model,
            [this](const RtuFrame &frame, const RtuRequest &, qint64 afterUs) { m_model->markLate(frame, afterUs); });
    m_lineFrame = new QTimer(this);
    // Single-shot and started only when inactive, so at most one delayed refresh is ever pending.
    m_lineFrame->setSingleShot(true);
    m_lineFrame->setInterval(timing::kBusCheckFrame);
    connect(m_lineFrame, &QTimer::timeout, this, &DiagnosticsPanel::showLine);
    connect(m_check, &AnswerCheck::changed, this, &DiagnosticsPanel::lineChanged);
    connect(m_port, &SerialPort::portLost, this, [this](const QString &reason) {
        m_check->note(QStringLiteral("串口已断开（%1）：请检查串口适配器").arg(reason));
    });
    // The first showing fills the line and starts m_lineShown, so the quiet-spell test in
    // lineChanged has a reference time.
    showLine();
}

void DiagnosticsPanel::attach(BoardSession *session, ReceivePane *receive, PortPanel *portPanel, BoardPanel *board)
{
    // These stay null until attach runs, and the scan dialog's callbacks test them before use.
    m_portPanel = portPanel;
    m_board = board;
    m_session = session;
    // While a bus scan owns the line, a board command is refused with this.
    connect(session, &BoardSession::lineRefused, this,
            [this](const QString &reason) { m_messages->show(reason, Dialogs::Warning); });
    connect(session, &BoardSession::frameWritten, m_check, &AnswerCheck::frameWritten);
    connect(receive, &ReceivePane::bytesReceived, m_check, &AnswerCheck::bytesReceived);
    connect(portPanel, &PortPanel::openFailed, m_check, &AnswerCheck::note);
    connect(portPanel, &PortPanel::portReconnected, m_check, &AnswerCheck::note);
    connect(portPanel, &PortPanel::portOpened, this, [this] {
        // After each opening, the checker learns the new line settings and the monitor title is
        // refreshed.
        m_check->setLine(m_port->settings());
        showPortInMonitor();
    });
}

void DiagnosticsPanel::lineChanged()
{
    // A new message, or the first change after a quiet spell, shows at once;
    // counts that move with every answer (live polling) show at the frame's
    // pace: each showing lays the line out anew.
    if (m_check->lastMessage() != m_shownMessage || !m_lineShown.isValid()
        || m_lineShown.elapsed() >= timing::kBusCheckFrame)
        showLine();
    else if (!m_lineFrame->isActive())
        m_lineFrame->start();
}

void DiagnosticsPanel::showLine()
{
    // Stopping the timer here keeps a pending refresh from repeating what is about to be shown,
    // and the restart marks the time of this showing.
    m_lineFrame->stop();
    m_lineShown.start();
    m_shownMessage = m_check->lastMessage();
    const QString text = m_check->lineText();
    TxtBusCheck->setText(text);
    // The start of a long line stays visible rather than its end.
    TxtBusCheck->setCursorPosition(0);
    TxtBusCheck->setToolTip(m_check->lastMessage());
    // The monitor shows the same text as its note; m_monitor is a QPointer, so a deleted monitor
    // reads as null.
    if (m_monitor)
        m_monitor->setNote(text);
}

void DiagnosticsPanel::showPortInMonitor()
{
    // A line reached through a device server: the monitor's title names it.
    if (!m_monitor)
        return;
    const QString title = QStringLiteral("总线监视");
    m_monitor->setWindowTitle(m_port->overNetwork() ? title + QStringLiteral(" — ") + m_port->deviceDescription()
                                                    : title);
}

void DiagnosticsPanel::CmdBusMonitor_Click()
{
    // The monitor is created once, as a child of host, and reused afterwards.
    if (!m_monitor) {
        m_monitor = new BusMonitor(m_model, m_messages, m_host);
        // The monitor's Show and Hide events reach eventFilter below, which sets the checker's
        // watch-all mode.
        m_monitor->installEventFilter(this);
        // The note is filled here because showLine updates only a monitor that already exists.
        m_monitor->setNote(m_check->lineText());
        connect(m_monitor, &BusMonitor::scanRequested, this, &DiagnosticsPanel::openScan);
    }
    showPortInMonitor();
    m_monitor->show();
    m_monitor->raise();
    m_monitor->activateWindow();
}

bool DiagnosticsPanel::eventFilter(QObject *watched, QEvent *event)
{
    // The monitor lists every frame of the line while it is shown; once it is
    // closed only the answers awaited are framed again, so a stream nobody
    // looks at costs the receive path nothing. A monitor minimised (a hide by
    // the window system) keeps listing.
    if (watched == m_monitor) {
        if (event->type() == QEvent::Show)
            m_check->setWatchAll(true);
        else if (event->type() == QEvent::Hide && !event->spontaneous())
            m_check->setWatchAll(false);
    }
    return QObject::eventFilter(watched, event);
}

// The dialog is built once from callbacks into the port panel and the board panel, then shown
// again on later requests.
void DiagnosticsPanel::openScan()
{
    if (!m_scanDialog) {
        BusScanDialog::Link link;
        link.port = m_port;
        link.check = m_check;
        link.session = m_session;
        link.baudRates = [this] { return m_portPanel ? m_portPanel->baudRates() : QStringList(); };
        link.apply = [this](int address, int baud) {
            // A baud rate of zero or less leaves the port speed alone; the found address always
            // goes into the address box.
            if (baud > 0 && m_portPanel)
                m_portPanel->setBaudRate(QString::number(baud));
            if (m_board)
                m_board->setAddressText(QString::number(address));
        };
        link.sweepTo = [this](int baud) { return m_portPanel && m_portPanel->sweepTo(baud); };
        link.sweepEnd = [this] {
            if (m_portPanel)
                m_portPanel->sweepEnd();
        };
        // The dialog is parented to the monitor when one exists, otherwise to host.
        m_scanDialog = new BusScanDialog(link, m_monitor ? static_cast<QWidget *>(m_monitor) : m_host);
    }
    m_scanDialog->show();
    m_scanDialog->raise();
}
