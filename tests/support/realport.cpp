/*
 * Brings up the real serial stack on COM1 of a settings folder: the main window with its start-up
 * done, or a bare QtSerialPort collecting what arrives, both resolving COM1 through a
 * PortResolver.
 */
#include "realport.h"

#include "core/serial/portresolver.h"
#include "core/serial/portsettings.h"
#include "core/util/wholefile.h"

#include <QTest>

std::unique_ptr<relay> startToolOnCom1(const QString &settingsFolder, Dialogs *dialogs)
{
    // Returns null when the settings file cannot be written.
    if (!writeFileAtomically(settingsFilePath(settingsFolder), "COM1\r\n9600\r\nNONE\r\n8\r\n1\r\n"))
        return nullptr;
    relay::Options o;
    o.settingsFolder = settingsFolder;
    o.resolver = std::make_shared<PortResolver>(settingsFolder, false);
    o.dialogs = dialogs;
    // A quit request does nothing, so the test process keeps running.
    o.quitApplication = [] {};
    auto w = std::make_unique<relay>(o);
    w->Form_Load();
    return w;
}

bool ReceivingPort::open(const QString &settingsFolder)
{
    port = std::make_unique<QtSerialPort>(std::make_shared<PortResolver>(settingsFolder, false));
    port->setCommPort(1);
    // A threshold of 1 raises a receive event for each arrival.
    port->setRThreshold(1);
    if (!port->setPortOpen(true)) {
        m_error = port->errorString();
        return false;
    }
    QObject::connect(port.get(), &SerialPort::OnComm, [this] {
        if (port->commEvent() == SerialPort::comEvReceive)
            received += port->input();
    });
    return true;
}

QByteArray ReceivingPort::ask(const QByteArray &request, int count, int timeoutMs)
{
    // Cleared so only the reply to this request is collected.
    received.clear();
    if (!port->output(request))
        return {};
    (void)QTest::qWaitFor([&] { return received.size() >= count; }, timeoutMs);
    return received;
}
