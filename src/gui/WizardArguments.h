// WizardArguments: what `pressola --help` and `pressola --version` print.
// They are answered before any window or display is needed, so they work
// over ssh and in scripts; every other argument is left to the toolkit and
// to the wizard (a folder to start with).
#pragma once

#include <string>
#include <vector>

namespace WizardArguments {

enum class InfoRequest { None, Help, Version };

// Help or Version when the first argument asks for it; None otherwise.
InfoRequest InfoRequestOf(const std::vector<std::string>& arguments);
std::string UsageText();
std::string VersionText();

}  // namespace WizardArguments
