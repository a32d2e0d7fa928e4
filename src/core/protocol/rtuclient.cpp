#include "core/protocol/rtuclient.h"

#include "core/protocol/frames.h"
#include "core/protocol/functioncodes.h"
#include "core/serial/serialport.h"
#include "core/util/bytes.h"
#include "core/timing.h"

#include <QElapsedTimer>

#include <algorithm>

namespace {

// Requests whose late answer is still looked for, at most (the oldest go first).
constexpr int kMaxOwed = 16;

// How a frame stands to a request: not for it (another board's, an input
// report, our own request echoed by the adapter), its answer, an exception
// answer to it, or a wrong answer from the board asked.
enum class Fit { Other, Answer, Exception, Wrong };

Fit fitOf(const RtuRequest &rq, const QByteArray &b)
{
    if (b.size() < functioncodes::kMinFrame || rq.answer == RtuRequest::Answer::None)
        return Fit::Other;
    const uint8_t a = uint8_t(b.at(0)), fn = uint8_t(b.at(1));
    if (rq.answer == RtuRequest::Answer::Search)
        return a == 0x00 && fn == functioncodes::kSearchAnswer && b.size() == rq.answerLength() ? Fit::Answer : Fit::Other;
    if (a != rq.address())
        return Fit::Other;
    if (fn == (rq.function() | 0x80) && b.size() == functioncodes::answerLength(b).bytes)
        return Fit::Exception;
    if (fn != rq.function())
        return Fit::Other;
    if (b == rq.frame && rq.answer != RtuRequest::Answer::Echo)
        return Fit::Other; // our own request, echoed by the adapter
    const bool sized = b.size() == rq.answerLength();
    switch (rq.answer) {
    case RtuRequest::Answer::State: // its byte count agrees
        return sized && functioncodes::answerLength(b).bytes == b.size() ? Fit::Answer : Fit::Wrong;
    case RtuRequest::Answer::Echo: return b == rq.frame ? Fit::Answer : Fit::Wrong;
    case RtuRequest::Answer::EchoHead: { // the request's head, as long as the answer without its CRC
        const qsizetype head = rq.answerLength() - functioncodes::kCrcBytes;
        return sized && b.left(head) == rq.frame.left(head) ? Fit::Answer : Fit::Wrong;
    }
    default: return Fit::Wrong;
    }
}

// True when b answers rq: its answer, or an exception answer to it.
bool answers(const RtuRequest &rq, const QByteArray &b)
{
    const Fit fit = fitOf(rq, b);
    return fit == Fit::Answer || fit == Fit::Exception;
}

// True when an answer to b could be taken for one to a: the same board and function.
bool confusable(const RtuRequest &a, const RtuRequest &b)
{
    return a.address() == b.address() && a.function() == b.function();
}

RtuRequest make(QByteArray frame, RtuRequest::Answer answer, const char *what)
{
    RtuRequest r;
    r.frame = std::move(frame);
    r.answer = answer;
    r.what = QString::fromLatin1(what);
    return r;
}

} // namespace

// ---------------------------------------------------------------- requests

int RtuRequest::answerLength() const
{
    return answer == Answer::None ? 0 : functioncodes::answerLengthFor(frame);
}

RtuRequest RtuRequest::search() { return make(frames::SearchFrame(), Answer::Search, "search"); }
RtuRequest RtuRequest::setAddress(uint8_t n) { return make(frames::SetAddressFrame(n), Answer::None, "set address"); }
RtuRequest RtuRequest::readRelays(uint8_t a) { return make(frames::ReadRelaysFrame(a), Answer::State, "read relays"); }
RtuRequest RtuRequest::readInputs(uint8_t a) { return make(frames::ReadInputsFrame(a), Answer::State, "read inputs"); }
RtuRequest RtuRequest::writeRelays(uint8_t a, uint8_t r) { return make(frames::WriteRelaysFrame(a, r), Answer::EchoHead, "write relays"); }
RtuRequest RtuRequest::reset(uint8_t a) { return make(frames::ResetFrame(a), Answer::Echo, "reset"); }
RtuRequest RtuRequest::inputReport(uint8_t a, bool on) { return make(frames::InputReportFrame(a, on), Answer::Echo, "input reports"); }
RtuRequest RtuRequest::step(uint8_t a, const LogicStep &s) { return make(frames::StepFrame(a, s), Answer::EchoHead, "program step"); }

