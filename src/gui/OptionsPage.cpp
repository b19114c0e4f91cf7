// OptionsPage: every control writes straight into the model; the two rules
// (low-resolution warning, bit-depth boxes) are the Options unit's.
#include "OptionsPage.h"

#include <QFormLayout>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QStyle>
#include <QVBoxLayout>

#include "MainForm.h"

// Each list is filled from the Options unit's own text list, so a row in either list is exactly
// the number stored in the model's qualityRow or mpixRow.
OptionsPage::OptionsPage(TfrmMain& main) : WizardPage(PagePictures::Kind::Options), main_(main) {
  lstOptionsCompress_ = new QComboBox(this);
  lstOptionsCompress_->setToolTip(QStringLiteral("Compression quality of the optimized images"));
  for (const std::string& text : Options::QualityListTexts()) lstOptionsCompress_->addItem(QString::fromStdString(text));
  lstOptionsResize_ = new QComboBox(this);
  lstOptionsResize_->setToolTip(QStringLiteral("Resize too large images"));
  for (const std::string& text : Options::MpixListTexts()) lstOptionsResize_->addItem(QString::fromStdString(text));
  auto* label8 = new QLabel(QStringLiteral("&Image quality"), this);
  label8->setBuddy(lstOptionsCompress_);
  auto* labOptionsMpix = new QLabel(QStringLiteral("&Limit image size to"), this);
  labOptionsMpix->setBuddy(lstOptionsResize_);
  // The warning starts hidden; from here on only UpdateRules shows or hides it, from
  // Options::LowResolutionWarning.
  labOptionsMpixWarning_ = new QLabel(QString::fromUtf8(Options::kLowResolutionText), this);
  QFont bold = labOptionsMpixWarning_->font();
  bold.setBold(true);
  labOptionsMpixWarning_->setFont(bold);
  // The label's own palette is passed to ColourRoles::Pick, so the colour picked can take the
  // current palette into account; only the text colour role is replaced.
  QPalette violet = labOptionsMpixWarning_->palette();
  violet.setColor(QPalette::WindowText, ColourRoles::Pick(ColourRoles::Role::LowResolution, violet));
  labOptionsMpixWarning_->setPalette(violet);
  labOptionsMpixWarning_->hide();
  // Keeps the rows from jumping when the warning comes and goes.
  labOptionsMpixWarning_->setMinimumHeight(labOptionsMpixWarning_->sizeHint().height());

  // Labels go in column 0, lists in column 1 and the warning beside the size list in column 2; the
  // stretch on the empty column 3 takes all spare width, so the first three columns keep their
  // natural widths.
  auto* lists = new QGridLayout;
  lists->setHorizontalSpacing(12);
  lists->addWidget(label8, 0, 0);
  lists->addWidget(lstOptionsCompress_, 0, 1);
  lists->addWidget(labOptionsMpix, 1, 0);
  lists->addWidget(lstOptionsResize_, 1, 1);
  lists->addWidget(labOptionsMpixWarning_, 1, 2);
  lists->setColumnStretch(3, 1);

  boxOptions_ = new QGroupBox(QStringLiteral("Additional &options"), this);
  // Each AddBox call ties one box to one bool member of QOptions and records the pair in boxes_,
  // so ShowOptions loads every box in one loop; a new option needs another AddBox call here and a
  // place in the layout below.
  chkOptionsOtherFormats_ = AddBox("Convert other image formats (PNG, BMP, TIFF...) to JPEG",
                                   "Optimize all supported images", &Options::QOptions::convertOtherFormats);
  chkOptionsConv32bit_ = AddBox("Convert 32-bit images (transparency will be lost)",
                                "Convert 32-bit images to 24-bit JPEGs", &Options::QOptions::convert32);
  chkOptionsConv8bit_ = AddBox("Convert 8-bit images (palette will be lost)", "Convert 8-bit images to 24-bit JPEGs",
                               &Options::QOptions::convert8);
  chkOptionsPanoramic_ = AddBox("Allow panoramic images to be larger",
                                "Panoramic images are allowed to exceed the image size limitation",
                                &Options::QOptions::panoramicExtension);
  chkOptionsKeepDate_ = AddBox("Keep original file date",
                               "If checked keeps original file date, if unchecked sets the current date",
                               &Options::QOptions::keepDate);
  chkOptionsKeepEXIF_ = AddBox("Keep original JPEG metadata (EXIF, IPTC)",
                               "Keep extra information stored in the image (if present)", &Options::QOptions::keepExif);
  chkOptionsLowCase_ = AddBox("Lower-case file name extensions on output",
                              "Change file name extension to lower case (.JPG to .jpg)",
                              &Options::QOptions::lowerCaseExt);
  // Options the core offers beyond the classic seven, below them.
  chkOptionsProgressive_ =
      AddBox(Options::kProgressiveCaption, Options::kProgressiveHint, &Options::QOptions::progressive);

  auto* boxLayout = new QVBoxLayout(boxOptions_);
  boxLayout->setSpacing(4);
  // The indent is the style's check indicator width plus 8, so the two conversion boxes sit
  // visibly under the other-formats box, as its sub-options.
  const int indent = style()->pixelMetric(QStyle::PM_IndicatorWidth) + 8;
  boxLayout->addWidget(chkOptionsOtherFormats_);
  for (QCheckBox* nested : {chkOptionsConv32bit_, chkOptionsConv8bit_}) {
    auto* row = new QHBoxLayout;
    row->addSpacing(indent);
    row->addWidget(nested);
    boxLayout->addLayout(row);
  }
  for (QCheckBox* box : {chkOptionsPanoramic_, chkOptionsKeepDate_, chkOptionsKeepEXIF_, chkOptionsLowCase_})
    boxLayout->addWidget(box);
  boxLayout->addSpacing(6);
  boxLayout->addWidget(chkOptionsProgressive_);

  Body()->addLayout(lists);
  Body()->addSpacing(4);
  Body()->addWidget(boxOptions_);
  Body()->addStretch(1);

  // The quality row affects no rule, so only the size list reruns UpdateRules after storing its
  // row.
  connect(lstOptionsCompress_, &QComboBox::currentIndexChanged, this,
          [this](int row) { main_.Model().options.qualityRow = row; });
  connect(lstOptionsResize_, &QComboBox::currentIndexChanged, this, [this](int row) {
    main_.Model().options.mpixRow = row;
    UpdateRules();
  });
}

