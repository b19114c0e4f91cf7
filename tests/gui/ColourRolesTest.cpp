// Colour roles on a light and a dark palette, checked with the WCAG formula,
// and the duplicates list's columns measured from the font.
#include <gtest/gtest.h>

#include <QApplication>
#include <QFontMetrics>
#include <QHeaderView>
#include <QLabel>
#include <QPalette>

#include "ColourRoles.h"
#include "Duplicates.h"
#include "DuplicatesPage.h"
#include "InputPage.h"
#include "WizardFixture.h"

namespace {

using ColourRoles::Role;

// A light palette as the default desktop gives it, and qt6ct's "darker"
// scheme (window, base, selection and text colours).
QPalette LightPalette() {
  QPalette p(QColor(239, 239, 239), QColor(239, 239, 239));
  p.setColor(QPalette::Base, Qt::white);
  p.setColor(QPalette::Highlight, QColor(48, 140, 198));
  p.setColor(QPalette::WindowText, Qt::black);
  return p;
}

QPalette DarkPalette() {
  QPalette p(QColor(0x42, 0x42, 0x45), QColor(0x22, 0x20, 0x20));
  p.setColor(QPalette::Window, QColor(0x22, 0x20, 0x20));
  p.setColor(QPalette::Base, QColor(0x3d, 0x3d, 0x3d));
  p.setColor(QPalette::Highlight, QColor(0x12, 0x60, 0x8a));
  p.setColor(QPalette::WindowText, Qt::white);
  p.setColor(QPalette::Text, Qt::white);
  return p;
}

// Other dark palettes people use: near black, a dark blue-grey, and one
// whose selection colour is light.
QPalette DarkPalette(QColor window, QColor base, QColor highlight) {
  QPalette p = DarkPalette();
  p.setColor(QPalette::Window, window);
  p.setColor(QPalette::Base, base);
  p.setColor(QPalette::Highlight, highlight);
  return p;
}

constexpr int kRoleCount = static_cast<int>(Role::Count);

}  // namespace

TEST(ColourRoles, ContrastFormulaMatchesWcag) {
  EXPECT_NEAR(ColourRoles::ContrastRatio(Qt::black, Qt::white), 21.0, 1e-9);
  EXPECT_NEAR(ColourRoles::ContrastRatio(Qt::white, Qt::white), 1.0, 1e-9);
  // Published pairs: #777 on white 4.48, navy on black 1.31 (both ways round).
  EXPECT_NEAR(ColourRoles::ContrastRatio(QColor(0x77, 0x77, 0x77), Qt::white), 4.48, 0.01);
  EXPECT_NEAR(ColourRoles::ContrastRatio(Qt::black, QColor(0, 0, 128)), 1.31, 0.01);
  EXPECT_TRUE(ColourRoles::IsDark(DarkPalette()));
  EXPECT_FALSE(ColourRoles::IsDark(LightPalette()));
}

TEST(ColourRoles, TableHoldsEveryRoleWithItsDesignedColour) {
  for (int i = 0; i < kRoleCount; ++i) EXPECT_EQ(static_cast<int>(ColourRoles::Entry(Role(i)).role), i);
  struct Designed {
    Role role;
    QColor colour;
  } designed[] = {
      {Role::Title, QColor(0, 128, 64)},          {Role::TitleWarning, QColor(160, 96, 32)},
      {Role::QuickHelp, QColor(103, 103, 180)},   {Role::InputStatus, QColor(0, 0, 128)},
      {Role::ShortOfSpace, QColor(128, 0, 0)},    {Role::LowResolution, QColor(128, 0, 255)},
      {Role::DupKept, QColor(0, 128, 0)},         {Role::DupLeftOut, QColor(128, 0, 0)},
      {Role::DupKeptFocused, QColor(128, 255, 128)}, {Role::DupLeftOutFocused, QColor(255, 192, 128)},
      {Role::Link, QColor(0, 64, 192)},
  };
  for (const Designed& d : designed) EXPECT_EQ(ColourRoles::Entry(d.role).designed, d.colour) << ColourRoles::Entry(d.role).name;
  // The duplicates list's colours are the core's.
  for (bool keep : {true, false})
    for (bool focused : {true, false}) {
      const Duplicates::QRgb c = Duplicates::WantedTextColor(keep, focused);
      const Role role = focused ? (keep ? Role::DupKeptFocused : Role::DupLeftOutFocused)
                                : (keep ? Role::DupKept : Role::DupLeftOut);
      EXPECT_EQ(ColourRoles::Entry(role).designed, QColor(c.r, c.g, c.b));
    }
}

