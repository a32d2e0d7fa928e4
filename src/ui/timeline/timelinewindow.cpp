/*
 * Shows every signal's recorded changes as stacked lanes on a LanePlot, with a follow switch, CSV
 * and PNG export, logging to a file, a hover cursor and two click markers. Anything that changes
 * what is drawn (a store change, a range change from pan, zoom or setView, a cursor or marker
 * move, the follow switch) only sets m_dirty. A timer calls drawFrame each kTimelineFrame: while
 * following it first slides the view to the newest time, then, if dirty and visible, rebuilds
 * every lane through lanespans, refreshes the readouts and replots once. Mouse events reach the
 * plot's own drag and zoom after eventFilter has read them.
 */
#include "ui/timeline/timelinewindow.h"

#include "ui/app/messages.h"
#include "core/timing.h"
#include "core/watch/changestore.h"
#include "ui/timeline/lanespans.h"
#include "ui/timeline/laneplot.h"

#include <qcustomplot.h>

#include <QBoxLayout>
#include <QCheckBox>
#include <QDateTime>
#include <QLabel>
#include <QMouseEvent>
#include <QPushButton>
#include <QSaveFile>
#include <QScopedValueRollback>
#include <QTimer>

#include <cmath>

namespace {

// Lanes sit 1.5 apart, so between one lane's high level (base + 1) and the next lane's base there
// is a gap of 0.5.
constexpr double kLanePitch = 1.5; // a lane's high level is 1 above its base
constexpr qint64 kDefaultSpanMs = timing::kTimelineDefaultSpan;
constexpr int kClickSlop = 4; // pixels a click may move and still not be a drag

double seconds(qint64 ms) { return double(ms) / 1000.0; }
QString clockText(qint64 ms) { return QDateTime::fromMSecsSinceEpoch(ms).toString(QStringLiteral("HH:mm:ss.zzz")); }

QString stateMark(ChangeStore::State s)
{
    return s == ChangeStore::On ? QStringLiteral("1") : s == ChangeStore::Off ? QStringLiteral("0") : QStringLiteral("?");
}

} // namespace

TimelineWindow::TimelineWindow(QWidget *parent, std::shared_ptr<ChangeStore> store,
                               std::function<QString(int)> caption, Messages *messages)
    : QWidget(parent, Qt::Window), m_store(std::move(store)), m_caption(std::move(caption)), m_messages(messages)
{
    setObjectName(QStringLiteral("FrmTimeline"));
    setWindowTitle(QStringLiteral("时序图"));
    setAttribute(Qt::WA_DeleteOnClose);
    resize(1000, 640);
    // Every time reading in this window goes through wallClock, so the view, the follow step and
    // the end of the last span all share one clock.
    wallClock = [] { return QDateTime::currentMSecsSinceEpoch(); };

    auto *top = new QHBoxLayout;
    auto named = [](auto *w, const char *name) {
        w->setObjectName(QLatin1String(name));
        return w;
    };
    ChkFollow = named(new QCheckBox(QStringLiteral("跟随"), this), "ChkFollow");
    ChkFollow->setChecked(true);
    CmdExportCsv = named(new QPushButton(QStringLiteral("导出CSV"), this), "CmdExportCsv");
    CmdExportPng = named(new QPushButton(QStringLiteral("导出PNG"), this), "CmdExportPng");
    ChkLogToFile = named(new QCheckBox(QStringLiteral("记录到文件"), this), "ChkLogToFile");
    LblMarkers = named(new QLabel(this), "LblMarkers");
    LblMarkers->setAccessibleName(QStringLiteral("标记"));
    for (QWidget *w : std::initializer_list<QWidget *>{ChkFollow, CmdExportCsv, CmdExportPng, ChkLogToFile})
        top->addWidget(w);
    top->addWidget(LblMarkers, 1);
    LblCursor = named(new QLabel(this), "LblCursor");
    LblCursor->setAccessibleName(QStringLiteral("光标"));
    LblCursor->setTextInteractionFlags(Qt::TextSelectableByMouse);
    auto *layout = new QVBoxLayout(this);
    layout->addLayout(top);
    layout->addWidget(LblCursor);
    buildPlot();
    layout->addWidget(m_plot, 1);

    connect(ChkFollow, &QCheckBox::clicked, this, &TimelineWindow::ChkFollow_Click);
    connect(CmdExportCsv, &QPushButton::clicked, this, &TimelineWindow::CmdExportCsv_Click);
    connect(CmdExportPng, &QPushButton::clicked, this, &TimelineWindow::CmdExportPng_Click);
    connect(ChkLogToFile, &QCheckBox::clicked, this, &TimelineWindow::ChkLogToFile_Click);
    // A store change also sets m_recordChanged, which makes the next follow step a single pixel so
    // the new change shows at once.
    connect(m_store.get(), &ChangeStore::changed, this, [this] { m_dirty = m_recordChanged = true; });

    const qint64 now = wallClock();
    // The first view covers the last kDefaultSpanMs up to now; the range change it causes marks
    // the window dirty.
    setView(now - kDefaultSpanMs, now);
    m_frameClock = new QTimer(this);
    m_frameClock->setInterval(timing::kTimelineFrame);
    connect(m_frameClock, &QTimer::timeout, this, &TimelineWindow::drawFrame);
    m_frameClock->start();
}