RtuRequest RtuRequest::fromFrame(const QByteArray &frame)
{
    RtuRequest r;
    r.frame = frame;
    r.what = QStringLiteral("frame");
    if (frame.size() < functioncodes::kMinFrame || !frames::hasValidCrc(frame))
        return r;
    if (frame == frames::SearchFrame())
        return search();
    // Only a whole request calls for an answer.
    const functioncodes::Length length = functioncodes::requestLength(frame);
    if (length.status != functioncodes::Length::Frame || length.bytes != frame.size())
        return r;
    const uint8_t a = bytes::at(frame, 0);
    const uint16_t reg = bytes::word(frame, 2);
    if (a == 0) { // a broadcast: nobody answers
        if (bytes::at(frame, 1) == 0x06 && reg == 0x0000)
            r.what = QStringLiteral("set address");
        return r;
    }
    switch (bytes::at(frame, 1)) {
    case 0x01: return make(frame, Answer::State, "read relays");
    case 0x02: return make(frame, Answer::State, "read inputs");
    case 0x06: return make(frame, Answer::Echo, reg == 0x0069 ? "reset" : reg == 0x1370 ? "input reports" : "write register");
    case 0x0F: return make(frame, Answer::EchoHead, "write relays");
    case 0x10: return make(frame, Answer::EchoHead, "program step");
    default: return r;
    }
}

// ---------------------------------------------------------------- results

QString RtuResult::statusName(Status s)
{
    switch (s) {
    case Ok: return QStringLiteral("ok");
    case NoAnswer: return QStringLiteral("no-answer");
    case CrcError: return QStringLiteral("crc");
    case Exception: return QStringLiteral("exception");
    case BadAnswer: return QStringLiteral("bad-answer");
    case PortError: return QStringLiteral("port");
    }
    return QString();
}

QString RtuResult::exceptionName(int code)
{
    switch (code) {
    case 1: return QStringLiteral("illegal function");
    case 2: return QStringLiteral("illegal data address");
    case 3: return QStringLiteral("illegal data value");
    case 4: return QStringLiteral("device failure");
    case 6: return QStringLiteral("device busy");
    default: return QStringLiteral("exception");
    }
}

QString RtuResult::text() const
{
    const uint8_t a = request.address();
    const QString who = request.answer == RtuRequest::Answer::Search ? QStringLiteral("any board")
                                                                     : QStringLiteral("address %1").arg(a);
    const QString tries = attempts == 1 ? QStringLiteral("1 try") : QStringLiteral("%1 tries").arg(attempts);
    switch (status) {
    case Ok:
        return late ? QStringLiteral("%1: ok, answered after the timeout").arg(request.what)
                    : QStringLiteral("%1: ok").arg(request.what);
    case NoAnswer: {
        QString s = QStringLiteral("no answer from %1 (%2), %3").arg(who, request.what, tries);
        QList<int> others;
        for (const QByteArray &f : unexpected)
            if (f.size() > 0 && uint8_t(f.at(0)) != a && !others.contains(uint8_t(f.at(0))))
                others << uint8_t(f.at(0));
        if (!others.isEmpty() && request.answer != RtuRequest::Answer::Search) {
            QStringList list;
            for (int o : others)
                list << QString::number(o);
            s += QStringLiteral("; address %1 answered instead").arg(list.join(QLatin1String(", ")));
        }
        if (noiseBytes > 0)
            s += QStringLiteral("; %1 bytes of noise").arg(noiseBytes);
        return s;
    }
    case CrcError:
        return QStringLiteral("the answers of %1 (%2) failed their CRC check %3 times")
            .arg(who, request.what)
            .arg(crcErrors);
    case Exception:
        return QStringLiteral("%1 refused %2: exception %3 (%4)")
            .arg(who, request.what)
            .arg(exceptionCode, 2, 16, QLatin1Char('0'))
            .arg(exceptionName(exceptionCode));
    case BadAnswer:
        return QStringLiteral("%1 answered %2 with %3, which does not fit").arg(who, request.what, bytes::hex(answer));
    case PortError:
        return QStringLiteral("the port failed (%1)").arg(portError);
    }
    return QString();
}

// ---------------------------------------------------------------- client

