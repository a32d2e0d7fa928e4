// "program check|show|download FILE": program files, and the download
// through the board session the window uses.
#include "cli.h"

#include "core/board/boardsession.h"
#include "output.h"
#include "core/serial/qtserialport.h"

#include <QElapsedTimer>
#include <QJsonArray>

#include <functional>

namespace cli {

namespace {

// Turns a step into its number and the names of the set bits of its masks, X for the two input
// masks and Y for the output mask; show and the download's JSON lines both use it.
QJsonObject stepJson(const LogicStep &s)
{
    return QJsonObject{{QStringLiteral("step"), s.stepNo},
                       {QStringLiteral("and"), QJsonArray::fromStringList(maskNames(s.andMask, QLatin1Char('X')))},
                       {QStringLiteral("or"), QJsonArray::fromStringList(maskNames(s.orMask, QLatin1Char('X')))},
                       {QStringLiteral("out"), QJsonArray::fromStringList(maskNames(s.outMask, QLatin1Char('Y')))}};
}

// The download's pauses, counted from the moment the step's request went
// out: the command line waits for each answer before the pause, where the
// window's write takes no time.
class StepPacer : public Waiter
{
public:
    explicit StepPacer(std::function<void(int ms)> sleep) : m_sleep(std::move(sleep)) {}
    void stepGoesOut() { m_since.start(); }
    bool wait(int ms) override
    {
        // The sleep is shortened by the time the answer took: a 100 ms pause after a 30 ms answer
        // sleeps 70 ms, and an answer slower than the pause gives a value Runner::wait skips.
        m_sleep(ms - int(m_since.elapsed()));
        return true;
    }

private:
    std::function<void(int)> m_sleep;
    QElapsedTimer m_since;
};

} // namespace

std::optional<programfile::Program> Runner::loadProgram()
{
    // The file is always the last word of the command.
    const QString path = m_o.command.constLast();
    const programfile::Result file = programfile::load(path);
    if (file.ok())
        return file.program;
    const QString text = path + QStringLiteral(": ") + file.error.text();
    message(text);
    if (m_o.json) {
        QJsonObject j = errorJson(m_commandName, QStringLiteral("file"), text);
        j.insert(QStringLiteral("file"), path);
        // The line number goes into the JSON only when the loader gave one above zero.
        if (file.error.line > 0)
            j.insert(QStringLiteral("line"), file.error.line);
        print(QString(), j);
    }
    return std::nullopt;
}

int Runner::programCheck()
{
    const std::optional<programfile::Program> p = loadProgram();
    if (!p)
        return Usage;
    const QString path = m_o.command.constLast();
    int used = 0;
    // A step counts as used when any of its three masks has a bit set; an all-zero step counts as
    // empty.
    for (const LogicStep &s : p->steps)
        used += (s.andMask | s.orMask | s.outMask) ? 1 : 0;
    print(QStringLiteral("%1: ok, %2 of 8 steps used, %3 names").arg(path).arg(used).arg(p->nameCount()),
          QJsonObject{{QStringLiteral("command"), m_commandName}, {QStringLiteral("ok"), true},
                      {QStringLiteral("file"), path}, {QStringLiteral("stepsUsed"), used},
                      {QStringLiteral("names"), p->nameCount()}});
    return Done;
}

int Runner::programShow()
{
    const std::optional<programfile::Program> p = loadProgram();
    if (!p)
        return Usage;
    const QString path = m_o.command.constLast();
    QByteArray text;
    // format can still refuse a program the loader accepted; that is reported as a usage error.
    if (programfile::Error e = programfile::format(*p, &text))
        return usage(path + QStringLiteral(": ") + e.text());
    QJsonArray steps;
    for (const LogicStep &s : p->steps)
        steps.append(stepJson(s));
    QJsonObject names;
    for (int k = 0; k < 16; ++k)
        if (p->names[k])
            names.insert(ioName(k), *p->names[k]);
    QString shown = QString::fromUtf8(text);
    // writeOut adds its own newline, so the text's last one is dropped.
    if (shown.endsWith(QLatin1Char('\n')))
        shown.chop(1);
    print(shown, QJsonObject{{QStringLiteral("command"), m_commandName}, {QStringLiteral("ok"), true},
                             {QStringLiteral("file"), path}, {QStringLiteral("steps"), steps},
                             {QStringLiteral("names"), names}});
    return Done;
}

int Runner::programDownload()
{
    const std::optional<programfile::Program> p = loadProgram();
    if (!p)
        return Usage;
    if (int rc = openPort())
        return rc;
    const uint8_t a = uint8_t(m_o.address);
    // The pacer sleeps through Runner::wait, whose event loop keeps handling events during the
    // pause.
    StepPacer pacer([this](int ms) { wait(ms); });
    BoardSession session(m_port.get(), &pacer);
    // rc is set by the step callback, which returns false on the first failed step.
    int rc = Done;
    // Each step is confirmed by its answer before the next one's pause.
    const auto sendStep = [&](const LogicStep &s) {
        pacer.stepGoesOut();
        const RtuResult r = transact(RtuRequest::step(a, s));
        if (!r.ok()) {
            message(QStringLiteral("the download stopped at step %1; steps 1..%2 were written")
                        .arg(s.stepNo)
                        .arg(s.stepNo - 1));
            rc = failed(r);
            return false;
        }
        if (m_o.json) {
            QJsonObject j = stepJson(s);
            j.insert(QStringLiteral("command"), m_commandName);
            j.insert(QStringLiteral("ok"), true);
            j.insert(QStringLiteral("address"), int(a));
            print(QString(), j);
        }
        return true;
    };
    // The session asks for steps by number from 1, hence the s - 1 index into the program's steps.
    session.download(a, [&](int s) { return p->steps[std::size_t(s - 1)]; }, sendStep);
    if (rc != Done)
        return rc;
    // With --json the per-step lines already told the result, so the summary is printed as text
    // only.
    if (!m_o.json)
        print(QStringLiteral("program written to address %1: 8 steps").arg(a), QJsonObject());
    return Done;
}

} // namespace cli
