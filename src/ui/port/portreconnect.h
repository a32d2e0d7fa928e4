#pragma once

#include <QHash>
#include <QObject>
#include <QString>
#include <QTimer>

#include <functional>
#include <memory>

class PortResolver;

// Watches for a lost port's device to come back: the same ports/COMn link
// resolving to a device again, or the same device path; when the lost
// adapter had a USB serial number, only an adapter with that number counts,
// and it is found under whichever port number it comes back (ttyUSB1
// instead of ttyUSB0). Then it asks its owner to reopen the port on that
// number with the same settings. A port that stands for a device server's
// address is simply opened again, after a wait that doubles with every
// failed try (timing.h's kNetworkReconnect*). Only a loss starts it; any opening or
// closing by the user stops it.
class PortReconnect : public QObject
{
    Q_OBJECT
public:
    // reopen: opens the port again on this port number with the boxes'
    // other settings; true on success.
    using Reopen = std::function<bool(int portNumber)>;
    // The USB serial numbers of the system's serial devices, by device path
    // (links followed); devices without one are left out.
    using SerialNumbers = std::function<QHash<QString, QString>()>;
    // Port numbers looked through for an adapter that came back renumbered.
    static constexpr int kPortCount = 15;

    PortReconnect(std::shared_ptr<const PortResolver> resolver, Reopen reopen, QObject *parent = nullptr);

    // The system's answer by default (QSerialPortInfo); tests give their own.
    void setSerialNumberLookup(SerialNumbers lookup) { m_serialNumbers = std::move(lookup); }

    // The port was opened on this port number (remembers the device's serial number).
    void opened(int portNumber);
    // The port was lost: watch for it.
    void lost();
    // The user opened or closed a port: stop watching.
    void stop() { m_timer.stop(); }
    bool watching() const { return m_timer.isActive(); }
    // How long the watch waits between two looks now.
    int retryInterval() const { return m_timer.interval(); }

signals:
    void reconnected();

private:
    void poll();
    // The port number under which the adapter with m_serialNumber is now; 0: none.
    int findRenumbered(const QHash<QString, QString> &numbers) const;

    std::shared_ptr<const PortResolver> m_resolver;
    Reopen m_reopen;
    SerialNumbers m_serialNumbers;
    QTimer m_timer;
    int m_port = 0;
    QString m_serialNumber;
};
