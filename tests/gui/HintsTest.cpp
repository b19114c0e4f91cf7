/*
 * Exercises the single floating hint note and per-control tooltips. ShowHintAt places one label at
 * the given point, and later calls move and retext that same widget instead of making another.
 * HideHint removes it, after which CurrentHint returns null. Empty text shows no note.
 */
#include "Hints.h"

#include <gtest/gtest.h>

#include <QGuiApplication>
#include <QLabel>
#include <QPushButton>
#include <QScreen>

namespace {

TEST(Hints, NoteShowsAtThePositionAndIsReused) {
  Hints::ShowHintAt(40, 50, "Please wait while checking for updates...");
  QWidget* note = Hints::CurrentHint();
  ASSERT_NE(note, nullptr);
  EXPECT_TRUE(note->isVisible());
  EXPECT_EQ(note->pos(), QPoint(40, 50));
  EXPECT_EQ(qobject_cast<QLabel*>(note)->text(), "Please wait while checking for updates...");
  Hints::ShowHintAt(60, 70, "Second");
  EXPECT_EQ(Hints::CurrentHint(), note);
  EXPECT_EQ(note->pos(), QPoint(60, 70));
  Hints::HideHint();
  EXPECT_EQ(Hints::CurrentHint(), nullptr);
  Hints::HideHint();  // twice is harmless
}

TEST(Hints, EmptyTextShowsNothing) {
  Hints::ShowHintAt(10, 10, "");
  EXPECT_EQ(Hints::CurrentHint(), nullptr);
}

TEST(Hints, LongNoteWrapsWithinLimit) {
  std::string text;
  for (int i = 0; i < 80; ++i) text += "checking ";
  Hints::ShowHintAt(0, 0, text);
  QWidget* note = Hints::CurrentHint();
  ASSERT_NE(note, nullptr);
  // The wrap limit is the smaller of 800 pixels and half the primary screen: a 1920-pixel screen
  // gives min(800, 960) = 800, a 1280-pixel one gives 640.
  const int limit = std::min(800, QGuiApplication::primaryScreen()->geometry().width() / 2);
  EXPECT_LE(note->width(), limit);
  // More than three line heights shows the 720-character text wrapped onto several lines.
  EXPECT_GT(note->height(), 3 * note->fontMetrics().height());
  Hints::HideHint();
}

TEST(Hints, ControlHint) {
  QPushButton button;
  Hints::SetControlHint(&button, "Pause or stop optimization");
  EXPECT_EQ(button.toolTip(), "Pause or stop optimization");
  Hints::SetControlHint(&button, "");
  EXPECT_TRUE(button.toolTip().isEmpty());
  // A null control must be accepted; the test only needs this call to return.
  Hints::SetControlHint(nullptr, "x");
}

}  // namespace
