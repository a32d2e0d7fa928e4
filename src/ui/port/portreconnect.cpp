/*
 * Implements the watch for a lost port's return. opened() records the port number and its
 * adapter's USB serial number, lost() starts the timer, and each poll() tick decides which port
 * number to reopen through the owner's callback. A successful reopening stops the timer and emits
 * reconnected(). Network addresses are simply retried, while serial devices must exist again and
 * match the remembered serial number.
 */
#include "ui/port/portreconnect.h"

#include "core/serial/networkline.h"
#include "core/serial/portresolver.h"
#include "core/timing.h"

#include <QFileInfo>
#include <QSerialPortInfo>

namespace {
// A link (ports/COMn, /dev/serial/by-id/...) stands for the device it points to.
QString target(const QString &device)
{
    // canonicalFilePath() is empty for a missing file, so a dangling link never matches a present
    // device.
    return device.isEmpty() ? QString() : QFileInfo(device).canonicalFilePath();
}

QHash<QString, QString> systemSerialNumbers()
{
    QHash<QString, QString> numbers;
    for (const QSerialPortInfo &info : QSerialPortInfo::availablePorts())
        if (!info.serialNumber().isEmpty())
            numbers.insert(target(info.systemLocation()), info.serialNumber());
    return numbers;
}
} // namespace

PortReconnect::PortReconnect(std::shared_ptr<const PortResolver> resolver, Reopen reopen, QObject *parent)
    : QObject(parent), m_resolver(std::move(resolver)), m_reopen(std::move(reopen)),
      m_serialNumbers(systemSerialNumbers)
{
    m_timer.setInterval(timing::kReconnectPoll);
    connect(&m_timer, &QTimer::timeout, this, &PortReconnect::poll);
}

void PortReconnect::opened(int portNumber)
{
    m_timer.stop();
    m_port = portNumber;
    // Cleared first, so a device without a number is watched by its path alone, not by an older
    // adapter's number.
    m_serialNumber.clear();
    if (m_resolver && m_serialNumbers)
        m_serialNumber = m_serialNumbers().value(target(m_resolver->resolve(portNumber)));
}

void PortReconnect::lost()
{
    // Port numbers start at 1; 0 means nothing was opened yet.
    if (m_port < 1 || !m_resolver)
        return;
    // A device server cannot be seen coming back: it is tried, less and less often.
    m_timer.setInterval(isNetworkAddress(m_resolver->resolve(m_port)) ? timing::kNetworkReconnectFirst
                                                                       : timing::kReconnectPoll);
    m_timer.start();
}

int PortReconnect::findRenumbered(const QHash<QString, QString> &numbers) const
{
    const QStringList devices = m_resolver->resolveAll(kPortCount);
    // Entry n - 1 holds port n; the lowest other matching number wins.
    for (int n = 1; n <= devices.size(); ++n)
        if (n != m_port && numbers.value(target(devices.at(n - 1))) == m_serialNumber)
            return n;
    return 0;
}

void PortReconnect::poll()
{
    int port = 0;
    const QString device = m_resolver->resolve(m_port);
    if (isNetworkAddress(device)) {
        if (m_reopen && m_reopen(m_port)) {
            m_timer.stop();
            emit reconnected();
        } else {
            // Each failure doubles the wait, for example t, 2t, 4t, until kNetworkReconnectLongest
            // caps it.
            m_timer.setInterval(qMin(m_timer.interval() * 2, timing::kNetworkReconnectLongest));
        }
        return;
    }
    const bool there = !device.isEmpty() && QFileInfo::exists(device);
    if (m_serialNumber.isEmpty()) {
        port = there ? m_port : 0;
    } else {
        // Only the lost adapter counts, under its own number or, when it came
        // back renumbered (ttyUSB1 instead of ttyUSB0), under another.
        const QHash<QString, QString> numbers = m_serialNumbers ? m_serialNumbers() : QHash<QString, QString>();
        port = there && numbers.value(target(device)) == m_serialNumber ? m_port : findRenumbered(numbers);
    }
    if (port == 0)
        return;
    if (m_reopen && m_reopen(port)) {
        m_timer.stop();
        // Following the renumbered port means a later loss is watched there.
        m_port = port;
        emit reconnected();
    }
}
