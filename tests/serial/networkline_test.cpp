// The network port: addresses, the Telnet COM port layer, and QtSerialPort
// over a device server played by the test (a QTcpServer on the loopback).
#include "core/protocol/frames.h"
#include "core/protocol/rtuclient.h"
#include "core/serial/networkline.h"
#include "core/serial/openfailure.h"
#include "core/serial/portresolver.h"
#include "core/serial/qtserialport.h"
#include "core/serial/telnetcomport.h"

#include <QDir>
#include <QFile>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <memory>

TEST(NetworkAddress, ParsesServerAddressesOnly)
{
    struct Case
    {
        const char *text;
        bool ok;
        NetworkAddress::Kind kind;
        const char *host;
        int port;
    };
    const Case cases[] = {
        {"tcp://192.168.1.20:4001", true, NetworkAddress::Tcp, "192.168.1.20", 4001},
        {"rfc2217://nport.local:950", true, NetworkAddress::Rfc2217, "nport.local", 950},
        {" tcp://[::1]:2000 \n", true, NetworkAddress::Tcp, "::1", 2000},
        {"tcp://host:0", false, NetworkAddress::Tcp, "", 0},
        {"tcp://host:65536", false, NetworkAddress::Tcp, "", 0},
        {"tcp://host", false, NetworkAddress::Tcp, "", 0},
        {"udp://host:1", false, NetworkAddress::Tcp, "", 0},
        {"/dev/ttyUSB0", false, NetworkAddress::Tcp, "", 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.text);
        const auto a = NetworkAddress::parse(QString::fromLatin1(c.text));
        ASSERT_EQ(a.has_value(), c.ok);
        if (!c.ok)
            continue;
        EXPECT_EQ(a->kind, c.kind);
        EXPECT_EQ(a->host, QLatin1String(c.host));
        EXPECT_EQ(a->port, c.port);
        EXPECT_EQ(NetworkAddress::parse(a->text())->host, a->host);
    }
}

TEST(TelnetComPort, SetsTheLineWithEscapedValues)
{
    LineSettings line;
    line.baud = 0x0000ff00 | 0xff; // a value with IAC bytes in it must have them doubled
    line.parity = 'E';
    line.dataBits = 7;
    line.stopBits = 2;
    const QByteArray b = TelnetComPort::lineSettings(line);
    EXPECT_EQ(b, QByteArray::fromHex("fffa2c0100" "00ffffffff" "fff0"
                                     "fffa2c0207fff0"
                                     "fffa2c0303fff0"
                                     "fffa2c0402fff0"));
    EXPECT_EQ(TelnetComPort::escape(QByteArray::fromHex("01ff02")), QByteArray::fromHex("01ffff02"));
}

TEST(TelnetComPort, TakesDataOutOfCommandsSplitAnywhere)
{
    // Data with an escaped 0xFF, a refused option, the server's baud answer,
    // and an agreed option, in one stream.
    const QByteArray stream = QByteArray::fromHex("2101" "ffff" "fffd18" "fffa2c6500004b00fff0" "fffb00" "0203");
    for (int chunk : {1, 2, 3, 5, int(stream.size())}) {
        SCOPED_TRACE(chunk);
        TelnetComPort t;
        QByteArray data, reply;
        for (int i = 0; i < stream.size(); i += chunk)
            data += t.receive(stream.mid(i, chunk), &reply);
        EXPECT_EQ(data, QByteArray::fromHex("2101ff0203"));
        EXPECT_EQ(reply, QByteArray::fromHex("fffc18")); // WONT terminal type
        EXPECT_EQ(t.serverBaud(), 19200);
    }
}

