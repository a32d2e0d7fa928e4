#pragma once

#include "core/serial/portsettings.h"

#include <QObject>
#include <QString>

#include <memory>

class BoardSession;
class Messages;
class PortReconnect;
class PortResolver;
class QCheckBox;
class QComboBox;
class QFont;
class QFrame;
class QLabel;
class QLineEdit;
class QPushButton;
class QWidget;
class SerialPort;

// The port group: the port and line boxes, the switch, the status box and
// the greeting arrow. It opens and closes the port, shows its state and
// keeps the settings file.
class PortPanel : public QObject
{
    Q_OBJECT
public:
    PortPanel(QWidget *host, SerialPort *port, BoardSession *session, std::shared_ptr<const PortResolver> resolver,
              QString settingsFolder, Messages *messages);

    PortBoxes portBoxes() const;
    // The baud box's list; a rate put into the box and the port reopened with it.
    QStringList baudRates() const;
    void setBaudRate(const QString &baud);
    // The bus scan's baud sweep: the port reopened at this rate with the
    // other settings of the boxes, the status box following; false when it
    // did not open (it is then shown closed, without a message box).
    bool sweepTo(int baud);
    // The end of the sweep: the port reopened with the boxes' settings as a
    // change of the baud box does; a failure is reported as there.
    void sweepEnd();
    // Start-up: the settings file's port, opened.
    void InitPort();
    void ReopenPort(const PortSettings &settings);
    void OpenPort();
    void ClosePort();
    bool WriteSettingsFile();
    void GreetingSequence();

public slots:
    void CmdSwitch_Click();
    void CboCom_Click();
    void CboBaudrate_Click();
    void CboParitybit_Click();
    void CboDatabit_Click();
    void CboStopbit_Click();
    // Echo suppression on or off, for the port from now on.
    void ChkEcho_Click();

signals:
    // Emitted after the port display changed.
    void portDisplayChanged();
    // An opening failed: the system's reason and what to do, in one sentence.
    void openFailed(const QString &advice);
    // The port opened with the boxes' settings.
    void portOpened();
    // A lost port was opened again by itself, with the same settings.
    void portReconnected(const QString &text);

private:
    // Closes the port and opens it with these settings; false on any failure.
    bool openWith(const PortSettings &settings);
    void placeLineBoxes(const QFont &font);
    // The port failed and was closed: shown closed, explained, watched for its return.
    void onPortLost();
    void connectHandlers();
    void showOpenDisplay() { showOpenDisplay(portBoxes()); }
    void showOpenDisplay(const PortBoxes &boxes);
    void showClosedDisplay(const QString &statusText, bool setCaption);
    // After an opening: the failure's message box and the closed display, or
    // the display of the port as it now is.
    void showOpening(bool ok, const QString &failure, bool setCaption);
    void updatePortTooltips();
    // Keeps why the last opening failed (shown in the tooltip) and reports it.
    void explainFailure(int portNumber);
    void explainFailure(int portNumber, const QString &reason);

    SerialPort *MSComm;
    BoardSession *m_session;
    std::shared_ptr<const PortResolver> m_resolver;
    QString m_settingsFolder;
    Messages *m_messages;
    QFrame *Frame1 = nullptr;
    QComboBox *CboCom = nullptr, *CboBaudrate = nullptr, *CboParitybit = nullptr, *CboDatabit = nullptr,
              *CboStopbit = nullptr;
    QPushButton *CmdSwitch = nullptr;
    QLabel *ImgSwitchOn = nullptr, *ImgSwitchOff = nullptr, *arrowlabel = nullptr;
    QLineEdit *TxtStatus = nullptr;
    QCheckBox *ChkEcho = nullptr;
    PortReconnect *m_reconnect = nullptr;
    QString m_openAdvice; // why the last opening failed; empty after a good one
};
