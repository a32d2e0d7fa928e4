#include "core/protocol/rtuframer.h"

#include "core/protocol/frames.h"
#include "core/protocol/framewords.h"
#include "core/protocol/functioncodes.h"

using functioncodes::Direction;
using functioncodes::Length;

qint64 RtuFramer::frameGapUs(int baud, int bitsPerChar)
{
    if (baud <= 0)
        return 1750;
    if (baud > 19200)
        return 1750;
    return (qint64(35) * bitsPerChar * 1000000 + qint64(10) * baud - 1) / (qint64(10) * baud);
}

qint64 RtuFramer::transmitUs(int count, int baud, int bitsPerChar)
{
    if (baud <= 0)
        return 0;
    return (qint64(count) * bitsPerChar * 1000000 + baud - 1) / baud;
}

void RtuFramer::expect(uint8_t address, uint8_t function, int length)
{
    m_expectAddress = address;
    m_expectFunction = function;
    // No frame is shorter than its address, function and CRC: a shorter
    // length cannot be garbled into a frame, and expects nothing.
    m_expectLength = length >= functioncodes::kMinFrame ? length : 0;
}

QList<int> RtuFramer::candidateLengths(const QByteArray &head)
{
    const auto found = functioncodes::lengths(reinterpret_cast<const uint8_t *>(head.constData()), head.size(),
                                              Direction::Either);
    QList<int> out;
    for (int i = 0; i < found.count; ++i)
        out << (found.item[i].status == Length::Frame ? found.item[i].bytes : 0);
    return out;
}

QList<RtuFrame> RtuFramer::feed(const QByteArray &bytes, qint64 nowUs)
{
    QList<RtuFrame> out;
    if (!m_buffer.isEmpty() && nowUs - m_lastUs >= m_gapUs)
        out = split(true, m_lastUs);
    if (bytes.isEmpty())
        return out;
    m_buffer += bytes;
    m_lastUs = nowUs;
    out += split(false, nowUs);
    return out;
}

QList<RtuFrame> RtuFramer::silence()
{
    return split(true, m_lastUs);
}

QList<RtuFrame> RtuFramer::split(bool lineSilent, qint64 nowUs)
{
    // The buffer is searched in place and what was taken from its head is
    // removed once at the end: a long run of noise costs one pass, not a
    // move of the buffer per byte.
    QList<RtuFrame> out;
    const auto *data = reinterpret_cast<const uint8_t *>(m_buffer.constData());
    const qsizetype size = m_buffer.size();
    qsizetype pos = 0;
    qsizetype noiseFrom = 0;
    auto flushNoise = [&] {
        if (pos > noiseFrom)
            out.append(RtuFrame{RtuFrame::Noise, m_buffer.mid(noiseFrom, pos - noiseFrom), nowUs});
    };
    auto take = [&](RtuFrame::Kind kind, int length) {
        flushNoise();
        out.append(RtuFrame{kind, m_buffer.mid(pos, length), nowUs});
        pos += length;
        noiseFrom = pos;
    };
    while (pos < size) {
        // Text and other noise: the bytes before one that may be a function
        // code start no frame.
        while (pos + 1 < size && !functioncodes::known(data[pos + 1]) && data[pos + 1] != m_expectFunction)
            ++pos;
        const uint8_t *head = data + pos;
        const qsizetype left = size - pos;
        bool waiting = false;
        int found = 0;
        const auto lengths = functioncodes::lengths(head, left, Direction::Either);
        for (int i = 0; i < lengths.count; ++i) {
            const Length &length = lengths.item[i];
            if (length.status == Length::More || length.bytes > left) {
                waiting = true;
                continue;
            }
            if (frames::hasValidCrc(head, length.bytes)) {
                found = length.bytes;
                break;
            }
        }
        if (found > 0) {
            take(RtuFrame::Frame, found);
            continue;
        }
        // The awaited answer, garbled: report it whole so that the caller
        // can tell a CRC error from a silent line.
        const int exception = m_expectFunction | 0x80;
        const int expected = left < 2                ? 0
                             : head[1] == exception ? functioncodes::answerLength(head, left).bytes
                                                    : m_expectLength;
        if (m_expectLength > 0 && expected > 0 && left >= expected && head[0] == m_expectAddress
            && (head[1] == m_expectFunction || head[1] == exception)) {
            take(RtuFrame::BadCrc, expected);
            continue;
        }
        if (waiting && !lineSilent)
            break;
        ++pos; // the head byte is noise
    }
    flushNoise();
    m_buffer.remove(0, pos);
    return out;
}

QString describeRtuFrame(const QByteArray &frame)
{
    return framewords::describe(frame, RtuFrame::Frame, false, framewords::Language::English);
}
