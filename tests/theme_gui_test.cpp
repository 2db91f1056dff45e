// The theme's one font family: one the system has, so no text goes through Qt's matching of
// a missing family, and one that writes every Japanese text of the windows itself.
#include <gtest/gtest.h>

#include <QApplication>
#include <QFontDatabase>
#include <QFontInfo>
#include <QFontMetrics>
#include <QImage>
#include <QPainter>

#include <algorithm>
#include <cstdlib>

#include "support/qt_app.hpp"
#include "ui/theme.hpp"

using namespace kanvio::ui;

namespace {

TEST(ThemeFont, EveryFamilyTheFontAsksForIsInstalled) {
    kanvio::test::app<QApplication>();
    for (const int size : {10, 13, 16}) {
        const QFont f = theme::F(size);
        ASSERT_FALSE(f.families().isEmpty());
        for (const QString& family : f.families())
            EXPECT_TRUE(QFontDatabase::hasFamily(family)) << family.toStdString() << " at " << size;
        // The face drawn is the family asked for, in bold: no substitute was matched.
        const QFontInfo drawn(f);
        EXPECT_EQ(drawn.family(), theme::FONT()) << size;
        EXPECT_EQ(drawn.weight(), QFont::Bold) << size;
    }
}

TEST(ThemeFont, IsTheFirstCandidateThisSystemHas) {
    kanvio::test::app<QApplication>();
    QString first_installed;
    for (const QString& family : theme::font_candidates())
        if (QFontDatabase::hasFamily(family)) {
            first_installed = family;
            break;
        }
    // The test machines install fonts-noto-cjk, as the package depends on it.
    ASSERT_FALSE(first_installed.isEmpty()) << "no candidate family is installed";
    EXPECT_EQ(theme::FONT(), first_installed);
    EXPECT_EQ(theme::F(12).family(), first_installed);
}

TEST(ThemeFont, WritesTheWindowsJapaneseWithoutAnotherFont) {
    kanvio::test::app<QApplication>();
    const QFontMetrics metrics(theme::F(13));
    const QString texts[] = {QString::fromUtf8("未読の更新はありません"),
                             QString::fromUtf8("ピン留めされた課題はありません"),
                             QString::fromUtf8("課題キー (例: PROJ-123 件名) を貼り付けてピン留め"),
                             QString::fromUtf8("ログイン時に自動起動する")};
    for (const QString& text : texts)
        for (const uint ch : text.toUcs4())
            EXPECT_TRUE(metrics.inFontUcs4(ch)) << text.toStdString() << ": U+" << std::hex << ch;
}

// Draws `text` with MixedLine, centred in a white image of `size`, in `pen`.
QImage drawn(const QString& text, const QFont& font, QSize size, const QColor& pen) {
    QImage image(size, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::white);
    QPainter p(&image);
    p.setPen(pen);
    theme::MixedLine(text, font).draw(p, QRectF(QPointF(0, 0), QSizeF(size)));
    p.end();
    return image;
}

int coloured_pixels(const QImage& image) {
    int n = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) {
            const QRgb c = image.pixel(x, y);
            n += (qRed(c) != qGreen(c) || qGreen(c) != qBlue(c)) ? 1 : 0;
        }
    return n;
}

// The pin as every window draws it, whether its image was drawn on the spot or begun by
// apply() on a thread of its own while the window was built.
void expect_the_pin_in_colour_and_the_rest_in_the_themes_font() {
    const QFont font = theme::F(13);
    const QString rest = QString::fromUtf8(" ピン留め");
    const theme::MixedLine line(QString::fromUtf8("📌") + rest, font);
    const qreal text_w = QFontMetricsF(font).horizontalAdvance(rest);
    // scripts/bootstrap installs fonts-noto-color-emoji: the pin is about a square at 13 px.
    EXPECT_GT(line.size().width(), text_w + 8);
    EXPECT_LT(line.size().width(), text_w + 26);
    EXPECT_NEAR(line.size().height(), QFontMetricsF(font).height(), 4);

    // In a grey pen, only the colour emoji gives pixels that are not grey.
    EXPECT_GT(coloured_pixels(drawn(QString::fromUtf8("📌"), font, {40, 30}, Qt::darkGray)), 20);
    EXPECT_EQ(coloured_pixels(drawn(rest, font, {120, 30}, Qt::darkGray)), 0);
    // The pin at two sizes and in two pens comes from one image: the same pixels in each pen.
    EXPECT_EQ(drawn(QString::fromUtf8("📌"), theme::F(11), {30, 24}, Qt::white),
              drawn(QString::fromUtf8("📌"), theme::F(11), {30, 24}, Qt::black));
}

TEST(ThemeMixedLine, DrawsThePinInColourAndTheRestInTheThemesFont) {
    kanvio::test::app<QApplication>();
    expect_the_pin_in_colour_and_the_rest_in_the_themes_font();
}

// ctest runs each test in a process of its own, so the pin here is the one apply() began.
TEST(ThemeMixedLine, ThePinBegunByApplyIsTheSamePin) {
    theme::apply(kanvio::test::app<QApplication>());
    expect_the_pin_in_colour_and_the_rest_in_the_themes_font();
}

TEST(ThemeMixedLine, DrawsASymbolInThePenAndCentred) {
    kanvio::test::app<QApplication>();
    const QFont font = theme::F(15);
    const theme::MixedLine gear(QString::fromUtf8("⚙"), font);
    EXPECT_GT(gear.size().width(), 5);
    // Drawn in the pen, in the middle of its button.
    const QImage image = drawn(QString::fromUtf8("⚙"), font, {36, 34}, Qt::black);
    int left = image.width(), right = -1;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if (qGray(image.pixel(x, y)) < 128) {
                left = std::min(left, x);
                right = std::max(right, x);
            }
    ASSERT_GE(right, 0) << "nothing drawn";
    EXPECT_LE(std::abs((left + right) / 2 - image.width() / 2), 2) << left << ".." << right;

    // An empty text is as high as the font.
    EXPECT_EQ(theme::MixedLine(QString(), font).size(), QSizeF(0, QFontMetricsF(font).height()));
}

TEST(ThemeIcon, TheProgramIconHasItsSizesUpTo128PixelsAndLeavesTheLargestOut) {
    kanvio::test::app<QApplication>();
    const QIcon& icon = theme::program_icon();
    ASSERT_FALSE(icon.isNull());
    const QList<QSize> sizes = icon.availableSizes();
    for (const int side : {16, 20, 24, 32, 40, 48, 64, 128})
        EXPECT_TRUE(sizes.contains(QSize(side, side))) << side;
    EXPECT_FALSE(sizes.contains(QSize(256, 256)));
    EXPECT_EQ(icon.pixmap(QSize(32, 32)).size(), QSize(32, 32));
    EXPECT_EQ(&theme::program_icon(), &icon); // read once for the application
}

TEST(ThemeFont, ApplyMakesItTheApplicationsFont) {
    theme::apply(kanvio::test::app<QApplication>());
    EXPECT_EQ(QApplication::font().family(), theme::FONT());
    EXPECT_EQ(QApplication::font().pixelSize(), 12);
    // The pin apply() began on its own thread is taken while the test's application lives: it
    // lives on into the executable's exit, when Qt's fonts are already gone.
    EXPECT_GT(theme::MixedLine(QString::fromUtf8("📌"), theme::F(12)).size().width(), 8);
}

} // namespace
