/*
 * Builds and shows the program's message dialogs. TMessageDlg holds the settings (fonts, colour,
 * caption, check box, help file, show flag and stored answer), and Execute creates a TMessageForm,
 * runs it modally and returns the index of the pressed button. The form creates its buttons and
 * optional check box first, because their style sizes feed ComputeMessageLayout along with the
 * text and the screen width. That function derives every rectangle from the text font's average
 * letter size. Execute lifts busy cursors while the form is up and plays a sound for the message
 * kind through a replaceable player.
 */
#include "MessageDlg.h"

#include <QApplication>
#include <QCheckBox>
#include <QKeyEvent>
#include <QPainter>
#include <QPointer>
#include <QPushButton>
#include <QScreen>
#include <QStyle>
#include <algorithm>

#include "GuiDialogs.h"
#include "LibLoader.h"
#include "ProgressForm.h"
#include "ScreenPlacement.h"

// Indexed by button number: buttons_[i], the "tag" property and Has(i) all pick entries by
// position, so the order must match the mb constants. The first text is the object name; the
// second is the caption, where '&' marks the mnemonic.
const std::array<TMsgDlgButtonText, kMsgDlgButtonCount> kMsgDlgButtonTexts{{
    {"Yes", "&Yes"},
    {"No", "&No"},
    {"OK", "OK"},
    {"Cancel", "Cancel"},
    {"Abort", "&Abort"},
    {"Retry", "&Retry"},
    {"Ignore", "&Ignore"},
    {"All", "&All"},
    {"NoToAll", "N&o to All"},
    {"YesToAll", "Yes to &All"},
    {"Help", "Help"},
}};

// Walks every index and counts the offered ones; the layout uses the count for the row width and
// to decide whether there is a button row at all.
int TMsgDlgButtons::Count() const {
  int n = 0;
  for (int i = 0; i < kMsgDlgButtonCount; ++i) n += Has(i) ? 1 : 0;
  return n;
}

// Picks the button that Escape presses: Cancel, else No, else OK. For Yes|No it gives No; -1 means
// none is offered, and Escape then rejects.
int MsgDlgCancelButton(TMsgDlgButtons buttons) {
  for (int candidate : {int(mbCancel), int(mbNo), int(mbOK)})
    if (buttons.Has(candidate)) return candidate;
  return -1;
}

// Measuring (ComputeMessageLayout) and drawing (TMessageLabel) both use these flags, so the
// measured rectangle fits the drawn text only while they stay the same.
int MessageTextFlags() { return Qt::AlignLeft | Qt::AlignTop | Qt::TextWordWrap | Qt::TextExpandTabs; }

namespace {

const char kDefaultCheckBoxCaption[] = "&Don't show this message again.";
constexpr int kIconSize = 32;

// Integer multiply-then-divide, as the metrics are defined.
int MulDiv(int value, int numerator, int denominator) { return value * numerator / denominator; }

// Gives the shown caption for measuring: "&&" becomes one literal '&' and single '&' marks are
// dropped, so "N&o to All" gives "No to All" and "A&&B" gives "A&B". The \x01 placeholder keeps
// escaped ampersands through the removal.
QString WithoutMnemonic(const QString& caption) {
  QString text = caption;
  text.replace(QLatin1String("&&"), QLatin1String("\x01"));
  text.remove(QLatin1Char('&'));
  text.replace(QLatin1Char('\x01'), QLatin1Char('&'));
  return text;
}

// Draws its text with exactly the flags it was measured with, so the measured
// rectangle always holds it (a QLabel lays plain text out on its own terms).
class TMessageLabel : public QLabel {
 public:
  using QLabel::QLabel;

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    painter.setPen(palette().color(QPalette::WindowText));
    painter.drawText(contentsRect(), MessageTextFlags(), text());
  }
};

// Only non-Custom kinds reach standardIcon here; a Custom form takes the owner's CustomIcon
// instead.
QStyle::StandardPixmap KindIcon(TMsgDlgType kind) {
  switch (kind) {
    case TMsgDlgType::Warning: return QStyle::SP_MessageBoxWarning;
    case TMsgDlgType::Error: return QStyle::SP_MessageBoxCritical;
    case TMsgDlgType::Information: return QStyle::SP_MessageBoxInformation;
    case TMsgDlgType::Confirmation: return QStyle::SP_MessageBoxQuestion;
    case TMsgDlgType::Custom: break;
  }
  return QStyle::SP_CustomBase;
}

