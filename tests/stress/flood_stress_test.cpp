// A 64 MB flood into the receive display, hexadecimal and text: memory stays
// bounded, and what comes right after the flood is handled at once.
#include "controls.h"
#include "realport.h"
#include "scripteddialogs.h"
#include "stresskit.h"

#include "core/protocol/frames.h"
#include "ui/terminal/receivepane.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <memory>
#include <random>
#include <thread>

#include <errno.h>
#include <poll.h>
#include <unistd.h>

namespace {

// Writes bytes into the master side from a thread of its own, as fast as the
// line takes them.
class FloodWriter
{
public:
    FloodWriter(int fd, QByteArray pattern, qint64 total) : m_fd(fd), m_pattern(std::move(pattern)), m_total(total)
    {
        m_thread = std::thread([this] { run(); });
    }
    ~FloodWriter()
    {
        m_stop = true;
        m_thread.join();
    }
    qint64 written() const { return m_written; }
    bool done() const { return m_done; }

private:
    void run()
    {
        while (!m_stop && m_written < m_total) {
            pollfd p{m_fd, POLLOUT, 0};
            if (::poll(&p, 1, 100) <= 0)
                continue;
            const qint64 at = m_written % m_pattern.size();
            const qint64 n = qMin<qint64>(m_total - m_written, m_pattern.size() - at);
            const ssize_t w = ::write(m_fd, m_pattern.constData() + at, size_t(qMin<qint64>(n, 65536)));
            if (w > 0)
                m_written += w;
            else if (w < 0 && errno != EAGAIN && errno != EINTR)
                break;
        }
        m_done = true;
    }
    int m_fd;
    QByteArray m_pattern;
    qint64 m_total;
    std::atomic<qint64> m_written{0};
    std::atomic<bool> m_stop{false}, m_done{false};
    std::thread m_thread;
};

// One MiB of what comes down the line: random bytes (with no zero byte, so
// no search answer can hide in them) or lines of text. The random bytes end
// in FF, which cannot begin an answer: a flood that ends in what could be
// the start of an answer keeps that start, and the reply parser then trims
// it one character per tick, as it does any short unusable text, before an
// answer coming after it is taken.
QByteArray pattern(bool hex)
{
    std::mt19937 rng(hex ? 7 : 8);
    QByteArray out;
    while (out.size() < (1 << 20)) {
        if (hex) {
            out.append(char(1 + rng() % 255));
        } else {
            for (int i = 0, n = 10 + int(rng() % 90); i < n; ++i)
                out.append(char(' ' + rng() % 95));
            out.append("\r\n");
        }
    }
    out.truncate(1 << 20);
    if (hex)
        out[out.size() - 1] = char(0xFF);
    return out;
}

} // namespace

#if defined(__SANITIZE_ADDRESS__)
constexpr bool kAddressSanitizer = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
constexpr bool kAddressSanitizer = true;
#else
constexpr bool kAddressSanitizer = false;
#endif
#else
constexpr bool kAddressSanitizer = false;
#endif

class Flood : public ::testing::TestWithParam<bool>
{
};

