/*
 * Drives the relay window's logic grid through real mouse clicks, key presses and scroll bar
 * actions. It checks the widget tree, captions, start-up colours, greying and the per-step masks
 * read back with ReadLogicStep. Each of the eight steps holds sixteen input boxes: indices 0 to 7
 * form the AND group and 8 to 15 the OR group, and both groups are captioned X00 to X07. Each step
 * also holds eight output boxes, Y00 to Y07. A box listed by greyedGridBoxes is disabled and
 * ignores clicks. The fixture shows the window and waits for it before any click is sent.
 */
#include "relayfixture.h"
#include "controls.h"

#include "ui/app/widgets.h"

#include <QCheckBox>
#include <QGroupBox>
#include <QScrollBar>
#include <QTest>

namespace {

class Grid : public RelayFixture
{
protected:
    // The window is started, shown and waited for here so the real mouse clicks in click reach
    // mapped widgets. If the window never appears, the ASSERT ends the test in SetUp.
    void SetUp() override
    {
        start();
        w->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(w.get()));
    }
    // in(s, i) takes step s, 1 to 8, and box i, 0 to 15; out(s, k) takes step s and output k, 0 to
    // 7.
    QCheckBox *in(int s, int i) { return gridIn(w.get(), s, i); }
    QCheckBox *out(int s, int k) { return gridOut(w.get(), s, k); }
    // A real mouse click on the box's indicator, scrolling the grid so the box is in view.
    void click(QCheckBox *box)
    {
        // y is the box's top measured in Picture3, the panel the scroll bar moves. The bar value
        // is y − 300, truncated to a multiple of 20 and held in 0..620. A box at y 1000 gives 700,
        // capped to 620; a box at 400 gives 100; a box at 100 gives −200, raised to 0.
        const int y = box->mapTo(control<QWidget>(w.get(), QStringLiteral("Picture3")), QPoint(0, 0)).y();
        control<QScrollBar>(w.get(), QStringLiteral("VScroll1"))->setValue(qBound(0, (y - 300) / 20 * 20, 620));
        QTest::mouseClick(box, Qt::LeftButton, {}, QPoint(6, box->height() / 2));
    }
    QStringList greyed() { return greyedGridBoxes(w.get()); }
    // Builds names in the form greyedGridBoxes uses, so whole ranges compare at once: rng(8, 8,
    // 15, false) gives in8(8),in8(9) and so on up to in8(15), joined by commas.
    static QString rng(int s, int from, int to, bool output)
    {
        QStringList g;
        for (int i = from; i <= to; ++i)
            g << QStringLiteral("%1%2(%3)").arg(output ? "out" : "in").arg(s).arg(i);
        return g.join(',');
    }
};

// For each step, the Frame0 indices of its AND group, OR group and output group, in that order.
// Steps 4, 6 and 8 list theirs in descending order, so the frame numbering does not follow the
// group order there.
const int kGroupFrames[8][3] = {{0, 1, 2},    {3, 4, 5},    {6, 7, 8},    {11, 10, 9},
                                {12, 13, 14}, {20, 19, 18}, {21, 22, 23}, {17, 16, 15}};

} // namespace