// The freedesktop sound-theme events, played through libcanberra when the
// library can be loaded. Everything here fails silently: a missing library,
// no sound server or no theme just means no sound.
class EventSounds {
 public:
  // One instance per process, built on the first Play; the library is loaded on the first Ready.
  static EventSounds& Instance() {
    static EventSounds sounds;
    return sounds;
  }

  void Play(const char* eventId) {
    if (!Ready()) return;
    // The variadic property list is key/value pairs ended by a null pointer, cast so that the
    // vararg has pointer type.
    play_(context_, 0, "event.id", eventId, "event.description", "Message", static_cast<const char*>(nullptr));
  }

  ~EventSounds() {
    if (context_ && destroy_) destroy_(context_);
  }

 private:
  using CreateFn = int (*)(void**);
  using DestroyFn = int (*)(void*);
  using PlayFn = int (*)(void*, uint32_t, ...);

  // Only the first call tries to load; later calls answer from context_, so a failed load is never
  // retried. A context exists only when all three symbols are bound and create returns 0.
  bool Ready() {
    if (tried_) return context_ != nullptr;
    tried_ = true;
    LibLoader::LibHandle lib = LibLoader::LoadLib("libcanberra.so.0");
    if (!lib) return false;
    int32_t allFound = -1;
    CreateFn create = nullptr;
    LibLoader::BindProc(lib, allFound, "ca_context_create", create);
    LibLoader::BindProc(lib, allFound, "ca_context_destroy", destroy_);
    LibLoader::BindProc(lib, allFound, "ca_context_play", play_);
    if (!allFound || !create || create(&context_) != 0) {
      context_ = nullptr;
      return false;
    }
    return true;
  }

  bool tried_ = false;
  void* context_ = nullptr;
  DestroyFn destroy_ = nullptr;
  PlayFn play_ = nullptr;
};

// Maps each message kind to a sound-theme event id; Custom plays nothing.
void PlayDesktopSound(TMsgDlgType kind) {
  switch (kind) {
    case TMsgDlgType::Warning: EventSounds::Instance().Play("dialog-warning"); break;
    case TMsgDlgType::Error: EventSounds::Instance().Play("dialog-error"); break;
    case TMsgDlgType::Information: EventSounds::Instance().Play("dialog-information"); break;
    case TMsgDlgType::Confirmation: EventSounds::Instance().Play("dialog-question"); break;
    case TMsgDlgType::Custom: break;
  }
}

// A function-local static, so SetSoundPlayer's replacement holds for every later dialog; it starts
// as the desktop sounds.
TMessageDlg::SoundPlayer& CurrentSoundPlayer() {
  static TMessageDlg::SoundPlayer player = PlayDesktopSound;
  return player;
}

}  // namespace

QWidget* DialogParent() {
  // Over another message first; during a run over the progress window,
  // which stays on top of everything else and would hide the question (and
  // the user may be working in another program, leaving no active window).
  if (QWidget* modal = QApplication::activeModalWidget()) return modal;
  if (TfrmProgress* progress = TfrmProgress::Current(); progress && progress->isVisible()) return progress;
  // May be null when another program is active; the form then has no parent.
  return QApplication::activeWindow();
}

// Pops every override cursor off Qt's stack and records the shapes top first.
CursorLift::CursorLift() {
  while (const QCursor* cursor = QApplication::overrideCursor()) {
    shapes_.push_back(cursor->shape());
    QApplication::restoreOverrideCursor();
  }
}

// Pushes the shapes back bottom first, so the stack ends as it was: a Wait cursor over Arrow gives
// shapes_ = [Wait, Arrow], and the reverse loop sets Arrow, then Wait.
CursorLift::~CursorLift() {
  for (auto it = shapes_.rbegin(); it != shapes_.rend(); ++it) QApplication::setOverrideCursor(QCursor(*it));
}

namespace {

// Returns the screen of the dialog parent, else the primary screen, which can be null; the form's
// constructor falls back to a width of 1024 in that case.
QScreen* ScreenForDialogs() {
  if (QWidget* parent = DialogParent()) return parent->screen();
  return QGuiApplication::primaryScreen();
}

}  // namespace

