// The commands that talk to the board over the port (and "ports", which
// lists what the port numbers stand for).
#include "cli.h"

#include "core/util/numbertext.h"
#include "output.h"
#include "core/serial/networkline.h"
#include "core/serial/portresolver.h"
#include "core/timing.h"

#include <QDir>
#include <QFileInfo>
#include <QJsonArray>
#include <QSerialPortInfo>

namespace cli {

namespace {
// The port box's COM1..COM15.
constexpr int kPortCount = 15;
} // namespace

// Lists COM1 to COM15 whether or not a device is behind each, without opening any port; a number
// with nothing configured prints "-" in text and a null device in JSON.
int Runner::ports()
{
    const PortResolver resolver(m_o.settingsFolder);
    const QList<QSerialPortInfo> infos = QSerialPortInfo::availablePorts();
    for (int n = 1; n <= kPortCount; ++n) {
        const QString name = QStringLiteral("COM%1").arg(n);
        const QString dev = resolver.resolve(n);
        // The canonical path follows symbolic links, so a COMn link shows the device it points to;
        // it is empty when the path does not exist.
        const QString target = dev.isEmpty() ? QString() : QFileInfo(dev).canonicalFilePath();
        // Whether the port's entry under ports/ in the settings folder is itself a link, checked
        // apart from what the resolver returned.
        const bool link = QFileInfo(QDir(m_o.settingsFolder).filePath(QStringLiteral("ports/") + name)).isSymLink();
        QSerialPortInfo info;
        // The system's port list is matched by the resolved path or by the link's target; with
        // several matches the last one wins, and with no device the default info leaves
        // description and serial empty.
        for (const QSerialPortInfo &i : infos)
            if (!dev.isEmpty() && (i.systemLocation() == dev || i.systemLocation() == target))
                info = i;
        QString text = name + QStringLiteral("  ") + (dev.isEmpty() ? QStringLiteral("-") : dev);
        // The target is shown only when it differs, so a plain device path is not printed twice.
        if (!target.isEmpty() && target != dev)
            text += QStringLiteral(" -> ") + target;
        if (!info.description().isEmpty())
            text += QStringLiteral("  ") + info.description();
        if (!info.serialNumber().isEmpty())
            text += QStringLiteral("  serial ") + info.serialNumber();
        const bool network = isNetworkAddress(dev);
        if (network)
            text += QStringLiteral("  (network)");
        QJsonObject j{{QStringLiteral("port"), name},
                      {QStringLiteral("device"), dev.isEmpty() ? QJsonValue() : QJsonValue(dev)},
                      {QStringLiteral("link"), link},
                      {QStringLiteral("network"), network}};
        if (!target.isEmpty())
            j.insert(QStringLiteral("target"), target);
        if (!info.description().isEmpty())
            j.insert(QStringLiteral("description"), info.description());
        if (!info.serialNumber().isEmpty())
            j.insert(QStringLiteral("serial"), info.serialNumber());
        if (!info.manufacturer().isEmpty())
            j.insert(QStringLiteral("manufacturer"), info.manufacturer());
        print(text, j);
    }
    return Done;
}

int Runner::search()
{
    // openPort returns zero on success, so any other value is already an exit status whose message
    // has been printed.
    if (int rc = openPort())
        return rc;
    const RtuResult r = transact(RtuRequest::search());
    if (!r.ok())
        return failed(r);
    print(QStringLiteral("address %1").arg(r.value),
          QJsonObject{{QStringLiteral("command"), m_commandName}, {QStringLiteral("ok"), true},
                      {QStringLiteral("address"), int(r.value)}});
    return Done;
}

int Runner::scan()
{
    // Without FROM the scan covers 1..247; a FROM above 247 moves the default TO up to it, so
    // "scan 250" scans 250..250 rather than an empty range.
    int from = 1, to = 247;
    if (m_o.command.size() > 1) {
        if (!numberFromText(m_o.command.at(1), 1, 255, &from))
            return usage(QStringLiteral("scan: FROM takes 1 to 255"));
        to = qMax(from, to);
    }
    // An explicit TO must lie between FROM and 255, so the range is never empty.
    if (m_o.command.size() > 2 && !numberFromText(m_o.command.at(2), from, 255, &to))
        return usage(QStringLiteral("scan: TO takes FROM to 255"));
    if (int rc = openPort())
        return rc;
    // Unless --retries was given, each address is tried once, so a silent address costs one
    // timeout instead of several.
    if (!m_o.retriesGiven)
        m_client->setRetries(0);
    int found = 0;
    for (int a = from; a <= to; ++a) {
        const RtuResult r = transact(RtuRequest::readRelays(uint8_t(a)));
        // A port failure ends the scan at once, since no later address could answer either; a
        // missing answer only means nothing answers at that address.
        if (r.status == RtuResult::PortError)
            return failed(r);
        if (r.status == RtuResult::NoAnswer)
            continue;
        // Anything that answered counts as found, even a wrong answer, so a scan that gets only
        // wrong answers still ends Done.
        ++found;
        QJsonObject j{{QStringLiteral("command"), m_commandName}, {QStringLiteral("ok"), r.ok()},
                      {QStringLiteral("address"), a}};
        QString text = QStringLiteral("address %1").arg(a);
        if (r.ok()) {
            j.insert(QStringLiteral("relays"), int(r.value));
            text += QStringLiteral("  relays ") + hex2(r.value);
        } else {
            // Something answers there, but not as the board does.
            j.insert(QStringLiteral("error"), RtuResult::statusName(r.status));
            j.insert(QStringLiteral("message"), r.text());
            text += QStringLiteral("  answers wrongly: ") + r.text();
        }
        print(text, j);
    }
    // With nothing found, the hints go to stderr and, with --json, one error object goes to
    // stdout; the exit status is NoAnswer.
    if (found == 0) {
        const QString text = QStringLiteral("no board answered at addresses %1..%2").arg(from).arg(to);
        message(text);
        message(QStringLiteral("check the baud rate and parity, and the wiring (A/B)"));
        if (m_o.json)
            print(QString(), errorJson(m_commandName, QStringLiteral("no-answer"), text));
        return NoAnswer;
    }
    return Done;
}

int Runner::status()
{
    if (int rc = openPort())
        return rc;
    // Two reads at the configured address; the first failure is reported, and after a failed relay
    // read the input read is not sent.
    const uint8_t a = uint8_t(m_o.address);
    const RtuResult relays = transact(RtuRequest::readRelays(a));
    if (!relays.ok())
        return failed(relays);
    const RtuResult inputs = transact(RtuRequest::readInputs(a));
    if (!inputs.ok())
        return failed(inputs);
    // The names of the set bits, Y for relays and X for inputs; an empty list shows as "-" in text
    // but stays an empty array in JSON.
    const QStringList y = maskNames(relays.value, QLatin1Char('Y')), x = maskNames(inputs.value, QLatin1Char('X'));
    const QString text = QStringLiteral("relays %1  %2\ninputs %3  %4")
                             .arg(hex2(relays.value), y.isEmpty() ? QStringLiteral("-") : y.join(QLatin1Char(' ')),
                                  hex2(inputs.value), x.isEmpty() ? QStringLiteral("-") : x.join(QLatin1Char(' ')));
    print(text, QJsonObject{{QStringLiteral("command"), m_commandName},
                            {QStringLiteral("ok"), true},
                            {QStringLiteral("address"), int(a)},
                            {QStringLiteral("relays"), int(relays.value)},
                            {QStringLiteral("inputs"), int(inputs.value)},
                            {QStringLiteral("relaysOn"), QJsonArray::fromStringList(y)},
                            {QStringLiteral("inputsOn"), QJsonArray::fromStringList(x)}});
    return Done;
}

// Parses every word before the port is opened, so a bad word costs no traffic; then reads the
// relays only if needed, applies the changes in order and writes the one resulting byte.
int Runner::relays()
{
    // Each word changes the byte to write, left to right; a single relay
    // before any whole byte needs the board's present relays first.
    struct Change
    {
        int whole = -1; // a whole byte, or -1
        int k = -1;     // a single relay
        bool on = false;
    };
    QList<Change> changes;
    // needRead is set only by a single-relay change seen before any whole byte: "y03=on 15" still
    // reads the board although 15 then replaces the whole byte, while "15 y04=on" needs no read
    // and writes 15 | 16 = 31.
    bool needRead = false, haveWhole = false;
    for (const QString &w : m_o.command.mid(1)) {
        Change c;
        const QString lw = w.toLower();
        int v = 0;
        if (lw == QLatin1String("on"))
            c.whole = 0xFF;
        else if (lw == QLatin1String("off"))
            c.whole = 0x00;
        else if (numberFromText(w, 0, 255, &v))
            c.whole = v;
        else {
            // Without "=", indexOf gives -1, left(-1) is the whole word, and the length check
            // below rejects it.
            const int eq = lw.indexOf(QLatin1Char('='));
            const QString name = lw.left(eq), value = lw.mid(eq + 1);
            // Only y0k=on or y0k=off with k from 0 to 7 is accepted, in any letter case, since the
            // word was lowercased: "Y05=off" clears bit 5.
            if (eq == 3 && name.startsWith(QLatin1Char('y')) && name.at(1) == QLatin1Char('0') && name.at(2) >= QLatin1Char('0')
                && name.at(2) <= QLatin1Char('7') && (value == QLatin1String("on") || value == QLatin1String("off"))) {
                c.k = name.at(2).unicode() - '0';
                c.on = value == QLatin1String("on");
            } else {
                return usage(QStringLiteral("relays: \"%1\" is not on, off, a byte or Yk=on|off").arg(w));
            }
        }
        if (c.whole >= 0)
            haveWhole = true;
        else if (!haveWhole)
            needRead = true;
        changes << c;
    }
    if (int rc = openPort())
        return rc;
    const uint8_t a = uint8_t(m_o.address);
    uint8_t value = 0;
    // Without a read the starting value 0 never reaches the board, because a whole byte then comes
    // before every single-relay change.
    if (needRead) {
        const RtuResult r = transact(RtuRequest::readRelays(a));
        if (!r.ok())
            return failed(r);
        value = r.value;
    }
    for (const Change &c : changes) {
        if (c.whole >= 0)
            value = uint8_t(c.whole);
        else if (c.on)
            value = uint8_t(value | (1u << c.k));
        else
            value = uint8_t(value & ~(1u << c.k));
    }
    // One write carries all the changes; success of that write is what gets reported, with no
    // read-back.
    const RtuResult w = transact(RtuRequest::writeRelays(a, value));
    if (!w.ok())
        return failed(w);
    print(QStringLiteral("relays %1").arg(hex2(value)),
          QJsonObject{{QStringLiteral("command"), m_commandName}, {QStringLiteral("ok"), true},
                      {QStringLiteral("address"), int(a)}, {QStringLiteral("relays"), int(value)}});
    return Done;
}

int Runner::address()
{
    int n = 0;
    // NEW is checked before the port opens, so a bad number sends nothing.
    if (!numberFromText(m_o.command.at(1), 1, 255, &n))
        return usage(QStringLiteral("address: NEW takes 1 to 255 (0 is the broadcast address)"));
    if (int rc = openPort())
        return rc;
    // A broadcast, as the window sends it: every board on the line takes it.
    m_client->setBroadcastPauseMs(timing::kNewAddressPause);
    const RtuResult set = transact(RtuRequest::setAddress(uint8_t(n)));
    if (!set.ok())
        return failed(set);
    // A read at the new address confirms the change, and its relay byte goes into the JSON result.
    const RtuResult check = transact(RtuRequest::readRelays(uint8_t(n)));
    if (!check.ok()) {
        // A missing answer gets an extra line saying the new address went out, since boards on the
        // line may already have taken it.
        if (check.status == RtuResult::NoAnswer)
            message(QStringLiteral("the new address was sent, but nothing answers at %1").arg(n));
        return failed(check);
    }
    print(QStringLiteral("address %1").arg(n),
          QJsonObject{{QStringLiteral("command"), m_commandName}, {QStringLiteral("ok"), true},
                      {QStringLiteral("address"), n}, {QStringLiteral("relays"), int(check.value)}});
    return Done;
}

int Runner::reset()
{
    if (int rc = openPort())
        return rc;
    const uint8_t a = uint8_t(m_o.address);
    const RtuResult r = transact(RtuRequest::reset(a));
    if (!r.ok())
        return failed(r);
    print(QStringLiteral("reset address %1").arg(a),
          QJsonObject{{QStringLiteral("command"), m_commandName}, {QStringLiteral("ok"), true},
                      {QStringLiteral("address"), int(a)}});
    return Done;
}

int Runner::report()
{
    // The word is lowercased, so ON and Off are accepted; any other word is a usage error before
    // the port opens.
    const QString v = m_o.command.at(1).toLower();
    if (v != QLatin1String("on") && v != QLatin1String("off"))
        return usage(*m_command);
    const bool on = v == QLatin1String("on");
    if (int rc = openPort())
        return rc;
    const uint8_t a = uint8_t(m_o.address);
    const RtuResult r = transact(RtuRequest::inputReport(a, on));
    if (!r.ok())
        return failed(r);
    print(QStringLiteral("input reports %1").arg(v),
          QJsonObject{{QStringLiteral("command"), m_commandName}, {QStringLiteral("ok"), true},
                      {QStringLiteral("address"), int(a)}, {QStringLiteral("report"), on}});
    return Done;
}

} // namespace cli