RtuClient::RtuClient(SerialPort *port, QObject *parent) : QObject(parent), m_port(port)
{
    auto *started = new QElapsedTimer;
    started->start();
    m_clock = [started] { return started->nsecsElapsed() / 1000; };
    connect(this, &QObject::destroyed, [started] { delete started; });

    m_timeout.setSingleShot(true);
    m_silence.setSingleShot(true);
    m_start.setSingleShot(true);
    connect(&m_start, &QTimer::timeout, this, &RtuClient::startNext);
    connect(&m_timeout, &QTimer::timeout, this, &RtuClient::onTimeout);
    connect(&m_silence, &QTimer::timeout, this, [this] { handle(m_framer.silence()); });
    if (m_port)
        connect(m_port, &SerialPort::portLost, this, &RtuClient::failAll);
    setLine(9600, 10);
}

qint64 RtuClient::now() const
{
    return m_clock();
}

void RtuClient::setLine(int baud, int bitsPerChar)
{
    // A line set anew carries no answer to what was asked before.
    m_owed.clear();
    m_baud = baud;
    m_bitsPerChar = bitsPerChar;
    // A network carries no gaps: frames are cut by their length, and only a
    // long silence gives up a part of one.
    const qint64 minGap = m_port && m_port->overNetwork() ? qint64(timing::kNetworkFrameGapMs) * 1000 : m_minGapUs;
    m_framer.setGapUs(qMax(RtuFramer::frameGapUs(baud, bitsPerChar), minGap));
}

void RtuClient::setMinGapUs(qint64 us)
{
    m_minGapUs = us;
    setLine(m_baud, m_bitsPerChar);
}

int RtuClient::timeoutFor(const RtuRequest &request) const
{
    if (m_timeoutMs > 0)
        return m_timeoutMs;
    const qint64 us = RtuFramer::transmitUs(int(request.frame.size()) + request.answerLength(), m_baud, m_bitsPerChar)
        + m_framer.gapUs();
    const int network = m_port && m_port->overNetwork() ? timing::kNetworkAnswerMargin : 0;
    return int((us + 999) / 1000) + timing::kAnswerMargin + network;
}

int RtuClient::settleMsFor(const RtuRequest &request) const
{
    return qMax(timeoutFor(request), timing::kLateAnswerSettleMin);
}

bool RtuClient::busy() const
{
    if (m_active || !m_queue.isEmpty())
        return true;
    const qint64 t = now();
    for (const Owed &o : m_owed)
        if (o.untilUs > t)
            return true;
    return false;
}

void RtuClient::attachReceive()
{
    if (!m_port)
        return;
    connect(m_port, &SerialPort::OnComm, this, [this] {
        if (m_port->commEvent() == SerialPort::comEvReceive)
            received(m_port->input());
    });
}

RtuReply *RtuClient::send(const RtuRequest &request)
{
    auto *reply = new RtuReply(this);
    m_queue.append(Pending{request, reply});
    // Started from the event loop, so that every outcome, even an immediate
    // port failure, reaches a caller that connects after send() returned.
    if (!m_active && !m_start.isActive())
        scheduleStart(0);
    return reply;
}

RtuReply *RtuClient::watch(const RtuRequest &request)
{
    if (m_active) {
        // What arrived so far is all the earlier request gets.
        handle(m_framer.silence());
        if (m_active) {
            owe();
            finish(RtuResult::NoAnswer);
        }
    }
    handle(m_framer.reset());
    m_sentUs = now();
    emit frameSent(request.frame, m_sentUs);
    if (request.answer == RtuRequest::Answer::None)
        return nullptr;
    auto *reply = new RtuReply(this);
    m_current = Pending{request, reply};
    m_active = true;
    m_watching = true;
    ++m_serial;
    m_result = RtuResult();
    m_result.request = request;
    m_result.attempts = 1;
    m_worst = RtuResult::NoAnswer;
    if (request.answer == RtuRequest::Answer::Search)
        m_framer.expect(0x00, functioncodes::kSearchAnswer, request.answerLength());
    else
        m_framer.expect(request.address(), request.function(), request.answerLength());
    m_timeout.start(timeoutFor(request));
    return reply;
}

void RtuClient::scheduleStart(int ms)
{
    m_start.start(qMax(0, ms));
}