// All sizes scale with the letter size. For a letter width of 7 and a height of 16: horzMargin 14,
// vertMargin 16, horzSpacing 17 (70/4 truncates), vertSpacing 20, buttonSpacing 7, and a minimum
// buttonWidth of 112.
TMessageLayout ComputeMessageLayout(const TMessageLayoutInput& in) {
  TMessageLayout l;
  // Average letter width over both cases; the height is the line height.
  const QFontMetrics textMetrics(in.textFont);
  const QString letters = QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz");
  // Integer division truncates the average.
  l.charWidth = textMetrics.horizontalAdvance(letters) / 52;
  l.charHeight = textMetrics.height();
  const int w = l.charWidth, h = l.charHeight;
  l.horzMargin = MulDiv(w, 8, 4);
  l.vertMargin = MulDiv(h, 8, 8);
  l.horzSpacing = MulDiv(w, 10, 4);
  l.vertSpacing = MulDiv(h, 10, 8);
  l.buttonSpacing = MulDiv(w, 4, 4);

  // One width for all buttons: the widest caption, never below the style's size.
  const QFontMetrics buttonMetrics(in.buttonFont);
  // The floor is 16 letter widths; each offered caption, measured without its mnemonic plus 8, can
  // raise it.
  l.buttonWidth = std::max(MulDiv(w, 64, 4), in.minButtonSize.width());
  for (int i = 0; i < kMsgDlgButtonCount; ++i)
    if (in.buttons.Has(i))
      l.buttonWidth =
          std::max(l.buttonWidth, buttonMetrics.horizontalAdvance(WithoutMnemonic(kMsgDlgButtonTexts[size_t(i)].caption)) + 8);
  const int count = in.buttons.Count();
  // With no buttons the row takes no height.
  l.buttonHeight = count > 0 ? std::max(MulDiv(h, 15, 8), in.minButtonSize.height()) : 0;

  // The text wraps at half the screen; a word longer than that widens it.
  const QRect bounds =
      textMetrics.boundingRect(QRect(0, 0, std::max(1, in.screenWidth / 2), 0), MessageTextFlags(), in.text);
  // The bounds can be wider than the wrap width when a word cannot break; BreakableText prevents
  // that for text that comes from TMessageForm.
  const int textWidth = bounds.width(), textHeight = bounds.height();
  // The icon shifts the text right by its size plus horzSpacing; without an icon the text starts
  // at the margin.
  const int iconOffset = in.hasIcon ? kIconSize + l.horzSpacing : 0;
  l.iconTextWidth = textWidth + iconOffset;
  l.iconTextHeight = in.hasIcon ? std::max(textHeight, kIconSize) : textHeight;
  // Three buttons 112 wide with spacing 7 give 3*112 + 2*7 = 350.
  l.buttonRowWidth = count > 0 ? count * l.buttonWidth + (count - 1) * l.buttonSpacing : 0;

  QSize checkSize;
  if (in.hasCheckBox) {
    const QFontMetrics checkMetrics(in.textFont);
    const int captionWidth = checkMetrics.horizontalAdvance(WithoutMnemonic(in.checkBoxCaption));
    checkSize = QSize(std::max(captionWidth + 16, in.minCheckBoxSize.width()),
                      std::max(h + 10, in.minCheckBoxSize.height()));
    // iconTextWidth - textWidth is the icon offset, so this width places the check box under the
    // text and adds a right margin.
    l.checkAreaWidth = checkSize.width() + l.iconTextWidth + l.horzMargin - textWidth;
    // At least 30 pixels tall, and 4 more than the check box.
    l.checkAreaHeight = std::max(30, checkSize.height() + 4);
  }

  // The widest of the check area, the button row and the icon plus text, with a margin on each
  // side.
  l.clientWidth = std::max({l.checkAreaWidth, l.buttonRowWidth, l.iconTextWidth}) + 2 * l.horzMargin;
  l.clientHeight = l.iconTextHeight + l.buttonHeight + l.checkAreaHeight + l.vertSpacing + 2 * l.vertMargin;

  if (in.hasIcon) l.iconRect = QRect(l.horzMargin, l.vertMargin, kIconSize, kIconSize);
  l.textRect = QRect(l.horzMargin + iconOffset, l.vertMargin, textWidth, textHeight);
  // Centres the row; integer division puts an odd leftover pixel on the right.
  l.buttonLeft = (l.clientWidth - l.buttonRowWidth) / 2;
  l.buttonTop = l.iconTextHeight + l.vertMargin + l.vertSpacing + l.checkAreaHeight;
  if (in.hasCheckBox) {
    // Below the text, its bottom a check-box area lower than the text's.
    const int bottom = l.textRect.bottom() + 1 + l.checkAreaHeight;
    // With a check area of 30 and a box 26 high, the box starts 4 pixels below the text's bottom.
    l.checkBoxRect = QRect(l.textRect.left(), bottom - checkSize.height(), checkSize.width(), checkSize.height());
  }
  return l;
}

