#include "core/serial/networkline.h"

#include "core/serial/telnetcomport.h"
#include "core/timing.h"

#include <QCoreApplication>
#include <QEvent>
#include <QEventLoop>
#include <QRegularExpression>
#include <QScopedValueRollback>
#include <QTcpSocket>
#include <QTimer>

std::optional<NetworkAddress> NetworkAddress::parse(const QString &text)
{
    // tcp://host:port, rfc2217://host:port; an IPv6 host in brackets.
    static const QRegularExpression re(
        QStringLiteral("^(tcp|rfc2217)://(\\[[0-9A-Fa-f:.]+\\]|[^:/\\s\\[\\]]+):([0-9]{1,5})/?$"));
    const QRegularExpressionMatch m = re.match(text.trimmed());
    if (!m.hasMatch())
        return std::nullopt;
    const int port = m.captured(3).toInt();
    if (port < 1 || port > 65535)
        return std::nullopt;
    NetworkAddress a;
    a.kind = m.captured(1) == QLatin1String("tcp") ? Tcp : Rfc2217;
    a.host = m.captured(2);
    if (a.host.startsWith(QLatin1Char('[')))
        a.host = a.host.mid(1, a.host.size() - 2);
    a.port = quint16(port);
    return a;
}

QString NetworkAddress::text() const
{
    const QString h = host.contains(QLatin1Char(':')) ? QStringLiteral("[%1]").arg(host) : host;
    return QStringLiteral("%1://%2:%3").arg(kind == Tcp ? QStringLiteral("tcp") : QStringLiteral("rfc2217"), h)
        .arg(port);
}

bool isNetworkAddress(const QString &text)
{
    return NetworkAddress::parse(text).has_value();
}

NetworkLine::NetworkLine(QObject *parent) : QObject(parent), m_socket(new QTcpSocket(this))
{
    connect(m_socket, &QTcpSocket::readyRead, this, &NetworkLine::onReadyRead);
    connect(m_socket, &QTcpSocket::bytesWritten, this, [this](qint64 n) {
        const qint64 escapes = qMin(n, m_escapes);
        m_escapes -= escapes;
        if (n > escapes)
            emit bytesWritten(n - escapes);
    });
    connect(m_socket, &QTcpSocket::disconnected, this, &NetworkLine::onDisconnected);
    connect(m_socket, &QTcpSocket::errorOccurred, this,
            [this](QAbstractSocket::SocketError e) { onError(int(e)); });
}

NetworkLine::~NetworkLine()
{
    close();
}

QString NetworkLine::reasonFor(int socketError, const QString &systemText)
{
    switch (QAbstractSocket::SocketError(socketError)) {
    case QAbstractSocket::ConnectionRefusedError:
        return QStringLiteral("connection refused");
    case QAbstractSocket::HostNotFoundError:
        return QStringLiteral("host not found");
    case QAbstractSocket::RemoteHostClosedError:
        return QStringLiteral("the server closed the connection");
    case QAbstractSocket::SocketTimeoutError:
        return QStringLiteral("the server does not answer");
    case QAbstractSocket::NetworkError:
        if (systemText.contains(QLatin1String("unreachable"), Qt::CaseInsensitive)
            || systemText.contains(QLatin1String("no route"), Qt::CaseInsensitive))
            return QStringLiteral("no route to host");
        return QStringLiteral("network error: %1").arg(systemText);
    default:
        return systemText;
    }
}

namespace {
// While the line waits for its server, nothing the user does is taken: the
// wait's loop leaves the platform's input in its queue until the wait is over,
// and input that arrives as posted events (or is sent by another part) is
// dropped here. Paints and timers go on, so the window is never frozen.
class InputHold : public QObject
{
public:
    InputHold()
    {
        if (QCoreApplication *app = QCoreApplication::instance())
            app->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject *, QEvent *event) override
    {
        switch (event->type()) {
        case QEvent::MouseButtonPress:
        case QEvent::MouseButtonRelease:
        case QEvent::MouseButtonDblClick:
        case QEvent::MouseMove:
        case QEvent::KeyPress:
        case QEvent::KeyRelease:
        case QEvent::ShortcutOverride:
        case QEvent::Shortcut:
        case QEvent::Wheel:
        case QEvent::ContextMenu:
        case QEvent::TouchBegin:
        case QEvent::TouchUpdate:
        case QEvent::TouchEnd:
            return true;
        default:
            return false;
        }
    }
};
} // namespace

void NetworkLine::waitFor(const std::function<bool()> &done, int ms)
{
    if (done())
        return;
    QEventLoop loop;
    QTimer timer;
    timer.setSingleShot(true);
    connect(&timer, &QTimer::timeout, &loop, &QEventLoop::quit);
    const auto check = [&] {
        if (done() || m_socket->error() != QAbstractSocket::UnknownSocketError)
            loop.quit();
    };
    const QMetaObject::Connection links[] = {
        connect(m_socket, &QTcpSocket::connected, &loop, check),
        connect(m_socket, &QTcpSocket::errorOccurred, &loop, check),
        connect(m_socket, &QTcpSocket::disconnected, &loop, &QEventLoop::quit),
        connect(m_socket, &QTcpSocket::readyRead, &loop, check), // after onReadyRead took the bytes
    };
    const InputHold hold;
    timer.start(ms);
    loop.exec(QEventLoop::ExcludeUserInputEvents);
    for (const QMetaObject::Connection &link : links)
        disconnect(link);
}

