// MessageDlg: the program's one message dialog. TMessageDlg holds the
// message's settings and answers Execute; each Execute builds a TMessageForm
// (icon, word-wrapped text, an optional "don't show again" box and a row of
// buttons), shows it modally and releases it.
//
// The form is laid out from the text metrics of its font rather than by a
// layout manager: margins and spacings are multiples of the average letter
// width and the line height, the text wraps at half the screen width, and the
// buttons share one width. Every control is also kept at least as large as
// the style asks, so no caption is clipped in any font or at any scale.
//
// A message can be silenced: with both a "show" flag and an answer byte
// referenced, a false flag makes Execute return the stored answer without a
// window and without a sound.
#pragma once

#include <QColor>
#include <QDialog>
#include <QFont>
#include <QIcon>
#include <QLabel>
#include <QString>
#include <array>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <vector>

class QAbstractButton;
class QCheckBox;
class QPushButton;

// Message kinds; the value is the one stored and compared everywhere.
enum class TMsgDlgType : uint8_t { Warning = 0, Error = 1, Information = 2, Confirmation = 3, Custom = 4 };

// Buttons in their fixed order; the index is the dialog's result.
enum TMsgDlgBtn : uint8_t {
  mbYes = 0,
  mbNo = 1,
  mbOK = 2,
  mbCancel = 3,
  mbAbort = 4,
  mbRetry = 5,
  mbIgnore = 6,
  mbAll = 7,
  mbNoToAll = 8,
  mbYesToAll = 9,
  mbHelp = 10
};
inline constexpr int kMsgDlgButtonCount = 11;

// A set of buttons as bits (bit i = button i).
class TMsgDlgButtons {
 public:
  constexpr TMsgDlgButtons() = default;
  constexpr TMsgDlgButtons(std::initializer_list<TMsgDlgBtn> buttons) {
    for (TMsgDlgBtn b : buttons) bits_ |= uint16_t(1u << b);
  }
  constexpr bool Has(int button) const { return button >= 0 && button < kMsgDlgButtonCount && (bits_ >> button) & 1u; }
  constexpr bool Empty() const { return bits_ == 0; }
  int Count() const;

 private:
  uint16_t bits_ = 0;
};

// Name and caption of each button, by index.
struct TMsgDlgButtonText {
  const char* name;
  const char* caption;
};
extern const std::array<TMsgDlgButtonText, kMsgDlgButtonCount> kMsgDlgButtonTexts;

// The cancel button (the one Esc presses): Cancel, else No, else OK; -1 when
// none of them is shown.
int MsgDlgCancelButton(TMsgDlgButtons buttons);

// The form's geometry, all in device-independent pixels. Computed from the
// text metrics alone so that it can be checked without showing anything.
struct TMessageLayout {
  int charWidth = 0, charHeight = 0;  // average letter width, line height
  int horzMargin = 0, vertMargin = 0, horzSpacing = 0, vertSpacing = 0, buttonSpacing = 0;
  int buttonWidth = 0, buttonHeight = 0;
  QRect textRect;  // the message label
  QRect iconRect;  // empty without an icon
  int iconTextWidth = 0, iconTextHeight = 0;
  int buttonRowWidth = 0;
  QRect checkBoxRect;  // empty without the box
  int checkAreaWidth = 0, checkAreaHeight = 0;
  int clientWidth = 0, clientHeight = 0;
  int buttonTop = 0, buttonLeft = 0;
};

// What the layout is measured from; the minimum sizes are the style's needs
// for a button and for the check box with its caption.
struct TMessageLayoutInput {
  QFont textFont;
  QFont buttonFont;
  QString text;
  TMsgDlgButtons buttons;
  bool hasIcon = false;
  bool hasCheckBox = false;
  QString checkBoxCaption;
  int screenWidth = 1024;
  QSize minButtonSize;    // style's size for the widest caption
  QSize minCheckBoxSize;  // style's size for the check box
};
TMessageLayout ComputeMessageLayout(const TMessageLayoutInput& in);

