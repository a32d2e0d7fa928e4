/*
 * Takes the echo of written bytes off the head of received data. A mismatch drops the whole
 * expectation, while a short read keeps the unmatched rest for later.
 */
#include "core/serial/echofilter.h"

QByteArray EchoFilter::take(const QByteArray &received, QByteArray *echo)
{
    qsizetype n = 0;
    while (n < received.size() && n < m_expected.size() && received.at(n) == m_expected.at(n))
        ++n;
    if (n > 0 && echo)
        *echo += received.left(n);
    // Stopped inside both arrays: for expected AB and received AX, n is 1, the expectation is
    // dropped and X is returned.
    if (n < received.size() && n < m_expected.size())
        m_expected.clear(); // not the echo: what is left is the line's
    else
        m_expected.remove(0, n);
    return n == 0 ? received : received.mid(n);
}
