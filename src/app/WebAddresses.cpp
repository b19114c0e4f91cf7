/*
 * Gives each of the four web addresses from its environment variable when that is set and
 * non-empty, otherwise from the header's default; the variable is read again at every call.
 */
#include "WebAddresses.h"

#include <cstdlib>

namespace WebAddresses {
namespace {

std::string FromEnvironment(const char* variable, const char* fallback) {
  const char* value = std::getenv(variable);
  return (value && *value) ? std::string(value) : std::string(fallback);
}

}  // namespace

std::string HomePage() { return FromEnvironment("PRESSOLA_HOME_URL", kDefaultHome); }
std::string TutorialPage() { return FromEnvironment("PRESSOLA_TUTORIAL_URL", kDefaultTutorial); }
std::string ContactPage() { return FromEnvironment("PRESSOLA_CONTACT_URL", kDefaultContact); }
std::string UpdateInfo() { return FromEnvironment("PRESSOLA_UPDATE_URL", kDefaultUpdate); }

}  // namespace WebAddresses
