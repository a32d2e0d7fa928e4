#pragma once

#include <QProcess>
#include <QString>

// ser2net serving one serial device on the loopback interface for a test:
// a raw TCP accepter and a Telnet RFC 2217 accepter, on free ports, with its
// configuration in a folder of the test's. Stopping and starting again keeps
// the ports (a device server that went away and came back).
class Ser2netServer
{
public:
    Ser2netServer(QString device, QString folder);
    ~Ser2netServer();
    Ser2netServer(const Ser2netServer &) = delete;
    Ser2netServer &operator=(const Ser2netServer &) = delete;

    // Starts ser2net and waits until both accepters listen.
    bool start();
    // Kills ser2net (as a crash or a pulled cable would end it).
    void kill();
    QString error() const { return m_error; }

    QString rawAddress() const;
    QString telnetAddress() const;

    // A loopback port nothing listens on at the moment.
    static quint16 freePort();
    // True when something listens on this loopback port.
    static bool listening(quint16 port);

private:
    QProcess m_proc;
    QString m_device;
    QString m_folder;
    quint16 m_raw = 0;
    quint16 m_telnet = 0;
    QString m_error;
};
