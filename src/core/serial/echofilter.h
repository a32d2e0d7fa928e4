#pragma once

#include <QByteArray>

// For adapters that echo: many 2-wire RS-485 adapters hear their own
// transmitter and hand every byte sent back to the receive line. The filter
// remembers what was written and takes the same bytes off the head of what
// comes back. The echo precedes any answer (the board answers only once the
// request is through), so matching stops at the first byte that differs:
// the expectation is dropped and that byte and all after it are the line's.
class EchoFilter
{
public:
    // Bytes just written: expected back in this order.
    void wrote(const QByteArray &bytes) { m_expected += bytes; }
    // Received bytes without the echo at their head; the echo taken off goes
    // to *echo (appended).
    QByteArray take(const QByteArray &received, QByteArray *echo);
    void clear() { m_expected.clear(); }
    // Bytes written and not yet seen back.
    int expected() const { return int(m_expected.size()); }

private:
    QByteArray m_expected;
};
