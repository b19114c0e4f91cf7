// Runs a shell command as a user would type it and collects what it writes
// to standard output (append " 2>&1" to the command for its errors too).
#pragma once

#include <sys/wait.h>

#include <array>
#include <cstdio>
#include <string>

struct CommandOutcome {
  int status = -1;  // the exit status; -1 when the command did not exit normally
  std::string output;
};

inline CommandOutcome RunCommand(const std::string& command) {
  CommandOutcome o;
  FILE* pipe = ::popen(command.c_str(), "r");
  if (!pipe) return o;
  std::array<char, 4096> buf;
  size_t n;
  while ((n = std::fread(buf.data(), 1, buf.size(), pipe)) > 0) o.output.append(buf.data(), n);
  const int status = ::pclose(pipe);
  o.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return o;
}
