/*
 * Opens and probes names that must be regular files, so that a FIFO, device or socket is turned
 * away without the open ever waiting on it. OpenRegularFile does a non-blocking open and checks
 * the type on the descriptor. OpenRegularFileOrThrow and the RegularFileReader constructor turn
 * its failure into EInOutError, and Read retries reads cut short by a signal.
 */
#include "toolkit/regular_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "toolkit/errors.h"

int OpenRegularFile(const std::string& path, std::string* whyNot, FileAccess access) {
  const int mode = access == FileAccess::kWrite ? O_WRONLY : O_RDONLY;
  // O_NONBLOCK keeps the open itself from waiting on a FIFO with no other end. O_NOCTTY keeps an
  // opened terminal from becoming the process's controlling terminal.
  const int fd = ::open(path.c_str(), mode | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
  if (fd < 0) {
    // Never a regular file's answer: a FIFO nobody reads (opened for
    // writing), a socket, a device node without its device.
    if (whyNot) *whyNot = errno == ENXIO ? kNotRegularFileText : std::strerror(errno);
    return -1;
  }
  struct stat st {};
  // The type is checked on the open descriptor rather than the name, so what is checked is exactly
  // what was opened.
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    if (whyNot) *whyNot = kNotRegularFileText;
    return -1;
  }
  const int flags = ::fcntl(fd, F_GETFL);
  // Made blocking again, so later reads and writes wait as they would on any file.
  if (flags >= 0) ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
  return fd;
}

int OpenRegularFileOrThrow(const std::string& path, FileAccess access, const std::string& named) {
  std::string whyNot;
  const int fd = OpenRegularFile(path, &whyNot, access);
  if (fd >= 0) return fd;
  // A failed open leaves its errno in place, so the system's code travels on.
  if (whyNot == kNotRegularFileText) throw EInOutError(named, whyNot);
  throw EInOutError(named, errno);
}

bool IsRegularFile(const std::string& path, std::string* whyNot) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) {
    if (whyNot) *whyNot = std::strerror(errno);
    return false;
  }
  if (S_ISREG(st.st_mode)) return true;
  if (whyNot) *whyNot = kNotRegularFileText;
  return false;
}

bool NameIsMissing(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) != 0 && IsNoSuchNameError(errno);
}

bool IsNoSuchNameError(int error) { return error == ENOENT || error == ENOTDIR; }

RegularFileReader::RegularFileReader(const std::string& path)
    : path_(path), fd_(OpenRegularFileOrThrow(path, FileAccess::kRead, path)) {}

RegularFileReader::~RegularFileReader() { ::close(fd_); }

size_t RegularFileReader::Read(char* into, size_t count) {
  for (;;) {
    const ssize_t n = ::read(fd_, into, count);
    if (n >= 0) return static_cast<size_t>(n);
    // A read interrupted by a signal before any byte arrives gives EINTR and is simply tried
    // again; any other error throws with the path.
    if (errno != EINTR) throw EInOutError(path_, errno);
  }
}
