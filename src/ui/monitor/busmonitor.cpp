/*
 * A separate window shows the bus frame model in a table, with buttons to pause, clear, save as
 * CSV and request a bus scan, and a note line set from outside. The view reads its rows straight
 * from the model, and the buttons drive the model's paused state and its contents. The list
 * follows new rows to its end only while the scroll bar sits at its maximum. Saving flushes the
 * model, asks for a path through the messages' dialogs and writes the CSV atomically, and a
 * failure is shown as a warning.
 */
#include "ui/monitor/busmonitor.h"

#include "ui/app/messages.h"
#include "core/diag/busframemodel.h"
#include "core/util/wholefile.h"

#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QScrollBar>
#include <QTableView>
#include <QVBoxLayout>

BusMonitor::BusMonitor(BusFrameModel *model, Messages *messages, QWidget *parent)
    : QWidget(parent, Qt::Window), m_model(model), m_messages(messages)
{
    setObjectName(QStringLiteral("FrmBusMonitor"));
    setWindowTitle(QStringLiteral("总线监视"));
    resize(760, 420);

    GridFrames = new QTableView(this);
    GridFrames->setObjectName(QStringLiteral("GridFrames"));
    GridFrames->setAccessibleName(QStringLiteral("总线帧列表"));
    GridFrames->setModel(model);
    GridFrames->verticalHeader()->hide();
    // Fixed row heights and column widths: a view that measured every new
    // row would cost more than the list under a flood.
    GridFrames->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    GridFrames->verticalHeader()->setDefaultSectionSize(20);
    GridFrames->horizontalHeader()->setSectionResizeMode(QHeaderView::Interactive);
    GridFrames->horizontalHeader()->setStretchLastSection(true);
    // These are the widths of the first five columns in pixels; the last column also stretches
    // with the window.
    const int widths[] = {80, 44, 220, 220, 44};
    for (int c = 0; c < 5; ++c)
        GridFrames->setColumnWidth(c, widths[c]);
    GridFrames->setSelectionBehavior(QAbstractItemView::SelectRows);
    GridFrames->setEditTriggers(QAbstractItemView::NoEditTriggers);

    CmdMonitorPause = new QPushButton(QStringLiteral("暂停"), this);
    CmdMonitorPause->setObjectName(QStringLiteral("CmdMonitorPause"));
    auto *CmdMonitorClear = new QPushButton(QStringLiteral("清空"), this);
    CmdMonitorClear->setObjectName(QStringLiteral("CmdMonitorClear"));
    auto *CmdMonitorSave = new QPushButton(QStringLiteral("保存CSV"), this);
    CmdMonitorSave->setObjectName(QStringLiteral("CmdMonitorSave"));
    auto *CmdBusScan = new QPushButton(QStringLiteral("总线扫描"), this);
    CmdBusScan->setObjectName(QStringLiteral("CmdBusScan"));
    // The scan button only emits scanRequested, and opening the scan is left to whatever is
    // connected to that signal.
    connect(CmdBusScan, &QPushButton::clicked, this, &BusMonitor::scanRequested);
    LblMonitorNote = new QLabel(this);
    LblMonitorNote->setObjectName(QStringLiteral("LblMonitorNote"));
    // The note can be selected with the mouse so its text can be copied.
    LblMonitorNote->setTextInteractionFlags(Qt::TextSelectableByMouse);

    auto *buttons = new QHBoxLayout;
    buttons->addWidget(CmdMonitorPause);
    buttons->addWidget(CmdMonitorClear);
    buttons->addWidget(CmdMonitorSave);
    buttons->addWidget(CmdBusScan);
    buttons->addStretch(1);
    auto *layout = new QVBoxLayout(this);
    layout->addLayout(buttons);
    layout->addWidget(GridFrames, 1);
    layout->addWidget(LblMonitorNote);

    connect(CmdMonitorPause, &QPushButton::clicked, this, &BusMonitor::CmdMonitorPause_Click);
    connect(CmdMonitorClear, &QPushButton::clicked, this, &BusMonitor::CmdMonitorClear_Click);
    connect(CmdMonitorSave, &QPushButton::clicked, this, &BusMonitor::CmdMonitorSave_Click);
    // New rows keep the list at its end unless the user scrolled up to read.
    QScrollBar *bar = GridFrames->verticalScrollBar();
    // m_follow holds true whenever the bar is at its maximum; with every row visible the maximum
    // is 0, so following stays on.
    connect(bar, &QScrollBar::valueChanged, this, [this, bar](int v) { m_follow = v >= bar->maximum(); });
    connect(model, &QAbstractItemModel::rowsInserted, this, [this] {
        // A hidden window does not scroll, but m_follow keeps its value for when the window is
        // shown again.
        if (m_follow && isVisible())
            GridFrames->scrollToBottom();
    });
}

void BusMonitor::setNote(const QString &text)
{
    LblMonitorNote->setText(text);
}

void BusMonitor::CmdMonitorPause_Click()
{
    // The caption is set from the state read back after the toggle, so the button shows 继续 while
    // the model is paused.
    m_model->setPaused(!m_model->paused());
    CmdMonitorPause->setText(m_model->paused() ? QStringLiteral("继续") : QStringLiteral("暂停"));
}

void BusMonitor::CmdMonitorClear_Click()
{
    m_model->clear();
}

void BusMonitor::CmdMonitorSave_Click()
{
    // The model is flushed before the path is asked for, and toCsv then reads it as it stands
    // after the flush.
    m_model->flush();
    Dialogs::FileRequest rq;
    rq.save = true;
    rq.title = QStringLiteral("保存总线记录");
    rq.filter = QStringLiteral("CSV文件（*.csv）|*.csv");
    rq.fileName = QStringLiteral("bus.csv");
    rq.confirmOverwrite = true;
    const std::optional<QString> path = m_messages->dialogs()->file(rq);
    // A cancelled dialog (no value) and an empty path both end here, and nothing is written.
    if (!path || path->isEmpty())
        return;
    QString error;
    // Written whole or not at all.
    if (!writeFileAtomically(*path, m_model->toCsv(), &error))
        m_messages->show(QStringLiteral("保存失败：") + error, Dialogs::Warning);
}