TimelineWindow::~TimelineWindow() = default;

void TimelineWindow::buildPlot()
{
    m_plot = new LanePlot(this);
    // No legend is shown; one with an entry per graph would still be laid out on every replot.
    m_plot->setAutoAddPlottableToLegend(false);
    m_plot->setObjectName(QStringLiteral("PlotTimeline"));
    m_plot->setAccessibleName(QStringLiteral("时序图"));
    m_plot->setNoAntialiasingOnDrag(true);
    m_plot->setPlottingHint(QCP::phFastPolylines, true);
    auto ticks = QSharedPointer<QCPAxisTickerText>::create();
    // Graphs are added in pairs, the line at index 2 * s and the unknown bar at 2 * s + 1;
    // fillLanes relies on this order. The curves are not graphs, so they do not shift these
    // indices.
    for (int s = 0; s < ChangeStore::kSignals; ++s) {
        const bool relay = s < ChangeStore::kFirstInput;
        const QColor colour = relay ? QColor(200, 30, 30) : QColor(20, 130, 40);
        QCPGraph *line = m_plot->addGraph();
        line->setPen(QPen(colour, 1.5));
        // A curve draws its points in the order given, so each block's four corners (from, from,
        // to, to) are filled as listed.
        m_blocks[s] = new QCPCurve(m_plot->xAxis, m_plot->yAxis);
        m_blocks[s]->setPen(Qt::NoPen);
        m_blocks[s]->setBrush(colour);
        QCPGraph *unknown = m_plot->addGraph();
        unknown->setPen(QPen(QColor(170, 170, 170), 8));
        // The points are already those of the view's pixels (lanespans), and
        // QCustomPlot's own thinning would drop a block's strokes.
        for (QCPGraph *g : {line, unknown})
            g->setAdaptiveSampling(false);
        // Each lane's caption sits at its middle, halfway between its off and on levels.
        ticks->addTick(laneBase(s) + 0.5, laneCaption(s));
    }
    m_plot->yAxis->setTicker(ticks);
    // The lowest lane starts at 0 and the highest lane's top is 0.5 below the upper bound, so
    // every lane has the same margin.
    m_plot->yAxis->setRange(-0.5, kLanePitch * ChangeStore::kSignals);
    m_plot->yAxis->grid()->setVisible(false);
    auto time = QSharedPointer<QCPAxisTickerDateTime>::create();
    m_plot->xAxis->setTicker(time);
    m_plot->setInteractions(QCP::iRangeDrag | QCP::iRangeZoom);
    m_plot->axisRect()->setRangeDrag(Qt::Horizontal);
    m_plot->axisRect()->setRangeZoom(Qt::Horizontal);
    m_cursorLine = new QCPItemStraightLine(m_plot);
    m_cursorLine->setPen(QPen(Qt::black, 1, Qt::DashLine));
    m_cursorLine->setVisible(false);
    for (int i = 0; i < 2; ++i) {
        m_markerLine[i] = new QCPItemStraightLine(m_plot);
        m_markerLine[i]->setPen(QPen(i == 0 ? QColor(30, 60, 220) : QColor(200, 120, 0), 1.5));
        m_markerLine[i]->setVisible(false);
    }
    // Every range change (drag, zoom or setView) picks the tick format for the new span and asks
    // for a redraw.
    connect(m_plot->xAxis, qOverload<const QCPRange &>(&QCPAxis::rangeChanged), this,
            [this, time](const QCPRange &range) {
                time->setDateTimeFormat(timeFormat(qint64(range.size() * 1000)));
                m_dirty = true;
            });
    m_plot->installEventFilter(this);
    m_plot->setMouseTracking(true);
}

