/*
 * A window runs a BusScan over the board link: it reads an address range at the current line, or
 * it tries a broadcast search at each rate of the port's baud list. It shows progress, the boards
 * found and a state line. Starting checks that the port is open and that no board command is
 * running, then marks the session's line as taken; done clears that mark and enables start again.
 * The Link's callbacks tie the scan to the window: they supply the baud list, reopen the port at
 * each sweep rate and back, and apply a chosen board.
 */
#include "ui/monitor/busscandialog.h"

#include "core/board/boardsession.h"
#include "core/diag/answercheck.h"
#include "core/diag/busscan.h"
#include "core/serial/serialport.h"

#include <QCheckBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QProgressBar>
#include <QPushButton>
#include <QSpinBox>
#include <QVBoxLayout>

BusScanDialog::BusScanDialog(Link link, QWidget *parent)
    : QWidget(parent, Qt::Window), m_link(std::move(link)), m_scan(new BusScan(m_link.check->client(), this))
{
    setObjectName(QStringLiteral("FrmBusScan"));
    setWindowTitle(QStringLiteral("总线扫描"));
    resize(360, 400);
    const auto box = [this](const char *name, int value) {
        auto *b = new QSpinBox(this);
        b->setObjectName(QLatin1String(name));
        b->setRange(1, 255);
        b->setValue(value);
        return b;
    };
    TxtScanFrom = box("TxtScanFrom", 1);
    TxtScanTo = box("TxtScanTo", 247);
    ChkBaudSweep = new QCheckBox(QStringLiteral("逐个波特率广播搜索"), this);
    ChkBaudSweep->setObjectName(QStringLiteral("ChkBaudSweep"));
    auto *note = new QLabel(QStringLiteral("注意：广播搜索每条总线只能找到一块板（多块板同时应答会相互冲突）；"
                                           "要找多块板，请按地址扫描。"),
                            this);
    note->setObjectName(QStringLiteral("LblScanNote"));
    note->setWordWrap(true);
    CmdScanStart = new QPushButton(QStringLiteral("开始扫描"), this);
    CmdScanStart->setObjectName(QStringLiteral("CmdScanStart"));
    CmdScanCancel = new QPushButton(QStringLiteral("取消"), this);
    CmdScanCancel->setObjectName(QStringLiteral("CmdScanCancel"));
    CmdScanCancel->setEnabled(false);
    PrgScan = new QProgressBar(this);
    PrgScan->setObjectName(QStringLiteral("PrgScan"));
    PrgScan->setValue(0);
    LstScanFound = new QListWidget(this);
    LstScanFound->setObjectName(QStringLiteral("LstScanFound"));
    LstScanFound->setAccessibleName(QStringLiteral("找到的板"));
    LblScanState = new QLabel(QStringLiteral("双击找到的板，设为当前地址"), this);
    LblScanState->setObjectName(QStringLiteral("LblScanState"));

    auto *range = new QFormLayout;
    range->addRow(QStringLiteral("起始地址"), TxtScanFrom);
    range->addRow(QStringLiteral("结束地址"), TxtScanTo);
    auto *buttons = new QHBoxLayout;
    buttons->addWidget(CmdScanStart);
    buttons->addWidget(CmdScanCancel);
    auto *layout = new QVBoxLayout(this);
    layout->addLayout(range);
    layout->addWidget(ChkBaudSweep);
    layout->addWidget(note);
    layout->addLayout(buttons);
    layout->addWidget(PrgScan);
    layout->addWidget(LstScanFound, 1);
    layout->addWidget(LblScanState);

    connect(CmdScanStart, &QPushButton::clicked, this, &BusScanDialog::CmdScanStart_Click);
    connect(CmdScanCancel, &QPushButton::clicked, this, &BusScanDialog::CmdScanCancel_Click);
    connect(m_scan, &BusScan::progress, this, [this](int done, int total) {
        PrgScan->setMaximum(total);
        // The maximum is reset on every report, so the bar follows whatever total the current scan
        // reports.
        PrgScan->setValue(done);
    });
    connect(m_scan, &BusScan::found, this, &BusScanDialog::found);
    connect(m_scan, &BusScan::finished, this, &BusScanDialog::done);
    connect(LstScanFound, &QListWidget::itemDoubleClicked, this, [this](QListWidgetItem *item) {
        // A double click is ignored while a scan runs or when no apply callback was given; the
        // item carries the address in UserRole and the baud as found in UserRole + 1.
        if (m_link.apply && !m_scan->running())
            m_link.apply(item->data(Qt::UserRole).toInt(), item->data(Qt::UserRole + 1).toInt());
    });
}

