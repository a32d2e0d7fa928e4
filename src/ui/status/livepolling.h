#pragma once

#include "ui/status/devicestatus.h"

#include <QObject>
#include <QPointer>

#include <functional>
#include <memory>

class QCheckBox;
class QLabel;
class QPushButton;
class QSpinBox;
class ChangeStore;
class DeviceState;
class PollScheduler;
class ReplyStream;
class TimelineWindow;

// Live polling in the status window: the check box "自动刷新", the period box
// "周期(ms)" and the button "时序图" below the read buttons, and what they
// drive. While the box is ticked a PollScheduler reads the relays and the
// inputs through the board session; the answers reach the lamps by the same
// path as the read buttons' (reply parser, DeviceState). Every answer and
// every unanswered read goes into the record of changes that the timeline
// window shows.
//
// Polling stops when the window closes or the port closes or changes. It
// leaves the line alone while another command writes to it (a download, a
// search, a scan, the send box): any bytes written that are not its own hold
// it off for timing::kPollHoldOff.
class LivePolling : public QObject
{
    Q_OBJECT
public:
    LivePolling(QWidget *window, DeviceState *state, const StatusLink &link);
    ~LivePolling() override;

    PollScheduler *scheduler() const { return m_scheduler; }
    const std::shared_ptr<ChangeStore> &store() const { return m_store; }
    TimelineWindow *timeline() const;
    // The wall clock the record is kept in (ms since the epoch); tests set it.
    std::function<qint64()> wallClock;
    // The smallest period the line allows (the period box's minimum).
    int minimumPeriod() const;

public slots:
    void ChkAutoRefresh_Click();
    void TxtPeriod_Change();
    void CmdTimeline_Click();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void stop();
    void bytesWritten(qint64 count);

    QWidget *m_window;
    QPointer<DeviceState> m_state;
    QPointer<ReplyStream> m_replies; // parses eagerly while a read waits
    StatusLink m_link;
    QCheckBox *ChkAutoRefresh = nullptr;
    QLabel *LblPeriod = nullptr;
    QSpinBox *TxtPeriod = nullptr;
    QPushButton *CmdTimeline = nullptr;
    PollScheduler *m_scheduler = nullptr;
    std::shared_ptr<ChangeStore> m_store;
    QPointer<TimelineWindow> m_timeline;
    qint64 m_ownBytes = 0; // written by polling, not yet reported by the port
    bool m_setting = false; // the box is being set, not clicked
};
