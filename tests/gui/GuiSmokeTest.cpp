#include <gtest/gtest.h>

#include <QWidget>

TEST(GuiSmoke, WidgetCanBeShownOffscreen) {
  QWidget w;
  w.resize(100, 50);
  w.show();
  EXPECT_TRUE(w.isVisible());
}