qint64 RtuClient::holdUs(const RtuRequest &request) const
{
    if (request.answer == RtuRequest::Answer::None)
        return 0;
    const qint64 t = now();
    qint64 hold = 0;
    for (const Owed &o : m_owed)
        if (confusable(o.request, request))
            hold = qMax(hold, o.untilUs - t);
    return hold;
}

void RtuClient::startNext()
{
    if (m_active)
        return;
    while (!m_queue.isEmpty()) {
        if (!m_queue.first().reply) { // the caller gave it up
            m_queue.removeFirst();
            continue;
        }
        // The late answer of a request that timed out could pass for this
        // one's: it goes out once that answer is no longer looked for.
        if (const qint64 hold = holdUs(m_queue.first().request); hold > 0) {
            scheduleStart(int((hold + 999) / 1000));
            return;
        }
        m_current = m_queue.takeFirst();
        m_active = true;
        m_watching = false;
        ++m_serial;
        m_result = RtuResult();
        m_result.request = m_current.request;
        m_worst = RtuResult::NoAnswer;
        startAttempt();
        return;
    }
}

void RtuClient::startAttempt()
{
    ++m_result.attempts;
    // Whatever waits belongs to no answer of this request.
    handle(m_framer.reset());
    if (!m_active)
        return;
    const RtuRequest rq = m_current.request; // a copy: finish() clears m_current
    if (rq.answer == RtuRequest::Answer::Search)
        m_framer.expect(0x00, functioncodes::kSearchAnswer, rq.answerLength());
    else if (rq.answer != RtuRequest::Answer::None)
        m_framer.expect(rq.address(), rq.function(), rq.answerLength());
    else
        m_framer.expectNothing();

    const quint64 serial = m_serial;
    if (!m_port || !m_port->portOpen() || !m_port->output(rq.frame)) {
        const bool lost = m_port && !m_port->portOpen() && !m_lostReason.isEmpty();
        m_result.portError = lost ? m_lostReason : m_port ? m_port->errorString() : QStringLiteral("no port");
        if (m_result.portError.isEmpty())
            m_result.portError = QStringLiteral("the port is not open");
        finish(RtuResult::PortError);
        return;
    }
    m_lostReason.clear();
    m_sentUs = now();
    emit frameSent(rq.frame, m_sentUs);
    // A port that answers within output() (a test's) may have ended the request already.
    if (!m_active || m_serial != serial)
        return;
    if (rq.answer == RtuRequest::Answer::None) {
        const qint64 us = RtuFramer::transmitUs(int(rq.frame.size()), m_baud, m_bitsPerChar);
        m_timeout.start(int((us + 999) / 1000) + m_broadcastPauseMs);
        return;
    }
    m_timeout.start(timeoutFor(rq));
}

void RtuClient::received(const QByteArray &bytes)
{
    if (bytes.isEmpty())
        return;
    handle(m_framer.feed(bytes, now()));
    if (m_framer.pending() > 0)
        m_silence.start(int(qMax<qint64>(1, (m_framer.gapUs() + 999) / 1000)));
    else
        m_silence.stop();
}

void RtuClient::handle(const QList<RtuFrame> &frames)
{
    for (const RtuFrame &f : frames) {
        emit lineFrame(f);
        if (takeLate(f))
            continue;
        if (!m_active || m_current.request.answer == RtuRequest::Answer::None)
            continue;
        if (match(f))
            return; // what follows the answer stays for the next look
    }
}

bool RtuClient::match(const RtuFrame &f)
{
    const RtuRequest &rq = m_current.request;
    if (f.kind == RtuFrame::Noise) {
        m_result.noiseBytes += int(f.bytes.size());
        return false;
    }
    if (f.kind == RtuFrame::BadCrc) {
        ++m_result.crcErrors;
        m_result.answer = f.bytes;
        attemptFailed(RtuResult::CrcError);
        return true;
    }
    const QByteArray &b = f.bytes;
    // The request itself coming back where its answer looks different: an
    // adapter that echoes what it sends.
    if (b == rq.frame && rq.answerLength() != b.size()) {
        ++m_result.echoes;
        return false;
    }
    const Fit fit = fitOf(rq, b);
    if (fit == Fit::Other) {
        m_result.unexpected << b; // e.g. an input report while relays are read
        return false;
    }
    m_result.answer = b;
    if (fit == Fit::Exception) {
        m_result.exceptionCode = uint8_t(b.at(2));
        finish(RtuResult::Exception);
        return true;
    }
    if (fit == Fit::Wrong) {
        finish(RtuResult::BadAnswer);
        return true;
    }
    if (rq.answer == RtuRequest::Answer::State || rq.answer == RtuRequest::Answer::Search)
        m_result.value = uint8_t(b.at(3));
    finish(RtuResult::Ok);
    return true;
}

