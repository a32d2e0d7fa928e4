// "watch": polls the relays and the inputs of one board or several in turn,
// with the window's poll scheduler, and prints a line per sample or per
// change with its time, until Ctrl+C or the end of --duration.
#include "cli.h"

#include "output.h"
#include "core/protocol/frames.h"
#include "core/serial/qtserialport.h"
#include "core/util/interrupt.h"
#include "core/watch/changecsv.h"
#include "core/watch/changestore.h"
#include "core/watch/pollscheduler.h"

#include <QDateTime>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QJsonValue>
#include <QTimer>

#include <map>
#include <optional>

namespace cli {

namespace {

// One watched board: its record of changes, the relays of the cycle under
// way, and whether it ever answered.
struct Watched
{
    std::unique_ptr<ChangeStore> store = std::make_unique<ChangeStore>();
    std::optional<uint8_t> relays;
    bool answered = false;
};

QJsonValue byteJson(std::optional<uint8_t> v)
{
    return v ? QJsonValue(int(*v)) : QJsonValue();
}

QString byteText(std::optional<uint8_t> v, QChar letter)
{
    if (!v)
        return QStringLiteral("no answer");
    const QStringList on = maskNames(*v, letter);
    return hex2(*v) + QStringLiteral("  ") + (on.isEmpty() ? QStringLiteral("-") : on.join(QLatin1Char(' ')));
}

QString stateWord(ChangeStore::State s)
{
    return s == ChangeStore::On ? QStringLiteral("on") : s == ChangeStore::Off ? QStringLiteral("off") : QStringLiteral("unknown");
}

// A CSV line already ends in CR LF; writeOut adds the LF.
void writeCsv(const QString &line)
{
    writeOut(line.chopped(1));
}

} // namespace

// The options fit together, the port opens, and the scheduler starts.
int Runner::watch()
{
    if (m_o.json && m_o.csv)
        return usage(QStringLiteral("--json and --csv do not go together"));
    if (int rc = openPort())
        return rc;
    // Each read is tried once: a missing answer is a sample of its own.
    m_client->setRetries(0);
    const int timeout = m_o.timeoutMs > 0 ? m_o.timeoutMs : polltiming::answerTimeoutMs(m_port->settings());
    m_client->setTimeoutMs(timeout);

    PollScheduler scheduler;
    scheduler.setPeriod(m_o.intervalMs);
    scheduler.setAnswerTimeout(timeout);
    scheduler.setAddress(uint8_t(m_o.addresses.first()));
    return watchWith(scheduler);
}

// The scheduler's reads go out through the client, which matches their
// answers; a read without its answer is left to the scheduler's timeout.
void Runner::sendThroughClient(PollScheduler &scheduler)
{
    scheduler.send = [this, &scheduler](const QByteArray &frame) {
        if (!m_port->portOpen())
            return false;
        RtuReply *reply = m_client->send(RtuRequest::fromFrame(frame));
        QObject::connect(reply, &RtuReply::finished, &scheduler, [reply, &scheduler] {
            const RtuResult &r = reply->result();
            if (r.ok() && r.request.frame == frames::ReadRelaysFrame(r.request.address()))
                scheduler.relaysAnswered(r.value);
            else if (r.ok())
                scheduler.inputsAnswered(r.value);
            reply->deleteLater();
        });
        return true;
    };
}

// Polls until the duration ends, Ctrl+C comes or the port goes; returns the exit status.
int Runner::watchWith(PollScheduler &scheduler)
{
    QEventLoop loop;
    int rc = Done;
    std::map<int, Watched> boards;
    for (int a : m_o.addresses)
        boards[a];
    const bool csv = m_o.csv && !m_o.json;
    if (csv)
        writeCsv(m_o.changes ? changecsv::header() : QStringLiteral("time,address,relays,inputs\r\n"));

    sendThroughClient(scheduler);
    // A cycle ends with its input read; the next one goes to the next address.
    const auto cycleEnded = [this, &scheduler, &boards](std::optional<uint8_t> inputs) {
        const int a = scheduler.address();
        Watched &w = boards[a];
        const qint64 ms = QDateTime::currentMSecsSinceEpoch();
        w.answered = w.answered || w.relays || inputs;
        if (w.relays)
            w.store->recordRelays(ms, *w.relays);
        else
            w.store->recordRelaysUnknown(ms);
        if (inputs)
            w.store->recordInputs(ms, *inputs);
        else
            w.store->recordInputsUnknown(ms);
        if (!m_o.changes)
            printSample(ms, a, w.relays, inputs);
        w.relays.reset();
        auto next = boards.upper_bound(a);
        scheduler.setAddress(uint8_t(next == boards.end() ? boards.begin()->first : next->first));
    };
    QObject::connect(&scheduler, &PollScheduler::relaysRead, &loop, [&scheduler, &boards](uint8_t v) {
        boards[scheduler.address()].relays = v;
    });
    QObject::connect(&scheduler, &PollScheduler::inputsRead, &loop, [cycleEnded](uint8_t v) { cycleEnded(v); });
    QObject::connect(&scheduler, &PollScheduler::readMissed, &loop, [cycleEnded](PollScheduler::Read r) {
        if (r == PollScheduler::Read::Inputs)
            cycleEnded(std::nullopt);
    });
    if (m_o.changes) {
        for (auto &[a, w] : boards) {
            const int address = a;
            QObject::connect(w.store.get(), &ChangeStore::changed, &loop,
                             [this, address](qint64 ms, int signal, ChangeStore::State s) { printChange(ms, address, signal, s); });
        }
    }
    endOnPortLoss(loop, &rc);
    const InterruptWatcher interrupt;
    QObject::connect(&interrupt, &InterruptWatcher::interrupted, &loop, &QEventLoop::quit);
    // A precise timer: a coarse one may end a long watch 5% late.
    if (m_o.durationS > 0)
        QTimer::singleShot(std::chrono::milliseconds(qint64(m_o.durationS * 1000)), Qt::PreciseTimer, &loop, &QEventLoop::quit);
    QElapsedTimer clock;
    clock.start();
    message(QStringLiteral("watching %1 at %2 baud; Ctrl+C ends").arg(m_o.port).arg(m_o.baud));
    scheduler.start();
    loop.exec();
    scheduler.stop();
    message(QStringLiteral("%1 cycles in %2 s, %3 skipped, %4 reads unanswered")
                .arg(scheduler.cycles()).arg(double(clock.elapsed()) / 1000, 0, 'f', 3)
                .arg(scheduler.skippedCycles()).arg(scheduler.unanswered()));
    for (const auto &[a, w] : boards) {
        if (rc == Done && !w.answered) {
            message(QStringLiteral("no answer from address %1").arg(a));
            rc = NoAnswer;
        }
    }
    return rc;
}

void Runner::printSample(qint64 ms, int address, std::optional<uint8_t> relays, std::optional<uint8_t> inputs)
{
    const QString time = changecsv::timeText(ms);
    if (m_o.csv && !m_o.json) {
        const auto cell = [](std::optional<uint8_t> v) { return v ? hex2(*v) : QStringLiteral("unknown"); };
        writeCsv(QStringLiteral("%1,%2,%3,%4\r\n").arg(time).arg(address).arg(cell(relays), cell(inputs)));
        return;
    }
    print(QStringLiteral("%1  address %2  relays %3  inputs %4")
              .arg(time).arg(address).arg(byteText(relays, QLatin1Char('Y')), byteText(inputs, QLatin1Char('X'))),
          QJsonObject{{QStringLiteral("time"), time}, {QStringLiteral("address"), address},
                      {QStringLiteral("relays"), byteJson(relays)}, {QStringLiteral("inputs"), byteJson(inputs)}});
}

void Runner::printChange(qint64 ms, int address, int signal, ChangeStore::State state)
{
    const QString name = ChangeStore::signalName(signal);
    if (m_o.csv && !m_o.json) {
        // The export's columns; with several boards the name says whose signal it is.
        writeCsv(changecsv::line(ms, signal, m_o.addresses.size() > 1 ? QStringLiteral("%1:%2").arg(address).arg(name) : name,
                                 state));
        return;
    }
    const QString time = changecsv::timeText(ms);
    print(QStringLiteral("%1  address %2  %3 %4").arg(time).arg(address).arg(name, stateWord(state)),
          QJsonObject{{QStringLiteral("time"), time}, {QStringLiteral("address"), address}, {QStringLiteral("signal"), name},
                      {QStringLiteral("state"), state == ChangeStore::Unknown ? QJsonValue() : QJsonValue(state == ChangeStore::On)}});
}

} // namespace cli