TEST_P(Flood, MemoryStaysBoundedAndTheNextAnswerIsTakenAtOnce)
{
    const bool hex = GetParam();
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    PtyPair pty;
    ASSERT_TRUE(pty.ok() && pty.linkAs(dir.path(), 1));
    ScriptedDialogs dialogs;
    std::unique_ptr<relay> w = startToolOnCom1(dir.path(), &dialogs);
    ASSERT_TRUE(w);
    auto *hexBox = control<QCheckBox>(w.get(), QStringLiteral("ChkHexReceive"));
    auto *rx = control<QLineEdit>(w.get(), QStringLiteral("TxtRXCount"));
    auto *address = control<QComboBox>(w.get(), QStringLiteral("Combo1"));
    auto *timer = control<QTimer>(w.get(), QStringLiteral("Timer2"));
    auto *box = control<QPlainTextEdit>(w.get(), QStringLiteral("TxtReceive"));
    ASSERT_TRUE(hexBox && rx && address && timer && box);
    hexBox->setChecked(hex);

    // Whole MiB, so the flood ends where the pattern ends.
    const qint64 total = qint64(qMax(1, int(64 * stress::scale()))) * 1024 * 1024;
    const qint64 baseKb = stress::rssKb();
    qint64 peakFirstHalf = baseKb, peakSecondHalf = 0;
    {
        FloodWriter writer(pty.masterFd(), pattern(hex), total);
        QTimer sampler;
        QObject::connect(&sampler, &QTimer::timeout, [&] {
            const qint64 kb = stress::rssKb();
            qint64 &peak = writer.written() < total / 2 ? peakFirstHalf : peakSecondHalf;
            peak = qMax(peak, kb);
        });
        sampler.start(50);
        ASSERT_TRUE(stress::waitFor([&] { return writer.done(); }, 600000));
        ASSERT_EQ(writer.written(), total);
        ASSERT_TRUE(stress::waitFor([&] { return rx->text() == QStringLiteral("RX:%1").arg(total); }, 60000))
            << rx->text().toStdString();
        peakSecondHalf = qMax(peakSecondHalf, stress::rssKb());
    }
    std::printf("flood of %lld bytes: RSS %lld kB at the start, peak %lld kB in the first half, %lld kB in the second\n",
                static_cast<long long>(total), static_cast<long long>(baseKb), static_cast<long long>(peakFirstHalf),
                static_cast<long long>(peakSecondHalf));
    RecordProperty("rss_base_kb", QString::number(baseKb).toStdString());
    RecordProperty("rss_first_half_kb", QString::number(peakFirstHalf).toStdString());
    RecordProperty("rss_second_half_kb", QString::number(peakSecondHalf).toStdString());
    // Growth is limited to the first half (caches, the box filling to its
    // limit); the second half adds next to nothing. Under AddressSanitizer
    // the resident size follows its quarantine of freed blocks (256 MB by
    // default), not the program's own memory, so only the normal build
    // checks it.
    if (!kAddressSanitizer) {
        EXPECT_LE(peakSecondHalf, peakFirstHalf + 32 * 1024) << "base " << baseKb << " kB";
        EXPECT_LE(peakSecondHalf - baseKb, 512 * 1024) << "base " << baseKb << " kB";
    }

    if (hex) {
        // A search answer right after the flood: the address box shows the
        // board's address within two ticks of the reply parser after the
        // bytes arrived.
        const QByteArray answer = frames::closeFrame(QByteArray::fromHex("00340007"));
        pty.write(answer);
        ASSERT_TRUE(stress::waitFor([&] { return rx->text() == QStringLiteral("RX:%1").arg(total + answer.size()); },
                                    10000));
        int ticks = 0;
        QObject::connect(timer, &QTimer::timeout, [&] { ++ticks; });
        ASSERT_TRUE(stress::waitFor([&] { return address->currentText() == QLatin1String("7") || ticks > 2; }, 10000));
        EXPECT_EQ(address->currentText(), "7") << "not applied within two ticks";
        EXPECT_LE(ticks, 2);
        std::printf("search answer after the flood applied after %d parser ticks\n", ticks);
    } else {
        // Text right after the flood shows at the end of the box.
        const QByteArray last = "END OF FLOOD\r\n";
        pty.write(last);
        EXPECT_TRUE(stress::waitFor([&] { return w->receivePane()->receiveBoxText().trimmed().endsWith(QLatin1String("END OF FLOOD")); },
                                    10000));
    }
    w.reset();
}

INSTANTIATE_TEST_SUITE_P(Flood, Flood, ::testing::Values(true, false),
                         [](const ::testing::TestParamInfo<bool> &i) { return std::string(i.param ? "Hex" : "Text"); });