void BusScanDialog::CmdScanStart_Click()
{
    if (m_scan->running())
        return;
    SerialPort *port = m_link.port;
    if (!port || !port->portOpen()) {
        LblScanState->setText(QStringLiteral("串口没有打开，请打开串口"));
        return;
    }
    // This check refuses a start while a board command is under way, so the scan's requests do not
    // share the half-duplex line with that command.
    if (m_link.session && m_link.session->commandRunning()) {
        LblScanState->setText(QStringLiteral("板命令正在进行，请等它结束后再扫描"));
        return;
    }
    if (m_link.session)
        m_link.session->setLineTaken(QStringLiteral("正在进行总线扫描，请等扫描结束或取消后再发送命令"));
    LstScanFound->clear();
    PrgScan->setValue(0);
    CmdScanStart->setEnabled(false);
    CmdScanCancel->setEnabled(true);
    LblScanState->setText(QStringLiteral("正在扫描…"));
    if (!ChkBaudSweep->isChecked()) {
        m_scan->scanAddresses(TxtScanFrom->value(), TxtScanTo->value());
        return;
    }
    QList<int> bauds;
    // A baud text that does not parse to a positive number is dropped: "9600" gives 9600, and
    // "abc" gives 0 and is skipped. Without a baudRates callback the list is empty.
    for (const QString &b : m_link.baudRates ? m_link.baudRates() : QStringList())
        if (const int v = b.toInt(); v > 0)
            bauds << v;
    // Every change of the line goes through the port group, so that a
    // waiting command stops, the status box follows, and a port that does
    // not open again at the end is reported.
    m_scan->sweepBauds(
        bauds, [this](int baud) { return m_link.sweepTo && m_link.sweepTo(baud); },
        [this] {
            if (m_link.sweepEnd)
                m_link.sweepEnd();
        });
}

void BusScanDialog::CmdScanCancel_Click()
{
    m_scan->cancel();
}

void BusScanDialog::found(int address, int baud)
{
    // For example, address 5 at 9600 reads 地址5（9600波特）, and with baud 0 it reads just 地址5.
    const QString text = baud > 0 ? QStringLiteral("地址%1（%2波特）").arg(address).arg(baud)
                                  : QStringLiteral("地址%1").arg(address);
    auto *item = new QListWidgetItem(text, LstScanFound);
    item->setData(Qt::UserRole, address);
    item->setData(Qt::UserRole + 1, baud);
}

void BusScanDialog::done(bool cancelled)
{
    // The line is released for board commands whether the scan finished or was cancelled.
    if (m_link.session)
        m_link.session->setLineTaken(QString());
    CmdScanStart->setEnabled(true);
    CmdScanCancel->setEnabled(false);
    const int n = LstScanFound->count();
    // The count comes from the list as it stands, so a cancelled scan reports the boards it found
    // before the cancel.
    LblScanState->setText(cancelled ? QStringLiteral("已取消，找到%1块板").arg(n)
                          : n > 0   ? QStringLiteral("找到%1块板：双击设为当前地址").arg(n)
                                    : QStringLiteral("没有找到板：请检查接线和波特率"));
}
