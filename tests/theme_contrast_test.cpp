// The light and the dark look: every text reads at 4.5:1 or more against what it is drawn
// on (WCAG 2's contrast ratio), and the dark one is chosen when the desktop asks for it.
#include <gtest/gtest.h>

#include <QPalette>
#include <cmath>
#include <cstdlib>

#include "ui/theme.hpp"

namespace kanvio {
namespace {

namespace theme = ui::theme;

// WCAG 2.x relative luminance and contrast ratio.
double luminance(const QColor& c) {
    const auto channel = [](double v) {
        return v <= 0.03928 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4);
    };
    return 0.2126 * channel(c.redF()) + 0.7152 * channel(c.greenF()) + 0.0722 * channel(c.blueF());
}
double contrast(const QColor& a, const QColor& b) {
    const double la = luminance(a), lb = luminance(b);
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

TEST(ThemeContrast, TheRatioIsWcags) {
    EXPECT_NEAR(contrast(Qt::black, Qt::white), 21.0, 0.01);
    EXPECT_NEAR(contrast(Qt::white, Qt::white), 1.0, 0.01);
    // The ratio that WCAG's own examples give for #767676 on white, the lightest grey at 4.5.
    EXPECT_NEAR(contrast(QColor(0x76, 0x76, 0x76), Qt::white), 4.54, 0.01);
}

TEST(ThemeContrast, EveryTextReadsAtFourAndAHalfToOneInBothSchemes) {
    for (const auto scheme : {theme::Scheme::Light, theme::Scheme::Dark}) {
        const auto pairs = theme::text_pairs(scheme);
        ASSERT_GT(pairs.size(), 30u);
        for (const auto& p : pairs)
            EXPECT_GE(contrast(p.text, p.background), 4.5)
                << (scheme == theme::Scheme::Dark ? "dark: " : "light: ") << p.text_name << " "
                << p.text.name().toStdString() << " on " << p.background_name << " "
                << p.background.name().toStdString();
    }
}

TEST(ThemeScheme, FollowsTheDesktopAndCanBeForced) {
    ::unsetenv("KANVIO_COLOR_SCHEME");
    QPalette light;
    light.setColor(QPalette::Window, QColor(0xEF, 0xEF, 0xEF));
    QPalette dark;
    dark.setColor(QPalette::Window, QColor(0x2D, 0x2D, 0x2D));
    EXPECT_EQ(theme::system_scheme(light), theme::Scheme::Light);
    EXPECT_EQ(theme::system_scheme(dark), theme::Scheme::Dark);
    ::setenv("KANVIO_COLOR_SCHEME", "light", 1);
    EXPECT_EQ(theme::system_scheme(dark), theme::Scheme::Light);
    ::setenv("KANVIO_COLOR_SCHEME", "dark", 1);
    EXPECT_EQ(theme::system_scheme(light), theme::Scheme::Dark);
    ::unsetenv("KANVIO_COLOR_SCHEME");
}

TEST(ThemeScheme, TheNamedColoursReadTheSchemeInUse) {
    theme::set_scheme(theme::Scheme::Dark);
    EXPECT_EQ(theme::scheme(), theme::Scheme::Dark);
    EXPECT_LT(theme::BG.lightness(), 64);
    EXPECT_GT(theme::TEXT_PRI.lightness(), 192);
    theme::set_scheme(theme::Scheme::Light);
    EXPECT_GT(theme::BG.lightness(), 192);
    EXPECT_LT(theme::TEXT_PRI.lightness(), 64);
}

} // namespace
} // namespace kanvio