// Light palettes keep every designed colour; on dark ones every role reaches
// 4.5:1 against its background (3:1 for the large titles).
TEST(ColourRoles, EveryRoleIsReadableOnDarkPalettesAndUnchangedOnLight) {
  const QPalette light = LightPalette();
  for (int i = 0; i < kRoleCount; ++i)
    EXPECT_EQ(ColourRoles::Pick(Role(i), light), ColourRoles::Entry(Role(i)).designed) << ColourRoles::Entry(Role(i)).name;

  const QPalette darks[] = {
      DarkPalette(),
      DarkPalette(QColor(0, 0, 0), QColor(0, 0, 0), QColor(0, 0, 96)),
      DarkPalette(QColor(0x2b, 0x30, 0x3b), QColor(0x23, 0x26, 0x2e), QColor(0x3d, 0xae, 0xe9)),
      DarkPalette(QColor(0x31, 0x36, 0x3b), QColor(0x1b, 0x1e, 0x20), QColor(0xe0, 0xe0, 0xe0)),
  };
  for (const QPalette& dark : darks) {
    SCOPED_TRACE(dark.color(QPalette::Window).name().toStdString());
    for (int i = 0; i < kRoleCount; ++i) {
      const ColourRoles::RoleEntry& entry = ColourRoles::Entry(Role(i));
      const QColor background = dark.color(entry.background);
      const QColor picked = ColourRoles::Pick(Role(i), dark);
      EXPECT_GE(ColourRoles::ContrastRatio(picked, background), entry.minimumContrast)
          << entry.name << " " << picked.name().toStdString() << " on " << background.name().toStdString();
      // Still recognisably its colour: the hue stays (greys excepted).
      if (entry.designed.hslSaturation() > 0 && picked.hslSaturation() > 20 && picked.lightness() < 250) {
        EXPECT_NEAR(picked.hslHue(), entry.designed.toHsl().hslHue(), 3) << entry.name;
      }
    }
  }
  // The large titles need 3:1 on dark palettes, other texts 4.5:1.
  EXPECT_EQ(ColourRoles::Entry(Role::Title).minimumContrast, 3.0);
  EXPECT_EQ(ColourRoles::Entry(Role::InputStatus).minimumContrast, 4.5);
}

// The page's labels take their colour from the palette the window has.
TEST_F(WizardTest, PagesPickTheirColoursFromTheDarkPalette) {
  const QPalette saved = QApplication::palette();
  QApplication::setPalette(DarkPalette());
  {
    TfrmMain& w = Window();
    files_.Write("in/a.jpg", "x");
    w.Input()->SetInputFolder(files_ / "in");
    const QColor window = w.palette().color(QPalette::Window);
    EXPECT_GE(ColourRoles::ContrastRatio(w.BigTitle()->palette().color(QPalette::WindowText), window), 3.0);
    EXPECT_GE(ColourRoles::ContrastRatio(w.QuickHelp()->palette().color(QPalette::WindowText), window), 4.5);
    EXPECT_GE(ColourRoles::ContrastRatio(w.Input()->Status()->palette().color(QPalette::WindowText), window), 4.5);
    // The duplicates list's rows, kept and left out, focused or not.
    for (bool keep : {true, false})
      for (bool focused : {true, false}) {
        const QColor background = DarkPalette().color(focused ? QPalette::Highlight : QPalette::Base);
        const QColor text = DuplicatesPage::RowTextColour(keep, focused, DarkPalette(), background);
        EXPECT_GE(ColourRoles::ContrastRatio(text, background), 4.5) << keep << focused;
      }
    CloseWindow();
  }
  QApplication::setPalette(saved);
  // The light palette keeps the list's designed rule.
  const QPalette light = LightPalette();
  EXPECT_EQ(DuplicatesPage::RowTextColour(true, false, light, Qt::white), QColor(0, 128, 0));
  EXPECT_EQ(DuplicatesPage::RowTextColour(false, false, light, Qt::white), QColor(128, 0, 0));
}

// The size and date columns hold a whole size and date and their captions
// at any font size; the name and folder share the rest.
TEST(DuplicatesColumns, SizeAndDateColumnsFollowTheFont) {
  QFont small = QApplication::font();
  small.setPointSizeF(9);
  QFont large = small;
  large.setPointSizeF(20);
  const int padding = 12;
  for (const QFont& font : {small, large}) {
    SCOPED_TRACE(font.pointSizeF());
    const QFontMetrics metrics(font);
    const std::vector<int> widths = DuplicatesPage::ColumnWidthsFor(700, metrics, padding);
    ASSERT_EQ(widths.size(), 4u);
    for (const char* text : {"2026-12-13", "Date (ymd)"})
      EXPECT_GE(widths[3], metrics.horizontalAdvance(QString::fromLatin1(text)) + padding) << text;
    for (const char* text : {"999 bytes", "899 MB", "9.9 GB", "File size"})
      EXPECT_GE(widths[2], metrics.horizontalAdvance(QString::fromLatin1(text)) + padding) << text;
    EXPECT_GE(widths[2], 80);
    EXPECT_GE(widths[3], 80);
    // Name and folder keep their designed shares of what is left.
    const int rest = 700 - widths[2] - widths[3];
    EXPECT_NEAR(widths[0], rest * 0.31, 1.0);
    EXPECT_NEAR(widths[1], rest * 0.62, 1.0);
  }
  // At a large font the two columns are wider than the designed 80 pixels.
  const std::vector<int> largeWidths = DuplicatesPage::ColumnWidthsFor(700, QFontMetrics(large), padding);
  EXPECT_GT(largeWidths[3], 80);
}