TEST_F(Grid, ControlsStandWhereGivenWithTheirNamesCaptionsAndNumbering)
{
    // The const char* and QStringLiteral lookups must find the same widget, so both overloads of
    // control are exercised.
    auto *p3 = control<QWidget>(w.get(), "Picture3");
    ASSERT_EQ(p3, control<QWidget>(w.get(), QStringLiteral("Picture3")));
    EXPECT_EQ(p3->parentWidget(), w->content()); // the window's scrolled content
    EXPECT_EQ(p3->geometry(), QRect(120, 0, 1041, 2008));
    // Steps 5 to 8 sit in Picture2(1), placed at y 640 = 4 × 160, so they continue the 160-pixel
    // pitch of the four frames held directly in Picture3.
    auto *p2 = control<QWidget>(w.get(), "Picture2(1)");
    ASSERT_TRUE(p2);
    EXPECT_EQ(p2->parentWidget(), p3);
    EXPECT_EQ(p2->geometry(), QRect(8, 640, 1033, 2000));

    const QStringList steps{"第一步", "第二步", "第三步", "第四步", "第五步", "第六步", "第七步", "第八步"};
    for (int i = 0; i < 8; ++i) {
        SCOPED_TRACE(i);
        auto *f = control<QGroupBox>(w.get(), ui::arrayName("Frame4", i));
        ASSERT_TRUE(f);
        EXPECT_EQ(f->title(), steps[i]);
        EXPECT_EQ(f->parentWidget(), i < 4 ? p3 : p2);
        EXPECT_EQ(f->geometry(), i < 4 ? QRect(8, i * 160, 1033, 153) : QRect(0, (i - 4) * 160, 1025, 153));
        const QStringList titles{"输入和", "输入或者", "输出"};
        const int lefts[3] = {8, 344, 688};
        for (int g = 0; g < 3; ++g) {
            auto *gf = control<QGroupBox>(w.get(), ui::arrayName("Frame0", kGroupFrames[i][g]));
            ASSERT_TRUE(gf);
            EXPECT_EQ(gf->parentWidget(), f);
            EXPECT_EQ(gf->title(), titles[g]);
            EXPECT_EQ(gf->x(), lefts[g]);
            EXPECT_EQ(gf->y(), 24);
            EXPECT_EQ(gf->height(), 129);
        }
        // Only the output group's width varies: 329 in steps 6 to 8 (i 5 to 7) and 337 elsewhere.
        EXPECT_EQ(control<QGroupBox>(w.get(), ui::arrayName("Frame0", kGroupFrames[i][2]))->width(), i >= 5 ? 329 : 337);
        for (int k = 0; k < 8; ++k) {
            // Box k of the AND group and box 8 + k of the OR group stand for the same input and
            // carry the same zero-padded caption, such as X03 for k 3.
            ASSERT_TRUE(in(i + 1, k) && in(i + 1, 8 + k) && out(i + 1, k));
            const QString x = QStringLiteral("X%1").arg(k, 2, 10, QLatin1Char('0'));
            EXPECT_EQ(in(i + 1, k)->text(), x);
            EXPECT_EQ(in(i + 1, 8 + k)->text(), x);
            EXPECT_EQ(out(i + 1, k)->text(), QStringLiteral("Y%1").arg(k, 2, 10, QLatin1Char('0')));
            EXPECT_EQ(in(i + 1, k)->parentWidget()->objectName(), ui::arrayName("Frame0", kGroupFrames[i][0]));
            EXPECT_EQ(in(i + 1, 8 + k)->parentWidget()->objectName(), ui::arrayName("Frame0", kGroupFrames[i][1]));
            EXPECT_EQ(out(i + 1, k)->parentWidget()->objectName(), ui::arrayName("Frame0", kGroupFrames[i][2]));
            // Two columns of four, ascending downwards.
            EXPECT_EQ(in(i + 1, k)->x() < 100, k < 4);
            if (k % 4) {
                EXPECT_GT(out(i + 1, k)->y(), out(i + 1, k - 1)->y());
            }
            // Coloured at start-up.
            EXPECT_EQ(in(i + 1, k)->palette().color(QPalette::Window), QColor(0, 128, 0));
            EXPECT_EQ(out(i + 1, k)->palette().color(QPalette::Window), QColor(0, 128, 0));
            // For the OR group only background filling is checked; a Window colour is painted only
            // when it is on.
            EXPECT_TRUE(in(i + 1, 8 + k)->autoFillBackground());
        }
        EXPECT_EQ(f->palette().color(QPalette::Window), QColor(0, 128, 0));
        EXPECT_EQ(in(i + 1, 0)->font().pointSizeF(), 14.25);
    }
    auto *bar = control<QScrollBar>(w.get(), "VScroll1");
    ASSERT_EQ(bar, control<QScrollBar>(w.get(), QStringLiteral("VScroll1")));
    // The range 0..620 in steps of 20 matches the clamp in click. pageStep equals singleStep, so a
    // page action moves no further than an arrow.
    EXPECT_EQ(bar->geometry(), QRect(1168, 336, 33, 121));
    EXPECT_EQ(bar->minimum(), 0);
    EXPECT_EQ(bar->maximum(), 620);
    EXPECT_EQ(bar->singleStep(), 20);
    EXPECT_EQ(bar->pageStep(), 20);
    EXPECT_EQ(bar->value(), 0);
}

