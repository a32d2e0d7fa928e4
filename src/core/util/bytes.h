#pragma once

#include <QByteArray>
#include <QChar>
#include <QString>

#include <cstdint>

// Reading bytes of a frame and writing them as hexadecimal text.
namespace bytes {

// The byte at i, unsigned.
inline uint8_t at(const QByteArray &b, qsizetype i)
{
    return uint8_t(b.at(i));
}

// The 16-bit word at i, high byte first (as MODBUS sends it).
inline uint16_t word(const QByteArray &b, qsizetype i)
{
    return uint16_t(at(b, i) << 8 | at(b, i + 1));
}

// v as width lower-case hexadecimal digits, zero-padded: "3a", "0077".
inline QString hexDigits(unsigned v, int width)
{
    return QStringLiteral("%1").arg(v, width, 16, QLatin1Char('0'));
}

// A byte as "0x3A".
inline QString hex2(uint8_t v)
{
    return QStringLiteral("0x") + hexDigits(v, 2).toUpper();
}

// Bytes as upper-case pairs with a space between: "01 02 0A".
inline QString hex(const QByteArray &b)
{
    return QString::fromLatin1(b.toHex(' ').toUpper());
}

} // namespace bytes

// The value of one hexadecimal digit, either case; -1 for anything else.
inline int hexDigitValue(char16_t c)
{
    if (c >= u'0' && c <= u'9')
        return c - u'0';
    if (c >= u'A' && c <= u'F')
        return c - u'A' + 10;
    if (c >= u'a' && c <= u'f')
        return c - u'a' + 10;
    return -1;
}
inline int hexDigitValue(QChar c) { return hexDigitValue(c.unicode()); }
inline int hexDigitValue(char c) { return hexDigitValue(char16_t(static_cast<unsigned char>(c))); }

