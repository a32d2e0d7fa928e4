/*
 * Writes each line as UTF-8 with a trailing newline and flushes at once, to stdout or to stderr,
 * and builds the JSON object every failure shares: the command, ok false, an error word and the
 * message.
 */
#include "output.h"

#include "core/logic/logicstep.h"

#include <cstdio>

namespace cli {

void writeOut(const QString &line)
{
    const QByteArray b = line.toUtf8() + '\n';
    std::fwrite(b.constData(), 1, size_t(b.size()), stdout);
    std::fflush(stdout);
}

void writeErr(const QString &line)
{
    const QByteArray b = line.toUtf8() + '\n';
    std::fwrite(b.constData(), 1, size_t(b.size()), stderr);
    std::fflush(stderr);
}

QJsonObject errorJson(const QString &command, const QString &error, const QString &text)
{
    return QJsonObject{{QStringLiteral("command"), command},
                       {QStringLiteral("ok"), false},
                       {QStringLiteral("error"), error},
                       {QStringLiteral("message"), text}};
}

} // namespace cli