// For example, a 5000 ms span shows HH:mm:ss.zzz, a 60000 ms span HH:mm:ss, and a two-day span
// MM-dd HH:mm.
QString TimelineWindow::timeFormat(qint64 spanMs)
{
    if (spanMs >= 24LL * 3600 * 1000)
        return QStringLiteral("MM-dd HH:mm");
    return spanMs >= 10'000 ? QStringLiteral("HH:mm:ss") : QStringLiteral("HH:mm:ss.zzz");
}

double TimelineWindow::laneBase(int signal) const
{
    // Signal 0 is drawn at the top: the last signal has base 0, and each lower index sits 1.5
    // higher.
    return kLanePitch * (ChangeStore::kSignals - 1 - signal);
}

QString TimelineWindow::laneCaption(int signal) const
{
    const QString own = ChangeStore::signalName(signal);
    const QString caption = m_caption ? m_caption(signal) : QString();
    // A caption is appended only when it is non-empty and differs from the signal's own name.
    return caption.isEmpty() || caption == own ? own : own + QLatin1Char(' ') + caption;
}

void TimelineWindow::setView(qint64 fromMs, qint64 toMs)
{
    // The right edge is kept at least 1 ms past the left, so the range never has zero width:
    // setView(5, 5) gives [0.005, 0.006] s.
    m_plot->xAxis->setRange(seconds(fromMs), seconds(std::max(toMs, fromMs + 1)));
}

// The axis holds seconds as doubles; rounding brings them back to whole milliseconds.
qint64 TimelineWindow::viewFrom() const { return qint64(std::llround(m_plot->xAxis->range().lower * 1000)); }
qint64 TimelineWindow::viewTo() const { return qint64(std::llround(m_plot->xAxis->range().upper * 1000)); }

void TimelineWindow::fillLanes()
{
    const qint64 from = viewFrom(), to = viewTo();
    // The last span ends at the newer of now and the last record, but never beyond the view's
    // right edge.
    const qint64 end = std::min(to, std::max(wallClock(), m_store->lastMs()));
    // For example, 60000 ms over 1000 pixels gives 60 ms per pixel; the width is at least 1, so
    // the division never divides by zero.
    const double msPerPixel = double(to - from) / std::max(1, m_plot->axisRect()->width());
    for (int s = 0; s < ChangeStore::kSignals; ++s) {
        const std::vector<lanespans::Span> spans = lanespans::spans(m_store->changes(s), from, to, end, msPerPixel);
        const lanespans::Points p = lanespans::points(spans, laneBase(s), msPerPixel);
        // The keys come out of spans in ascending order, which is why they are passed as already
        // sorted.
        m_plot->graph(2 * s)->setData(p.keys, p.levels, true);
        m_blocks[s]->setData(p.blockKeys, p.blockLevels);
        m_plot->graph(2 * s + 1)->setData(p.unknownKeys, p.unknownLevels, true);
    }
}

