#pragma once

#include <QStringList>
#include <QWidget>

#include <functional>

class AnswerCheck;
class BoardSession;
class BusScan;
class QCheckBox;
class QLabel;
class QListWidget;
class QProgressBar;
class QPushButton;
class QSpinBox;
class SerialPort;

// The bus scan (FrmBusScan): reads the relays at every address of a range,
// or tries the broadcast search at each baud rate of the baud box; lists the
// boards found. A double click hands the board to the window (the address
// box, and the baud rate when the sweep found it).
//
// The scan owns the line while it runs: the window's board commands are
// refused with a message (as they would collide with the scan's requests on
// the half-duplex bus and end its waiting request), and a scan does not
// start while a paced board command is under way.
class BusScanDialog : public QWidget
{
    Q_OBJECT
public:
    struct Link
    {
        SerialPort *port = nullptr;
        AnswerCheck *check = nullptr;
        BoardSession *session = nullptr;                  // its commands wait while the scan runs
        std::function<QStringList()> baudRates;           // the baud box's list
        std::function<void(int address, int baud)> apply; // baud 0: keep the line
        // The sweep: the port reopened at this rate by the port group (false:
        // it did not open), and at the end back to the port group's settings.
        std::function<bool(int baud)> sweepTo;
        std::function<void()> sweepEnd;
    };
    BusScanDialog(Link link, QWidget *parent = nullptr);

    BusScan *scan() const { return m_scan; }

public slots:
    void CmdScanStart_Click();
    void CmdScanCancel_Click();

private:
    void found(int address, int baud);
    void done(bool cancelled);

    Link m_link;
    BusScan *m_scan;
    QSpinBox *TxtScanFrom = nullptr, *TxtScanTo = nullptr;
    QCheckBox *ChkBaudSweep = nullptr;
    QPushButton *CmdScanStart = nullptr, *CmdScanCancel = nullptr;
    QProgressBar *PrgScan = nullptr;
    QListWidget *LstScanFound = nullptr;
    QLabel *LblScanState = nullptr;
};
