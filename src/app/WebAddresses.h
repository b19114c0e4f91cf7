// WebAddresses: the product's web addresses, in one place. Each can be
// pointed elsewhere with an environment variable (tests, staging). The
// maker's real addresses are not known yet, so the defaults live under the
// reserved "example" top-level domain.
#pragma once

#include <string>

namespace WebAddresses {

// Default addresses, used when the variable is unset or empty.
inline constexpr const char* kDefaultHome = "https://pressola.example/";
inline constexpr const char* kDefaultTutorial = "https://pressola.example/tutorial/";
inline constexpr const char* kDefaultContact = "https://pressola.example/contact/";
inline constexpr const char* kDefaultUpdate = "https://pressola.example/update/pressola.txt";

std::string HomePage();      // PRESSOLA_HOME_URL
std::string TutorialPage();  // PRESSOLA_TUTORIAL_URL
std::string ContactPage();   // PRESSOLA_CONTACT_URL
std::string UpdateInfo();    // PRESSOLA_UPDATE_URL

}  // namespace WebAddresses
