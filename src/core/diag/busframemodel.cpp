/*
 * Records sent, received and echo frames for the bus monitor into a pending buffer and moves them
 * into a fixed ring of rows in batches when the single-shot flush timer fires. Both buffers are
 * capped at capacity. The pending buffer overwrites its oldest entry once full, and flush drops
 * the oldest rows to make room before inserting. cell() builds each row's text only when asked,
 * from the stored bytes, and times are relative to the first row collected since clear().
 */
#include "core/diag/busframemodel.h"

#include "core/protocol/framewords.h"
#include "core/timing.h"
#include "core/util/bytes.h"

#include <algorithm>

BusFrameModel::BusFrameModel(int capacity, QObject *parent) : QAbstractTableModel(parent)
{
    // A capacity below 1 becomes 1, so the ring arithmetic never takes a modulo of zero.
    m_ring.resize(size_t(std::max(1, capacity)));
    m_pending.reserve(m_ring.size());
    m_flush.setInterval(timing::kMonitorUpdate);
    m_flush.setSingleShot(true);
    connect(&m_flush, &QTimer::timeout, this, &BusFrameModel::flush);
}

void BusFrameModel::addSent(const QByteArray &frame, qint64 timeUs)
{
    // The last sent time is kept even while paused, because only collect() checks the pause.
    m_lastSentUs = timeUs;
    Row r;
    r.timeUs = timeUs;
    r.bytes = frame;
    r.sent = true;
    collect(std::move(r));
}

void BusFrameModel::addReceived(const RtuFrame &frame)
{
    Row r;
    r.timeUs = frame.timeUs;
    r.bytes = frame.bytes;
    r.kind = frame.kind;
    // Noise never gets an answer time. For example, with a frame sent at 1,000,000 µs and a frame
    // received at 1,012,500 µs inside the window, answerUs is 12,500, shown as 12.5.
    if (frame.kind != RtuFrame::Noise && m_lastSentUs >= 0 && frame.timeUs >= m_lastSentUs
        && frame.timeUs - m_lastSentUs <= qint64(timing::kMonitorAnswerWindow) * 1000)
        r.answerUs = frame.timeUs - m_lastSentUs;
    collect(std::move(r));
}

void BusFrameModel::addEcho(const QByteArray &bytes, qint64 timeUs)
{
    Row r;
    r.timeUs = timeUs;
    r.bytes = bytes;
    r.echo = true;
    collect(std::move(r));
}

void BusFrameModel::markLate(const RtuFrame &frame, qint64 afterUs)
{
    if (m_paused || m_pending.empty())
        return;
    // The newest row collected (m_pending is a ring once full).
    const size_t last = m_pendingFirst == 0 ? m_pending.size() - 1 : m_pendingFirst - 1;
    Row &r = m_pending[last];
    // Matches only a received row with the same timestamp whose stored bytes, possibly cut to
    // kMaxRowBytes, begin the frame.
    if (r.sent || r.timeUs != frame.timeUs || !frame.bytes.startsWith(r.bytes))
        return;
    r.late = true;
    r.answerUs = afterUs;
}

void BusFrameModel::collect(Row row)
{
    if (m_paused)
        return;
    row.length = int(row.bytes.size());
    // length is taken before cutting, so the bytes column can add an ellipsis and the noise text
    // can report the full count.
    if (row.length > kMaxRowBytes) {
        row.bytes.truncate(kMaxRowBytes);
        row.bytes.squeeze();
    }
    if (m_originUs < 0)
        m_originUs = row.timeUs;
    // More than the ring holds would only push out what it brings itself.
    if (m_pending.size() < m_ring.size()) {
        m_pending.push_back(std::move(row));
    } else {
        m_pending[m_pendingFirst] = std::move(row);
        // Once full, the oldest pending entry is overwritten and the start moves forward, so the
        // order stays oldest first.
        m_pendingFirst = (m_pendingFirst + 1) % m_pending.size();
    }
    // A running timer is not restarted, so a steady stream is still flushed each interval instead
    // of being put off without end.
    if (!m_flush.isActive())
        m_flush.start();
}

