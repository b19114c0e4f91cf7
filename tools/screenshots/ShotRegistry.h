// ShotRegistry: the windows pressola-screenshots can render. Each window
// family registers its shots from its own file with a static registrar:
//
//   static const bool registered = Screenshots::Register("message-warning", [] {
//     auto form = std::make_unique<...>(...);
//     ... fill it ...
//     return form;  // the runner shows it, lets it settle and saves it
//   });
//
// The runner shows the returned window (unless it is visible already), waits
// for it to settle, renders it into NAME.png and destroys it.
#pragma once

#include <QWidget>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace Screenshots {

using MakeWindow = std::function<std::unique_ptr<QWidget>()>;

struct Shot {
  std::string name;
  MakeWindow make;
};

// Adds a shot; returns true so it can initialise a static.
bool Register(const std::string& name, MakeWindow make);
// All shots in name order.
std::vector<Shot> All();

}  // namespace Screenshots
