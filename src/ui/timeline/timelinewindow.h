#pragma once

#include "core/watch/changecsv.h"

#include <QPointer>
#include <QWidget>

#include <functional>
#include <memory>

class QCheckBox;
class QCPCurve;
class QCPItemStraightLine;
class QCustomPlot;
class QLabel;
class QPushButton;
class QTimer;
class ChangeStore;
class Messages;

// The timeline "时序图": sixteen lanes, Y00..Y07 then X00..X07 from the top,
// each a stepped line that is high while its signal is on, drawn from the
// record of changes against wall-clock time. Unknown spans (reads without an
// answer) are a grey bar instead of a line.
//
// The wheel zooms the time axis, dragging pans it; "跟随" keeps the newest
// time at the right edge. Moving the mouse puts a cursor that reads out the
// time and every lane's state; a click sets marker A, a right click marker
// B, and the time between them is shown.
//
// The view redraws on its own clock (timing::kTimelineFrame) and only when
// something changed; samples never redraw it themselves. Each frame draws
// only what its pixels can show (lanespans): changes closer than a pixel are
// one filled block, so a whole day of changes draws as fast as a minute.
// Following without a change in the record scrolls in steps of
// timing::kTimelineFollowStep.
class TimelineWindow : public QWidget
{
    Q_OBJECT
public:
    TimelineWindow(QWidget *parent, std::shared_ptr<ChangeStore> store, std::function<QString(int lane)> caption,
                   Messages *messages = nullptr);
    ~TimelineWindow() override;

    QCustomPlot *plot() const { return m_plot; }
    // The wall clock the view follows (ms since the epoch); tests set it.
    std::function<qint64()> wallClock;

    // The visible span, ms since the epoch.
    void setView(qint64 fromMs, qint64 toMs);
    qint64 viewFrom() const;
    qint64 viewTo() const;
    // Puts the cursor (the read-out) and the markers at a time.
    void setCursorAt(qint64 ms);
    void setMarker(int which, qint64 ms);
    QString cursorText() const;
    QString markerText() const;
    // Lane of a signal, top first, and the caption it shows.
    QString laneCaption(int signal) const;
    // The time axis' labels for a view this long: milliseconds only when the
    // ticks may be less than a second apart, the date when it spans a day.
    static QString timeFormat(qint64 spanMs);
    // Draws now if anything changed since the last frame (the frame clock calls it).
    void drawFrame();
    int framesDrawn() const { return m_frames; }

    bool exportCsv(const QString &path, QString *error = nullptr) const;
    bool exportPng(const QString &path) const;
    // Starts (non-empty path) or stops the log of every change to a file.
    bool setLogFile(const QString &path, QString *error = nullptr);

public slots:
    void ChkFollow_Click();
    void CmdExportCsv_Click();
    void CmdExportPng_Click();
    void ChkLogToFile_Click();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void buildPlot();
    void fillLanes();
    void updateReadouts();
    double laneBase(int signal) const;
    std::optional<QString> askPath(const QString &title, const QString &filter, const QString &suffix);

    std::shared_ptr<ChangeStore> m_store;
    std::function<QString(int)> m_caption;
    Messages *m_messages;
    QCheckBox *ChkFollow = nullptr;
    QCheckBox *ChkLogToFile = nullptr;
    QPushButton *CmdExportCsv = nullptr;
    QPushButton *CmdExportPng = nullptr;
    QLabel *LblCursor = nullptr;
    QLabel *LblMarkers = nullptr;
    QCustomPlot *m_plot = nullptr;
    QCPCurve *m_blocks[16] = {}; // a lane's blocks of both levels, filled
    QCPItemStraightLine *m_cursorLine = nullptr;
    QCPItemStraightLine *m_markerLine[2] = {};
    std::optional<qint64> m_cursor;
    std::optional<qint64> m_marker[2];
    QTimer *m_frameClock = nullptr;
    bool m_dirty = true;
    bool m_recordChanged = false; // since the last frame
    int m_frames = 0;
    QPoint m_pressAt;
    ChangeLog m_log;
    QMetaObject::Connection m_logConnection;
};
