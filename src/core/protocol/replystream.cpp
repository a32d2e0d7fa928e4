/*
 * Text fed in accumulates in tempstatus and is consumed by ticks, which the timer runs
 * periodically and feed or catchUp run early. A tick first pulls in arrived bytes, then hands
 * tempstatus to ReplyParser::tick, which shortens it in place. The tick then emits the states
 * found, a changed address and the rewritten text.
 */
#include "core/protocol/replystream.h"

#include "core/protocol/replyparser.h"
#include "core/timing.h"

#include <QTimer>

ReplyStream::ReplyStream(QObject *parent) : QObject(parent)
{
    setObjectName(QStringLiteral("replyStream"));
    Timer2 = new QTimer(this);
    Timer2->setObjectName(QStringLiteral("Timer2"));
    Timer2->setInterval(timing::kParserTick);
    connect(Timer2, &QTimer::timeout, this, &ReplyStream::Timer2_Timer);
    Timer2->start();
    m_lastTick.start();
}

void ReplyStream::feed(const QString &hexText)
{
    tempstatus += hexText;
    // After stop(), text still accumulates in tempstatus but no tick runs.
    if (!Timer2->isActive())
        return;
    const bool answerWaits = tempstatus.size() >= ReplyParser::kAnswerLength && awaitingAnswer();
    if (answerWaits || tempstatus.size() >= kFloodBacklog)
        Timer2_Timer();
    else
        catchUp();
}

void ReplyStream::catchUp()
{
    if (Timer2->isActive() && m_lastTick.elapsed() >= timing::kParserOverdue)
        Timer2_Timer();
}

void ReplyStream::stop()
{
    Timer2->stop();
}

void ReplyStream::Timer2_Timer()
{
    // Restarting here means catchUp measures overdueness from the start of the latest tick,
    // however it was triggered.
    m_lastTick.restart();
    if (takeInput)
        takeInput();
    // With unset functions both strings are empty; an empty address text gives no address number,
    // so no state answer can match.
    const QString head = receiveHead ? receiveHead(int(ReplyParser::kAnswerLength)) : QString();
    const QString address = addressText ? addressText() : QString();
    const ReplyTick t = ReplyParser::tick(tempstatus, head, address);
    if (t.inputs)
        emit inputStateFound(*t.inputs);
    if (t.relays)
        emit relayStateFound(*t.relays);
    // Reported only when it differs, so typing in the box is not disturbed
    // while the same search answer is seen tick after tick.
    if (t.address && address != *t.address)
        emit addressFound(*t.address);
    if (t.receiveRewritten)
        emit receiveViewRewritten(tempstatus);
}