void RtuClient::onTimeout()
{
    if (!m_active)
        return;
    if (m_current.request.answer == RtuRequest::Answer::None) {
        finish(RtuResult::Ok);
        return;
    }
    // A frame that only lacks the silence behind it is looked at now.
    handle(m_framer.silence());
    if (m_active) {
        owe();
        attemptFailed(RtuResult::NoAnswer);
    }
}

void RtuClient::owe()
{
    const RtuRequest &rq = m_current.request;
    if (rq.answer == RtuRequest::Answer::None)
        return;
    m_owed.append(Owed{rq, m_sentUs, now() + qint64(settleMsFor(rq)) * 1000, m_serial});
    while (m_owed.size() > kMaxOwed)
        m_owed.removeFirst();
}

bool RtuClient::takeLate(const RtuFrame &f)
{
    if (m_owed.isEmpty())
        return false;
    // What is past its settle time is no longer looked for.
    m_owed.erase(std::remove_if(m_owed.begin(), m_owed.end(), [&f](const Owed &o) { return o.untilUs < f.timeUs; }),
                 m_owed.end());
    if (f.kind != RtuFrame::Frame)
        return false;
    for (int i = 0; i < m_owed.size(); ++i) {
        if (!answers(m_owed.at(i).request, f.bytes))
            continue;
        const Owed o = m_owed.takeAt(i);
        emit lateAnswer(f, o.request, f.timeUs - o.sentUs);
        if (m_active && !m_watching && o.serial == m_serial) {
            // The request itself waits out the settle time before it is
            // tried again: nothing else was written, so this is its answer.
            m_result.late = true;
            return false;
        }
        // A request held back for this answer may go now.
        if (!m_active && !m_queue.isEmpty())
            scheduleStart(0);
        return true;
    }
    return false;
}

void RtuClient::attemptFailed(RtuResult::Status status)
{
    m_timeout.stop();
    if (status != RtuResult::NoAnswer)
        m_worst = status;
    if (!m_watching && m_result.attempts <= m_retries) {
        // Go on from the event loop: the rest of the garbled answer may still
        // be arriving and is dropped by the next attempt's reset. After a
        // silence the settle time is waited out first: a late answer then
        // ends the request, and none can be taken for the next try's.
        const quint64 serial = m_serial;
        const int waitMs = status == RtuResult::NoAnswer ? settleMsFor(m_current.request)
                                                         : int((m_framer.gapUs() + 999) / 1000);
        const int attempt = m_result.attempts;
        QTimer::singleShot(waitMs, this, [this, serial, attempt] {
            if (m_active && m_serial == serial && m_result.attempts == attempt)
                startAttempt();
        });
        return;
    }
    // A garbled answer says more than a later silence.
    finish(status == RtuResult::NoAnswer ? m_worst : status);
}

void RtuClient::finish(RtuResult::Status status)
{
    m_timeout.stop();
    m_framer.expectNothing();
    m_active = false;
    m_result.status = status;
    QPointer<RtuReply> reply = m_current.reply;
    m_current = Pending();
    if (reply && !reply->m_finished) {
        reply->m_finished = true;
        reply->m_result = m_result;
        emit reply->finished();
    }
    if (!m_queue.isEmpty() && !m_start.isActive())
        scheduleStart(0);
}

void RtuClient::failAll(const QString &reason)
{
    m_lostReason = reason.isEmpty() ? QStringLiteral("the port was lost") : QStringLiteral("lost: ") + reason;
    m_owed.clear();
    if (m_active) {
        m_result.portError = reason;
        finish(RtuResult::PortError);
    }
    while (!m_queue.isEmpty()) {
        m_current = m_queue.takeFirst();
        m_active = true;
        m_result = RtuResult();
        m_result.request = m_current.request;
        m_result.portError = reason;
        finish(RtuResult::PortError);
    }
}
