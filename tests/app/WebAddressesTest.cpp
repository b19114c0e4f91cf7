/*
 * Checks that the web addresses default to built-in values under the reserved .example domain, and
 * that a non-empty environment variable replaces the update address while an empty one falls back
 * to its default.
 */
#include <gtest/gtest.h>

#include <cstdlib>

#include "WebAddresses.h"

TEST(WebAddresses, DefaultsAreUnderTheReservedDomain) {
  ::unsetenv("PRESSOLA_HOME_URL");
  EXPECT_EQ(WebAddresses::HomePage(), WebAddresses::kDefaultHome);
  EXPECT_NE(WebAddresses::UpdateInfo().find(".example/"), std::string::npos);
}

TEST(WebAddresses, EnvironmentOverridesAndEmptyFallsBack) {
  ::setenv("PRESSOLA_UPDATE_URL", "http://127.0.0.1:9/u.txt", 1);
  EXPECT_EQ(WebAddresses::UpdateInfo(), "http://127.0.0.1:9/u.txt");
  ::setenv("PRESSOLA_UPDATE_URL", "", 1);
  EXPECT_EQ(WebAddresses::UpdateInfo(), WebAddresses::kDefaultUpdate);
  ::unsetenv("PRESSOLA_UPDATE_URL");
}
