/*
 * Speaks the Telnet side of RFC 2217 COM port control. The static helpers build bytes to send: the
 * option greeting, the four line settings as subnegotiations, and data with IAC doubled. receive()
 * runs a byte-at-a-time state machine over the server's bytes, and m_state, m_verb and m_sub
 * persist between calls, so a command split across reads resumes where it stopped. Option requests
 * go to option(), which appends refusals to *reply; finished subnegotiations go to
 * subnegotiation(), which records the server's baud answer and whether it spoke of COM port
 * control.
 */
#include "core/serial/telnetcomport.h"

#include <initializer_list>

namespace {
// Telnet commands and the options the tool uses.
constexpr uint8_t kIac = 255, kDont = 254, kDo = 253, kWont = 252, kWill = 251, kSb = 250, kSe = 240;
constexpr uint8_t kBinary = 0, kSuppressGoAhead = 3, kComPort = 44;
// COM port control commands (client to server; the server answers + 100).
constexpr uint8_t kSetBaud = 1, kSetDataSize = 2, kSetParity = 3, kSetStopSize = 4;
constexpr uint8_t kServerOffset = 100;
// A subnegotiation longer than this is not COM port control: it is dropped.
constexpr int kLongestSub = 64;

// The char conversion keeps values above 127, so 255 goes out as the byte 0xFF.
QByteArray bytesOf(std::initializer_list<uint8_t> list)
{
    QByteArray out;
    for (uint8_t b : list)
        out += char(b);
    return out;
}

QByteArray command(uint8_t verb, uint8_t opt)
{
    return bytesOf({kIac, verb, opt});
}

// The value is escaped because a 0xFF inside it, such as a baud byte, would otherwise end the
// payload early; IAC SE closes the frame.
QByteArray comPortCommand(uint8_t code, const QByteArray &value)
{
    QByteArray out = bytesOf({kIac, kSb, kComPort, code});
    out += TelnetComPort::escape(value);
    out += char(kIac);
    out += char(kSe);
    return out;
}

// Anything other than O, E, M or S, including 'N', is sent as 1.
uint8_t parityCode(char parity)
{
    switch (parity) {
    case 'O': return 2;
    case 'E': return 3;
    case 'M': return 4;
    case 'S': return 5;
    default: return 1;
    }
}
} // namespace

QByteArray TelnetComPort::greeting()
{
    return command(kWill, kBinary) + command(kDo, kBinary) + command(kDo, kSuppressGoAhead)
        + command(kWill, kComPort);
}

QByteArray TelnetComPort::lineSettings(const LineSettings &line)
{
    const quint32 baud = quint32(line.baud);
    // Big-endian: 9600 is 0x00002580, sent as 00 00 25 80.
    const QByteArray b = bytesOf({uint8_t(baud >> 24), uint8_t(baud >> 16), uint8_t(baud >> 8), uint8_t(baud)});
    // Any stop bit count other than 2 is sent as 1.
    return comPortCommand(kSetBaud, b) + comPortCommand(kSetDataSize, QByteArray(1, char(line.dataBits)))
        + comPortCommand(kSetParity, QByteArray(1, char(parityCode(line.parity))))
        + comPortCommand(kSetStopSize, QByteArray(1, char(line.stopBits == 2 ? 2 : 1)));
}

qint64 TelnetComPort::escapeCount(const QByteArray &data)
{
    return data.count(char(kIac));
}

QByteArray TelnetComPort::escape(const QByteArray &data)
{
    // With no 0xFF present, the input is returned as it is.
    if (escapeCount(data) == 0)
        return data;
    QByteArray out;
    // The worst case is every byte being 0xFF, which doubles the size.
    out.reserve(data.size() * 2);
    for (char c : data) {
        out += c;
        if (uint8_t(c) == kIac)
            out += c;
    }
    return out;
}

void TelnetComPort::option(uint8_t verb, uint8_t opt, QByteArray *reply)
{
    // Binary, no go-ahead and COM port control are agreed (the tool asked for
    // them itself, so an agreement is not answered again); everything else refused.
    if (opt == kComPort)
        m_comPortAnswered = true;
    const bool wanted = opt == kBinary || opt == kSuppressGoAhead || opt == kComPort;
    if (wanted)
        return;
    // WONT and DONT from the server get no reply, and neither do the agreed options, so no
    // request/answer loop can start.
    if (verb == kDo)
        *reply += command(kWont, opt);
    else if (verb == kWill)
        *reply += command(kDont, opt);
}

void TelnetComPort::subnegotiation()
{
    // m_sub holds the option byte and then the payload, with IAC IAC already collapsed. For
    // example, 44, 101, 00, 00, 25h, 80h gives a server baud of 9600.
    if (!m_sub.isEmpty() && uint8_t(m_sub[0]) == kComPort)
        m_comPortAnswered = true;
    // The server's answer to the baud rate: COM-PORT SET-BAUD+100 and four bytes.
    if (m_sub.size() == 6 && uint8_t(m_sub[0]) == kComPort && uint8_t(m_sub[1]) == kSetBaud + kServerOffset)
        m_serverBaud = qint32(quint32(uint8_t(m_sub[2])) << 24 | quint32(uint8_t(m_sub[3])) << 16
                              | quint32(uint8_t(m_sub[4])) << 8 | quint32(uint8_t(m_sub[5])));
    m_sub.clear();
}

QByteArray TelnetComPort::receive(const QByteArray &bytes, QByteArray *reply)
{
    QByteArray data;
    data.reserve(bytes.size());
    for (char ch : bytes) {
        const uint8_t c = uint8_t(ch);
        switch (m_state) {
        case State::Data:
            if (c == kIac)
                m_state = State::Command;
            else
                data += ch;
            break;
        // IAC IAC is a literal 255 in the data. SB starts collecting a subnegotiation, and 251 to
        // 254 (WILL, WONT, DO, DONT) wait for their option byte. Any other command byte is
        // dropped, and data resumes.
        case State::Command:
            m_state = State::Data;
            if (c == kIac) {
                data += ch;
            } else if (c == kSb) {
                m_sub.clear();
                m_state = State::Sub;
            } else if (c >= kWill) {
                m_verb = c;
                m_state = State::Option;
            }
            break;
        case State::Option:
            option(m_verb, c, reply);
            m_state = State::Data;
            break;
        // Bytes past kLongestSub are not kept, but the state still waits for IAC SE, so the stream
        // stays in step.
        case State::Sub:
            if (c == kIac)
                m_state = State::SubCommand;
            else if (m_sub.size() < kLongestSub)
                m_sub += ch;
            break;
        // IAC SE ends the subnegotiation and IAC IAC adds one 255 to it. IAC followed by anything
        // else loses that byte, and collection goes on.
        case State::SubCommand:
            if (c == kSe) {
                subnegotiation();
                m_state = State::Data;
            } else {
                if (c == kIac && m_sub.size() < kLongestSub)
                    m_sub += ch;
                m_state = State::Sub;
            }
            break;
        }
    }
    return data;
}
