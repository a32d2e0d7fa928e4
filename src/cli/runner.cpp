// What every command of kestrune-cli shares: the port, one request at a
// time, and how results and failures are reported.
#include "cli.h"

#include "output.h"
#include "core/serial/networkline.h"
#include "core/serial/portresolver.h"
#include "core/serial/portsettings.h"
#include "core/serial/qtserialport.h"
#include "core/util/bytes.h"
#include "core/util/linebits.h"
#include "core/timing.h"

#include <QEventLoop>
#include <QJsonDocument>
#include <QRegularExpression>
#include <QTimer>

namespace cli {

namespace {

// Maps every port number to one device given by its path.
class DeviceResolver : public PortResolver
{
public:
    // Built with an empty folder; whatever port number is asked for, the one given path comes
    // back.
    explicit DeviceResolver(const QString &device) : PortResolver(QString(), false), m_device(device) {}
    QString resolve(int) const override { return m_device; }
    QString describe(int) const override { return m_device; }

private:
    QString m_device;
};

} // namespace

Runner::Runner(Options options) : m_o(std::move(options)) {}

Runner::~Runner()
{
    // The client goes first because it holds the raw port pointer it was given in openPort; the
    // port is closed after.
    m_client.reset();
    if (m_port)
        m_port->setPortOpen(false);
}

void Runner::print(const QString &text, const QJsonObject &json)
{
    // With --json the object is printed even when text is given; in text mode a null text prints
    // nothing, which is how JSON-only lines are sent, while an empty non-null text would print an
    // empty line.
    if (m_o.json)
        writeOut(QString::fromUtf8(QJsonDocument(json).toJson(QJsonDocument::Compact)));
    else if (!text.isNull())
        writeOut(text);
}

void Runner::message(const QString &text)
{
    writeErr(QStringLiteral("kestrune-cli: ") + text);
}

int Runner::usage(const QString &text)
{
    message(text);
    if (m_o.json)
        print(QString(), errorJson(m_commandName, QStringLiteral("usage"), text));
    return Usage;
}

// A nested event loop rather than a thread sleep, so timers and port signals are still handled
// during the pause; zero or negative waits return at once.
void Runner::wait(int ms)
{
    if (ms <= 0)
        return;
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

int Runner::openPort()
{
    Q_ASSERT(m_command && m_command->needsPort);
    // A COMn name uses the settings folder's resolver; anything else is taken as a device path,
    // and port number 1 then only fills the slot the port needs.
    const int n = comNumber(m_o.port);
    if (n > 0)
        m_resolver = std::make_shared<PortResolver>(m_o.settingsFolder);
    else
        m_resolver = std::make_shared<DeviceResolver>(m_o.port);
    m_device = m_resolver->resolve(n > 0 ? n : 1);
    m_port = std::make_unique<QtSerialPort>(m_resolver);
    m_port->setCommPort(n > 0 ? n : 1);
    PortSettings line;
    line.baud = QString::number(m_o.baud);
    line.parity = QString(QLatin1Char(m_o.parity));
    line.dataBits = m_o.dataBits;
    line.stopBits = m_o.stopBits;
    const QString settings = line.settingsText();
    // Settings text the port rejects is a usage error, reported before any open is tried.
    if (!m_port->setSettings(settings))
        return usage(QStringLiteral("invalid line settings %1").arg(settings));
    m_port->setRThreshold(1);
    m_port->setEchoSuppression(m_o.echo);
    if (!m_port->setPortOpen(true)) {
        // The explanation is built from the name as given, the resolved device and the system's
        // error text; the client is not created on this path.
        const OpenFailure f = explainOpenFailure(m_o.port, m_device, m_port->errorString(), m_o.settingsFolder);
        message(f.message);
        message(f.hint);
        if (m_o.json) {
            QJsonObject j = errorJson(m_commandName, QStringLiteral("port"), f.message);
            j.insert(QStringLiteral("reason"), f.kind);
            j.insert(QStringLiteral("hint"), f.hint);
            print(QString(), j);
        }
        return PortFailed;
    }
    // The client sits on the opened port; timeouts and retries from the options come last, and
    // commands such as scan and watch change them afterwards.
    m_client = std::make_unique<RtuClient>(m_port.get());
    m_client->attachReceive();
    const int bits = bitsPerChar(m_o.dataBits, m_o.parity, m_o.stopBits);
    // The host sees the line through its adapter, which hands over received
    // bytes every few milliseconds: a shorter pause inside an answer is the
    // adapter, not the end of a frame.
    m_client->setMinGapUs(qint64(timing::kHostFrameGapMs) * 1000);
    m_client->setLine(m_o.baud, bits);
    m_client->setTimeoutMs(m_o.timeoutMs);
    m_client->setRetries(m_o.retries);
    return Done;
}

RtuResult Runner::transact(const RtuRequest &request)
{
    // The reply may already be finished when send returns, and then no loop runs; otherwise a
    // nested loop waits for its finished signal.
    RtuReply *reply = m_client->send(request);
    if (!reply->isFinished()) {
        QEventLoop loop;
        QObject::connect(reply, &RtuReply::finished, &loop, &QEventLoop::quit);
        loop.exec();
    }
    const RtuResult r = reply->result();
    // The result is copied out before the reply is deleted.
    delete reply;
    return r;
}

int Runner::failed(const RtuResult &r)
{
    QString hint;
    // CRC errors, exceptions and bad answers keep the WrongAnswer exit status; a missing answer
    // and a port error get their own.
    int code = WrongAnswer;
    switch (r.status) {
    case RtuResult::Ok:
        // Ok is no failure: nothing is printed and the status is Done.
        return Done;
    case RtuResult::NoAnswer:
        code = NoAnswer;
        hint = r.request.answer == RtuRequest::Answer::Search
            ? QStringLiteral("check the wiring (A/B), the baud rate and that the board is powered")
            : QStringLiteral("check the address (kestrune-cli search or scan), the baud rate and the wiring (A/B)");
        if (isNetworkAddress(m_device))
            hint += QStringLiteral("; over a device server also its line settings and that its serial side is "
                                   "connected");
        break;
    case RtuResult::CrcError:
        hint = QStringLiteral("check the baud rate and parity, the wiring and the terminator");
        break;
    case RtuResult::Exception:
        hint = QStringLiteral("the board does not take this request");
        break;
    case RtuResult::BadAnswer:
        hint = QStringLiteral("another device may answer at this address; try kestrune-cli scan");
        break;
    case RtuResult::PortError:
        code = PortFailed;
        hint = QStringLiteral("the adapter was unplugged or the device went away; plug it in and try again");
        if (isNetworkAddress(m_device)) {
            QString reason = r.portError;
            // The "lost: " prefix is stripped so the network explanation gets the bare error text.
            reason.remove(QRegularExpression(QStringLiteral("^lost: ")));
            hint = explainOpenFailure(m_o.port, m_device, reason, m_o.settingsFolder).hint;
        }
        break;
    }
    // An echoed request replaces every other hint, unless --echo was already given.
    if (r.echoes > 0 && !m_o.echo)
        hint = QStringLiteral("the request came back as it was sent: the adapter echoes; use --echo");
    message(r.text());
    message(hint);
    if (m_o.json) {
        QJsonObject j = errorJson(m_commandName, RtuResult::statusName(r.status), r.text());
        j.insert(QStringLiteral("address"), int(r.request.address()));
        j.insert(QStringLiteral("attempts"), r.attempts);
        if (r.status == RtuResult::Exception)
            j.insert(QStringLiteral("exception"), r.exceptionCode);
        if (!r.answer.isEmpty())
            j.insert(QStringLiteral("answer"), bytes::hex(r.answer));
        j.insert(QStringLiteral("hint"), hint);
        print(QString(), j);
    }
    return code;
}

} // namespace cli