// Flags the message text is measured and drawn with, so both agree.
int MessageTextFlags();

class TMessageDlg;

// The window a message or question belongs to: another message when one is
// open, else the progress window while a run shows it, else the active
// window (none when the user works elsewhere).
QWidget* DialogParent();

// Takes every busy cursor off while it lives (a question is answered with
// the ordinary pointer) and puts them back, in order, when it ends.
class CursorLift {
 public:
  CursorLift();
  ~CursorLift();
  CursorLift(const CursorLift&) = delete;
  CursorLift& operator=(const CursorLift&) = delete;

 private:
  std::vector<Qt::CursorShape> shapes_;
};

// The window Execute shows. Built ready to show; tests and the screenshot
// tool may show it without Execute.
class TMessageForm : public QDialog {
  Q_OBJECT
 public:
  TMessageForm(TMessageDlg& owner, const QString& text, TMsgDlgType kind, int defaultButton,
               TMsgDlgButtons buttons, QWidget* parent = nullptr);

  uint8_t Result() const { return result_; }
  QPushButton* Button(int index) const { return buttons_[size_t(index)]; }
  QCheckBox* DontShowAgain() const { return checkBox_; }
  QLabel* Message() const { return label_; }
  int CancelButton() const { return cancelButton_; }
  const TMessageLayout& Layout() const { return layout_; }

 public slots:
  void reject() override;  // the close box: result stays Cancel (3)

 protected:
  void keyPressEvent(QKeyEvent* event) override;

 private:
  void ButtonClicked(int index);
  QList<QAbstractButton*> MnemonicControls() const;

  TMessageDlg& owner_;
  TMessageLayout layout_;
  std::array<QPushButton*, kMsgDlgButtonCount> buttons_{};
  QCheckBox* checkBox_ = nullptr;
  QLabel* label_ = nullptr;
  int cancelButton_ = -1;
  uint8_t result_ = mbCancel;
};

// The message dialog component: settings, then Execute.
class TMessageDlg {
 public:
  TMessageDlg();

  QString CustomCaption;      // empty: the application's name
  TMsgDlgType DlgType = TMsgDlgType::Information;
  TMsgDlgButtons Buttons{mbOK};
  int DefaultButton = mbOK;
  QColor Color;               // the form's colour; invalid: the style's window colour
  QFont ButtonFont;           // the desktop's font unless set
  QFont TextFont;
  QIcon CustomIcon;           // shown for the custom kind
  bool ShowCountdown = false; // kept for callers; nothing reads it
  QString HelpFile;           // opened by the Help button

  const QString& CheckBoxCaption() const { return checkBoxCaption_; }
  // An empty caption is stored as "??" so the box never goes blank.
  void SetCheckBoxCaption(const QString& caption);

  // The caller's "show this message" flag and stored answer. Both set: the
  // dialog offers the box, and a false flag silences the message.
  void SetShowFlag(bool* show) { showFlag_ = show; }
  void SetAnswer(uint8_t* answer) { answer_ = answer; }
  bool* ShowFlag() const { return showFlag_; }
  uint8_t* Answer() const { return answer_; }
  bool OffersCheckBox() const { return showFlag_ && answer_; }

  // Shows the message over the active window and returns the index of the button pressed, 3 when the
  // window was closed without one, or the stored answer when silenced.
  uint8_t Execute(const QString& message, TMsgDlgType kind, int defaultButton, TMsgDlgButtons buttons);
  uint8_t Result() const { return result_; }
  TMessageForm* Form() const { return form_; }

  // Where the kind's sound goes; the default plays the desktop's sound-theme
  // event. Tests count calls instead.
  using SoundPlayer = std::function<void(TMsgDlgType)>;
  static void SetSoundPlayer(SoundPlayer player);
  static void PlaySound(TMsgDlgType kind);

 private:
  QString checkBoxCaption_;
  bool* showFlag_ = nullptr;
  uint8_t* answer_ = nullptr;
  uint8_t result_ = mbCancel;
  TMessageForm* form_ = nullptr;
};
