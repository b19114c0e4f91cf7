// FetchUrl: one libcurl easy handle per download, configured for a short,
// bounded, silent fetch.
#include "FetchUrl.h"

#include <curl/curl.h>

#include <algorithm>
#include <cctype>
#include <memory>
#include <mutex>

namespace FetchUrl {
namespace {

// libcurl's global state is set up once per process, before the first handle.
bool GlobalInit_() {
  static std::once_flag once;
  static bool ready = false;
  std::call_once(once, [] { ready = curl_global_init(CURL_GLOBAL_DEFAULT) == CURLE_OK; });
  return ready;
}

struct QBody {
  std::string text;
  bool tooLong = false;
};

// Appends a received block; returning less than was offered makes libcurl end
// the transfer with a write error, which is how the size cap stops a body.
size_t AppendBlock_(char* data, size_t size, size_t count, void* user) {
  auto* body = static_cast<QBody*>(user);
  const size_t bytes = size * count;
  if (bytes > kMaxTextBytes - body->text.size()) {
    body->tooLong = true;
    return 0;
  }
  body->text.append(data, bytes);
  return bytes;
}

}  // namespace

bool IsWebAddress(const std::string& address) {
  auto startsWith = [&](const char* prefix) {
    const std::string p(prefix);
    if (address.size() <= p.size()) return false;
    for (size_t i = 0; i < p.size(); ++i)
      if (std::tolower(static_cast<unsigned char>(address[i])) != p[i]) return false;
    return true;
  };
  return startsWith("http://") || startsWith("https://");
}

const char* RedirectProtocols(const std::string& address) {
  // An https address is never sent on to plain http.
  static const std::string kSecure = "https://";
  const bool secure = address.size() >= kSecure.size() &&
                      std::equal(kSecure.begin(), kSecure.end(), address.begin(), [](char a, char b) {
                        return a == std::tolower(static_cast<unsigned char>(b));
                      });
  return secure ? "https" : "http,https";
}

bool FetchUrlText(const std::string& address, std::string& text) {
  return FetchUrlText(address, text, std::chrono::steady_clock::now() + std::chrono::seconds(kTotalTimeoutSeconds));
}

bool FetchUrlText(const std::string& address, std::string& text, std::chrono::steady_clock::time_point deadline) {
  text.clear();
  try {
    using std::chrono::milliseconds;
    const long leftMs = static_cast<long>(
        std::chrono::duration_cast<milliseconds>(deadline - std::chrono::steady_clock::now()).count());
    if (leftMs <= 0) return false;
    const long totalMs = std::min(leftMs, kTotalTimeoutSeconds * 1000);
    const long connectMs = std::min(totalMs, kConnectTimeoutSeconds * 1000);
    if (!IsWebAddress(address) || !GlobalInit_()) return false;
    std::unique_ptr<CURL, decltype(&curl_easy_cleanup)> curl(curl_easy_init(), curl_easy_cleanup);
    if (!curl) return false;
    CURL* h = curl.get();
    QBody body;
    bool ok = curl_easy_setopt(h, CURLOPT_URL, address.c_str()) == CURLE_OK;
    // Only web addresses, also after a redirect (no file://, no other schemes).
    ok = ok && curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, "http,https") == CURLE_OK;
    ok = ok && curl_easy_setopt(h, CURLOPT_REDIR_PROTOCOLS_STR, RedirectProtocols(address)) == CURLE_OK;
    ok = ok && curl_easy_setopt(h, CURLOPT_FOLLOWLOCATION, 1L) == CURLE_OK;
    ok = ok && curl_easy_setopt(h, CURLOPT_MAXREDIRS, kMaxRedirects) == CURLE_OK;
    ok = ok && curl_easy_setopt(h, CURLOPT_USERAGENT, kUserAgent) == CURLE_OK;
    ok = ok && curl_easy_setopt(h, CURLOPT_CONNECTTIMEOUT_MS, connectMs) == CURLE_OK;
    ok = ok && curl_easy_setopt(h, CURLOPT_TIMEOUT_MS, totalMs) == CURLE_OK;
    // A declared length over the cap is refused before the body is read.
    ok = ok && curl_easy_setopt(h, CURLOPT_MAXFILESIZE_LARGE,
                                static_cast<curl_off_t>(kMaxTextBytes)) == CURLE_OK;
    // An error page is not the file asked for.
    ok = ok && curl_easy_setopt(h, CURLOPT_FAILONERROR, 1L) == CURLE_OK;
    // No signals: time-outs must not rely on SIGALRM in a GUI program.
    ok = ok && curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L) == CURLE_OK;
    ok = ok && curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, AppendBlock_) == CURLE_OK;
    ok = ok && curl_easy_setopt(h, CURLOPT_WRITEDATA, &body) == CURLE_OK;
    if (!ok || curl_easy_perform(h) != CURLE_OK || body.tooLong) return false;

    const size_t start = body.text.find_first_not_of('\n');
    text = start == std::string::npos ? std::string() : body.text.substr(start);
    return true;
  } catch (...) {
    text.clear();
    return false;
  }
}

}  // namespace FetchUrl
