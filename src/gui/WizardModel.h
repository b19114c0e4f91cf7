// WizardModel: the core records the wizard's pages edit, owned by the main
// window and shared by its pages. No Qt here: the pages are views of these.
#pragma once

#include "Duplicates.h"
#include "ExtLists.h"
#include "InputScan.h"
#include "Options.h"
#include "OutputChoice.h"
#include "Settings.h"

struct WizardModel {
  ExtLists::QExtLists lists;
  InputScan::QInputPage input;
  Duplicates::QDupPage dups;
  Options::QOptions options;
  OutputChoice::QOutputPage output;
  // Open during start-up, the first show and the closing steps only.
  Settings::QStore store;

  RegWrap::QRegistry* Store() const { return store.get(); }
};