bool NetworkLine::open(const NetworkAddress &address, const LineSettings &line)
{
    // A timer's call while this line waits for its server: the wait goes on.
    if (m_opening) {
        m_error = QStringLiteral("still connecting");
        return false;
    }
    const QScopedValueRollback<bool> opening(m_opening, true);
    // A device server that is still letting the last client go (ser2net just
    // after another client closed) accepts a connection and drops it again a
    // moment later: such a drop within settleMs is tried again after a
    // pause, so that commands run one after another find the line.
    for (int attempt = 1;; ++attempt) {
        if (!connectOnce(address, line))
            return false;
        waitFor([this] { return m_socket->state() != QAbstractSocket::ConnectedState; }, settleMs);
        if (m_socket->state() == QAbstractSocket::ConnectedState)
            break;
        if (attempt == timing::kNetworkSettleTries)
            return fail(reasonFor(QAbstractSocket::RemoteHostClosedError, QString()));
        close();
        waitFor([] { return false; }, timing::kNetworkSettlePause);
    }
    m_error.clear(); // a refused opening during the wait said why in between
    m_open = true;
    return true;
}

bool NetworkLine::connectOnce(const NetworkAddress &address, const LineSettings &line)
{
    close();
    m_error.clear();
    m_socket->connectToHost(address.host, address.port);
    if (m_socket->error() == QAbstractSocket::UnknownSocketError)
        waitFor([this] { return m_socket->state() == QAbstractSocket::ConnectedState; },
                timing::kNetworkConnectTimeout);
    if (m_socket->state() != QAbstractSocket::ConnectedState)
        return fail(m_socket->error() == QAbstractSocket::UnknownSocketError
                        ? reasonFor(QAbstractSocket::SocketTimeoutError, QString())
                        : reasonFor(m_socket->error(), m_socket->errorString()));
    m_socket->setSocketOption(QAbstractSocket::LowDelayOption, 1);
    m_socket->setSocketOption(QAbstractSocket::KeepAliveOption, 1);
    return address.kind != NetworkAddress::Rfc2217 || negotiate(line);
}

// Sets the line through a COM port control server and waits until it answers:
// a server that accepts and then says nothing is a network fault, not a
// silent board.
bool NetworkLine::negotiate(const LineSettings &line)
{
    m_telnet = new TelnetComPort;
    const QByteArray setUp = TelnetComPort::greeting() + TelnetComPort::lineSettings(line);
    m_escapes += setUp.size();
    m_socket->write(setUp);
    const auto over = [this] {
        return m_telnet->comPortAnswered() || m_socket->state() != QAbstractSocket::ConnectedState;
    };
    waitFor(over, timing::kNetworkNegotiationTimeout);
    if (m_socket->state() != QAbstractSocket::ConnectedState)
        return fail(m_socket->error() == QAbstractSocket::UnknownSocketError
                        ? reasonFor(QAbstractSocket::RemoteHostClosedError, QString())
                        : reasonFor(m_socket->error(), m_socket->errorString()));
    if (!m_telnet->comPortAnswered())
        return fail(QStringLiteral("the server does not answer the COM port negotiation"));
    return true;
}

bool NetworkLine::fail(const QString &reason)
{
    close();
    m_error = reason;
    return false;
}

void NetworkLine::close()
{
    m_open = false;
    m_received.clear();
    m_escapes = 0;
    delete m_telnet;
    m_telnet = nullptr;
    if (m_socket->state() != QAbstractSocket::UnconnectedState)
        m_socket->abort();
}

QByteArray NetworkLine::readAll()
{
    QByteArray out;
    out.swap(m_received);
    return out;
}

bool NetworkLine::write(const QByteArray &bytes)
{
    if (!m_open) {
        m_error = QStringLiteral("the port is not open");
        return false;
    }
    QByteArray wire = bytes;
    if (m_telnet) {
        m_escapes += TelnetComPort::escapeCount(bytes);
        wire = TelnetComPort::escape(bytes);
    }
    if (m_socket->write(wire) != wire.size()) {
        m_error = m_socket->errorString();
        return false;
    }
    return true;
}

qint64 NetworkLine::bytesToWrite() const
{
    return m_socket->bytesToWrite();
}

void NetworkLine::onReadyRead()
{
    const QByteArray bytes = m_socket->readAll();
    // While a COM port control server is still negotiating, its answers are
    // taken (the line is not open yet, and no data is due).
    if (bytes.isEmpty() || (!m_open && !m_telnet))
        return;
    if (m_telnet) {
        QByteArray reply;
        m_received += m_telnet->receive(bytes, &reply);
        if (!reply.isEmpty()) {
            m_escapes += reply.size();
            m_socket->write(reply);
        }
    } else {
        m_received += bytes;
    }
    if (m_open && !m_received.isEmpty())
        emit readyRead();
}

void NetworkLine::onDisconnected()
{
    if (m_open)
        loseLater(reasonFor(QAbstractSocket::RemoteHostClosedError, QString()));
}

void NetworkLine::onError(int socketError)
{
    if (m_open)
        loseLater(reasonFor(socketError, m_socket->errorString()));
}

// Called from the socket's own signals: the line is closed from the event loop.
void NetworkLine::loseLater(const QString &reason)
{
    QTimer::singleShot(0, this, [this, reason] {
        if (!m_open)
            return;
        close();
        m_error = reason;
        emit lost(reason);
    });
}
