/*
 * Supplies a table of firmware files that must be refused, each with the reason text the program
 * is expected to give, and places any one of them at a path. Byte cases come from a known good
 * image, which is cut, replaced by random bytes, given a bad checksum, or given a bad version with
 * a checksum recomputed so only the version is wrong. The other cases name a function that makes a
 * FIFO, folder, device node, link to a device or socket instead. The last two functions wrap a
 * path and reason in the expected dialog and log wording.
 */
#include "support/unusable_firmware.h"

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <stdexcept>

namespace {

constexpr size_t kCutBytes = 2000;
constexpr size_t kRandomBytes = 5000;
constexpr size_t kChecksumBytes = 4;
constexpr size_t kTrailerBytes = 876;
constexpr size_t kVersionOffset = 7;
constexpr size_t kVersionBytes = 8;
constexpr const char* kNotRegular = "not a regular file";

uint32_t StoredChecksum(const std::vector<uint8_t>& image) {
  const size_t at = image.size() - kChecksumBytes;
  // Reads the last four bytes as a little-endian 32-bit value; the top byte is widened before its
  // shift by 24 so the shift cannot overflow a signed int.
  return image[at] | image[at + 1] << 8 | image[at + 2] << 16 | static_cast<uint32_t>(image[at + 3]) << 24;
}

uint32_t SumBeforeChecksum(const std::vector<uint8_t>& image) {
  uint32_t sum = 0;
  // Sums every byte except the last four into a 32-bit total that wraps on overflow; the test i +
  // 4 < size avoids unsigned underflow for images under four bytes.
  for (size_t i = 0; i + kChecksumBytes < image.size(); ++i) sum += image[i];
  return sum;
}

// `good` with another version field and the checksum that holds for it.
std::vector<uint8_t> WithVersion(std::vector<uint8_t> image, const std::string& version) {
  // All eight version bytes are cleared first so a shorter version leaves nothing of the old one;
  // the versions used here are at most four characters.
  std::fill_n(image.begin() + kVersionOffset, kVersionBytes, uint8_t{0});
  std::copy(version.begin(), version.end(), image.begin() + kVersionOffset);
  const uint32_t sum = SumBeforeChecksum(image);
  // Stores the new sum little-endian, as StoredChecksum reads it, so the image passes the checksum
  // test and fails only on its version.
  for (size_t i = 0; i < kChecksumBytes; ++i) image[image.size() - kChecksumBytes + i] = static_cast<uint8_t>(sum >> 8 * i);
  return image;
}

std::string Text(const char* format, unsigned long a, unsigned long b) {
  char text[128];
  // snprintf cuts anything past 127 characters and always ends the buffer with a zero.
  std::snprintf(text, sizeof text, format, a, b);
  return text;
}

std::runtime_error Failed(const std::string& what, const std::string& path) {
  // errno is read here, so this must be called straight after the failing call, before anything
  // else can change it.
  return std::runtime_error(what + " " + path + ": " + std::strerror(errno));
}

bool MakeFifo(const std::string& path) {
  // A FIFO the system refuses is treated as a test fault and throws instead of returning false.
  if (::mkfifo(path.c_str(), 0600) != 0) throw Failed("mkfifo", path);
  return true;
}

bool MakeFolder(const std::string& path) {
  std::filesystem::create_directory(path);
  return true;
}

// A character device node of the test's own, with the numbers of the null
// device: nothing here opens it, and were it opened it would take nothing.
bool MakeDeviceNode(const std::string& path) {
  if (::mknod(path.c_str(), S_IFCHR | 0600, makedev(1, 3)) == 0) return true;
  // EPERM, the refusal of an unprivileged mknod, is returned as false; any other failure throws.
  if (errno == EPERM) return false;
  throw Failed("mknod", path);
}

// Read-only: nothing here ever writes to it.
bool LinkToZeroDevice(const std::string& path) {
  std::filesystem::create_symlink("/dev/zero", path);
  return true;
}

// A socket's path must fit sockaddr_un; a longer temporary folder cannot hold one.
bool MakeSocket(const std::string& path) {
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  // The path needs room for a terminating zero, which the zeroed address supplies, so a path as
  // long as sun_path is refused.
  if (path.size() >= sizeof address.sun_path) return false;
  std::memcpy(address.sun_path, path.c_str(), path.size());
  const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) throw Failed("socket for", path);
  const int bound = ::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address);
  ::close(fd);  // the socket file stays
  if (bound != 0) throw Failed("bind", path);
  return true;
}

}  // namespace

std::vector<UnusableFirmwareCase> UnusableFirmwareImages(const std::vector<uint8_t>& good) {
  std::vector<uint8_t> random(kRandomBytes);
  // The fixed seed 33 makes the random bytes, and so that case, the same on every run.
  std::mt19937 draw(33);
  for (uint8_t& byte : random) byte = static_cast<uint8_t>(draw());
  std::vector<uint8_t> badSum = good;
  // Flips bit 0x10 in the byte 4 + 438 = 442 bytes from the end and leaves the stored checksum as
  // it was, so the computed sum differs from it by 16.
  badSum[badSum.size() - kChecksumBytes - kTrailerBytes / 2] ^= 0x10;
  return {
      {"empty file", {}, "empty file", {}},
      {"random bytes", random, "no firmware image (wrong magic)", {}},
      {"cut to 2,000 bytes", std::vector<uint8_t>(good.begin(), good.begin() + kCutBytes),
       Text("cut short (%lu of %lu bytes)", kCutBytes, good.size()), {}},
      {"good magic, bad sum", badSum,
       Text("checksum mismatch (stored 0x%08lX, computed 0x%08lX)", StoredChecksum(badSum), SumBeforeChecksum(badSum)),
       {}},
      {"empty version", WithVersion(good, ""), "version \"\" does not begin with 'V'", {}},
      {"version without its V", WithVersion(good, "1.7"), "version \"1.7\" does not begin with 'V'", {}},
      {"version with a blank", WithVersion(good, "V1 7"), "version \"V1 7\" holds a blank", {}},
      {"FIFO", {}, kNotRegular, MakeFifo},
      {"folder", {}, kNotRegular, MakeFolder},
      {"device node", {}, kNotRegular, MakeDeviceNode},
      {"link to a device", {}, kNotRegular, LinkToZeroDevice},
      {"socket", {}, kNotRegular, MakeSocket},
  };
}

bool PlaceUnusableFirmware(const UnusableFirmwareCase& c, const std::string& path) {
  // Whatever an earlier case left at the path is removed first, since mkfifo, mknod and bind fail
  // on an existing name.
  std::filesystem::remove_all(path);
  if (!c.RegularFile()) return c.make(path);
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(c.bytes.data()), static_cast<std::streamsize>(c.bytes.size()));
  // Closing before the check lets a failed flush of the written bytes show in the stream state.
  out.close();
  if (!out) throw std::runtime_error("cannot write " + path);
  return true;
}

std::string UnusableFirmwareBoxText(const std::string& path, const std::string& reason) {
  return "文件\"" + path + "\"无法使用：" + reason + "，请确认！";
}

std::string UnusableFirmwareLogText(const std::string& path, const std::string& reason) {
  return "File of \"" + path + "\" not Usable: " + reason + "!";
}
