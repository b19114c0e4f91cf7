// The update checker against a loopback HTTP server started by the test:
// the file format, the comparison with the release date, silent failures
// and their schedule, the download limits and the re-entry guard.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <thread>

#include "FetchUrl.h"
#include "LoopbackHttpServer.h"
#include "NetUpdate.h"
#include "TextFormat.h"
#include "WinUtils.h"

using NetUpdate::Net_Update;

namespace {

// Dates are day-based doubles (15.0 is fifteen days), so one minute is 1/1440 of a day; it is the
// tolerance for schedule checks.
constexpr double kOneMinute = 1.0 / (24 * 60);

class NetUpdateTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Stops the test at once if the loopback server did not start.
    ASSERT_TRUE(server.ok());
    // A proxy from the environment must not capture loopback requests.
    ::setenv("no_proxy", "127.0.0.1,localhost", 1);
    // nextCheckDate of 1000 lies in the past, so a check is due.
    checker.releaseDate = WinUtils::ParseDate(NetUpdate::kReleaseDateText, 0);
    checker.nextCheckDate = 1000;  // long past
  }

  // Serves `text` as the update file and runs one check.
  void CheckWith(const std::string& text) {
    server.Set("/update.txt", text);
    checker.SetUpdateUrl(server.Url("/update.txt"));
    checker.Check();
  }

  // The check moved the next date 15 days past now.
  void ExpectScheduledFifteenDaysOn() const {
    // Now is read after the check, so a schedule set during it falls within one minute of this.
    const double expected = WinUtils::NowDateTime() + 15.0;
    EXPECT_NEAR(checker.nextCheckDate, expected, kOneMinute);
  }

  LoopbackHttpServer server;
  Net_Update checker;
};

// A complete update file with all four required keys and a date later than the release date.
const char kNewer[] =
    "UPDATE_NAME=Pressola\r\nUPDATE_VER=2011.1\r\nUPDATE_DATE=2010-12-04\r\n"
    "UPDATE_URL=https://pressola.example/download/\r\n";

}  // namespace

// Lines split at any line end, keys match without regard to case, the first occurrence wins, and
// the value is everything after the first '='.
TEST(NetUpdateParse, KeyValueLines) {
  struct Case {
    const char* label;
    std::string text;
    const char* key;
    const char* value;
  } cases[] = {
      {"CR LF lines", "A=1\r\nB=2\r\n", "B", "2"},
      {"CR-only lines", "A=1\rB=2\r", "B", "2"},
      {"LF-only lines", "A=1\nB=2", "B", "2"},
      {"mixed line ends", "A=1\rB=2\nC=3\r\nD=4", "C", "3"},
      {"keys without regard to case", "update_ver=2.0\n", "UPDATE_VER", "2.0"},
      {"first occurrence wins", "UPDATE_VER=1\nUPDATE_VER=2\nupdate_ver=3\n", "UPDATE_VER", "1"},
      {"value is everything after the first =", "U=http://x/?a=b=c\n", "U", "http://x/?a=b=c"},
      {"empty value", "A=\nB=2\n", "A", ""},
      {"leading line feeds", "\n\n\nA=1\n", "A", "1"},
      {"byte-order mark", "\xEF\xBB\xBF" "A=1\n", "A", "1"},
      {"lines without = ignored", "# comment\nnot a pair\nA=1\n", "A", "1"},
      {"blank values keep their spaces", "A= x \n", "A", " x "},
  };
  for (const Case& c : cases) {
    const auto values = NetUpdate::ParseKeyValues(c.text);
    auto it = values.find(c.key);
    ASSERT_NE(it, values.end()) << c.label;
    EXPECT_EQ(it->second, c.value) << c.label;
  }
  // Empty text or text made only of line feeds yields no pairs.
  EXPECT_TRUE(NetUpdate::ParseKeyValues("").empty());
  EXPECT_TRUE(NetUpdate::ParseKeyValues("\n\n").empty());
}

TEST(NetUpdateParse, SplitLinesAtEveryLineEnd) {
  using V = std::vector<std::string>;
  // "\r\n" counts as one break; a final break adds no empty line, but an empty line between two
  // breaks is kept.
  EXPECT_EQ(NetUpdate::SplitLines("a\r\nb\rc\nd\n"), (V{"a", "b", "c", "d"}));
  EXPECT_EQ(NetUpdate::SplitLines("a\n\nb"), (V{"a", "", "b"}));
  EXPECT_EQ(NetUpdate::SplitLines("a\r\n\r\n"), (V{"a", ""}));
  EXPECT_TRUE(NetUpdate::SplitLines("").empty());
}

