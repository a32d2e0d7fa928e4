#pragma once

#include <QChar>
#include <QString>
#include <QStringList>

#include <cstdint>

// One step of the board's logic program as the grid holds it. Bit k is input
// X0k (andMask, orMask) or relay Y0k (outMask).
struct LogicStep
{
    uint8_t stepNo = 0; // 1..8
    uint8_t andMask = 0;
    uint8_t orMask = 0;
    uint8_t outMask = 0;
};

// The name of input or relay k (0..7) as every caption shows it: "X03", "Y07".
inline QString signalName(QChar letter, int k)
{
    return QString(letter) + QLatin1Char('0') + QChar(u'0' + (k & 7));
}

// The name of I/O k of the sixteen that names files and program files count:
// inputs X00..X07 (0..7), then relays Y00..Y07 (8..15).
inline QString ioName(int k)
{
    return signalName(k < 8 ? QLatin1Char('X') : QLatin1Char('Y'), k % 8);
}

// The names of the bits set in mask, lowest first: "X00", "X03".
inline QStringList maskNames(uint8_t mask, QChar letter)
{
    QStringList names;
    for (int k = 0; k < 8; ++k)
        if (mask & (1u << k))
            names << signalName(letter, k);
    return names;
}

// The same as words for a line of text: "X00 X03", or "-" for none.
inline QString maskWords(uint8_t mask, QChar letter)
{
    const QStringList names = maskNames(mask, letter);
    return names.isEmpty() ? QStringLiteral("-") : names.join(QLatin1Char(' '));
}
