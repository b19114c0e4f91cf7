// The update check blocks the window, so its downloads share one time limit:
// a slow update file leaves only the rest of the limit to its description.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>

#include "FetchUrl.h"
#include "LoopbackHttpServer.h"
#include "NetUpdate.h"
#include "WinUtils.h"

namespace {

double SecondsSince(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

}  // namespace

TEST(UpdateTimeLimit, FileAndDescriptionTogetherEndWithinTheLimit) {
  LoopbackHttpServer server;
  ASSERT_TRUE(server.ok());
  ::setenv("no_proxy", "127.0.0.1,localhost", 1);
  LoopbackHttpServer::Route slowFile;
  slowFile.delayMs = 1000;
  slowFile.body = "UPDATE_NAME=Pressola\r\nUPDATE_VER=2011.1\r\nUPDATE_DATE=2010-12-04\r\n"
                  "UPDATE_URL=https://pressola.example/download/\r\n"
                  "UPDATE_INFO_URL=" + server.Url("/info.txt") + "\r\n";
  server.Set("/update.txt", slowFile);
  LoopbackHttpServer::Route silent;
  silent.neverAnswer = true;
  server.Set("/info.txt", silent);

  NetUpdate::Net_Update checker;
  checker.releaseDate = WinUtils::ParseDate(NetUpdate::kReleaseDateText, 0);
  checker.nextCheckDate = 1000;
  checker.timeLimitSeconds = 2.5;
  checker.SetUpdateUrl(server.Url("/update.txt"));
  const auto start = std::chrono::steady_clock::now();
  checker.Check();
  const double seconds = SecondsSince(start);

  // The file came: the release is reported, without its description.
  EXPECT_EQ(checker.status, NetUpdate::kNewerRelease);
  EXPECT_TRUE(checker.infoLines.empty());
  EXPECT_EQ(server.RequestCount(), 2u);
  // Each fetch on its own time-out would take 1 s + 8 s.
  EXPECT_LT(seconds, checker.timeLimitSeconds + 1.5);
}

TEST(UpdateTimeLimit, DeadlineAlreadyPassedFetchesNothing) {
  LoopbackHttpServer server;
  ASSERT_TRUE(server.ok());
  ::setenv("no_proxy", "127.0.0.1,localhost", 1);
  server.Set("/t.txt", "text");
  std::string text = "left over";
  EXPECT_FALSE(FetchUrl::FetchUrlText(server.Url("/t.txt"), text, std::chrono::steady_clock::now()));
  EXPECT_TRUE(text.empty());
  EXPECT_EQ(server.RequestCount(), 0u);
  // With time left it fetches as usual.
  EXPECT_TRUE(FetchUrl::FetchUrlText(server.Url("/t.txt"), text,
                                     std::chrono::steady_clock::now() + std::chrono::seconds(5)));
  EXPECT_EQ(text, "text");
}