TEST(NetUpdateState, ConstructionClearAndSchedule) {
  Net_Update c;
  EXPECT_EQ(c.status, NetUpdate::kNotChecked);
  EXPECT_EQ(c.checkInterval, 15.0);
  EXPECT_EQ(c.nextCheckDate, 0.0);
  EXPECT_TRUE(c.IsDue());
  // A positive offset puts the next date in the future; minus one minute puts it just past, so the
  // check is due again.
  c.ScheduleNext(15.0);
  EXPECT_FALSE(c.IsDue());
  c.ScheduleNext(-kOneMinute);
  EXPECT_TRUE(c.IsDue());

  c.status = NetUpdate::kNewerRelease;
  c.name = "n";
  c.downloadUrl = "http://x/";
  c.infoLines = {"line"};
  EXPECT_TRUE(c.IsChecked());
  // Clear resets the status and drops name, download address and info lines.
  c.Clear();
  EXPECT_EQ(c.status, NetUpdate::kNotChecked);
  EXPECT_TRUE(c.name.empty() && c.downloadUrl.empty() && c.infoLines.empty());
  c.status = NetUpdate::kNoNewerRelease;
  // Setting a new address also sets the status back to not checked.
  c.SetUpdateUrl("http://127.0.0.1:1/u.txt");
  EXPECT_EQ(c.status, NetUpdate::kNotChecked);
}

TEST(NetUpdateState, UpdateDateReadsYearMonthDayOrZero) {
  Net_Update c;
  c.date = "2010-12-04";
  // Year, month and day are read with either '-' or '/' as separator, and trailing text is
  // ignored.
  EXPECT_EQ(c.GetUpdateDate(), WinUtils::EncodeDate(2010, 12, 4));
  c.date = "2010/12/04 and more";
  EXPECT_EQ(c.GetUpdateDate(), WinUtils::EncodeDate(2010, 12, 4));
  // Day-first order, a bad month, a day not in the month, empty text and a missing day all give 0.
  for (const char* bad : {"03.12.2011", "2010-13-01", "2011-02-30", "", "2010-12"}) {
    c.date = bad;
    EXPECT_EQ(c.GetUpdateDate(), 0.0) << bad;
  }
}

// Every file variant: status after the check, and the next check 15 days on.
TEST_F(NetUpdateTest, FileVariantsGiveTheirStatus) {
  struct Case {
    const char* label;
    std::string text;
    int status;
  } cases[] = {
      {"newer release", kNewer, NetUpdate::kNewerRelease},
      {"same day as the release is not newer",
       "UPDATE_NAME=P\nUPDATE_VER=1\nUPDATE_DATE=2010-12-03\nUPDATE_URL=http://d/\n",
       NetUpdate::kNoNewerRelease},
      {"older release", "UPDATE_NAME=P\nUPDATE_VER=1\nUPDATE_DATE=2009-01-01\nUPDATE_URL=http://d/\n",
       NetUpdate::kNoNewerRelease},
      {"no download address never reports",
       "UPDATE_NAME=P\nUPDATE_VER=9\nUPDATE_DATE=2030-01-01\n", NetUpdate::kNoNewerRelease},
      {"unparsable date counts as 0",
       "UPDATE_NAME=P\nUPDATE_VER=9\nUPDATE_DATE=03.12.2011\nUPDATE_URL=http://d/\n",
       NetUpdate::kNoNewerRelease},
      {"missing version is invalid", "UPDATE_NAME=P\nUPDATE_DATE=2030-01-01\nUPDATE_URL=http://d/\n",
       NetUpdate::kFileInvalid},
      {"missing name is invalid", "UPDATE_VER=9\nUPDATE_DATE=2030-01-01\nUPDATE_URL=http://d/\n",
       NetUpdate::kFileInvalid},
      {"empty date is invalid", "UPDATE_NAME=P\nUPDATE_VER=9\nUPDATE_DATE=\nUPDATE_URL=http://d/\n",
       NetUpdate::kFileInvalid},
      {"empty file is invalid", "", NetUpdate::kFileInvalid},
      {"an HTML page is invalid", "<html><body>Hello</body></html>", NetUpdate::kFileInvalid},
      {"lower-case keys", "update_name=P\nupdate_ver=9\nupdate_date=2010-12-04\nupdate_url=http://d/\n",
       NetUpdate::kNewerRelease},
      {"leading LF-only lines", std::string("\n\n\n") + kNewer, NetUpdate::kNewerRelease},
      {"CR-only lines", "UPDATE_NAME=P\rUPDATE_VER=9\rUPDATE_DATE=2010-12-04\rUPDATE_URL=http://d/",
       NetUpdate::kNewerRelease},
      {"download address that is not a web page",
       "UPDATE_NAME=P\nUPDATE_VER=9\nUPDATE_DATE=2030-01-01\nUPDATE_URL=file:///usr/bin/xterm\n",
       NetUpdate::kNoNewerRelease},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    // Resetting the schedule for each case makes the schedule check apply to this case's own run.
    checker.nextCheckDate = 1000;
    CheckWith(c.text);
    EXPECT_EQ(checker.status, c.status);
    ExpectScheduledFifteenDaysOn();
  }
}

