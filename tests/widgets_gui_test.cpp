// The hand-drawn widgets: toggle switch, segmented button, card frame.
#include <gtest/gtest.h>

#include <QAccessible>
#include <QApplication>
#include <QImage>
#include <QSignalSpy>
#include <QTest>

#include "support/qt_app.hpp"
#include "ui/theme.hpp"
#include "ui/widgets/card_frame.hpp"
#include "ui/widgets/segmented_button.hpp"
#include "ui/widgets/toggle_switch.hpp"

using namespace kanvio::ui;

namespace {

// Counts exact matches only, so smoothed edge pixels are left out. rgb() drops the alpha, so
// transparency plays no part in the comparison.
int count_color(const QImage& img, const QColor& c) {
    int n = 0;
    for (int y = 0; y < img.height(); ++y)
        for (int x = 0; x < img.width(); ++x)
            if (img.pixelColor(x, y).rgb() == c.rgb()) ++n;
    return n;
}

// Resizes the widget itself to its size hint, and it keeps that size afterwards. Polishing comes
// first because the style can change the hint. Without DrawWindowBackground, pixels the widget
// does not paint stay transparent.
QImage render(QWidget& w) {
    w.ensurePolished();
    w.resize(w.sizeHint());
    QImage img(w.size(), QImage::Format_ARGB32);
    img.fill(Qt::transparent);
    w.render(&img, QPoint(), QRegion(), QWidget::DrawChildren);
    return img;
}

// Each test gets its own QApplication, made before the test body and destroyed after it, so
// widgets local to the body are gone before the application is.
class Widgets : public ::testing::Test {
protected:
    QApplication app{kanvio::test::app_argc(), kanvio::test::app_argv()};
};

// The switch goes on by setChecked, off by the mouse and on again by Space. The click count runs
// 0, 2 and 3, the last from the accessible toggle, which shows that setChecked adds nothing.
TEST_F(Widgets, ToggleSwitchFlipsByMouseAndKeyboardAndReportsOnlyUserFlips) {
    widgets::ToggleSwitch sw(QString::fromUtf8("監視"));
    sw.show();
    QSignalSpy clicks(&sw, &QAbstractButton::clicked);
    EXPECT_FALSE(sw.isChecked());
    EXPECT_EQ(sw.track_color(), theme::BORDER);

    sw.setChecked(true); // the program's own change: no click
    EXPECT_EQ(clicks.count(), 0);
    EXPECT_EQ(sw.track_color(), theme::ACCENT);

    // Two pixels from the right edge lies on the text, not the track, so this shows that the label
    // takes clicks too.
    QTest::mouseClick(&sw, Qt::LeftButton, {}, QPoint(sw.width() - 2, sw.height() / 2)); // on the label
    EXPECT_FALSE(sw.isChecked());
    sw.setFocus();
    QTest::keyClick(&sw, Qt::Key_Space);
    EXPECT_TRUE(sw.isChecked());
    EXPECT_EQ(clicks.count(), 2);

    const QImage on = render(sw);
    EXPECT_GT(count_color(on, theme::ACCENT), 50) << "the track is drawn in the on colour";
    sw.setChecked(false);
    EXPECT_GT(count_color(render(sw), theme::BORDER), 50);

    QAccessibleInterface* a = QAccessible::queryAccessibleInterface(&sw);
    ASSERT_TRUE(a);
    EXPECT_EQ(a->text(QAccessible::Name), QString::fromUtf8("監視"));
    EXPECT_TRUE(a->state().checkable);
    EXPECT_FALSE(a->state().checked);
    // Assistive technology's toggle works as a click: the program hears of it.
    ASSERT_TRUE(a->actionInterface());
    a->actionInterface()->doAction(QAccessibleActionInterface::toggleAction());
    EXPECT_TRUE(sw.isChecked());
    // The state is read anew on each call, so the same interface that reported unchecked now
    // reports checked.
    EXPECT_TRUE(a->state().checked);
    EXPECT_EQ(clicks.count(), 3);
}

// The valueChosen count runs through the whole test, so a step added in between shifts the later
// totals.
TEST_F(Widgets, SegmentedButtonSelectsOneSegmentAndKeepsWhiteTextWhenDisabled) {
    widgets::SegmentedButton seg({"A", "B"});
    seg.show();
    QSignalSpy chosen(&seg, &widgets::SegmentedButton::valueChosen);
    EXPECT_EQ(seg.get(), "A");
    EXPECT_EQ(seg.segment(0)->fill(), theme::ACCENT);
    EXPECT_EQ(seg.segment(1)->fill(), theme::TEXT_MUT);

    QTest::mouseClick(seg.segment(1), Qt::LeftButton);
    EXPECT_EQ(seg.get(), "B");
    ASSERT_EQ(chosen.count(), 1);
    EXPECT_EQ(chosen.at(0).at(0).toString(), "B");
    // Choosing the chosen one again keeps it chosen.
    QTest::mouseClick(seg.segment(1), Qt::LeftButton);
    EXPECT_EQ(seg.get(), "B");
    EXPECT_TRUE(seg.segment(1)->isChecked());
    EXPECT_FALSE(seg.segment(0)->isChecked());

    // New labels keep the selected position; set() emits nothing.
    seg.set_values({"A (3)", "B (2)"});
    // The old label "B" is gone from the new list; the selection is held by position, so the
    // second segment's new label comes back.
    EXPECT_EQ(seg.get(), "B (2)");
    seg.set("A (3)");
    EXPECT_EQ(seg.get(), "A (3)");
    // The first click on B and the repeated one: choosing the chosen segment again is reported
    // too, while set_values() and set() add nothing.
    EXPECT_EQ(chosen.count(), 2);

    // Keyboard: Space on a focused segment chooses it.
    seg.segment(1)->setFocus();
    QTest::keyClick(seg.segment(1), Qt::Key_Space);
    EXPECT_EQ(seg.get(), "B (2)");

    // Assistive technology reads each segment and can press it.
    QAccessibleInterface* a = QAccessible::queryAccessibleInterface(seg.segment(0));
    ASSERT_TRUE(a && a->actionInterface());
    EXPECT_EQ(a->text(QAccessible::Name), "A (3)");
    EXPECT_EQ(a->role(), QAccessible::PageTab);
    a->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
    EXPECT_EQ(seg.get(), "A (3)") << "pressed as by a click";
    QAccessibleInterface* b = QAccessible::queryAccessibleInterface(seg.segment(1));
    // A was chosen just before, so this toggle turns B on.
    b->actionInterface()->doAction(QAccessibleActionInterface::toggleAction());
    EXPECT_EQ(seg.get(), "B (2)");
    EXPECT_TRUE(b->state().checked);
    EXPECT_FALSE(a->state().checked) << "one segment chosen at a time";
    // Two mouse clicks, Space, the press action and the toggle action.
    EXPECT_EQ(chosen.count(), 5) << "every choice is reported";

    seg.setEnabled(false);
    EXPECT_GT(count_color(render(seg), theme::ON_ACCENT), 5) << "labels stay white when disabled";
}

// The image starts transparent and the frame is rendered with no flags, so what shows is the
// frame's own painting. In 100 by 60, (50, 30) is the middle of the face and (50, 0) the top edge
// well away from the rounded corners.
TEST_F(Widgets, CardFrameDrawsARoundedFaceWithItsBorder) {
    widgets::CardFrame frame;
    frame.resize(100, 60);
    QImage img(frame.size(), QImage::Format_ARGB32);
    img.fill(Qt::transparent);
    frame.render(&img, QPoint(), QRegion(), {});
    EXPECT_EQ(img.pixelColor(50, 30).rgb(), theme::CARD.rgb());
    EXPECT_EQ(img.pixelColor(50, 0).rgb(), theme::BORDER.rgb()) << "a one-pixel border along the edge";
    EXPECT_EQ(img.pixelColor(0, 0).alpha(), 0) << "the corner is cut round";

    frame.set_face(theme::CARD_HOVER);
    // Cleared again so that no pixel of the first face can pass for the new one.
    img.fill(Qt::transparent);
    frame.render(&img, QPoint(), QRegion(), {});
    EXPECT_EQ(img.pixelColor(50, 30).rgb(), theme::CARD_HOVER.rgb());
}

} // namespace
