// The network port: addresses, the Telnet COM port layer, and QtSerialPort
// over a device server played by the test (a QTcpServer on the loopback).
#include "core/protocol/frames.h"
#include "core/protocol/rtuclient.h"
#include "core/serial/networkline.h"
#include "core/serial/openfailure.h"
#include "core/serial/portresolver.h"
#include "core/serial/qtserialport.h"
#include "core/serial/telnetcomport.h"

#include "core/timing.h"

#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPushButton>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <memory>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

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
        data += t.receive(stream.left(2), &reply);
        EXPECT_FALSE(t.comPortAnswered()); // data alone is not an answer
        data += t.receive(stream.mid(2, chunk), &reply);
        for (int i = 2 + chunk; i < stream.size(); i += chunk)
            data += t.receive(stream.mid(i, chunk), &reply);
        EXPECT_EQ(data, QByteArray::fromHex("2101ff0203"));
        EXPECT_TRUE(t.comPortAnswered());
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

// A server still letting its last client go takes a connection and drops it
// at once: the opening tries again, and gives up only when every try is dropped.
TEST(NetworkPort, AConnectionDroppedAtOnceIsTriedAgain)
{
    for (const int drops : {1, timing::kNetworkSettleTries}) {
        SCOPED_TRACE(drops);
        QTcpServer server;
        ASSERT_TRUE(server.listen(QHostAddress::LocalHost, 0));
        int taken = 0;
        QObject::connect(&server, &QTcpServer::newConnection, [&] {
            QTcpSocket *c = server.nextPendingConnection();
            if (++taken <= drops)
                c->abort();
        });
        NetworkLine line;
        line.settleMs = 1000; // a drop is seen however late this process runs
        const bool opened = line.open({NetworkAddress::Tcp, QStringLiteral("127.0.0.1"), server.serverPort()}, {});
        EXPECT_EQ(opened, drops < timing::kNetworkSettleTries) << line.errorString().toStdString();
        EXPECT_EQ(taken, std::min(drops + 1, timing::kNetworkSettleTries));
        if (!opened) {
            EXPECT_EQ(line.errorString(), QStringLiteral("the server closed the connection"));
        }
    }
}

// Openings that fail each give the reason and the words the window shows.
TEST(NetworkPort, FailedOpeningsAreExplained)
{
    struct Case
    {
        const char *scheme;
        bool listening; // a server that accepts and then says nothing
        const char *reason;
        const char *advice;
    };
    const Case cases[] = {
        {"tcp", false, "connection refused", "拒绝连接"},
        {"rfc2217", false, "connection refused", "拒绝连接"},
        {"rfc2217", true, "the server does not answer the COM port negotiation", "不回应串口参数协商"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.scheme) + (c.listening ? " silent" : " nobody"));
        QTemporaryDir dir;
        QTcpServer server;
        ASSERT_TRUE(server.listen(QHostAddress::LocalHost, 0));
        const quint16 port = server.serverPort();
        if (!c.listening)
            server.close();
        const QString address = QStringLiteral("%1://127.0.0.1:%2").arg(QLatin1String(c.scheme)).arg(port);
        auto serial = portFor(dir, address);
        EXPECT_EQ(PortResolver(dir.path(), false).describe(2), QStringLiteral("COM2 -> %1 (network)").arg(address));
        ASSERT_FALSE(serial->setPortOpen(true));
        EXPECT_EQ(serial->errorString(), QLatin1String(c.reason));
        const OpenFailure f = explainOpenFailure(QStringLiteral("COM2"), address, serial->errorString(), dir.path());
        EXPECT_EQ(f.kind, QStringLiteral("network"));
        EXPECT_TRUE(f.message.contains(address)) << f.message.toStdString();
        EXPECT_TRUE(f.advice.contains(QString::fromUtf8(c.advice))) << f.advice.toStdString();
    }
}

namespace {
// A server that takes its connections late: its accept queue (of one) is
// full, so the kernel drops a new connection's first SYN; once the server
// takes the waiting connection, the client's next SYN (about a second later)
// gets through.
class LateServer
{
public:
    LateServer()
    {
        m_fd = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t n = sizeof a;
        if (::bind(m_fd, reinterpret_cast<sockaddr *>(&a), n) != 0 || ::listen(m_fd, 0) != 0
            || ::getsockname(m_fd, reinterpret_cast<sockaddr *>(&a), &n) != 0)
            return;
        port = ntohs(a.sin_port);
        m_filler.connectToHost(QHostAddress::LocalHost, port);
        m_filler.waitForConnected(3000);
    }
    ~LateServer()
    {
        for (int fd : m_taken)
            ::close(fd);
        ::close(m_fd);
    }
    void acceptOne() { m_taken << ::accept(m_fd, nullptr, nullptr); }
    quint16 port = 0;

private:
    int m_fd = -1;
    QTcpSocket m_filler;
    QList<int> m_taken;
};

// A click on a button and a key typed into a box, as the window gets them.
void postInput(QPushButton *button, QLineEdit *edit)
{
    const QPointF at = QRectF(button->rect()).center();
    for (QEvent::Type t : {QEvent::MouseButtonPress, QEvent::MouseButtonRelease})
        QCoreApplication::postEvent(button, new QMouseEvent(t, at, button->mapToGlobal(at), Qt::LeftButton,
                                                            t == QEvent::MouseButtonPress ? Qt::LeftButton
                                                                                          : Qt::NoButton,
                                                            Qt::NoModifier));
    QCoreApplication::postEvent(edit, new QKeyEvent(QEvent::KeyPress, Qt::Key_A, Qt::NoModifier, QStringLiteral("a")));
}
} // namespace

// While the line waits for a server that accepts late, timers run, but the
// user's clicks and keys are not taken, and neither a second opening nor a
// write gets onto the half-open line.
TEST(NetworkPort, TheConnectWaitTakesNoInputAndNoSecondOpening)
{
    LateServer server;
    ASSERT_NE(server.port, 0);
    QWidget window;
    auto *button = new QPushButton(QStringLiteral("x"), &window);
    auto *edit = new QLineEdit(&window);
    edit->move(0, 40);
    window.show();
    int clicks = 0;
    QObject::connect(button, &QPushButton::clicked, [&] { ++clicks; });
    NetworkLine line;
    const NetworkAddress address{NetworkAddress::Tcp, QStringLiteral("127.0.0.1"), server.port};
    bool duringWait = false, secondOpened = true, wrote = true;
    QString secondWhy;
    QTimer::singleShot(100, [&] {
        duringWait = true;
        postInput(button, edit);
        secondOpened = line.open(address, LineSettings{});
        secondWhy = line.errorString();
        wrote = line.write("x");
        server.acceptOne();
    });
    ASSERT_TRUE(line.open(address, LineSettings{})) << line.errorString().toStdString();
    EXPECT_TRUE(duringWait);
    EXPECT_FALSE(secondOpened);
    EXPECT_EQ(secondWhy, QStringLiteral("still connecting"));
    EXPECT_FALSE(wrote);
    EXPECT_TRUE(line.errorString().isEmpty()) << line.errorString().toStdString();
    QCoreApplication::processEvents();
    EXPECT_EQ(clicks, 0);
    EXPECT_EQ(edit->text(), QString());
    // The same input once the line is open is taken.
    postInput(button, edit);
    QCoreApplication::processEvents();
    EXPECT_EQ(clicks, 1);
    EXPECT_EQ(edit->text(), QStringLiteral("a"));
}