TEST_F(NetUpdateTest, NewerReleaseKeepsItsValues) {
  // The info file starts with line feeds and uses CR LF; the expected lines show both are removed.
  server.Set("/info.txt", "\n\nFaster JPEG writing.\r\nFewer questions.\r\n");
  CheckWith(std::string(kNewer) + "UPDATE_WHATSNEW_URL=https://pressola.example/news\r\n" +
            "UPDATE_INFO_URL=" + server.Url("/info.txt") + "\r\n");
  ASSERT_EQ(checker.status, NetUpdate::kNewerRelease);
  EXPECT_EQ(checker.name, "Pressola");
  EXPECT_EQ(checker.version, "2011.1");
  EXPECT_EQ(checker.date, "2010-12-04");
  EXPECT_EQ(checker.downloadUrl, "https://pressola.example/download/");
  EXPECT_EQ(checker.whatsNewUrl, "https://pressola.example/news");
  EXPECT_EQ(checker.infoLines, (std::vector<std::string>{"Faster JPEG writing.", "Fewer questions."}));
  // The agent name is the program's own.
  for (const std::string& head : server.Requests())
    EXPECT_NE(head.find("User-Agent: Velmora Update Check\r\n"), std::string::npos) << head;
}

TEST_F(NetUpdateTest, MissingDescriptionLeavesOnlyTheAnnouncement) {
  // A missing info file still leaves the release reported, with no info lines and no what's-new
  // address.
  CheckWith(std::string(kNewer) + "UPDATE_INFO_URL=" + server.Url("/missing.txt") + "\n");
  EXPECT_EQ(checker.status, NetUpdate::kNewerRelease);
  EXPECT_TRUE(checker.infoLines.empty());
  EXPECT_TRUE(checker.whatsNewUrl.empty());
}

TEST_F(NetUpdateTest, DownloadDoesNothingOnceChecked) {
  CheckWith(kNewer);
  ASSERT_EQ(checker.status, NetUpdate::kNewerRelease);
  const size_t requests = server.RequestCount();
  // Once a check has a result, Download sends no request and leaves the status as it was.
  checker.Download();
  EXPECT_EQ(server.RequestCount(), requests);
  EXPECT_EQ(checker.status, NetUpdate::kNewerRelease);
}

TEST_F(NetUpdateTest, RedirectsAreFollowedToWebAddressesOnly) {
  server.Set("/real.txt", kNewer);
  LoopbackHttpServer::Route moved;
  moved.status = 302;
  moved.location = server.Url("/real.txt");
  server.Set("/moved.txt", moved);
  checker.SetUpdateUrl(server.Url("/moved.txt"));
  checker.Check();
  EXPECT_EQ(checker.status, NetUpdate::kNewerRelease);

  // A redirect to a non-web scheme is not followed, and the check ends as a failed download.
  moved.location = "file:///etc/hostname";
  server.Set("/moved.txt", moved);
  checker.SetUpdateUrl(server.Url("/moved.txt"));
  checker.Check();
  EXPECT_EQ(checker.status, NetUpdate::kDownloadFailed);
}