void TimelineWindow::drawFrame()
{
    // With a 600000 ms span on 1000 pixels (600 ms a pixel), an unchanged record makes the view
    // move only once the newest time is more than max(600, kTimelineFollowStep) past the right
    // edge. A newest time before the edge, such as a clock set back, moves the view at once.
    if (ChkFollow->isChecked()) {
        const qint64 span = viewTo() - viewFrom();
        const qint64 newest = std::max(wallClock(), m_store->lastMs());
        // Following moves the view only by whole pixels: a long span is not
        // redrawn every frame for a shift nobody can see. While the record is
        // unchanged it moves in steps of kTimelineFollowStep; a change is
        // brought into view on the next frame.
        const qint64 msPerPixel = span / std::max(1, m_plot->axisRect()->width());
        const qint64 step = m_recordChanged ? msPerPixel : std::max<qint64>(msPerPixel, timing::kTimelineFollowStep);
        if (newest - viewTo() > step || newest < viewTo())
            setView(newest - span, newest);
    }
    // A hidden window keeps m_dirty, so it is drawn on the first tick after it is shown again.
    if (!m_dirty || !isVisible())
        return;
    m_dirty = m_recordChanged = false;
    fillLanes();
    updateReadouts();
    m_plot->replot();
    // m_frames counts the replots actually done.
    ++m_frames;
}

void TimelineWindow::setCursorAt(qint64 ms)
{
    m_cursor = ms;
    updateReadouts();
    m_dirty = true;
}

void TimelineWindow::setMarker(int which, qint64 ms)
{
    // Only marker 0 (A) and marker 1 (B) exist; any other index is ignored.
    if (which < 0 || which > 1)
        return;
    m_marker[which] = ms;
    updateReadouts();
    m_dirty = true;
}

QString TimelineWindow::cursorText() const
{
    // Without a cursor (the mouse has not moved over the plot yet), the readout is empty.
    if (!m_cursor)
        return QString();
    QString text = clockText(*m_cursor);
    for (int s = 0; s < ChangeStore::kSignals; ++s)
        text += QStringLiteral("  ") + ChangeStore::signalName(s) + QLatin1Char('=')
            + stateMark(m_store->stateAt(s, *m_cursor));
    return text;
}

QString TimelineWindow::markerText() const
{
    QString text;
    for (int i = 0; i < 2; ++i)
        if (m_marker[i])
            text += QString(QLatin1Char(i == 0 ? 'A' : 'B')) + QLatin1Char(' ') + clockText(*m_marker[i])
                + QStringLiteral("  ");
    if (m_marker[0] && m_marker[1])
        text += QStringLiteral("B-A = %1 s").arg(double(*m_marker[1] - *m_marker[0]) / 1000.0, 0, 'f', 3);
    // trimmed drops the two spaces left after the last marker.
    return text.trimmed();
}

void TimelineWindow::updateReadouts()
{
    LblCursor->setText(cursorText());
    LblMarkers->setText(markerText());
    auto put = [](QCPItemStraightLine *line, const std::optional<qint64> &at) {
        line->setVisible(at.has_value());
        if (at) {
            // Both points share one key, so the straight line is vertical at that time and spans
            // the whole plot height.
            line->point1->setCoords(seconds(*at), 0);
            line->point2->setCoords(seconds(*at), 1);
        }
    };
    put(m_cursorLine, m_cursor);
    put(m_markerLine[0], m_marker[0]);
    put(m_markerLine[1], m_marker[1]);
}

bool TimelineWindow::eventFilter(QObject *watched, QEvent *event)
{
    if (watched != m_plot)
        return QWidget::eventFilter(watched, event);
    const auto ms = [this](const QMouseEvent *e) {
        // The pointer's x pixel is turned into the axis key in seconds, then into whole
        // milliseconds.
        return qint64(std::llround(m_plot->xAxis->pixelToCoord(e->position().x()) * 1000));
    };
    switch (event->type()) {
    case QEvent::MouseMove:
        setCursorAt(ms(static_cast<QMouseEvent *>(event)));
        break;
    case QEvent::MouseButtonPress:
        m_pressAt = static_cast<QMouseEvent *>(event)->position().toPoint();
        break;
    case QEvent::MouseButtonRelease: {
        auto *e = static_cast<QMouseEvent *>(event);
        // A release within kClickSlop pixels (Manhattan distance) of its press is a click: the
        // right button sets B and any other button sets A. A longer left drag is a pan. setChecked
        // does not emit clicked, but the range change from the pan has already marked the window
        // dirty.
        if ((e->position().toPoint() - m_pressAt).manhattanLength() <= kClickSlop)
            setMarker(e->button() == Qt::RightButton ? 1 : 0, ms(e));
        else if (e->button() == Qt::LeftButton)
            ChkFollow->setChecked(false); // a pan looks back: the view stays where it was taken
        break;
    }
    default:
        break;
    }
    // The event is passed on, so the plot's own drag and zoom still receive it.
    return QWidget::eventFilter(watched, event);
}

