/*
 * Runs one scan at a time over a list of items. An item is either an address to read relays from
 * or a baud rate to try with a broadcast search. It sends one request through the client and
 * starts the next when that reply finishes. Each start resets the state and leaves the first
 * next() to the event loop. end() restores the line after a sweep and reports whether the scan was
 * cancelled.
 */
#include "core/diag/busscan.h"

#include "core/protocol/rtuclient.h"

#include <QTimer>

BusScan::BusScan(RtuClient *client, QObject *parent) : QObject(parent), m_client(client) {}

void BusScan::scanAddresses(int from, int to)
{
    if (m_running)
        return;
    m_items.clear();
    // Addresses are clamped to 1..255, so (0, 300) scans 1 to 255, and from > to gives an empty
    // list that ends at once.
    for (int a = qMax(1, from); a <= qMin(255, to); ++a)
        m_items << a;
    m_sweep = false;
    m_running = true;
    m_cancel = false;
    m_done = 0;
    QTimer::singleShot(0, this, &BusScan::next);
}

void BusScan::sweepBauds(const QList<int> &bauds, std::function<bool(int)> setLine, std::function<void()> restore)
{
    if (m_running)
        return;
    m_items = bauds;
    m_setLine = std::move(setLine);
    m_restore = std::move(restore);
    m_sweep = true;
    m_running = true;
    m_cancel = false;
    m_done = 0;
    QTimer::singleShot(0, this, &BusScan::next);
}

void BusScan::cancel()
{
    // Cancelling takes effect at the next call to next(), after the reply in flight has finished.
    if (m_running)
        m_cancel = true;
}

void BusScan::next()
{
    if (m_cancel || m_done >= m_items.size()) {
        end(m_cancel);
        return;
    }
    const int item = m_items.at(m_done);
    RtuRequest request;
    if (m_sweep) {
        // A baud the line cannot be set to is counted as done and skipped without a request.
        if (!m_setLine || !m_setLine(item)) {
            ++m_done;
            emit progress(m_done, int(m_items.size()));
            QTimer::singleShot(0, this, &BusScan::next);
            return;
        }
        request = RtuRequest::search();
    } else {
        request = RtuRequest::readRelays(uint8_t(item));
    }
    m_reply = m_client->send(request);
    connect(m_reply, &RtuReply::finished, this, [this, item] {
        const RtuResult r = m_reply->result();
        m_reply->deleteLater();
        // A sweep reports the search's value together with the baud. An address scan also counts
        // an exception as found, because a board did answer.
        if (m_sweep && r.status == RtuResult::Ok)
            emit found(r.value, item);
        else if (!m_sweep && (r.status == RtuResult::Ok || r.status == RtuResult::Exception))
            emit found(item, 0);
        ++m_done;
        emit progress(m_done, int(m_items.size()));
        // next() is called straight from the finished handler, so the following request goes out
        // at once.
        next();
    });
}

void BusScan::end(bool cancelled)
{
    m_running = false;
    // restore runs only after a sweep, and only if one was given; the stored callbacks are then
    // dropped.
    if (m_sweep && m_restore)
        m_restore();
    m_setLine = nullptr;
    m_restore = nullptr;
    emit finished(cancelled);
}
