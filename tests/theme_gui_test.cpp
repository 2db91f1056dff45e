// The theme's one font family: one the system has, so no text goes through Qt's matching of
// a missing family, and one that writes every Japanese text of the windows itself.
#include <gtest/gtest.h>

#include <QApplication>
#include <QFontDatabase>
#include <QFontInfo>
#include <QFontMetrics>

#include "ui/theme.hpp"

using namespace kanvio::ui;

namespace {

int argc_ = 1;
char arg0_[] = "test";
char* argv_[] = {arg0_, nullptr};

QApplication& app() {
    static QApplication a(argc_, argv_);
    return a;
}

TEST(ThemeFont, EveryFamilyTheFontAsksForIsInstalled) {
    app();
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
    app();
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
    app();
    const QFontMetrics metrics(theme::F(13));
    const QString texts[] = {QString::fromUtf8("未読の更新はありません"),
                             QString::fromUtf8("ピン留めされた課題はありません"),
                             QString::fromUtf8("課題キー (例: PROJ-123 件名) を貼り付けてピン留め"),
                             QString::fromUtf8("ログイン時に自動起動する")};
    for (const QString& text : texts)
        for (const uint ch : text.toUcs4())
            EXPECT_TRUE(metrics.inFontUcs4(ch)) << text.toStdString() << ": U+" << std::hex << ch;
}

TEST(ThemeFont, ThePinsEmojiComesFromTheFamilyNamedAfterTheTextsOwn) {
    app();
    const QFont f = theme::with_emoji(theme::F(11));
    // scripts/bootstrap installs fonts-noto-color-emoji.
    ASSERT_EQ(f.families().size(), 2);
    EXPECT_EQ(f.families().front(), theme::FONT());
    EXPECT_EQ(f.pixelSize(), 11);
    EXPECT_EQ(f.weight(), QFont::Bold);
    const QString emoji = f.families().back();
    EXPECT_TRUE(QFontDatabase::hasFamily(emoji)) << emoji.toStdString();
    EXPECT_TRUE(QFontMetrics(QFont(emoji)).inFontUcs4(0x1F4CC)) << emoji.toStdString();
    // The Japanese text of the same font still comes from the theme's family.
    EXPECT_EQ(QFontInfo(f).family(), theme::FONT());
}

TEST(ThemeIcon, TheProgramIconHasItsSizesUpTo128PixelsAndLeavesTheLargestOut) {
    app();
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
    theme::apply(app());
    EXPECT_EQ(QApplication::font().family(), theme::FONT());
    EXPECT_EQ(QApplication::font().pixelSize(), 12);
}

} // namespace
