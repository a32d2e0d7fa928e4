#pragma once

#include "core/serial/serialport.h"

#include <QByteArray>

// The Telnet side of a COM port control server (RFC 2217), without the
// socket: what to send to set the line, data escaped for Telnet, and the
// data taken out of what the server sends (its commands answered or
// dropped). A Telnet command may be split across any number of reads.
class TelnetComPort
{
public:
    // The options the tool asks for when it connects: binary both ways,
    // no go-ahead, and COM port control.
    static QByteArray greeting();
    // Sets baud rate, data bits, parity and stop bits.
    static QByteArray lineSettings(const LineSettings &line);
    // Data for the server: every 0xFF doubled.
    static QByteArray escape(const QByteArray &data);
    // How many bytes escape() adds to data.
    static qint64 escapeCount(const QByteArray &data);

    // Bytes from the server: returns the data among them. Answers the
    // server's option requests into *reply (to be sent back).
    QByteArray receive(const QByteArray &bytes, QByteArray *reply);

    // The baud rate the server last reported having set (0: none yet).
    qint32 serverBaud() const { return m_serverBaud; }
    // True once the server said anything about COM port control (agreed,
    // refused, or answered a setting): it speaks Telnet and heard the tool.
    bool comPortAnswered() const { return m_comPortAnswered; }

private:
    enum class State { Data, Command, Option, Sub, SubCommand };
    void option(uint8_t verb, uint8_t opt, QByteArray *reply);
    void subnegotiation();

    State m_state = State::Data;
    uint8_t m_verb = 0;
    QByteArray m_sub;
    qint32 m_serverBaud = 0;
    bool m_comPortAnswered = false;
};
