#pragma once

#include "core/serial/serialport.h"
#include "core/timing.h"

#include <QByteArray>
#include <QObject>
#include <QString>

#include <functional>
#include <optional>

class QTcpSocket;

// A device server's address as a port is named: "tcp://HOST:PORT" (a
// transparent server: raw bytes both ways, the server owns the line settings)
// or "rfc2217://HOST:PORT" (Telnet with COM port control: the tool sets the
// line itself).
struct NetworkAddress
{
    enum Kind { Tcp, Rfc2217 };
    Kind kind = Tcp;
    QString host;
    quint16 port = 0;

    // Nothing when text is not such an address (a device path, say).
    static std::optional<NetworkAddress> parse(const QString &text);
    QString text() const;
};

// True when text names a device server rather than a device of this host.
bool isNetworkAddress(const QString &text);

class TelnetComPort;

// The connection to a device server behind QtSerialPort. Opening waits for
// the connection (and a COM port control server's first answer) on a local
// event loop for at most timing::kNetworkConnectTimeout (and
// timing::kNetworkNegotiationTimeout): paints and timers go on, so the window
// is never frozen, but the user's input waits until the opening is over, and
// an opening asked for during the wait is refused. A failed opening and a lost
// connection give a reason that names the fault: refused, host not found, no
// route, closed by the server, no answer, no COM port negotiation.
class NetworkLine : public QObject
{
    Q_OBJECT
public:
    explicit NetworkLine(QObject *parent = nullptr);
    ~NetworkLine() override;

    bool open(const NetworkAddress &address, const LineSettings &line);
    void close();
    bool isOpen() const { return m_open; }
    QString errorString() const { return m_error; }
    // How long a new connection is watched for a drop (tests on a loaded
    // machine give it longer).
    int settleMs = timing::kNetworkSettle;

    // Received data bytes (Telnet commands already taken off) waiting to be read.
    qint64 bytesAvailable() const { return m_received.size(); }
    QByteArray readAll();
    void clearInput() { m_received.clear(); }
    bool write(const QByteArray &bytes);
    // Bytes handed to the socket but not yet to the network.
    qint64 bytesToWrite() const;

    // The fault of a socket error, in words (English, as QSerialPort's are).
    static QString reasonFor(int socketError, const QString &systemText);

signals:
    void readyRead();
    // Data bytes handed to the network (Telnet escapes not counted).
    void bytesWritten(qint64 count);
    // The connection failed or the server closed it; the line is closed.
    void lost(const QString &reason);

private:
    void onReadyRead();
    void onDisconnected();
    void onError(int socketError);
    void loseLater(const QString &reason);
    // Runs events, without the user's input, until done() or a socket error,
    // or for ms at most.
    void waitFor(const std::function<bool()> &done, int ms);
    // Connects and, over RFC 2217, sets the line; false with the reason.
    bool connectOnce(const NetworkAddress &address, const LineSettings &line);
    bool negotiate(const LineSettings &line);
    // Closes the line with this reason; returns false.
    bool fail(const QString &reason);

    QTcpSocket *m_socket;
    TelnetComPort *m_telnet = nullptr; // rfc2217:// only
    QByteArray m_received;
    QString m_error;
    bool m_open = false;
    bool m_opening = false;
    qint64 m_escapes = 0; // escape bytes written that bytesWritten must not count
};