namespace {
// A device server the test plays: one client, bytes written as the test says.
struct FakeServer
{
    FakeServer()
    {
        server.listen(QHostAddress::LocalHost, 0);
        QObject::connect(&server, &QTcpServer::newConnection, [this] {
            client = server.nextPendingConnection();
            QObject::connect(client, &QTcpSocket::readyRead, [this] { received += client->readAll(); });
        });
    }
    QString address() const { return QStringLiteral("tcp://127.0.0.1:%1").arg(server.serverPort()); }
    void send(const QByteArray &bytes)
    {
        client->write(bytes);
        client->flush();
    }
    QTcpServer server;
    QTcpSocket *client = nullptr;
    QByteArray received;
};

std::unique_ptr<QtSerialPort> portFor(const QTemporaryDir &dir, const QString &address)
{
    QDir(dir.path()).mkpath(QStringLiteral("ports"));
    QFile f(dir.filePath(QStringLiteral("ports/COM2")));
    f.open(QIODevice::WriteOnly);
    f.write(address.toUtf8() + "\n");
    f.close();
    auto port = std::make_unique<QtSerialPort>(std::make_shared<PortResolver>(dir.path(), false));
    port->setCommPort(2);
    port->setRThreshold(1);
    return port;
}
} // namespace

TEST(NetworkPort, AnswerArrivingInPiecesIsOneFrame)
{
    // A network keeps no gaps: an answer that comes byte by byte, or split
    // with pauses longer than a serial line's frame gap, is still one frame.
    const QByteArray answer = frames::closeFrame(QByteArray::fromHex("2101015a"));
    for (int piece : {1, 3}) {
        SCOPED_TRACE(piece);
        QTemporaryDir dir;
        FakeServer server;
        auto port = portFor(dir, server.address());
        ASSERT_TRUE(port->setPortOpen(true)) << port->errorString().toStdString();
        EXPECT_TRUE(port->overNetwork());
        ASSERT_TRUE(QTest::qWaitFor([&] { return server.client != nullptr; }, 3000));
        RtuClient client(port.get());
        client.attachReceive();
        client.setMinGapUs(20000);
        client.setLine(9600, 10);
        RtuReply *reply = client.send(RtuRequest::readRelays(0x21));
        ASSERT_TRUE(QTest::qWaitFor([&] { return server.received.size() >= 8; }, 3000));
        for (int i = 0; i < answer.size(); i += piece) {
            server.send(answer.mid(i, piece));
            QTest::qWait(30);
        }
        ASSERT_TRUE(QTest::qWaitFor([&] { return reply->isFinished(); }, 5000));
        EXPECT_EQ(reply->result().status, RtuResult::Ok) << reply->result().text().toStdString();
        EXPECT_EQ(reply->result().value, 0x5a);
        delete reply;
    }
}

TEST(NetworkPort, ServerClosingLosesThePortWithItsReason)
{
    QTemporaryDir dir;
    FakeServer server;
    auto port = portFor(dir, server.address());
    ASSERT_TRUE(port->setPortOpen(true));
    ASSERT_TRUE(QTest::qWaitFor([&] { return server.client != nullptr; }, 3000));
    QSignalSpy lost(port.get(), &SerialPort::portLost);
    server.client->close();
    ASSERT_TRUE(lost.wait(3000));
    EXPECT_EQ(lost.at(0).at(0).toString(), QStringLiteral("the server closed the connection"));
    EXPECT_FALSE(port->portOpen());
    const OpenFailure f = explainOpenFailure(QStringLiteral("COM2"), server.address(), port->errorString(), dir.path());
    EXPECT_EQ(f.kind, QStringLiteral("network"));
    EXPECT_TRUE(f.advice.contains(QStringLiteral("断开了连接"))) << f.advice.toStdString();
}

TEST(NetworkPort, RefusedConnectionIsExplained)
{
    QTemporaryDir dir;
    quint16 free = 0;
    {
        QTcpServer s;
        s.listen(QHostAddress::LocalHost, 0);
        free = s.serverPort();
    }
    const QString address = QStringLiteral("tcp://127.0.0.1:%1").arg(free);
    auto port = portFor(dir, address);
    EXPECT_EQ(PortResolver(dir.path(), false).describe(2), QStringLiteral("COM2 -> %1 (network)").arg(address));
    ASSERT_FALSE(port->setPortOpen(true));
    EXPECT_EQ(port->errorString(), QStringLiteral("connection refused"));
    const OpenFailure f = explainOpenFailure(QStringLiteral("COM2"), address, port->errorString(), dir.path());
    EXPECT_TRUE(f.message.contains(address)) << f.message.toStdString();
    EXPECT_TRUE(f.advice.contains(QStringLiteral("拒绝连接"))) << f.advice.toStdString();
}
