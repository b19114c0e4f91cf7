// Shared set-up of the wizard tests: a private settings folder, scripted
// dialogs, a progress display that lets events run (and can act while the
// run is going), and a main window built on them.
#pragma once

#include <gtest/gtest.h>

#include <QApplication>
#include <cstdlib>
#include <functional>
#include <memory>
#include <string>

#include "FakeDialogs.h"
#include "MainForm.h"
#include "TempDir.h"

// Lets events run like the wizard's progress window and calls `during` once,
// at the run's first check point.
class ScriptedProgress : public Work::ProgressView {
 public:
  std::function<void()> during;
  int opened = 0, closed = 0;
  void Open() override { ++opened; }
  void Close() override { ++closed; }
  void ProcessEvents() override {
    QApplication::processEvents();
    if (during) {
      auto once = std::move(during);
      during = nullptr;
      once();
    }
  }
};

class WizardTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ::setenv("XDG_CONFIG_HOME", (config_ / "config").c_str(), 1);
    TfrmMain::SetFatalHandler([this](const std::string& text) { fatal_.push_back(text); });
  }
  void TearDown() override {
    window_.reset();
    TfrmMain::SetFatalHandler(nullptr);
  }
  TfrmMain& Window() {
    if (!window_) window_ = std::make_unique<TfrmMain>(dialogs_, progress_);
    return *window_;
  }
  // Closes the window with its closing steps and forgets it.
  void CloseWindow() {
    if (window_) window_->close();
    window_.reset();
  }

  TempDir config_;
  TempDir files_;
  FakeDialogs dialogs_;
  ScriptedProgress progress_;
  std::vector<std::string> fatal_;
  std::unique_ptr<TfrmMain> window_;
};