void TimelineWindow::ChkFollow_Click()
{
    m_dirty = true;
}

bool TimelineWindow::exportCsv(const QString &path, QString *error) const
{
    return changecsv::exportStore(*m_store, path, m_caption, error);
}

bool TimelineWindow::exportPng(const QString &path) const
{
    QSaveFile file(path);
    // QSaveFile replaces the target only on commit; if opening, rendering or saving fails, the
    // existing file is left as it was.
    return file.open(QIODevice::WriteOnly) && m_plot->toPixmap().save(&file, "PNG") && file.commit();
}

bool TimelineWindow::setLogFile(const QString &path, QString *error)
{
    // The old log connection and file are dropped first, so choosing a new file switches to it and
    // an empty path only stops logging.
    disconnect(m_logConnection);
    m_log.close();
    if (path.isEmpty())
        return true;
    m_log.setNames(m_caption);
    if (!m_log.open(path, error))
        return false;
    // This connection is kept apart from the constructor's, so disconnecting it leaves the redraw
    // connection in place.
    m_logConnection = connect(m_store.get(), &ChangeStore::changed, this,
                              [this](qint64 ms, int signal, ChangeStore::State state) { m_log.append(ms, signal, state); });
    return true;
}

std::optional<QString> TimelineWindow::askPath(const QString &title, const QString &filter, const QString &suffix)
{
    // Without a dialog service no path is asked for, and the caller does nothing.
    if (!m_messages || !m_messages->dialogs())
        return std::nullopt;
    Dialogs::FileRequest request;
    request.save = true;
    request.title = title;
    request.filter = filter;
    request.confirmOverwrite = true;
    request.defaultSuffix = suffix;
    return m_messages->dialogs()->file(request);
}

void TimelineWindow::CmdExportCsv_Click()
{
    const std::optional<QString> path = askPath(QStringLiteral("导出CSV"), QStringLiteral("CSV (*.csv)|*.csv"),
                                                QStringLiteral("csv"));
    QString error;
    if (path && !exportCsv(*path, &error) && m_messages)
        m_messages->show(error, Dialogs::Critical);
}

void TimelineWindow::CmdExportPng_Click()
{
    const std::optional<QString> path = askPath(QStringLiteral("导出PNG"), QStringLiteral("PNG (*.png)|*.png"),
                                                QStringLiteral("png"));
    if (path && !exportPng(*path) && m_messages)
        m_messages->show(QStringLiteral("无法写入 ") + *path, Dialogs::Critical);
}

void TimelineWindow::ChkLogToFile_Click()
{
    if (!ChkLogToFile->isChecked()) {
        setLogFile(QString());
        return;
    }
    // The window deletes itself on close and may be gone by the time the file dialog returns.
    QPointer<TimelineWindow> self(this);
    const std::optional<QString> path = askPath(QStringLiteral("记录到文件"), QStringLiteral("CSV (*.csv)|*.csv"),
                                                QStringLiteral("csv"));
    if (!self)
        return;
    QString error;
    // A cancelled dialog or a failed open unticks the box; a message appears only when a path was
    // chosen and opening it failed.
    if (!path || !setLogFile(*path, &error)) {
        ChkLogToFile->setChecked(false);
        if (path && m_messages)
            m_messages->show(error, Dialogs::Critical);
    }
}
