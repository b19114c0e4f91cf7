// OptionsPage: the third page. Quality, size limit and the check boxes that
// steer the run; the page edits the core's Options::QOptions, which the
// settings store loads and saves.
#pragma once

#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <vector>

#include "Options.h"
#include "PageHandlers.h"
#include "WizardPage.h"

class TfrmMain;

class OptionsPage : public WizardPage {
  Q_OBJECT
 public:
  explicit OptionsPage(TfrmMain& main);
  bool Register(PageHandlers& handlers);

  // Shows the model's options in the controls.
  void ShowOptions();

  QComboBox* QualityList() const { return lstOptionsCompress_; }
  QComboBox* SizeList() const { return lstOptionsResize_; }
  QLabel* Warning() const { return labOptionsMpixWarning_; }
  QCheckBox* OtherFormats() const { return chkOptionsOtherFormats_; }
  QCheckBox* Conv32() const { return chkOptionsConv32bit_; }
  QCheckBox* Conv8() const { return chkOptionsConv8bit_; }
  QCheckBox* Panoramic() const { return chkOptionsPanoramic_; }
  QCheckBox* KeepDate() const { return chkOptionsKeepDate_; }
  QCheckBox* KeepExif() const { return chkOptionsKeepEXIF_; }
  QCheckBox* LowCase() const { return chkOptionsLowCase_; }
  QCheckBox* Progressive() const { return chkOptionsProgressive_; }

 private:
  struct Box {
    QCheckBox* check;
    bool Options::QOptions::*member;
  };
  QCheckBox* AddBox(const char* caption, const char* hint, bool Options::QOptions::*member);
  void UpdateRules();

  TfrmMain& main_;
  QComboBox* lstOptionsCompress_;
  QComboBox* lstOptionsResize_;
  QLabel* labOptionsMpixWarning_;
  QGroupBox* boxOptions_;
  QCheckBox* chkOptionsOtherFormats_;
  QCheckBox* chkOptionsConv32bit_;
  QCheckBox* chkOptionsConv8bit_;
  QCheckBox* chkOptionsPanoramic_;
  QCheckBox* chkOptionsKeepDate_;
  QCheckBox* chkOptionsKeepEXIF_;
  QCheckBox* chkOptionsLowCase_;
  QCheckBox* chkOptionsProgressive_;
  std::vector<Box> boxes_;
};
