// A small tmpfs mounted on a folder of a test, for full and read-only
// volumes without a real disk; unmounted when it goes out of scope.
#pragma once

#include <sys/mount.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <string>

class TmpfsVolume {
 public:
  TmpfsVolume(const std::string& folder, const std::string& options) : folder_(folder) {
    std::filesystem::create_directories(folder);
    if (::mount("pressola-test", folder.c_str(), "tmpfs", 0, options.c_str()) == 0)
      mounted_ = true;
    else
      error_ = errno;
  }
  ~TmpfsVolume() { Unmount(); }
  TmpfsVolume(const TmpfsVolume&) = delete;
  TmpfsVolume& operator=(const TmpfsVolume&) = delete;

  void Unmount() {
    if (mounted_) ::umount2(folder_.c_str(), MNT_DETACH);
    mounted_ = false;
  }
  bool mounted() const { return mounted_; }
  // The machine withholds the right to mount (not root, or a container
  // without CAP_SYS_ADMIN): the one reason a test may skip.
  bool LacksPrivilege() const { return error_ == EPERM || error_ == EACCES; }
  std::string Reason() const { return std::strerror(error_); }

 private:
  std::string folder_;
  bool mounted_ = false;
  int error_ = 0;
};

// Skips the test when mounting needs a privilege this machine does not give;
// any other failure to mount fails it.
#define REQUIRE_TMPFS(volume)                                                              \
  do {                                                                                     \
    if (!(volume).mounted()) {                                                             \
      ASSERT_TRUE((volume).LacksPrivilege()) << "cannot mount a tmpfs: " << (volume).Reason(); \
      GTEST_SKIP() << "mounting a tmpfs needs root here: " << (volume).Reason();           \
    }                                                                                      \
  } while (0)
