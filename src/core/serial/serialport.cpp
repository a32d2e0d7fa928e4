/*
 * Validates the "baud,parity,data,stop" text and guards the base class's settings and receive
 * buffer size.
 */
#include "core/serial/serialport.h"

#include <QStringList>

bool parseLineSettings(const QString &text, LineSettings *out)
{
    // Exactly four parts: "9600,n,8,1" passes with parity upper-cased to 'N', while "9600,N,8"
    // fails.
    const QStringList parts = text.split(QLatin1Char(','));
    if (parts.size() != 4)
        return false;
    bool ok = false;
    LineSettings s;
    s.baud = parts[0].trimmed().toInt(&ok);
    if (!ok || s.baud <= 0)
        return false;
    const QString p = parts[1].trimmed().toUpper();
    // The length check keeps out texts such as "NO", which the contains test alone would accept as
    // a substring.
    if (p.size() != 1 || !QStringLiteral("NOESM").contains(p))
        return false;
    s.parity = p.at(0).toLatin1();
    s.dataBits = parts[2].trimmed().toInt(&ok);
    if (!ok || s.dataBits < 5 || s.dataBits > 8)
        return false;
    s.stopBits = parts[3].trimmed().toInt(&ok);
    if (!ok || (s.stopBits != 1 && s.stopBits != 2))
        return false;
    // out may be null to only validate, as setSettings does.
    if (out)
        *out = s;
    return true;
}

bool SerialPort::setSettings(const QString &settings)
{
    if (!parseLineSettings(settings, nullptr)) {
        m_error = QStringLiteral("invalid settings: %1").arg(settings);
        return false;
    }
    m_settings = settings;
    return true;
}

bool SerialPort::setInBufferSize(int size)
{
    // Zero or negative sizes are refused with the same message as an open port.
    if (portOpen() || size <= 0) {
        m_error = QStringLiteral("the receive buffer size can only be set while the port is closed");
        return false;
    }
    m_inBufferSize = size;
    return true;
}

void setUpBuffers(SerialPort &port)
{
    port.setInBufferSize(1024);
    port.setRThreshold(1);
    port.setSThreshold(1);
}
