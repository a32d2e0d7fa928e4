/*
 * Maps COM numbers 1 to 255 to devices. On Windows the number names the system port directly.
 * Elsewhere an entry ports/COMn in the settings folder decides first: a plain file holds a network
 * address, and a dangling link gives nothing. Only with no entry, and system ports allowed, is the
 * nth system port in USB-first natural order taken. The batch methods enumerate system ports at
 * most once by sharing one optional list across resolveWith calls.
 */
#include "core/serial/portresolver.h"

#include "core/serial/networkline.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSerialPortInfo>

#include <algorithm>

PortResolver::PortResolver(const QString &settingsFolder, bool useSystemPorts)
    : m_folder(settingsFolder), m_useSystemPorts(useSystemPorts)
{
}

QStringList PortResolver::orderSystemPorts(const QStringList &portNames)
{
    QStringList usb, other;
    for (const QString &name : portNames) {
        // USB and ACM adapters take the lowest COM numbers, ahead of all other ports.
        if (name.startsWith(QLatin1String("ttyUSB")) || name.startsWith(QLatin1String("ttyACM")))
            usb << name;
        else
            other << name;
    }
    // Natural order: "ttyS2" before "ttyS10".
    auto split = [](const QString &s) {
        // The number is the run of trailing digits: "ttyS10" gives ("ttyS", 10). A name with no
        // digits gives 0.
        int i = s.size();
        while (i > 0 && s.at(i - 1).isDigit())
            --i;
        return std::make_pair(s.left(i), s.mid(i).toLongLong());
    };
    // Pairs compare by prefix first, so ttyS2 comes before ttyS10 and ttyACM0 before ttyUSB0.
    auto byNumber = [&split](const QString &a, const QString &b) { return split(a) < split(b); };
    std::sort(usb.begin(), usb.end(), byNumber);
    std::sort(other.begin(), other.end(), byNumber);
    return usb + other;
}

QStringList PortResolver::systemPorts() const
{
    QStringList names;
    for (const QSerialPortInfo &info : QSerialPortInfo::availablePorts())
        names << info.portName();
    return orderSystemPorts(names);
}

QString PortResolver::resolve(int n) const
{
    // Left empty, so the system is enumerated only if this number reaches that step.
    std::optional<QStringList> system;
    return resolveWith(n, system);
}

QString PortResolver::resolveWith(int n, std::optional<QStringList> &system) const
{
    if (n < 1 || n > 255)
        return QString();
#ifdef Q_OS_WIN
    (void)system;
    return QStringLiteral("COM%1").arg(n);
#else
    const QString link = QDir(m_folder).filePath(QStringLiteral("ports/COM%1").arg(n));
    const QFileInfo fi(link);
    if (fi.isFile() && !fi.isSymLink()) // a text file naming a device server
        return networkAddressIn(link);
    // A link to an existing device yields the link's own path, not its target.
    if (fi.exists()) // follows the link: a dangling link counts as no device
        return fi.absoluteFilePath();
    // exists() is false for a dangling link; this check stops it from falling through to the
    // system ports.
    if (QFileInfo(link).isSymLink())
        return QString();
    if (!m_useSystemPorts)
        return QString();
    // Filled on first need; later calls sharing this optional reuse the same list.
    if (!system)
        system = systemPorts();
    // COM numbers are 1-based: COM1 is the first entry, and numbers past the list's end give no
    // device.
    if (n <= system->size())
        return QStringLiteral("/dev/") + system->at(n - 1);
    return QString();
#endif
}

QString PortResolver::networkAddressIn(const QString &file)
{
    // One line, "tcp://HOST:PORT" or "rfc2217://HOST:PORT"; a file that
    // holds anything else is no device (and is never read whole).
    QFile f(file);
    if (!f.open(QIODevice::ReadOnly))
        return QString();
    // Only a bounded first line is read; surrounding whitespace is trimmed before the address is
    // checked.
    const QString line = QString::fromUtf8(f.readLine(256)).trimmed();
    return isNetworkAddress(line) ? line : QString();
}

QString PortResolver::describe(int n) const
{
    return describeDevice(n, resolve(n));
}

QStringList PortResolver::describeAll(int count) const
{
    std::optional<QStringList> system;
    QStringList out;
    for (int n = 1; n <= count; ++n)
        out << describeDevice(n, resolveWith(n, system));
    return out;
}

QStringList PortResolver::resolveAll(int count) const
{
    std::optional<QStringList> system;
    QStringList out;
    for (int n = 1; n <= count; ++n)
        out << resolveWith(n, system);
    return out;
}

QString PortResolver::describeDevice(int n, const QString &dev) const
{
    if (dev.isEmpty())
        return QStringLiteral("COM%1: no device").arg(n);
    if (isNetworkAddress(dev))
        return QStringLiteral("COM%1 -> %2 (network)").arg(n).arg(dev);
    // This resolves links and is empty when the file is missing. For a link to /dev/ttyUSB0 the
    // target is shown in parentheses.
    QString target = QFileInfo(dev).canonicalFilePath();
    if (target.isEmpty() || target == dev)
        return QStringLiteral("COM%1 -> %2").arg(n).arg(dev);
    return QStringLiteral("COM%1 -> %2 (%3)").arg(n).arg(dev, target);
}