namespace {

// Messages of the core end lines with CR LF; drawing wants plain line feeds.
QString PlainLines(QString text) {
  // CR LF goes first so that it becomes one line feed, not two; lone CRs then become line feeds.
  text.replace(QLatin1String("\r\n"), QLatin1String("\n"));
  text.replace(QLatin1Char('\r'), QLatin1Char('\n'));
  return text;
}

// A word wider than the wrap width (a long path) would widen the dialog past
// the screen: such a word gets break chances (zero-width spaces) after its
// "/" and "\\", and a piece still too wide after every character, so it wraps
// like the rest of the text.
QString BreakChancesEverywhere(const QString& piece) {
  // Adds a zero-width space after each character except the last and except after a high
  // surrogate, so surrogate pairs never split.
  QString out;
  for (qsizetype k = 0; k < piece.size(); ++k) {
    out += piece[k];
    if (!piece[k].isHighSurrogate() && k + 1 < piece.size()) out += QChar(0x200B);
  }
  return out;
}

// Splits at each '/' or '\\', keeping the separator at the end of its piece: "/usr/share/x" gives
// "/", "usr/", "share/", "x", joined by zero-width spaces. A piece still wider than the wrap width
// gets a break chance after every character.
QString BreakableWord(const QString& word, const QFontMetrics& metrics, int wrapWidth) {
  QString out;
  qsizetype start = 0;
  while (start < word.size()) {
    qsizetype end = start;
    while (end < word.size() && word[end] != QLatin1Char('/') && word[end] != QLatin1Char('\\')) ++end;
    if (end < word.size()) ++end;  // the separator stays with its piece
    const QString piece = word.mid(start, end - start);
    out += metrics.horizontalAdvance(piece) <= wrapWidth ? piece : BreakChancesEverywhere(piece);
    if (end < word.size()) out += QChar(0x200B);
    start = end;
  }
  return out;
}

// Whitespace is copied as is, and each run of non-space characters is one word. Only words wider
// than wrapWidth change, so ordinary text passes through unaltered.
QString BreakableText(const QString& text, const QFont& font, int wrapWidth) {
  const QFontMetrics metrics(font);
  QString out;
  out.reserve(text.size());
  qsizetype i = 0;
  while (i < text.size()) {
    if (text[i].isSpace()) {
      out += text[i++];
      continue;
    }
    qsizetype end = i;
    while (end < text.size() && !text[end].isSpace()) ++end;
    const QString word = text.mid(i, end - i);
    out += metrics.horizontalAdvance(word) <= wrapWidth ? word : BreakableWord(word, metrics, wrapWidth);
    i = end;
  }
  return out;
}

}  // namespace

