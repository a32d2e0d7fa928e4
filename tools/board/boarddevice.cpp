/*
 * Connects the simulated boards to a pseudo-terminal line. Received bytes are echoed when asked,
 * dropped when the line settings don't match, and otherwise fed to every board. The answers the
 * boards return are shaped by the misbehaviour settings and written back. Untimed answers go out
 * at once or after the configured delay. With wire timing or a processing time, WireSchedule
 * computes when each answer or report is due and WireLine hands it to transmit then. An idle timer
 * flushes requests left half-received in a splitter, and vanish and comeBack close and reopen the
 * transport behind one link path.
 */
#include "boarddevice.h"

#include "core/timing.h"
#include "core/util/bytes.h"

#include <QStringList>


namespace board {

namespace {

// A byte as two lower-case hexadecimal digits, as the state line shows it.
QString hex2(uint8_t v) { return bytes::hexDigits(v, 2); }
} // namespace

BoardDevice::BoardDevice(QObject *parent) : QObject(parent)
{
    // Single-shot and restarted by onReceived for every chunk that leaves bytes pending, so it
    // fires only after the line stays quiet for the whole idle interval.
    m_idle.setSingleShot(true);
    m_idle.setInterval(timing::kBoardRequestIdle);
    connect(&m_idle, &QTimer::timeout, this, [this] {
        // Each board flushes its splitter, handling frames still buffered and dropping an
        // incomplete head, and the answers go out as one batch in board order.
        QList<QByteArray> answers;
        for (BoardModel *b : boards())
            answers += b->lineIdle();
        send(answers, Sent::Answer);
    });
    connect(&m_transport, &PtyTransport::received, this, &BoardDevice::onReceived);
    m_wireLine.deliver = [this](const QByteArray &out) { transmit(out); };
}

void BoardDevice::setMisbehaviour(const Misbehaviour &m)
{
    m_mis = m;
    emit misbehaviourChanged();
}

BoardModel &BoardDevice::addBoard(uint8_t address)
{
    m_others.push_back(std::make_unique<BoardModel>());
    m_others.back()->setAddress(address);
    return *m_others.back();
}

QList<BoardModel *> BoardDevice::boards()
{
    QList<BoardModel *> all{&m_model};
    for (const auto &b : m_others)
        all << b.get();
    return all;
}

BoardModel *BoardDevice::boardAt(int address)
{
    for (BoardModel *b : boards())
        if (b->address() == address)
            return b;
    return nullptr;
}

void BoardDevice::onReceived(const QByteArray &bytes)
{
    if (m_echo)
        m_transport.write(bytes);
    if (!lineMatches())
        return;
    // The line settings are read again for every chunk, so a baud change made by the program
    // applies to the next request, and these bytes count as request time.
    if (timed()) {
        takeLine();
        m_schedule.requestBytes(WireLine::nowUs(), int(bytes.size()));
    }
    QList<QByteArray> answers;
    bool pending = false;
    for (BoardModel *b : boards()) {
        answers += b->receive(bytes);
        pending = pending || b->splitter().pending() > 0;
    }
    // When no board holds part of a request, send runs even with no answers, so in timed mode the
    // schedule still accounts for the request; while bytes are pending and nothing was answered,
    // the idle timer decides instead.
    if (!pending || !answers.isEmpty())
        send(answers, Sent::Answer);
    if (pending)
        m_idle.start();
}

void BoardDevice::takeLine()
{
    int baud = 0;
    char parity = 'N';
    const bool known = m_wire && m_transport.lineSettings(&baud, &parity);
    m_schedule.setLine(known ? baud : 0, m_transport.charBits());
}

void BoardDevice::send(const QList<QByteArray> &answers, Sent kind)
{
    QByteArray out;
    for (const QByteArray &a : answers)
        out += shapeOutgoing(a, m_mis, m_model.address(), &m_noiseSeed);
    if (m_twin && !out.isEmpty()) {
        // The twin starts its answer a moment later: on the wire its bits
        // fall half a bit behind and the two drivers fight over every byte.
        for (int i = 0; i < out.size(); ++i) {
            const uint8_t b = uint8_t(out.at(i));
            // Each byte is ANDed with itself shifted up one bit, so a 1 survives only where the
            // bit below is also 1, and bit 0 always survives: 0x34 & 0x69 gives 0x20.
            out[i] = char(b & uint8_t((b << 1) | 1));
        }
    }
    if (!timed()) {
        if (out.isEmpty())
            return;
        if (m_mis.delayMs > 0)
            QTimer::singleShot(m_mis.delayMs, this, [this, out] { transmit(out); });
        else
            transmit(out);
        return;
    }
    // A request without an answer still took its time on the line.
    const qint64 now = WireLine::nowUs();
    if (kind == Sent::Report)
        takeLine();
    // The misbehaviour delay is added in microseconds on top of the scheduled time, so a due time
    // of 2000 with delayMs 5 sends at 7000.
    const qint64 due = kind == Sent::Answer ? m_schedule.answered(now, int(out.size())) : m_schedule.unsolicited(now, int(out.size()));
    if (!out.isEmpty())
        m_wireLine.sendAt(due + qint64(m_mis.delayMs) * 1000, out);
}

void BoardDevice::transmit(const QByteArray &out)
{
    // Answers scheduled or delayed before vanish() are dropped here instead of reaching the closed
    // transport.
    if (m_vanished)
        return;
    m_transport.write(out);
    emit sent(out);
}

void BoardDevice::setInputs(uint8_t inputs)
{
    // Reports come only from the first board, and the model returns an empty frame when the inputs
    // are unchanged or reporting is off.
    const QByteArray report = m_model.setInputs(inputs);
    if (!report.isEmpty())
        send({report}, Sent::Report);
}

void BoardDevice::setInput(int k, bool on)
{
    const QByteArray report = m_model.setInput(k, on);
    if (!report.isEmpty())
        send({report}, Sent::Report);
}

bool BoardDevice::lineMatches() const
{
    // Without own settings any line is accepted; a transport that cannot report its settings makes
    // the board deaf.
    if (m_ownBaud <= 0)
        return true;
    int baud = 0;
    char parity = 'N';
    if (!m_transport.lineSettings(&baud, &parity))
        return false;
    return baud == m_ownBaud && parity == m_ownParity;
}

bool BoardDevice::comeBack()
{
    if (!m_vanished)
        return true;
    if (!m_transport.open())
        return false;
    // The new transport is linked at the path vanish remembered; if opening or linking fails, the
    // board stays vanished.
    if (!m_lastLink.isEmpty() && !m_transport.linkAt(m_lastLink))
        return false;
    m_vanished = false;
    emit misbehaviourChanged();
    return true;
}

void BoardDevice::vanish()
{
    // The path is kept only when one exists, so an earlier remembered link is not replaced by an
    // empty one.
    if (!m_transport.linkPath().isEmpty())
        m_lastLink = m_transport.linkPath();
    m_vanished = true;
    // Stopping the idle timer keeps a pending flush from answering after the line is closed.
    m_idle.stop();
    m_transport.close();
    emit misbehaviourChanged();
}

QString BoardDevice::stateLine(const BoardModel &board) const
{
    const BoardState &s = board.state();
    QStringList steps;
    // Each step shows as six hex digits, AND, OR then OUT mask: AND 0x03, OR 0x00, OUT 0x01 gives
    // 030001.
    for (const LogicStep &st : s.steps)
        steps << hex2(st.andMask) + hex2(st.orMask) + hex2(st.outMask);
    return QStringLiteral("state address=%1 relays=0x%2 written=0x%3 inputs=0x%4 report=%5 steps=%6 frames=%7 line=%8")
        .arg(s.address)
        .arg(hex2(board.relays()), hex2(s.written), hex2(s.inputs), s.report ? "on" : "off", steps.join(','))
        .arg(board.framesHandled())
        .arg(m_transport.isOpen() ? "open" : "closed");
}

QString programHelp()
{
    return QStringLiteral(
        "How the board answers:\n"
        "  search (broadcast 06 0033=1)     00 34 00 N CRC, N = its address\n"
        "  read coils 01 / inputs 02        A 01|02 01 BYTE CRC (bit k = Yk / Xk)\n"
        "  write register 06                echo; 0069 resets (relays off; address, program\n"
        "                                   and reporting kept), 1370 switches input\n"
        "                                   reporting, 0000 takes a new address 1..255\n"
        "  write coils 0F                   A 0F start count CRC, relays written\n"
        "  program step 10 0077 (5 bytes)   A 10 00 77 00 03 CRC, step stored\n"
        "  direct output 88                 relays written as the OR of the eight output\n"
        "                                   bytes; no answer\n"
        "  other functions or registers     MODBUS exception answer A fn|80 code CRC\n"
        "  Requests with a bad CRC or for another address are ignored; broadcasts\n"
        "  (address 0) are carried out without an answer, except the search.\n"
        "  While reporting is on, every input change sends A 02 01 INPUTS CRC.\n"
        "\n"
        "How the program drives the relays:\n"
        "  A step whose AND and OR masks are both 0 is inactive. An active step drives\n"
        "  its output relays ON while all of its AND inputs are on (when its AND mask\n"
        "  is not 0) and at least one of its OR inputs is on (when its OR mask is not\n"
        "  0). A relay shows ON when some active step drives it; otherwise it keeps the\n"
        "  state last written by a relay write (write coils, direct output, reset).\n"
        "  Reading the coils returns the relays as they show.\n");
}

} // namespace board
