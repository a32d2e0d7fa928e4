#include "ui/timeline/timelinewindow.h"
#include "ui/timeline/laneplot.h"
#include "core/watch/changestore.h"

#include <qcustomplot.h>

#include <QCheckBox>

#include <gtest/gtest.h>

namespace {

constexpr qint64 kT0 = 1'767'225'600'000;

// A timeline on a store, not following, its clock at the given time.
std::unique_ptr<TimelineWindow> openTimeline(const std::shared_ptr<ChangeStore> &store, qint64 now)
{
    auto tl = std::make_unique<TimelineWindow>(nullptr, store, std::function<QString(int)>());
    tl->wallClock = [=] { return now; };
    tl->findChild<QCheckBox *>(QStringLiteral("ChkFollow"))->setChecked(false);
    tl->resize(1000, 640);
    tl->show();
    return tl;
}

} // namespace

TEST(Timeline, TheTimeAxisShowsMillisecondsOnlyWhenZoomedInAndTheDateOverDays)
{
    auto store = std::make_shared<ChangeStore>();
    auto tl = openTimeline(store, kT0);
    const struct
    {
        qint64 spanMs;
        const char *format;
    } cases[] = {
        {2'000, "HH:mm:ss.zzz"},
        {9'999, "HH:mm:ss.zzz"},
        {10'000, "HH:mm:ss"},
        {3600'000, "HH:mm:ss"},
        {24 * 3600'000LL, "MM-dd HH:mm"},
    };
    for (const auto &c : cases) {
        tl->setView(kT0 - c.spanMs, kT0);
        auto ticker = tl->plot()->xAxis->ticker().dynamicCast<QCPAxisTickerDateTime>();
        ASSERT_TRUE(ticker);
        EXPECT_EQ(ticker->dateTimeFormat(), QLatin1String(c.format)) << c.spanMs;
    }
}

TEST(Timeline, ADayOfTogglingDrawsAsABlockAndItsLastMinuteStepByStep)
{
    auto store = std::make_shared<ChangeStore>();
    const int x00 = ChangeStore::kFirstInput;
    for (qint64 s = 0; s < 24 * 3600; ++s)
        store->record(x00, kT0 + s * 1000, s % 2 ? ChangeStore::Off : ChangeStore::On);
    const qint64 end = kT0 + 24 * 3600'000LL;
    auto tl = openTimeline(store, end);
    QCustomPlot *plot = tl->plot();
    // Each lane's blocks are a curve of their own, the lanes' curves in order.
    const auto block = [&] {
        QList<QCPCurve *> curves;
        for (int i = 0; i < plot->plottableCount(); ++i)
            if (auto *c = qobject_cast<QCPCurve *>(plot->plottable(i)))
                curves << c;
        return curves.value(x00);
    };

    tl->setView(kT0, end);
    tl->drawFrame();
    // X00's line is graph 16: a break where the block starts, then the last second.
    EXPECT_EQ(plot->graph(16)->dataCount(), 3);
    ASSERT_NE(block(), nullptr);
    EXPECT_EQ(block()->dataCount(), 4); // one rectangle

    // A minute is 60 steps of a second, each more than a pixel wide: drawn
    // exactly, two points a step.
    tl->setView(end - 60'000, end);
    tl->drawFrame();
    EXPECT_GE(plot->graph(16)->dataCount(), 2 * 60);
    EXPECT_EQ(block()->dataCount(), 0);
}

TEST(Timeline, ThePlotIsOnePictureOnItsBackgroundAndStaysWholeOnAResizeBeforeItsReplot)
{
    auto store = std::make_shared<ChangeStore>();
    store->record(0, kT0 - 30'000, ChangeStore::On); // Y00, the top lane, on across the view
    auto tl = openTimeline(store, kT0);
    tl->setView(kT0 - 60'000, kT0);
    tl->drawFrame();
    auto *plot = qobject_cast<LanePlot *>(tl->plot());
    ASSERT_NE(plot, nullptr);
    EXPECT_EQ(plot->pictureCount(), 1);
    const auto reddish = [](QRgb p) { return qRed(p) > 150 && qGreen(p) < 100 && qBlue(p) < 100; };

    struct
    {
        const char *when;
        QSize size;
    } cases[] = {{"drawn", plot->size()}, {"resized, not yet redrawn", plot->size() + QSize(40, 30)}};
    for (const auto &c : cases) {
        plot->resize(c.size);
        const QImage image = plot->grab().toImage();
        ASSERT_EQ(image.size(), c.size) << c.when;
        // Where nothing is drawn the plot's background shows, never what was under it.
        for (const QPoint p : {QPoint(1, 1), QPoint(c.size.width() - 2, c.size.height() - 2)})
            EXPECT_EQ(image.pixel(p), QColor(Qt::white).rgb()) << c.when << " at " << p.x() << "," << p.y();
        int red = 0;
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x)
                red += reddish(image.pixel(x, y));
        EXPECT_GT(red, 100) << c.when << ": Y00's line is drawn";
    }
}
