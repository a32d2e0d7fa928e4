/*
 * Sends frames to the board through the serial port and runs the paced multi-frame commands
 * (status read, eight-step download, greeting), which wait through the Waiter between frames. Each
 * paced command copies m_generation when it starts, and every pause compares against that copy.
 * When portSwitching() raises the counter, the command returns PortSwitched after the frames it
 * already wrote. A failed wait returns Quitting instead. While m_lineTaken is non-empty, write()
 * refuses and emits lineRefused. A Running guard keeps m_running above zero for the whole life of
 * each command, which is what commandRunning() reads.
 */
#include "core/board/boardsession.h"

#include "core/board/sleep2.h"
#include "core/protocol/frames.h"
#include "core/serial/serialport.h"
#include "core/timing.h"

bool GateWaiter::wait(int ms)
{
    // Sleep2 returns false when the gate was aborted, and that false becomes the Waiter's signal
    // to stop the command.
    return Sleep2(ms, m_gate);
}

BoardSession::BoardSession(SerialPort *port, Waiter *waiter, QObject *parent)
    : QObject(parent), m_port(port), m_waiter(waiter)
{
    setObjectName(QStringLiteral("boardSession"));
}

bool BoardSession::portOpen() const
{
    return m_port && m_port->portOpen();
}

bool BoardSession::send(const QByteArray &frame)
{
    // write() itself does not check the port, so this check and the ones in download() and
    // greeting() are what keep a closed port from being written to.
    if (!portOpen()) {
        emit portNotOpen();
        return false;
    }
    return write(frame);
}

namespace {
// Counts a paced command while it runs.
struct Running
{
    // The counter goes up on construction and down on destruction, so every return path of a
    // command lowers it again, and nested commands stack.
    explicit Running(int &n) : m_n(++n) {}
    ~Running() { --m_n; }
    int &m_n;
};
} // namespace

bool BoardSession::refused()
{
    if (m_lineTaken.isEmpty())
        return false;
    emit lineRefused(m_lineTaken);
    return true;
}

bool BoardSession::write(const QByteArray &frame)
{
    if (refused())
        return false;
    if (!m_port->output(frame))
        return false;
    emit frameWritten(frame);
    return true;
}

BoardSession::End BoardSession::pause(int ms, quint64 generation)
{
    // With no waiter there is no wait, but a port switch is still caught by the generation check.
    if (m_waiter && !m_waiter->wait(ms))
        return End::Quitting;
    if (generation != m_generation)
        return End::PortSwitched;
    return End::Done;
}

BoardSession::End BoardSession::readStatus(uint8_t address)
{
    // A refused read returns Done without waiting; lineRefused has already been emitted.
    if (refused())
        return End::Done;
    const Running running(m_running);
    const quint64 generation = m_generation;
    if (const End e = pause(timing::kStatusReadDelay, generation); e != End::Done)
        return e;
    // The result of send() is not checked: with a closed port it emits portNotOpen, and the
    // command still waits and tries the inputs frame.
    send(frames::ReadRelaysFrame(address));
    if (const End e = pause(timing::kStatusReadGap, generation); e != End::Done)
        return e;
    send(frames::ReadInputsFrame(address));
    return End::Done;
}

BoardSession::End BoardSession::download(uint8_t address, const std::function<LogicStep(int)> &readStep,
                                         const StepSender &sender)
{
    const Running running(m_running);
    const quint64 generation = m_generation;
    // Steps are numbered 1 to 8. Steps 1 to 7 are followed by kStepGap and step 8 by
    // kLastStepPause. readStep is called anew for each step.
    for (int s = 1; s <= 8; ++s) {
        const LogicStep step = readStep(s);
        if (sender) {
            // Through a sender the session checks neither the port nor the taken line; the sender
            // does the writing.
            if (!sender(step))
                return End::Stopped;
        } else if (!portOpen() || !write(frames::StepFrame(address, step))) {
            // A port that went away stops the download; what went out were whole frames.
            return End::PortClosed;
        }
        if (const End e = pause(s < 8 ? timing::kStepGap : timing::kLastStepPause, generation); e != End::Done)
            return e;
    }
    return End::Done;
}

BoardSession::End BoardSession::greeting(const std::function<void(bool)> &arrow)
{
    const Running running(m_running);
    const quint64 generation = m_generation;
    arrow(true);
    if (const End e = pause(timing::kGreetingPhase, generation); e != End::Done)
        return e;
    arrow(false);
    if (const End e = pause(timing::kGreetingPhase, generation); e != End::Done)
        return e;
    // The greeting frame goes out only between the second and third phase, after the arrow has
    // blinked on and off once.
    if (!portOpen() || !write(frames::PortGreetingFrame()))
        return End::PortClosed;
    arrow(true);
    if (const End e = pause(timing::kGreetingPhase, generation); e != End::Done)
        return e;
    arrow(false);
    return End::Done;
}