TEST_F(Grid, EmptyAtStartAndMasksFollowTheBoxes)
{
    for (int s = 1; s <= 8; ++s) {
        // A fresh window numbers its steps 1 to 8 and has all three masks zero.
        const LogicStep st = w->stepGrid()->ReadLogicStep(s);
        EXPECT_EQ(st.stepNo, s);
        EXPECT_EQ(st.andMask | st.orMask | st.outMask, 0);
    }
    EXPECT_TRUE(greyed().isEmpty());

    // in(3, 0) is AND input X00 and sets bit 0 of andMask. in(3, 15) is OR input X07 and sets bit
    // 15 − 8 = 7, giving orMask 0x80.
    click(in(3, 0));
    click(in(3, 15));
    LogicStep st = w->stepGrid()->ReadLogicStep(3);
    EXPECT_EQ(st.andMask, 0x01);
    EXPECT_EQ(st.orMask, 0x80);
    EXPECT_EQ(st.outMask, 0);
    // Within the step only the partners are greyed; no other step is touched.
    EXPECT_EQ(greyed(), (QStringList{"in3(7)", "in3(8)"}));
    // in3(8), the OR box for X00, is greyed and also left unticked.
    EXPECT_FALSE(in(3, 8)->isChecked());
    EXPECT_EQ(w->stepGrid()->ReadLogicStep(2).andMask, 0);

    // Unchecking gives the partner back.
    click(in(3, 0));
    EXPECT_EQ(greyed(), QStringList{"in3(7)"});
    EXPECT_EQ(w->stepGrid()->ReadLogicStep(3).andMask, 0);
}

TEST_F(Grid, KeyboardChangesApplyTheRulesToo)
{
    // Space on the focused box toggles it like a click. in(6, 9) is OR input X01, bit 9 − 8 = 1,
    // so orMask becomes 0x02 and the AND partner in6(1) greys.
    in(6, 9)->setFocus();
    QTest::keyClick(in(6, 9), Qt::Key_Space);
    EXPECT_TRUE(in(6, 9)->isChecked());
    EXPECT_EQ(w->stepGrid()->ReadLogicStep(6).orMask, 0x02);
    EXPECT_EQ(greyed(), QStringList{"in6(1)"});

    // Y06 in step 4 sets bit 6 (0x40) and greys output 6 in the seven other steps; with in6(1)
    // still greyed, that makes eight boxes.
    QTest::keyClick(out(4, 6), Qt::Key_Space);
    EXPECT_EQ(w->stepGrid()->ReadLogicStep(4).outMask, 0x40);
    EXPECT_EQ(greyed().size(), 8);
    // Toggling both boxes back leaves nothing greyed, so the rules undo fully.
    QTest::keyClick(out(4, 6), Qt::Key_Space);
    QTest::keyClick(in(6, 9), Qt::Key_Space);
    EXPECT_TRUE(greyed().isEmpty());
}

TEST_F(Grid, AllInputsOfTheAndGroupGreyTheWholeOrGroup)
{
    // All eight AND bits set (0xFF) grey the whole OR group, in8(8) to in8(15), while no OR bit
    // gets set.
    for (int k = 0; k < 8; ++k)
        click(in(8, k));
    EXPECT_EQ(w->stepGrid()->ReadLogicStep(8).andMask, 0xFF);
    EXPECT_EQ(w->stepGrid()->ReadLogicStep(8).orMask, 0);
    EXPECT_EQ(greyed().join(','), rng(8, 8, 15, false));
}

TEST_F(Grid, AnOutputIsDrivenByOneStepAtATime)
{
    // Output 2 driven by step 5 greys out(s, 2) in each of the seven other steps, listed in step
    // order.
    click(out(5, 2));
    EXPECT_EQ(w->stepGrid()->ReadLogicStep(5).outMask, 0x04);
    EXPECT_EQ(greyed(), (QStringList{"out1(2)", "out2(2)", "out3(2)", "out4(2)", "out6(2)", "out7(2)", "out8(2)"}));
    // A greyed box does not take clicks.
    click(out(2, 2));
    EXPECT_FALSE(out(2, 2)->isChecked());

    click(out(5, 2));
    EXPECT_TRUE(greyed().isEmpty());
    // Once step 5 releases output 2, step 2 can take it, and step 5's box becomes the disabled
    // one.
    click(out(2, 2));
    EXPECT_EQ(w->stepGrid()->ReadLogicStep(2).outMask, 0x04);
    EXPECT_EQ(greyed().size(), 7);
    EXPECT_FALSE(out(5, 2)->isEnabled());
    EXPECT_TRUE(out(2, 2)->isEnabled());
}

TEST_F(Grid, AllOutputsInStepOneGreyEveryOtherOutputGroup)
{
    // Step 1 driving all eight outputs greys 7 steps × 8 outputs = 56 boxes, in the step-by-step
    // order rng produces.
    for (int k = 0; k < 8; ++k)
        click(out(1, k));
    EXPECT_EQ(w->stepGrid()->ReadLogicStep(1).outMask, 0xFF);
    QStringList expected;
    for (int s = 2; s <= 8; ++s)
        expected << rng(s, 0, 7, true);
    EXPECT_EQ(greyed().join(','), expected.join(','));
}

