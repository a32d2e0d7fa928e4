/*
 * Runs ser2net as a child process serving one device on loopback through a raw TCP and an RFC 2217
 * accepter. The two ports are chosen in the constructor and kept, so kill() and a later start()
 * reuse them. start() writes the YAML configuration into the test's folder, launches ser2net, then
 * polls /proc/net/tcp until both ports listen.
 */
#include "ser2netserver.h"

#include <QFile>
#include <QFileInfo>
#include <QTcpServer>
#include <QTest>

// The canonical path resolves links, so ser2net is given the device itself.
Ser2netServer::Ser2netServer(QString device, QString folder)
    : m_device(QFileInfo(device).canonicalFilePath()), m_folder(std::move(folder)), m_raw(freePort()),
      m_telnet(freePort())
{
    // Each freePort() call frees its port on return, so two calls can give the same one.
    while (m_telnet == m_raw)
        m_telnet = freePort();
}

Ser2netServer::~Ser2netServer()
{
    kill();
}

quint16 Ser2netServer::freePort()
{
    QTcpServer s;
    s.listen(QHostAddress::LocalHost, 0);
    return s.serverPort();
}

bool Ser2netServer::listening(quint16 port)
{
    // /proc/net/tcp lists sockets as "local rem state ...", ports in hex; 0A is LISTEN.
    QFile f(QStringLiteral("/proc/net/tcp"));
    if (!f.open(QIODevice::ReadOnly))
        return false;
    // Port 9600 gives ":2580 ", matching a local address such as 0100007F:2580 once a space is
    // appended.
    const QByteArray needle = QStringLiteral(":%1 ").arg(port, 4, 16, QLatin1Char('0')).toUpper().toLatin1();
    for (const QByteArray &line : f.readAll().split('\n')) {
        const QList<QByteArray> fields = line.simplified().split(' ');
        // fields[1] is the local address and fields[3] the state.
        if (fields.size() > 3 && (fields[1] + ' ').endsWith(needle) && fields[3] == "0A")
            return true;
    }
    return false;
}

bool Ser2netServer::start()
{
    const QString config = m_folder + QStringLiteral("/ser2net.yaml");
    QFile f(config);
    if (!f.open(QIODevice::WriteOnly)) {
        m_error = QStringLiteral("cannot write %1").arg(config);
        return false;
    }
    const QString connector = QStringLiteral("serialdev,%1,9600n81,local").arg(m_device);
    f.write(QStringLiteral("connection: &raw\n  accepter: tcp,127.0.0.1,%1\n  connector: %2\n"
                           "connection: &telnet\n  accepter: telnet(rfc2217),tcp,127.0.0.1,%3\n  connector: %2\n")
                .arg(m_raw)
                .arg(connector)
                .arg(m_telnet)
                .toUtf8());
    f.close();
    // ser2net's errors appear in the test's own output.
    m_proc.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    m_proc.start(QStringLiteral("ser2net"), {QStringLiteral("-n"), QStringLiteral("-d"), QStringLiteral("-c"), config});
    if (!m_proc.waitForStarted(10000)) {
        m_error = QStringLiteral("ser2net does not start: %1").arg(m_proc.errorString());
        return false;
    }
    // Started is not enough: the accepters bind some time later.
    if (!QTest::qWaitFor([this] { return listening(m_raw) && listening(m_telnet); }, 10000)) {
        m_error = QStringLiteral("ser2net does not listen on %1 and %2").arg(m_raw).arg(m_telnet);
        return false;
    }
    return true;
}

void Ser2netServer::kill()
{
    // Does nothing once ser2net has ended, so the destructor after a kill is harmless.
    if (m_proc.state() == QProcess::NotRunning)
        return;
    m_proc.kill();
    // Waits so the ports are released before a restart binds them again.
    m_proc.waitForFinished(5000);
}

QString Ser2netServer::rawAddress() const
{
    return QStringLiteral("tcp://127.0.0.1:%1").arg(m_raw);
}

QString Ser2netServer::telnetAddress() const
{
    return QStringLiteral("rfc2217://127.0.0.1:%1").arg(m_telnet);
}
