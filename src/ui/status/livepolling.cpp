#include "ui/status/livepolling.h"

#include "ui/app/widgets.h"
#include "core/board/address.h"
#include "core/board/boardsession.h"
#include "core/board/devicestate.h"
#include "core/protocol/replystream.h"
#include "core/serial/serialport.h"
#include "ui/timeline/timelinewindow.h"
#include "core/timing.h"
#include "core/watch/changestore.h"
#include "core/watch/pollscheduler.h"

#include <QCheckBox>
#include <QDateTime>
#include <QEvent>
#include <QLabel>
#include <QPushButton>
#include <QScopedValueRollback>
#include <QSpinBox>

namespace {
constexpr int kLongestPeriod = timing::kPollLongestPeriod;
}

LivePolling::LivePolling(QWidget *window, DeviceState *state, const StatusLink &link)
    : QObject(window), m_window(window), m_state(state), m_link(link), m_store(std::make_shared<ChangeStore>())
{
    setObjectName(QStringLiteral("livePolling"));
    wallClock = [] { return QDateTime::currentMSecsSinceEpoch(); };
    // Below the read buttons, in the column no other control uses.
    ChkAutoRefresh = ui::place<QCheckBox>(window, QStringLiteral("ChkAutoRefresh"), 544, 380, 121, 24,
                                          QStringLiteral("自动刷新"));
    LblPeriod = ui::place<QLabel>(window, QStringLiteral("LblPeriod"), 544, 410, 64, 22, QStringLiteral("周期(ms)"));
    TxtPeriod = ui::place<QSpinBox>(window, QStringLiteral("TxtPeriod"), 608, 408, 57, 24);
    TxtPeriod->setAccessibleName(QStringLiteral("周期(ms)"));
    TxtPeriod->setButtonSymbols(QAbstractSpinBox::NoButtons);
    TxtPeriod->setRange(std::max(1, minimumPeriod()), kLongestPeriod);
    TxtPeriod->setValue(timing::kPollDefaultPeriod);
    LblPeriod->setBuddy(TxtPeriod);
    CmdTimeline = ui::place<QPushButton>(window, QStringLiteral("CmdTimeline"), 544, 440, 121, 30,
                                         QStringLiteral("时序图"));

    m_scheduler = new PollScheduler(this);
    m_scheduler->send = [this](const QByteArray &frame) {
        BoardSession *session = m_link.session;
        if (!session || !session->portOpen())
            return false;
        m_ownBytes += frame.size();
        return session->send(frame);
    };
    // Each cycle reads the board the address box names now, so answers
    // match what the reply parser compares them with. A box that names no
    // address keeps the last one.
    connect(m_scheduler, &PollScheduler::cycleStarting, this, [this] {
        if (!m_link.addressText)
            return;
        if (const std::optional<uint8_t> a = addressFromText(m_link.addressText()))
            m_scheduler->setAddress(*a);
    });
    connect(m_scheduler, &PollScheduler::readMissed, this, [this](PollScheduler::Read read) {
        if (read == PollScheduler::Read::Relays)
            m_store->recordRelaysUnknown(wallClock());
        else
            m_store->recordInputsUnknown(wallClock());
    });
    connect(m_scheduler, &PollScheduler::runningChanged, this, [this](bool running) {
        if (m_state && !running)
            m_state->setKeepUnsentRelayChecks(false);
        const QScopedValueRollback<bool> setting(m_setting, true);
        ChkAutoRefresh->setChecked(running);
    });
    // Every answer goes to the record, a read button's too; polling hears
    // the ones it waits for.
    connect(state, &DeviceState::relaysAnswered, this, [this](uint8_t relays) {
        m_store->recordRelays(wallClock(), relays);
        m_scheduler->relaysAnswered(relays);
    });
    connect(state, &DeviceState::inputsAnswered, this, [this](uint8_t inputs) {
        m_store->recordInputs(wallClock(), inputs);
        m_scheduler->inputsAnswered(inputs);
    });
    // While a polled read waits, its answer is parsed as it arrives: the
    // next read goes out at once instead of after the parser's next tick.
    m_replies = m_link.replies;
    if (m_replies)
        m_replies->answerAwaited = [s = QPointer<PollScheduler>(m_scheduler)] { return s && s->waiting(); };
    if (BoardSession *session = m_link.session) {
        connect(session, &BoardSession::portSwitched, this, &LivePolling::stop);
        if (SerialPort *port = session->port()) {
            connect(port, &SerialPort::bytesWritten, this, &LivePolling::bytesWritten);
            connect(port, &SerialPort::portLost, this, &LivePolling::stop);
        }
    }

    connect(ChkAutoRefresh, &QCheckBox::toggled, this, [this] {
        if (!m_setting)
            ChkAutoRefresh_Click();
    });
    connect(TxtPeriod, &QSpinBox::valueChanged, this, &LivePolling::TxtPeriod_Change);
    connect(CmdTimeline, &QPushButton::clicked, this, &LivePolling::CmdTimeline_Click);
    window->installEventFilter(this);
}

LivePolling::~LivePolling()
{
    // The window's controls may be gone already: nothing is shown any more.
    m_scheduler->blockSignals(true);
    m_scheduler->stop();
    if (m_replies)
        m_replies->answerAwaited = nullptr;
}

TimelineWindow *LivePolling::timeline() const { return m_timeline.data(); }

int LivePolling::minimumPeriod() const
{
    SerialPort *port = m_link.session ? m_link.session->port() : nullptr;
    return port ? polltiming::minimumPeriodMs(port->settings()) : 0;
}

void LivePolling::ChkAutoRefresh_Click()
{
    if (!ChkAutoRefresh->isChecked()) {
        stop();
        return;
    }
    // The address and the port are checked as for a read button (with their
    // messages); without them the box is cleared again.
    QPointer<LivePolling> self(this);
    const std::optional<uint8_t> a = m_link.commandAddress ? m_link.commandAddress(false) : std::nullopt;
    if (!self)
        return;
    if (!a || !ChkAutoRefresh->isChecked()) {
        const QScopedValueRollback<bool> setting(m_setting, true);
        ChkAutoRefresh->setChecked(false);
        return;
    }
    const QString line = m_link.session->port()->settings();
    TxtPeriod->setMinimum(std::max(1, polltiming::minimumPeriodMs(line)));
    m_scheduler->setAddress(*a);
    m_scheduler->setPeriod(TxtPeriod->value());
    m_scheduler->setAnswerTimeout(polltiming::answerTimeoutMs(line));
    if (m_state)
        m_state->setKeepUnsentRelayChecks(true);
    m_ownBytes = 0;
    m_scheduler->start();
}

void LivePolling::TxtPeriod_Change()
{
    m_scheduler->setPeriod(TxtPeriod->value());
}

void LivePolling::CmdTimeline_Click()
{
    if (!m_timeline) {
        // The timeline keeps its own share of the record: it may stay open
        // after the status window has closed.
        QWidget *owner = m_window->parentWidget() ? m_window->parentWidget() : m_window;
        m_timeline = new TimelineWindow(owner, m_store, m_link.caption, m_link.messages);
    }
    m_timeline->show();
    m_timeline->raise();
}

void LivePolling::stop()
{
    m_scheduler->stop();
}

void LivePolling::bytesWritten(qint64 count)
{
    if (m_ownBytes >= count) {
        m_ownBytes -= count;
        return;
    }
    m_ownBytes = 0;
    m_scheduler->holdOff(timing::kPollHoldOff);
}

bool LivePolling::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_window && event->type() == QEvent::Close)
        stop();
    return QObject::eventFilter(watched, event);
}