QCheckBox* OptionsPage::AddBox(const char* caption, const char* hint, bool Options::QOptions::*member) {
  auto* box = new QCheckBox(QString::fromUtf8(caption), this);
  box->setToolTip(QString::fromUtf8(hint));
  boxes_.push_back({box, member});
  // The pointer-to-member is captured by value, so one lambda body serves every box. toggled also
  // fires when setChecked changes the state, so loading the controls writes the model too.
  connect(box, &QCheckBox::toggled, this, [this, member](bool checked) {
    main_.Model().options.*member = checked;
    UpdateRules();
  });
  return box;
}

// Init loads the options from the settings store and shows them; Close writes the model's options
// back; Enter reapplies the rules each time the page is entered.
bool OptionsPage::Register(PageHandlers& h) {
  h.Init = [this] {
    main_.Model().options = Options::Load(main_.Model().Store());
    ShowOptions();
  };
  h.Close = [this] { Options::Save(main_.Model().Store(), main_.Model().options); };
  h.Enter = [this](int, int) {
    main_.SetBigTitle(QStringLiteral("Options"));
    main_.SetQuickHelp(QStringLiteral("Choose optimization settings"));
    UpdateRules();
  };
  return true;
}

void OptionsPage::ShowOptions() {
  // Setting the controls fires their handlers, which write into the model as they go. Each control
  // is therefore set from this copy, not from a model that earlier handlers may already have
  // rewritten. The final assignment leaves the model equal to the loaded set, whatever the
  // handlers wrote.
  const Options::QOptions options = main_.Model().options;  // the signals below write into the model
  lstOptionsCompress_->setCurrentIndex(options.qualityRow);
  lstOptionsResize_->setCurrentIndex(options.mpixRow);
  for (const Box& b : boxes_) b.check->setChecked(options.*(b.member));
  main_.Model().options = options;
  UpdateRules();
}

// Disabling the bit-depth boxes keeps their checked state and their model values; it only stops
// the user from changing them.
void OptionsPage::UpdateRules() {
  const Options::QOptions& options = main_.Model().options;
  labOptionsMpixWarning_->setVisible(Options::LowResolutionWarning(options));
  const bool depthBoxes = Options::BitDepthBoxesEnabled(options);
  chkOptionsConv32bit_->setEnabled(depthBoxes);
  chkOptionsConv8bit_->setEnabled(depthBoxes);
}
