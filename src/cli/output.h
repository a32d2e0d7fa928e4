#pragma once

#include "core/util/bytes.h"

#include <QJsonObject>
#include <QString>
#include <QStringList>

#include <cstdint>

// What the command line's commands print, and the words they print it with.
namespace cli {

// One line, flushed at once: a script reading the output sees it as it comes.
void writeOut(const QString &line);
void writeErr(const QString &line);

using bytes::hex2; // a byte as "0x3A"

// A failure as --json prints it.
QJsonObject errorJson(const QString &command, const QString &error, const QString &text);

} // namespace cli
