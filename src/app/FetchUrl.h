// FetchUrl: downloads a small text over HTTP or HTTPS with libcurl.
//
// Used by the update check, which runs on the user-interface thread and blocks
// the window while it waits, so every download is bounded: a connection must
// be made within kConnectTimeoutSeconds (name lookup included), the whole
// transfer must end within kTotalTimeoutSeconds, and a body longer than
// kMaxTextBytes is refused rather than read on. The proxy settings of the
// environment (http_proxy, https_proxy, no_proxy) apply as libcurl reads
// them; HTTPS certificates are checked against the system's store; redirects
// are followed, to HTTP and HTTPS addresses only, and from an HTTPS address
// to HTTPS only. Nothing is cached.
#pragma once

#include <chrono>
#include <cstddef>
#include <string>

namespace FetchUrl {

inline constexpr const char* kUserAgent = "Velmora Update Check";
inline constexpr long kConnectTimeoutSeconds = 5;
inline constexpr long kTotalTimeoutSeconds = 8;
inline constexpr std::size_t kMaxTextBytes = 256 * 1024;
inline constexpr long kMaxRedirects = 5;

// True for an address that starts with http:// or https:// (any letter case)
// and has something after it.
bool IsWebAddress(const std::string& address);

// The protocols a redirect from `address` may lead to, as libcurl takes
// them: "https" from an https:// address, else "http,https".
const char* RedirectProtocols(const std::string& address);

// Fetches `address` into `text` (leading line feeds removed). True only when
// the whole body arrived with a success status; false, with `text` empty, for
// anything else: an address that is not http:// or https://, no connection,
// a time-out, an HTTP error status (404, 500, ...), a body over the size cap.
// Never raises.
bool FetchUrlText(const std::string& address, std::string& text);
// The same, ended at `deadline` at the latest (connection, transfer and
// redirects together), so that several fetches can share one time budget. A
// deadline already passed fails at once.
bool FetchUrlText(const std::string& address, std::string& text, std::chrono::steady_clock::time_point deadline);

}  // namespace FetchUrl