TEST_F(Grid, CaptionsReachBothInputGroupsOfEveryStepAndLeaveStatesAlone)
{
    click(in(4, 2));
    click(out(7, 7));
    const QStringList before = greyed();
    // Caption index 2 reaches in(s, 2) and its OR twin in(s, 10) in all eight steps, while the
    // neighbouring captions keep their plain X03 and Y06.
    w->stepGrid()->SetInputCaption(2, "X02:进水阀");
    w->stepGrid()->SetOutputCaption(7, "Y07:报警灯");
    for (int s = 1; s <= 8; ++s) {
        EXPECT_EQ(in(s, 2)->text(), "X02:进水阀");
        EXPECT_EQ(in(s, 10)->text(), "X02:进水阀");
        EXPECT_EQ(in(s, 3)->text(), "X03");
        EXPECT_EQ(out(s, 7)->text(), "Y07:报警灯");
        EXPECT_EQ(out(s, 6)->text(), "Y06");
    }
    // Setting captions changes neither greying, ticks nor masks.
    EXPECT_EQ(greyed(), before);
    EXPECT_TRUE(in(4, 2)->isChecked());
    EXPECT_TRUE(out(7, 7)->isChecked());
    EXPECT_EQ(w->stepGrid()->ReadLogicStep(4).andMask, 0x04);
}

TEST_F(Grid, ScrollingShowsStepEightInFullAndBackToStepOneAtTheTop)
{
    // topInWindow maps a step frame's origin into window coordinates, so the result already
    // includes the scroll offset.
    auto topInWindow = [&](int i) { return control<QGroupBox>(w.get(), QStringLiteral("Frame4"), i)->mapTo(w.get(), QPoint(0, 0)).y(); };
    EXPECT_EQ(topInWindow(0), 0);
    // A single step moves the bar by 20, and the panel shifts up by exactly the bar value.
    control<QScrollBar>(w.get(), QStringLiteral("VScroll1"))->triggerAction(QAbstractSlider::SliderSingleStepAdd);
    EXPECT_EQ(control<QScrollBar>(w.get(), QStringLiteral("VScroll1"))->value(), 20);
    EXPECT_EQ(control<QWidget>(w.get(), QStringLiteral("Picture3"))->y(), -20);
    control<QScrollBar>(w.get(), QStringLiteral("VScroll1"))->triggerAction(QAbstractSlider::SliderPageStepAdd);
    EXPECT_EQ(control<QWidget>(w.get(), QStringLiteral("Picture3"))->y(), -40);

    // At the maximum, step 8's frame top is 640 + 3 × 160 − 620 = 500 in the window, and its
    // 153-pixel height must end within the window height.
    control<QScrollBar>(w.get(), QStringLiteral("VScroll1"))->triggerAction(QAbstractSlider::SliderToMaximum);
    EXPECT_EQ(control<QScrollBar>(w.get(), QStringLiteral("VScroll1"))->value(), 620);
    EXPECT_EQ(control<QWidget>(w.get(), QStringLiteral("Picture3"))->y(), -620);
    EXPECT_GE(topInWindow(7), 0);
    EXPECT_LE(topInWindow(7) + control<QGroupBox>(w.get(), QStringLiteral("Frame4"), 7)->height(), w->height());

    // Dragging the thumb moves the panel as it goes.
    control<QScrollBar>(w.get(), QStringLiteral("VScroll1"))->setSliderDown(true);
    // While the slider is held down, setting its position alone already moves the panel to −300.
    control<QScrollBar>(w.get(), QStringLiteral("VScroll1"))->setSliderPosition(300);
    EXPECT_EQ(control<QWidget>(w.get(), QStringLiteral("Picture3"))->y(), -300);
    control<QScrollBar>(w.get(), QStringLiteral("VScroll1"))->setSliderDown(false);

    control<QScrollBar>(w.get(), QStringLiteral("VScroll1"))->triggerAction(QAbstractSlider::SliderToMinimum);
    // Back at the minimum, Picture3 returns to 0 and step 1's frame is again at the window top.
    EXPECT_EQ(control<QWidget>(w.get(), QStringLiteral("Picture3"))->y(), 0);
    EXPECT_EQ(topInWindow(0), 0);
}