TMessageForm::TMessageForm(TMessageDlg& owner, const QString& message, TMsgDlgType kind, int defaultButton,
                           TMsgDlgButtons buttons, QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowTitleHint |
                          Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint),
      owner_(owner) {
  setObjectName(QStringLiteral("MessageForm"));
  const QString text = PlainLines(message);
  setFont(owner.TextFont);
  // An invalid colour keeps the style's palette; autofill is needed for the Window colour to be
  // painted.
  if (owner.Color.isValid()) {
    QPalette p = palette();
    p.setColor(QPalette::Window, owner.Color);
    setPalette(p);
    setAutoFillBackground(true);
  }
  // An empty custom caption falls back to the application's display name.
  setWindowTitle(owner.CustomCaption.isEmpty() ? QGuiApplication::applicationDisplayName() : owner.CustomCaption);

  QIcon icon;
  // A null custom icon means no image label, and the text starts at the left margin.
  if (kind == TMsgDlgType::Custom)
    icon = owner.CustomIcon;
  else
    icon = style()->standardIcon(KindIcon(kind), nullptr, this);
  const bool hasCheckBox = owner.OffersCheckBox();

  // Create the controls first: the style's sizes feed the layout.
  QSize minButton;
  // minButton grows to the largest size hint of all offered buttons; the layout then gives every
  // button at least that size.
  for (int i = 0; i < kMsgDlgButtonCount; ++i) {
    if (!buttons.Has(i)) continue;
    auto* button = new QPushButton(QString::fromUtf8(kMsgDlgButtonTexts[size_t(i)].caption), this);
    button->setObjectName(QString::fromUtf8(kMsgDlgButtonTexts[size_t(i)].name));
    button->setProperty("tag", i);
    button->setFont(owner.ButtonFont);
    minButton = minButton.expandedTo(button->sizeHint());
    connect(button, &QPushButton::clicked, this, [this, i] { ButtonClicked(i); });
    buttons_[size_t(i)] = button;
  }
  if (hasCheckBox) {
    checkBox_ = new QCheckBox(owner.CheckBoxCaption(), this);
    checkBox_->setObjectName(QStringLiteral("DontShowAgain"));
    // Checked means "don't show again", the inverse of the stored show flag.
    checkBox_->setChecked(!*owner.ShowFlag());
  }

  TMessageLayoutInput in;
  in.textFont = owner.TextFont;
  in.buttonFont = owner.ButtonFont;
  QScreen* screen = ScreenForDialogs();
  // When there is no screen, a width of 1024 is assumed.
  in.screenWidth = screen ? screen->geometry().width() : 1024;
  // The same half-screen width is the layout's wrap width, so the inserted break chances let the
  // text wrap within it.
  const QString shownText = BreakableText(text, owner.TextFont, std::max(1, in.screenWidth / 2));
  in.text = shownText;
  in.buttons = buttons;
  in.hasIcon = !icon.isNull();
  in.hasCheckBox = hasCheckBox;
  in.checkBoxCaption = owner.CheckBoxCaption();
  in.minButtonSize = minButton;
  if (checkBox_) in.minCheckBoxSize = checkBox_->sizeHint();
  layout_ = ComputeMessageLayout(in);

  setFixedSize(layout_.clientWidth, layout_.clientHeight);
  if (in.hasIcon) {
    auto* image = new QLabel(this);
    image->setObjectName(QStringLiteral("Image"));
    // The pixmap is rendered at the device pixel ratio so that it stays sharp on scaled screens.
    image->setPixmap(icon.pixmap(QSize(kIconSize, kIconSize), devicePixelRatioF()));
    image->setGeometry(layout_.iconRect);
  }
  // Shows the text with its break chances, the very string that was measured.
  label_ = new TMessageLabel(shownText, this);
  label_->setObjectName(QStringLiteral("Message"));
  label_->setGeometry(layout_.textRect);
  if (checkBox_) checkBox_->setGeometry(layout_.checkBoxRect);

  // Buttons left to right in index order; the default one first in the tab order.
  int x = layout_.buttonLeft;
  QList<QWidget*> tabOrder;
  for (int i = 0; i < kMsgDlgButtonCount; ++i) {
    QPushButton* button = buttons_[size_t(i)];
    if (!button) continue;
    button->setGeometry(x, layout_.buttonTop, layout_.buttonWidth, layout_.buttonHeight);
    x += layout_.buttonWidth + layout_.buttonSpacing;
    // The default button goes to the front of the tab order; the others keep index order.
    if (i == defaultButton)
      tabOrder.prepend(button);
    else
      tabOrder.append(button);
  }
  if (checkBox_) tabOrder.append(checkBox_);
  // Chains the tab order pair by pair: the default button, the other buttons, then the check box.
  for (qsizetype i = 1; i < tabOrder.size(); ++i) setTabOrder(tabOrder[i - 1], tabOrder[i]);
  // A default index that is out of range or not offered sets no default, and the first control in
  // the tab order gets the focus.
  if (defaultButton >= 0 && defaultButton < kMsgDlgButtonCount && buttons_[size_t(defaultButton)]) {
    buttons_[size_t(defaultButton)]->setDefault(true);
    buttons_[size_t(defaultButton)]->setFocus();
  } else if (!tabOrder.isEmpty()) {
    tabOrder.front()->setFocus();
  }
  cancelButton_ = MsgDlgCancelButton(buttons);

  // Centres on the same screen whose width set the wrap width.
  ScreenPlacement::CentreOnScreen(*this, screen);
}

