/*
 * Turns the texts of the five port boxes into PortSettings, and reads and writes the five-line
 * settings file those boxes are kept in. parseSettingsFile decodes the bytes as GBK, drops every
 * space and keeps at most five CRLF-ended lines. settingsFromFile passes a complete file's lines
 * through formPortSettings, so a file and the boxes form settings the same way. settingsFolderFor
 * and defaultSettingsFolder choose the folder that holds sysini.txt.
 */
#include "core/serial/portsettings.h"

#include "core/util/gbk.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>

#include <cmath>

QString PortSettings::settingsText() const
{
    // The two-argument arg fills %1 with baud and %2 with parity; baud "9600", parity "N", 8 and 1
    // give "9600,N,8,1".
    return QStringLiteral("%1,%2,%3,%4").arg(baud, parity).arg(dataBits).arg(stopBits);
}

// Only the leading characters count: "12.5abc" gives 12.5, a second point ends the number ("1.2.3"
// gives 1.2), and "-x" or "." has no digit and gives 0.
double leadingNumber(const QString &text)
{
    int i = 0;
    const int n = text.size();
    QString num;
    if (i < n && (text[i] == QLatin1Char('-') || text[i] == QLatin1Char('+')))
        num += text[i++];
    bool digits = false, point = false;
    while (i < n) {
        const QChar c = text[i];
        if (c >= QLatin1Char('0') && c <= QLatin1Char('9')) {
            digits = true;
            num += c;
        } else if (c == QLatin1Char('.') && !point) {
            point = true;
            num += c;
        } else {
            break;
        }
        ++i;
    }
    if (!digits)
        return 0;
    bool ok = false;
    const double v = num.toDouble(&ok);
    return ok ? v : 0;
}

int roundHalfEven(double v)
{
    // NaN, infinities and values outside int's range give 0, since converting them to int would be
    // undefined.
    if (!std::isfinite(v) || v > 2147483647.0 || v < -2147483648.0)
        return 0;
    return int(std::nearbyint(v)); // the default rounding mode rounds halves to even
}

// Unlike leadingNumber, the whole trimmed text must be a number: "8x" fails, " 7.5 " gives 8, and
// anything beyond ±32767 fails.
static std::optional<int> wholeNumber(const QString &text)
{
    bool ok = false;
    const double v = text.trimmed().toDouble(&ok);
    if (!ok || !std::isfinite(v) || std::fabs(v) > 32767)
        return std::nullopt;
    return roundHalfEven(v);
}

std::optional<PortSettings> formPortSettings(const PortBoxes &boxes)
{
    PortSettings s;
    // Characters 4 and 5 of "COMnn", read up to the first non-digit.
    const QString digits = boxes.com.mid(3, 2);
    int port = 0;
    // "COM12" gives 12, "COM1" gives 1, "COM123" gives 12 because only two characters are looked
    // at, and "COMX" gives 0.
    for (const QChar c : digits) {
        if (c < QLatin1Char('0') || c > QLatin1Char('9'))
            break;
        port = port * 10 + (c.unicode() - '0');
    }
    s.port = port;
    s.baud = boxes.baud;
    // An empty parity box fails before the data and stop boxes are looked at; otherwise "NONE"
    // becomes "N".
    if (boxes.parity.isEmpty())
        return std::nullopt;
    s.parity = boxes.parity.left(1);
    const auto data = wholeNumber(boxes.data);
    const auto stop = wholeNumber(boxes.stop);
    if (!data || !stop)
        return std::nullopt;
    s.dataBits = *data;
    s.stopBits = *stop;
    return s;
}

SettingsFileContent parseSettingsFile(const QByteArray &bytes)
{
    SettingsFileContent c;
    QString text = gbk::decode(bytes);
    text.remove(QLatin1Char(' '));
    int pos = 0;
    // Only lines ended by CRLF count, and reading stops after five: "COM3\r\n9600\r\nNONE" yields
    // two lines and an incomplete file.
    while (c.lines.size() < 5) {
        const int end = text.indexOf(QLatin1String("\r\n"), pos);
        if (end < 0)
            break;
        c.lines << text.mid(pos, end - pos);
        pos = end + 2;
    }
    c.complete = c.lines.size() == 5;
    return c;
}

std::optional<SettingsFileContent> readSettingsFile(const QString &folder)
{
    QFile f(settingsFilePath(folder));
    if (!f.open(QIODevice::ReadOnly))
        return std::nullopt;
    return parseSettingsFile(f.read(64 * 1024));
}

std::optional<PortSettings> settingsFromFile(const SettingsFileContent &c)
{
    if (!c.complete)
        return std::nullopt;
    PortBoxes boxes;
    // A complete file has five lines, so com() and parity() both hold a value here.
    boxes.com = *c.com();
    boxes.baud = c.baud();
    boxes.parity = *c.parity();
    boxes.data = c.dataBits();
    boxes.stop = c.stopBits();
    return formPortSettings(boxes);
}

QByteArray formatSettingsFile(const PortBoxes &b)
{
    QByteArray out;
    // Each of the five lines, the last included, gets CRLF, which parseSettingsFile needs in order
    // to count five lines.
    for (const QString &line : {b.com, b.baud, b.parity, b.data, b.stop}) {
        out += gbk::encode(line);
        out += "\r\n";
    }
    return out;
}

QString settingsFilePath(const QString &folder)
{
    return QDir(folder).filePath(QStringLiteral("sysini.txt"));
}

QString settingsFolderFor(const QString &exeDir, const QString &userFolder)
{
    if (exeDir.isEmpty())
        return userFolder;
    const QFileInfo fi(exeDir);
    // The desktop entry is looked for relative to exeDir, under ../share/applications.
    const bool installed =
        QFileInfo::exists(QDir(exeDir).filePath(QStringLiteral("../share/applications/kestrune.desktop")));
    if (fi.isDir() && fi.isWritable() && !installed)
        return exeDir;
    return userFolder;
}

QString defaultSettingsFolder()
{
    const QString folder = settingsFolderFor(QCoreApplication::applicationDirPath(),
                                             QStandardPaths::writableLocation(QStandardPaths::AppConfigLocation));
    QDir().mkpath(folder);
    return folder;
}