void BusFrameModel::flush()
{
    m_flush.stop();
    const int n = int(m_pending.size());
    if (n == 0)
        return;
    const int cap = capacity();
    // For example, with capacity 10000, 9990 rows and 30 pending, drop is 20. The min with m_count
    // keeps drop within the rows present; pending never exceeds capacity.
    const int drop = std::min(m_count, std::max(0, m_count + n - cap));
    if (drop > 0) {
        beginRemoveRows(QModelIndex(), 0, drop - 1);
        for (int i = 0; i < drop; ++i)
            m_ring[size_t((m_first + i) % cap)] = Row();
        m_first = (m_first + drop) % cap;
        m_count -= drop;
        endRemoveRows();
    }
    // The new rows are appended after the survivors, so rows keep their oldest-first order.
    beginInsertRows(QModelIndex(), m_count, m_count + n - 1);
    for (int i = 0; i < n; ++i) {
        // The pending buffer is read from its oldest entry, which is m_pendingFirst once it has
        // wrapped.
        Row &src = m_pending[(m_pendingFirst + size_t(i)) % m_pending.size()];
        m_ring[size_t((m_first + m_count) % cap)] = std::move(src);
        ++m_count;
    }
    m_pending.clear();
    m_pendingFirst = 0;
    endInsertRows();
}

void BusFrameModel::clear()
{
    beginResetModel();
    std::fill(m_ring.begin(), m_ring.end(), Row());
    m_first = 0;
    m_count = 0;
    m_pending.clear();
    m_pendingFirst = 0;
    m_originUs = -1;
    endResetModel();
}

int BusFrameModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : m_count;
}

int BusFrameModel::columnCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : ColumnCount;
}

QString BusFrameModel::cell(const Row &r, int column) const
{
    switch (column) {
    // Milliseconds since the first collected row, truncated by integer division.
    case Time: return QString::number((r.timeUs - m_originUs) / 1000);
    case Direction: return r.sent ? QStringLiteral("发送") : r.echo ? QStringLiteral("回显") : QStringLiteral("接收");
    // The ellipsis marks a row whose bytes were cut.
    case Bytes: return r.length > r.bytes.size() ? bytes::hex(r.bytes) + QStringLiteral(" …") : bytes::hex(r.bytes);
    case Meaning:
        if (r.echo)
            return QStringLiteral("发送内容的回显（已抑制）");
        if (!r.sent && r.kind == RtuFrame::Noise)
            return framewords::noise(r.length, framewords::Language::Chinese); // r.bytes may be cut short
        if (r.late)
            return framewords::describe(r.bytes, r.kind, false, framewords::Language::Chinese) + QStringLiteral("（迟到的应答：请求已超时）");
        return framewords::describe(r.bytes, r.sent ? RtuFrame::Frame : r.kind, r.sent, framewords::Language::Chinese);
    case Crc:
        if (r.sent || r.echo)
            return QString();
        return r.kind == RtuFrame::Frame ? QStringLiteral("正确")
               : r.kind == RtuFrame::BadCrc ? QStringLiteral("错误")
                                             : QStringLiteral("无帧");
    // An answer time is shown to one decimal of a millisecond; rows without one stay blank.
    case AnswerTime: return r.answerUs < 0 ? QString() : QString::number(double(r.answerUs) / 1000.0, 'f', 1);
    default: return QString();
    }
}

QVariant BusFrameModel::data(const QModelIndex &index, int role) const
{
    // Rows beyond the count and every role other than display give an empty value.
    if (!index.isValid() || index.row() >= m_count || role != Qt::DisplayRole)
        return QVariant();
    return cell(rowAt(index.row()), index.column());
}

QVariant BusFrameModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole)
        return QAbstractTableModel::headerData(section, orientation, role);
    static const char *const names[] = {"时间(ms)", "方向", "字节", "含义", "校验", "应答时间(ms)"};
    // Section numbers follow the Column enum order; any section outside it gives an empty value.
    return section >= 0 && section < ColumnCount ? QString::fromUtf8(names[section]) : QVariant();
}

QByteArray BusFrameModel::toCsv() const
{
    const auto quote = [](QString s) {
        // A cell is quoted only when it holds a comma or a quote, and any quotes inside it are
        // doubled.
        if (s.contains(QLatin1Char(',')) || s.contains(QLatin1Char('"')))
            s = QLatin1Char('"') + s.replace(QLatin1Char('"'), QLatin1String("\"\"")) + QLatin1Char('"');
        return s;
    };
    QString out;
    QStringList head;
    for (int c = 0; c < ColumnCount; ++c)
        head << headerData(c, Qt::Horizontal).toString();
    out += head.join(QLatin1Char(',')) + QLatin1String("\r\n");
    for (int i = 0; i < m_count; ++i) {
        QStringList cells;
        for (int c = 0; c < ColumnCount; ++c)
            cells << quote(cell(rowAt(i), c));
        out += cells.join(QLatin1Char(',')) + QLatin1String("\r\n");
    }
    return out.toUtf8();
}