// Help leaves the dialog open and opens the help file if one is set. Any other button stores its
// index, writes the show flag (false only when the check box is checked), writes the answer and
// ends exec with the index.
void TMessageForm::ButtonClicked(int index) {
  if (index == mbHelp) {
    if (!owner_.HelpFile.isEmpty()) GuiDialogs::OpenTarget(owner_.HelpFile.toStdString());
    return;
  }
  result_ = uint8_t(index);
  if (bool* show = owner_.ShowFlag()) *show = !(checkBox_ && checkBox_->isChecked());
  if (uint8_t* answer = owner_.Answer()) *answer = result_;
  done(index);
}

// The close button, or Escape with no cancel button, yields mbCancel without writing the show flag
// or the answer.
void TMessageForm::reject() {
  result_ = mbCancel;
  done(mbCancel);
}

void TMessageForm::keyPressEvent(QKeyEvent* event) {
  // Escape with any modifier falls through to QDialog. Clicking the cancel button writes the show
  // flag and answer as a mouse click would.
  if (event->key() == Qt::Key_Escape && event->modifiers() == Qt::NoModifier) {
    if (cancelButton_ >= 0)
      buttons_[size_t(cancelButton_)]->click();
    else
      reject();
    return;
  }
  // As in the desktop's own message boxes, a mnemonic letter works without
  // Alt too: nothing here takes typed text.
  if (event->modifiers() == Qt::NoModifier && !event->text().isEmpty()) {
    const QChar typed = event->text().front().toLower();
    // Controls are tried in index order with the check box last, so a letter in two captions goes
    // to the first: 'a' picks "&All" (7) over "Yes to &All" (9).
    for (QAbstractButton* control : MnemonicControls()) {
      const QString caption = control->text();
      const qsizetype amp = caption.indexOf(QLatin1Char('&'));
      if (amp >= 0 && amp + 1 < caption.size() && caption[amp + 1].toLower() == typed) {
        control->setFocus();
        control->click();
        return;
      }
    }
  }
  // Every other key goes to QDialog, which handles Return for the default button.
  QDialog::keyPressEvent(event);
}

QList<QAbstractButton*> TMessageForm::MnemonicControls() const {
  QList<QAbstractButton*> controls;
  for (QPushButton* button : buttons_)
    if (button) controls.append(button);
  if (checkBox_) controls.append(checkBox_);
  return controls;
}

TMessageDlg::TMessageDlg()
    : ButtonFont(QApplication::font()), TextFont(QApplication::font()),
      checkBoxCaption_(QString::fromUtf8(kDefaultCheckBoxCaption)) {}

void TMessageDlg::SetCheckBoxCaption(const QString& caption) {
  checkBoxCaption_ = caption.isEmpty() ? QStringLiteral("??") : caption;
}

void TMessageDlg::SetSoundPlayer(SoundPlayer player) {
  // Passing an empty player restores the desktop sounds.
  CurrentSoundPlayer() = player ? std::move(player) : SoundPlayer(PlayDesktopSound);
}

void TMessageDlg::PlaySound(TMsgDlgType kind) { CurrentSoundPlayer()(kind); }

uint8_t TMessageDlg::Execute(const QString& message, TMsgDlgType kind, int defaultButton, TMsgDlgButtons buttons) {
  // mbCancel is what Execute returns when the form disappears before its result is read.
  result_ = mbCancel;
  DlgType = kind;
  Buttons = buttons;
  DefaultButton = defaultButton;
  // With the show flag cleared and an answer pointer set, Execute returns the stored answer at
  // once, without a form or a sound.
  if (showFlag_ && answer_ && !*showFlag_) {
    result_ = *answer_;
    return result_;
  }
  // The user answers with the ordinary pointer, never under a busy one.
  const CursorLift lift;
  // Guarded: a parent that goes away while the form is shown takes it along.
  QPointer<TMessageForm> form = new TMessageForm(*this, message, kind, defaultButton, buttons, DialogParent());
  // Application modal: no other window takes input until an answer is given.
  form->setWindowModality(Qt::ApplicationModal);
  form_ = form;
  if (kind != TMsgDlgType::Custom) PlaySound(kind);
  form->exec();
  // A form that was destroyed along with its parent leaves the QPointer null, and the result stays
  // mbCancel.
  if (form) {
    result_ = form->Result();
    delete form;
  }
  form_ = nullptr;
  return result_;
}
