/*
 * Simulates one relay board answering MODBUS requests. A FrameSplitter cuts incoming bytes into
 * requests by their expected length and CRC, dropping bytes one at a time until a valid frame
 * starts. receive handles each complete request, and lineIdle handles whatever is left when the
 * line goes quiet. handleRequest filters by address, dispatches by function code and silences
 * broadcasts other than the search. The relays shown are the written relays ORed with what the
 * eight program steps drive from the inputs, and state changes emit changed().
 */
#include "boardmodel.h"

#include "core/protocol/frames.h"
#include "core/protocol/framewords.h"
#include "core/protocol/functioncodes.h"
#include "core/util/bytes.h"

namespace board {

namespace {

using bytes::at;
using bytes::word;

// Keeps only the low byte of each value, so int literals and uint8_t fields can be mixed.
QByteArray frameOf(std::initializer_list<int> values)
{
    QByteArray b;
    for (int v : values)
        b.append(char(uint8_t(v)));
    return b;
}

// Largest byte count the board accepts in a request; anything larger is
// garbage, not a request still arriving.
constexpr functioncodes::Limits kLimits{64};

enum Exception : uint8_t { IllegalFunction = 1, IllegalAddress = 2, IllegalValue = 3 };

} // namespace

// ---------------------------------------------------------------- splitter

int FrameSplitter::requestLength(const QByteArray &head)
{
    // 0 means more bytes are needed, a positive value is the whole frame length, and -1 means the
    // head cannot start a request.
    const functioncodes::Length length = functioncodes::requestLength(head, kLimits);
    switch (length.status) {
    case functioncodes::Length::More: return 0;
    case functioncodes::Length::Frame: return length.bytes;
    case functioncodes::Length::NotFrame: return -1;
    }
    return -1;
}

QByteArray FrameSplitter::next()
{
    for (;;) {
        // A known length larger than the buffer also waits, leaving every byte in place.
        const int len = requestLength(m_buffer);
        if (len == 0 || len > m_buffer.size())
            return QByteArray();
        if (len > 0) {
            const QByteArray candidate = m_buffer.left(len);
            if (frames::hasValidCrc(candidate)) {
                m_buffer.remove(0, len);
                return candidate;
            }
        }
        // With neither a usable length nor a valid CRC, the first byte is dropped and counted, and
        // the next offset is tried, so framing recovers after garbage.
        m_buffer.remove(0, 1);
        ++m_discarded;
    }
}

QList<QByteArray> FrameSplitter::flush()
{
    QList<QByteArray> found;
    // Unlike next, this empties the buffer: complete frames are returned in order, and an
    // incomplete head is dropped a byte at a time so that frames behind it are still found.
    while (!m_buffer.isEmpty()) {
        const QByteArray f = next();
        if (!f.isEmpty()) {
            found.append(f);
            continue;
        }
        if (m_buffer.isEmpty())
            break;
        // The head waits for bytes that will not come.
        m_buffer.remove(0, 1);
        ++m_discarded;
    }
    return found;
}

// ---------------------------------------------------------------- program

uint8_t programDrive(const std::array<LogicStep, 8> &steps, uint8_t inputs)
{
    uint8_t driven = 0;
    for (const LogicStep &s : steps) {
        // An empty mask sets no condition. For example, with inputs 0x05, AND 0x01, OR 0x06 and
        // OUT 0x80: 0x05&0x01 is 0x01 and 0x05&0x06 is 0x04, so bit 0x80 is driven.
        if (s.andMask == 0 && s.orMask == 0)
            continue;
        const bool andOk = s.andMask == 0 || (inputs & s.andMask) == s.andMask;
        const bool orOk = s.orMask == 0 || (inputs & s.orMask) != 0;
        if (andOk && orOk)
            driven |= s.outMask;
    }
    return driven;
}

// ---------------------------------------------------------------- board

BoardModel::BoardModel(QObject *parent) : QObject(parent) {}

uint8_t BoardModel::relays() const
{
    // The program can only switch relays on, so a relay written on stays on whatever the steps
    // drive.
    return uint8_t(m_state.written | programDrive(m_state.steps, m_state.inputs));
}

QByteArray BoardModel::searchAnswer(uint8_t address)
{
    return frames::closeFrame(frameOf({0x00, 0x34, 0x00, address}));
}

QByteArray BoardModel::stateAnswer(uint8_t a, uint8_t fn, uint8_t value)
{
    return frames::closeFrame(frameOf({a, fn, 0x01, value}));
}

QByteArray BoardModel::exceptionAnswer(uint8_t a, uint8_t fn, uint8_t code)
{
    // The function code with its high bit set marks the answer as an exception.
    return frames::closeFrame(frameOf({a, fn | 0x80, code}));
}

QList<QByteArray> BoardModel::receive(const QByteArray &data)
{
    m_splitter.feed(data);
    QList<QByteArray> out;
    for (QByteArray f = m_splitter.next(); !f.isEmpty(); f = m_splitter.next()) {
        const QByteArray a = handleRequest(f);
        if (!a.isEmpty())
            out.append(a);
    }
    return out;
}

QList<QByteArray> BoardModel::lineIdle()
{
    QList<QByteArray> out;
    for (const QByteArray &f : m_splitter.flush()) {
        const QByteArray a = handleRequest(f);
        if (!a.isEmpty())
            out.append(a);
    }
    return out;
}

QByteArray BoardModel::handleRequest(const QByteArray &f)
{
    // A program step whose number equals m_lostStep is swallowed before the address check and
    // isn't counted as handled; the size test keeps byte 7 in range.
    if (m_lostStep > 0 && f.size() > 7 && at(f, 1) == 0x10 && at(f, 7) == m_lostStep) {
        emit frameSeen(f, QStringLiteral("program step %1, lost on the line").arg(m_lostStep));
        return QByteArray();
    }
    const uint8_t a = at(f, 0);
    const bool broadcast = a == 0;
    if (!broadcast && a != m_state.address) {
        emit frameSeen(f, QStringLiteral("for address %1, ignored").arg(a));
        return QByteArray();
    }
    // Broadcasts and requests for this address are counted, even when they end up unanswered.
    ++m_handled;
    const uint8_t fn = at(f, 1);
    QByteArray answer;
    switch (fn) {
    case 0x01:
    case 0x02:
        if (!broadcast) // a read cannot be answered by every board at once
            answer = handleRead(f);
        break;
    case 0x05: answer = handleWriteRelay(f); break;
    case 0x06: answer = handleWriteRegister(f, broadcast); break;
    case 0x0F: answer = handleWriteRelays(f); break;
    case 0x10: answer = handleStep(f); break;
    case 0x88: handleDirectOutput(f); break;
    default: answer = exceptionAnswer(a, fn, IllegalFunction); break;
    }
    // Broadcasts get no answer; the search is the one broadcast that does.
    if (broadcast && !functioncodes::isSearch(f))
        answer.clear();
    // The log says what the request was in the command line's words.
    const QString what = framewords::describe(f, RtuFrame::Frame, false, framewords::Language::English);
    // The log shows the hex answer after an arrow, or only the description when there is no
    // answer.
    emit frameSeen(f, answer.isEmpty() ? what : what + QStringLiteral(" -> ") + bytes::hex(answer));
    return answer;
}

QByteArray BoardModel::handleRead(const QByteArray &f)
{
    const uint8_t a = at(f, 0), fn = at(f, 1);
    const uint16_t start = word(f, 2), count = word(f, 4);
    // Count must be 1..8 and the range must end by bit 7. For example, start 2 with count 3
    // returns (state >> 2) & 0x07.
    if (count < 1 || count > 8)
        return exceptionAnswer(a, fn, IllegalValue);
    if (start + count > 8)
        return exceptionAnswer(a, fn, IllegalAddress);
    const uint8_t all = fn == 0x01 ? relays() : m_state.inputs;
    const uint8_t mask = uint8_t((1u << count) - 1);
    return stateAnswer(a, fn, uint8_t((all >> start) & mask));
}

QByteArray BoardModel::handleWriteRelay(const QByteArray &f)
{
    const uint8_t a = at(f, 0);
    const uint16_t coil = word(f, 2), value = word(f, 4);
    if (coil > 7)
        return exceptionAnswer(a, 0x05, IllegalAddress);
    // Only 0xFF00 (on) and 0x0000 (off) are accepted, and the answer echoes the request unchanged,
    // CRC included.
    if (value != 0xFF00 && value != 0x0000)
        return exceptionAnswer(a, 0x05, IllegalValue);
    setWrittenRelays(value ? uint8_t(m_state.written | (1u << coil)) : uint8_t(m_state.written & ~(1u << coil)));
    return f;
}

QByteArray BoardModel::handleWriteRelays(const QByteArray &f)
{
    const uint8_t a = at(f, 0);
    const uint16_t start = word(f, 2), count = word(f, 4);
    const int byteCount = at(f, 6);
    // With count limited to 1..8, the data byte count must be exactly 1.
    if (count < 1 || count > 8 || byteCount != (count + 7) / 8)
        return exceptionAnswer(a, 0x0F, IllegalValue);
    if (start + count > 8)
        return exceptionAnswer(a, 0x0F, IllegalAddress);
    // For example, start 3, count 2 and data 0x03 give mask 0x18 and bits 0x18. Relays outside the
    // mask keep their state, and data bits beyond count are masked off.
    const uint8_t mask = uint8_t(((1u << count) - 1) << start);
    const uint8_t bits = uint8_t((at(f, 7) << start) & mask);
    setWrittenRelays(uint8_t((m_state.written & ~mask) | bits));
    return frames::closeFrame(f.left(6));
}

QByteArray BoardModel::handleStep(const QByteArray &f)
{
    // The program step: register 0x0077, "3 registers" followed by five
    // data bytes (step, AND, OR, OUT, 0) as the tool sends it.
    const uint8_t a = at(f, 0);
    if (word(f, 2) != 0x0077)
        return exceptionAnswer(a, 0x10, IllegalAddress);
    // Byte 6 is the data byte count, and step numbers run 1..8. The register count in bytes 4..5
    // is not checked.
    if (at(f, 6) != 5 || at(f, 7) < 1 || at(f, 7) > 8)
        return exceptionAnswer(a, 0x10, IllegalValue);
    LogicStep s;
    s.stepNo = at(f, 7);
    s.andMask = at(f, 8);
    s.orMask = at(f, 9);
    s.outMask = at(f, 10);
    setStep(s);
    return frames::closeFrame(f.left(6));
}

void BoardModel::handleDirectOutput(const QByteArray &f)
{
    // The relays become the OR of the eight output bytes. The board sends no answer.
    if (at(f, 2) != 8)
        return;
    // For example, output bytes 0x01 and 0x04 with the rest 0 write 0x05. The write replaces all
    // eight written relays.
    uint8_t r = 0;
    for (int i = 0; i < 8; ++i)
        r |= at(f, 3 + i);
    setWrittenRelays(r);
}

QByteArray BoardModel::handleWriteRegister(const QByteArray &f, bool broadcast)
{
    const uint8_t a = at(f, 0);
    const uint16_t reg = word(f, 2), value = word(f, 4);
    switch (reg) {
    case 0x0033:
        // The search: every board answers with its address.
        return searchAnswer(m_state.address);
    case 0x0000:
        // A new address; 0 stays the broadcast address and is refused.
        if (value < 1 || value > 255)
            return broadcast ? QByteArray() : exceptionAnswer(a, 0x06, IllegalValue);
        setAddress(uint8_t(value));
        return f;
    case 0x0069:
        // Reset: relays off; address, program and reporting are kept.
        setWrittenRelays(0);
        return f;
    case 0x1370:
        // Any nonzero value turns reporting on.
        setReport(value != 0);
        return f;
    default:
        return exceptionAnswer(a, 0x06, IllegalAddress);
    }
}

QByteArray BoardModel::inputReport() const
{
    // The report has the form of an unsolicited read-inputs answer carrying all eight inputs.
    return stateAnswer(m_state.address, 0x02, m_state.inputs);
}

QByteArray BoardModel::setInputs(uint8_t inputs)
{
    // An unchanged value emits nothing and returns no report.
    if (inputs == m_state.inputs)
        return QByteArray();
    m_state.inputs = inputs;
    emit changed();
    return m_state.report ? inputReport() : QByteArray();
}

QByteArray BoardModel::setInput(int k, bool on)
{
    // Input numbers outside 0..7 are ignored.
    if (k < 0 || k > 7)
        return QByteArray();
    return setInputs(on ? uint8_t(m_state.inputs | (1u << k)) : uint8_t(m_state.inputs & ~(1u << k)));
}

void BoardModel::setAddress(uint8_t address)
{
    m_state.address = address;
    emit changed();
}

void BoardModel::setWrittenRelays(uint8_t relays)
{
    m_state.written = relays;
    emit changed();
}

void BoardModel::setReport(bool on)
{
    m_state.report = on;
    emit changed();
}

void BoardModel::setStep(const LogicStep &step)
{
    // Steps numbered 1..8 are stored at index stepNo - 1, and any other number is ignored.
    if (step.stepNo < 1 || step.stepNo > 8)
        return;
    m_state.steps[step.stepNo - 1] = step;
    emit changed();
}

// ---------------------------------------------------------------- misbehaviour

QByteArray shapeOutgoing(const QByteArray &answer, const Misbehaviour &m, uint8_t address, quint32 *seed)
{
    // Silence swallows every answer, and an empty answer stays empty even when noise is on.
    if (m.silent || answer.isEmpty())
        return QByteArray();
    QByteArray out;
    if (m.noise) {
        // A small linear congruential generator: reproducible noise.
        for (int i = 0; i < 3; ++i) {
            uint8_t b;
            do {
                *seed = *seed * 1664525u + 1013904223u;
                b = uint8_t(*seed >> 24);
            } while (b == 0x00 || b == address);
            out.append(char(b));
        }
    }
    QByteArray a = answer;
    if (m.corrupt && a.size() >= 2)
        a[a.size() - 1] = char(uint8_t(a.at(a.size() - 1)) ^ 0x5A);
    return out + a;
}

} // namespace board
