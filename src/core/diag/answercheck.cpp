/*
 * Watches the requests written to the port and the bytes that come back, through an RtuClient that
 * only watches, and turns each outcome into counters and a last message for the status line.
 * frameWritten() registers a request with the client. bytesReceived() passes bytes on only while
 * framing(). The client's finished reply lands in finished() and its lateAnswer signal in late();
 * both update the counts and emit changed().
 */
#include "core/diag/answercheck.h"

#include "core/protocol/framewords.h"
#include "core/serial/serialport.h"
#include "core/timing.h"
#include "core/util/linebits.h"
#include "core/util/bytes.h"

AnswerCheck::AnswerCheck(SerialPort *port, QObject *parent) : QObject(parent), m_client(port)
{
    // The gap is converted from milliseconds to the microseconds the client works in.
    m_client.setMinGapUs(qint64(timing::kHostFrameGapMs) * 1000);
    // The scan asks once per address; a missing board is no reason to ask again.
    m_client.setRetries(0);
    // With a null port no echo notices reach the client.
    if (port)
        connect(port, &SerialPort::echoTaken, &m_client, &RtuClient::echoed);
    connect(&m_client, &RtuClient::lateAnswer, this,
            [this](const RtuFrame &, const RtuRequest &request, qint64 afterUs) { late(request, afterUs); });
}

void AnswerCheck::setLine(const QString &settingsText)
{
    LineSettings ls;
    // Settings text that cannot be parsed leaves the client's line as it was.
    if (!parseLineSettings(settingsText, &ls))
        return;
    m_client.setLine(ls.baud, bitsPerChar(ls.dataBits, ls.parity, ls.stopBits));
}

void AnswerCheck::frameWritten(const QByteArray &frame)
{
    // A null reply means the client is not watching this frame, and nothing is counted for it.
    RtuReply *reply = m_client.watch(RtuRequest::fromFrame(frame));
    if (!reply)
        return;
    connect(reply, &RtuReply::finished, this, [this, reply] {
        finished(reply->result());
        // deleteLater because the reply is still inside its own finished signal.
        reply->deleteLater();
    });
}

void AnswerCheck::bytesReceived(const QByteArray &bytes)
{
    if (framing())
        m_client.received(bytes);
}

void AnswerCheck::finished(const RtuResult &r)
{
    const QString what = framewords::requestName(r.request.what, framewords::Language::Chinese);
    const bool search = r.request.answer == RtuRequest::Answer::Search;
    const int a = r.request.address();
    switch (r.status) {
    case RtuResult::Ok:
        ++m_answered;
        if (!search)
            m_otherAddress = -1;
        break;
    case RtuResult::NoAnswer: {
        ++m_noAnswer;
        int other = -1;
        // Looks for an unexpected frame from another address that carries the same function code.
        // For example, if the request went to address 3 and a frame arrived starting with byte 5
        // and the requested function, then other becomes 5 and the message names both addresses.
        for (const QByteArray &f : r.unexpected)
            if (!search && f.size() > 1 && uint8_t(f.at(0)) != a && uint8_t(f.at(1)) == r.request.function()) {
                other = uint8_t(f.at(0));
                break;
            }
        if (other >= 0) {
            m_otherAddress = other;
            m_message = QStringLiteral("收到地址%1的应答，当前地址为%2").arg(other).arg(a);
        } else if (search) {
            m_message = QStringLiteral("广播搜索无应答：请检查接线（A、B是否接反）和波特率");
        } else {
            m_message = QStringLiteral("地址%1无应答（%2）").arg(a).arg(what);
            // Without a fresh other frame, the address remembered from an earlier no-answer is
            // still named, as long as it differs from the current one.
            if (m_otherAddress >= 0 && m_otherAddress != a)
                m_message += QStringLiteral("；地址%1有应答").arg(m_otherAddress);
        }
        if (r.noiseBytes > 0)
            m_message += QStringLiteral("，另有%1个无法成帧的字节").arg(r.noiseBytes);
        break;
    }
    case RtuResult::CrcError:
        // Counts at least one error even when the result reports zero.
        m_crcErrors += qMax(1, r.crcErrors);
        m_message = QStringLiteral("校验错误%1次：请检查波特率和接线").arg(m_crcErrors);
        break;
    case RtuResult::Exception:
        m_message = QStringLiteral("地址%1拒绝了请求（%2）：异常 %3")
                        .arg(a)
                        .arg(what)
                        .arg(r.exceptionCode, 2, 16, QLatin1Char('0'));
        // A rejected request still counts as answered, because the board replied.
        ++m_answered;
        m_otherAddress = -1;
        break;
    case RtuResult::BadAnswer:
        m_message = QStringLiteral("地址%1的应答不符（%2）：%3").arg(a).arg(what, bytes::hex(r.answer));
        ++m_answered;
        m_otherAddress = -1;
        break;
    case RtuResult::PortError:
        // Port errors change no count or message and emit nothing.
        return;
    }
    // Seeing echoes overrides whatever message the status above set.
    if (r.echoes > 0)
        m_message = QStringLiteral("收到发送的回显：请打开回显抑制");
    emit changed();
}

void AnswerCheck::late(const RtuRequest &request, qint64 afterUs)
{
    ++m_late;
    const QString who = request.answer == RtuRequest::Answer::Search ? QStringLiteral("广播搜索")
                                                                     : QStringLiteral("地址%1").arg(request.address());
    m_message = QStringLiteral("%1的应答迟到（%2，请求后%3 ms才到，已超时）")
                    .arg(who, framewords::requestName(request.what, framewords::Language::Chinese))
                    .arg((afterUs + 500) / 1000);
    emit changed();
}

QString AnswerCheck::lineText() const
{
    QString s = QStringLiteral("应答%1 无应答%2 校验错误%3").arg(m_answered).arg(m_noAnswer).arg(m_crcErrors);
    if (m_late > 0)
        s += QStringLiteral(" 迟到%1").arg(m_late);
    if (!m_message.isEmpty())
        s += QStringLiteral("｜") + m_message;
    return s;
}

void AnswerCheck::note(const QString &message)
{
    m_message = message;
    emit changed();
}

void AnswerCheck::clear()
{
    // The counters, the other address and the message all reset, and changed() lets the status
    // line redraw.
    m_answered = m_noAnswer = m_crcErrors = m_late = 0;
    m_otherAddress = -1;
    m_message.clear();
    emit changed();
}
