// PageHandlers: what a wizard page offers the main window. Every handler is
// optional; an absent one is skipped, and an absent CanLeave lets the user go.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

struct PageHandlers {
  int32_t pageIndex = 0;
  std::function<void()> Init;
  std::function<void()> Reset;
  std::function<void()> Close;
  std::function<void()> Resize;
  std::function<void(int newIndex, int previousIndex)> Enter;
  std::function<bool(int fromIndex, int toIndex)> CanLeave;
  std::function<void(const std::string& path)> DropPath;
};
