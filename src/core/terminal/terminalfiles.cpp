/*
 * File helpers for the terminal. They append the send box text to a save file as a GBK block, read
 * hex text files into bytes, reporting where parsing stopped and whether a digit was left over,
 * and estimate how many characters per second a port's settings carry.
 */
#include "core/terminal/terminalfiles.h"

#include "core/util/bytes.h"
#include "core/serial/serialport.h"
#include "core/util/gbk.h"
#include "core/util/linebits.h"
#include "core/util/wholefile.h"

#include <QFile>
#include <QFileInfo>

namespace terminalfiles {

QByteArray saveBlock(const QString &boxText)
{
    // Blocks are separated by a blank line.
    return gbk::encode(boxText) + QByteArrayLiteral("\r\n\r\n");
}

bool appendSaveBlock(const QString &path, const QString &boxText, QString *error)
{
    QByteArray content;
    QFile existing(path);
    // A missing file starts empty. A directory or an unreadable file fails with the error text.
    if (existing.exists()) {
        if (QFileInfo(path).isDir() || !existing.open(QIODevice::ReadOnly)) {
            if (error)
                *error = existing.errorString();
            return false;
        }
        content = existing.readAll();
        // A read error shows only after readAll(), so it is checked before closing.
        const bool failed = existing.error() != QFileDevice::NoError;
        existing.close();
        if (failed) {
            if (error)
                *error = existing.errorString();
            return false;
        }
    }
    content += saveBlock(boxText);
    // The whole file, old content plus the new block, is rewritten through writeFileAtomically.
    return writeFileAtomically(path, content, error);
}


HexText parseHexText(const QByteArray &file)
{
    HexText r;
    r.bytes.reserve(file.size() / 2);
    // A UTF-8 BOM is skipped.
    qsizetype i = file.startsWith("\xEF\xBB\xBF") ? 3 : 0;
    int high = -1;
    for (; i < file.size(); ++i) {
        const char c = file.at(i);
        // Whitespace may fall even between the two digits of one byte: "4 1" gives 0x41.
        if (c == ' ' || c == '\t' || c == '\r' || c == '\n')
            continue;
        const int v = hexDigitValue(c);
        // Parsing ends at the first non-hex byte, and stopOffset is its index in the file.
        if (v < 0) {
            r.stopped = true;
            r.stopOffset = i;
            break;
        }
        if (high < 0) {
            high = v;
        } else {
            r.bytes.append(char(high * 16 + v));
            high = -1;
        }
    }
    r.oddDigit = high >= 0;
    return r;
}

qint64 bytesPerSecond(const QString &settings)
{
    LineSettings ls;
    if (!parseLineSettings(settings, &ls) || ls.baud <= 0)
        return 0;
    // Unparsable settings or a baud at or below zero give 0. If bitsPerChar gave 10, 9600 baud
    // would be 960; qMax keeps the result at 1 or more.
    return qMax<qint64>(1, ls.baud / bitsPerChar(ls.dataBits, ls.parity, ls.stopBits));
}

} // namespace terminalfiles
