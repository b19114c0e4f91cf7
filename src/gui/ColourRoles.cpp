// ColourRoles: the table and the lightening search.
#include "ColourRoles.h"

#include <array>
#include <cmath>

namespace ColourRoles {
namespace {

// The WCAG 2 AA minimum contrast ratios: the first for normal text, the second for large text.
constexpr double kText = 4.5;
constexpr double kLargeText = 3.0;

// Entry indexes this array by the Role's integer value, so the entries must stay in the enum's
// order.
const std::array<RoleEntry, static_cast<size_t>(Role::Count)> kRoles{{
    {Role::Title, "title", QColor(0, 128, 64), QPalette::Window, kLargeText},
    {Role::TitleWarning, "title-warning", QColor(160, 96, 32), QPalette::Window, kLargeText},
    {Role::QuickHelp, "quick-help", QColor(103, 103, 180), QPalette::Window, kText},
    {Role::InputStatus, "input-status", QColor(0, 0, 128), QPalette::Window, kText},
    {Role::ShortOfSpace, "short-of-space", QColor(128, 0, 0), QPalette::Window, kText},
    {Role::LowResolution, "low-resolution", QColor(128, 0, 255), QPalette::Window, kText},
    {Role::DupKept, "dup-kept", QColor(0, 128, 0), QPalette::Base, kText},
    {Role::DupLeftOut, "dup-left-out", QColor(128, 0, 0), QPalette::Base, kText},
    {Role::DupKeptFocused, "dup-kept-focused", QColor(128, 255, 128), QPalette::Highlight, kText},
    {Role::DupLeftOutFocused, "dup-left-out-focused", QColor(255, 192, 128), QPalette::Highlight, kText},
    {Role::Link, "link", QColor(0, 64, 192), QPalette::Window, kText},
}};

// Converts an sRGB channel (0..255) to linear light. Example: 128 → 0.502 → ((0.502 + 0.055) /
// 1.055)^2.4 ≈ 0.216.
double Linear(int channel) {
  const double c = channel / 255.0;
  return c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
}

// `c` with its HSL lightness set to `lightness` (0..1).
QColor WithLightness(const QColor& c, double lightness) {
  // An achromatic colour reports a hue of -1, which is replaced by 0. With zero saturation the hue
  // does not change the result.
  const QColor hsl = c.toHsl();
  return QColor::fromHslF(hsl.hslHueF() < 0 ? 0 : hsl.hslHueF(), hsl.hslSaturationF(), lightness).toRgb();
}

}  // namespace

const RoleEntry& Entry(Role role) { return kRoles[static_cast<size_t>(role)]; }

double RelativeLuminance(const QColor& c) {
  const QColor rgb = c.toRgb();
  // Green weighs most and blue least, so pure green (0.7152) is far lighter than pure blue
  // (0.0722).
  return 0.2126 * Linear(rgb.red()) + 0.7152 * Linear(rgb.green()) + 0.0722 * Linear(rgb.blue());
}

double ContrastRatio(const QColor& a, const QColor& b) {
  double la = RelativeLuminance(a), lb = RelativeLuminance(b);
  if (la < lb) std::swap(la, lb);
  // The 0.05 offsets bound the ratio: white on black gives 1.05 / 0.05 = 21, and equal colours
  // give 1.
  return (la + 0.05) / (lb + 0.05);
}

bool IsDark(const QPalette& palette) {
  const QColor window = palette.color(QPalette::Active, QPalette::Window);
  return ContrastRatio(Qt::white, window) > ContrastRatio(Qt::black, window);
}

QColor Pick(Role role, const QPalette& palette) {
  return Pick(role, palette, palette.color(QPalette::Active, Entry(role).background));
}

QColor Pick(Role role, const QPalette& palette, const QColor& background) {
  const RoleEntry& entry = Entry(role);
  // On a light palette the designed colour is returned without any contrast check.
  if (!IsDark(palette)) return entry.designed;
  const double wanted = entry.minimumContrast;
  if (ContrastRatio(entry.designed, background) >= wanted) return entry.designed;
  // Towards white on a dark background, towards black on a light one (a
  // light selection colour inside a dark palette); the least change that
  // reaches the ratio keeps the colour as close to its design as it can.
  const bool lighten = ContrastRatio(Qt::white, background) >= ContrastRatio(Qt::black, background);
  // Searches lightness between the designed value and the extreme (1 for white, 0 for black). When
  // even the extreme falls short, that pure white or black is returned.
  const double start = entry.designed.toHsl().lightnessF();
  double lo = start, hi = lighten ? 1.0 : 0.0;
  if (ContrastRatio(WithLightness(entry.designed, hi), background) < wanted) return WithLightness(entry.designed, hi);
  // Bisection invariant: `lo` fails the ratio and `hi` meets it. Returning `hi` therefore always
  // meets it, within 2^-24 of the least lightness change needed.
  for (int i = 0; i < 24; ++i) {
    const double mid = (lo + hi) / 2;
    if (ContrastRatio(WithLightness(entry.designed, mid), background) >= wanted)
      hi = mid;
    else
      lo = mid;
  }
  return WithLightness(entry.designed, hi);
}

// Only an exact RGB match with the warning's designed colour gives TitleWarning; any other colour
// gives Title.
Role TitleRoleFor(int r, int g, int b) {
  const QColor c(r, g, b);
  return c == Entry(Role::TitleWarning).designed ? Role::TitleWarning : Role::Title;
}

}  // namespace ColourRoles