// Server and network failures: silent status 1, next check 15 days on.
TEST_F(NetUpdateTest, FailedDownloadsAreSilentAndScheduleTheNextCheck) {
  LoopbackHttpServer::Route notFound;
  notFound.status = 404;
  // The 404 body looks like an update file, yet an error status must still fail.
  notFound.body = "UPDATE_NAME=not this\n";
  server.Set("/404.txt", notFound);
  LoopbackHttpServer::Route serverError;
  serverError.status = 500;
  server.Set("/500.txt", serverError);
  LoopbackHttpServer::Route huge;
  // The body is the cap plus kNewer's length, over the limit whether or not the length is
  // declared.
  huge.body = std::string(kNewer) + std::string(FetchUrl::kMaxTextBytes, 'x');
  server.Set("/huge.txt", huge);
  huge.omitLength = true;
  server.Set("/huge-unsized.txt", huge);

  struct Case {
    const char* label;
    std::string address;
  } cases[] = {
      {"error page", server.Url("/404.txt")},
      {"server error", server.Url("/500.txt")},
      {"body over the cap, length declared", server.Url("/huge.txt")},
      {"body over the cap, no length", server.Url("/huge-unsized.txt")},
      {"closed port", "http://127.0.0.1:" + std::to_string(LoopbackHttpServer::ClosedPort()) + "/u.txt"},
      {"not a web address", "file:///etc/hostname"},
      {"empty address", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    checker.nextCheckDate = 1000;
    checker.SetUpdateUrl(c.address);
    checker.Check();
    EXPECT_EQ(checker.status, NetUpdate::kDownloadFailed);
    ExpectScheduledFifteenDaysOn();
  }
}

// The check must end on its own time-out as a failed download and still schedule the next check.
TEST_F(NetUpdateTest, ServerThatNeverAnswersEndsWithinTheTimeOut) {
  LoopbackHttpServer::Route silent;
  silent.neverAnswer = true;
  server.Set("/silent.txt", silent);
  checker.SetUpdateUrl(server.Url("/silent.txt"));
  const auto start = std::chrono::steady_clock::now();
  checker.Check();
  const auto seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  EXPECT_EQ(checker.status, NetUpdate::kDownloadFailed);
  ExpectScheduledFifteenDaysOn();
  // Bounded by the total time-out (with room for a loaded machine), not hung.
  EXPECT_LT(seconds, FetchUrl::kTotalTimeoutSeconds + 10.0);
}

TEST_F(NetUpdateTest, SecondCheckDuringACheckReturnsAtOnce) {
  LoopbackHttpServer::Route slow;
  slow.body = kNewer;
  // The delay keeps the first check running while the second one is tried.
  slow.delayMs = 1500;
  server.Set("/slow.txt", slow);
  server.Set("/update.txt", kNewer);
  checker.SetUpdateUrl(server.Url("/slow.txt"));
  std::thread first([&] { checker.Check(); });
  // Waits until the first request reaches the server, so the first check is known to be in
  // progress.
  ASSERT_TRUE(server.WaitForRequests(1, std::chrono::seconds(20)));

  Net_Update second;
  second.releaseDate = checker.releaseDate;
  second.nextCheckDate = 1000;
  second.SetUpdateUrl(server.Url("/update.txt"));
  // A second, separate checker returns at once: status and schedule stay as they were and no
  // request is sent, so the guard covers all instances.
  second.Check();
  const size_t requestsDuringFirst = server.RequestCount();
  first.join();

  EXPECT_EQ(second.status, NetUpdate::kNotChecked);
  EXPECT_EQ(second.nextCheckDate, 1000.0);
  EXPECT_EQ(requestsDuringFirst, 1u);
  EXPECT_EQ(checker.status, NetUpdate::kNewerRelease);

  // Once the first check has ended, checks run again.
  second.Check();
  EXPECT_EQ(second.status, NetUpdate::kNewerRelease);
}

TEST(FetchUrlText, RemovesLeadingLineFeedsOnly) {
  LoopbackHttpServer server;
  ASSERT_TRUE(server.ok());
  ::setenv("no_proxy", "127.0.0.1,localhost", 1);
  // Only leading line feeds are removed; the carriage return stops the stripping.
  server.Set("/t.txt", "\n\n\r\nA=1\n");
  std::string text;
  ASSERT_TRUE(FetchUrl::FetchUrlText(server.Url("/t.txt"), text));
  EXPECT_EQ(text, "\r\nA=1\n");
  server.Set("/exact.txt", std::string(FetchUrl::kMaxTextBytes, 'x'));
  // A body of exactly kMaxTextBytes is accepted, so the cap includes its own value.
  ASSERT_TRUE(FetchUrl::FetchUrlText(server.Url("/exact.txt"), text));
  EXPECT_EQ(text.size(), FetchUrl::kMaxTextBytes);
}

TEST(FetchUrlText, HttpsAddressIsRedirectedToHttpsOnly) {
  // An https address, in any letter case, may be redirected only to https; any other address may
  // go to http or https.
  EXPECT_STREQ(FetchUrl::RedirectProtocols("https://example.com/u.txt"), "https");
  EXPECT_STREQ(FetchUrl::RedirectProtocols("HTTPS://example.com/u.txt"), "https");
  EXPECT_STREQ(FetchUrl::RedirectProtocols("http://example.com/u.txt"), "http,https");
  // "https:/x" lacks the double slash, so it is not treated as an https address.
  EXPECT_STREQ(FetchUrl::RedirectProtocols("https:/x"), "http,https");
}
