/*
 * Builds, through direct system calls, the special files that test data needs. Failures become
 * std::runtime_error text with the strerror reason. Where a system may simply lack such a file,
 * they become an empty or explanatory string the test can skip on.
 */
#include "support/special_files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>

namespace {
std::runtime_error SystemFault(const std::string& what, int code) {
  return std::runtime_error(what + ": " + std::strerror(code));
}

// Writes `bytes` whole; false with errno set when a write fails.
bool WriteAll(int fd, const char* bytes, size_t count) {
  while (count > 0) {
    const ssize_t n = ::write(fd, bytes, count);
    // An interrupted write is retried, and a partial one moves the pointer forward so the rest is
    // written next.
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return false;
    bytes += n;
    count -= static_cast<size_t>(n);
  }
  return true;
}
}  // namespace

void MakeSparseFile(const std::string& path, uint64_t size, std::string_view head) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) throw SystemFault(path, errno);
  // ftruncate grows the file past head without writing data, so the rest is a hole.
  const bool made = WriteAll(fd, head.data(), head.size()) && ::ftruncate(fd, static_cast<off_t>(size)) == 0;
  // errno is saved before close, which may overwrite it, so the thrown message names the write or
  // ftruncate failure.
  const int code = errno;
  ::close(fd);
  if (!made) throw SystemFault(path + " (sparse, " + std::to_string(size) + " bytes)", code);
}

std::string FileWhoseReadFailsWithEinval() {
  constexpr const char* kSysfsValue = "/sys/class/net/lo/speed";
  const int fd = ::open(kSysfsValue, O_RDONLY | O_CLOEXEC);
  if (fd < 0) return {};
  char byte;
  // Only a read that actually fails with EINVAL makes the path usable; any other outcome returns
  // an empty string.
  const bool einval = ::read(fd, &byte, 1) < 0 && errno == EINVAL;
  ::close(fd);
  return einval ? kSysfsValue : std::string();
}

std::string MakeFullDeviceNode(const std::string& path) {
  // Linux's memory devices: major 1, minor 7 is the full device.
  if (::mknod(path.c_str(), S_IFCHR | 0666, makedev(1, 7)) == 0) return {};
  return "no device node can be made here (mknod " + path + ": " + std::strerror(errno) + ")";
}
