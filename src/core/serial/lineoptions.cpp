/*
 * Keeps the echo-suppression option in its own INI file in the settings folder. Reading goes
 * through QSettings and falls back to off; writing builds the whole file text and hands it to
 * writeFileAtomically.
 */
#include "core/serial/lineoptions.h"

#include "core/util/wholefile.h"

#include <QDir>
#include <QSettings>

namespace {
const char *const kEchoKey = "line/echoSuppression";
}

QString lineOptionsPath(const QString &folder)
{
    return QDir(folder).filePath(QStringLiteral("kestrune.ini"));
}

LineOptions readLineOptions(const QString &folder)
{
    const QSettings ini(lineOptionsPath(folder), QSettings::IniFormat);
    LineOptions o;
    // A missing file, group or key yields the default false.
    o.echoSuppression = ini.value(QLatin1String(kEchoKey), false).toBool();
    return o;
}

bool writeLineOptions(const QString &folder, const LineOptions &options, QString *error)
{
    // The whole file, as QSettings reads it back.
    const QByteArray text = QByteArrayLiteral("[line]\nechoSuppression=")
        + (options.echoSuppression ? QByteArrayLiteral("true") : QByteArrayLiteral("false")) + '\n';
    // Group and key here must match kEchoKey, or readLineOptions no longer finds the value.
    return writeFileAtomically(lineOptionsPath(folder), text, error);
}
