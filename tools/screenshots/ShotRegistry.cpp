#include "ShotRegistry.h"

#include <algorithm>

namespace Screenshots {
namespace {

// Function-local so that registrars in other files may run first.
std::vector<Shot>& Shots() {
  static std::vector<Shot> shots;
  return shots;
}

}  // namespace

bool Register(const std::string& name, MakeWindow make) {
  Shots().push_back({name, std::move(make)});
  return true;
}

std::vector<Shot> All() {
  std::vector<Shot> shots = Shots();
  std::sort(shots.begin(), shots.end(), [](const Shot& a, const Shot& b) { return a.name < b.name; });
  return shots;
}

}  // namespace Screenshots
