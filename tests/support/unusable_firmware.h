#pragma once
// Firmware image names that are there but give no upgrade, as a station met
// them, each with the reason the program gives for it:
//   - an empty file,
//   - random bytes,
//   - a good image cut to 2,000 bytes,
//   - a good image with one trailer byte changed: the magic right, the sum wrong,
//   - a good image, checksum and all, whose version no unit can be compared
//     with: an empty field, "1.7" (no leading V), "V1 7" (a blank),
//   - a name that is no regular file: a FIFO nobody writes, a folder, a device
//     node, a link to a device, a socket.
// The reasons are written out here, not taken from the program.
//
//   for (const UnusableFirmwareCase& c : UnusableFirmwareImages(good))
//     if (PlaceUnusableFirmware(c, image)) ...;

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

struct UnusableFirmwareCase {
  std::string name;
  std::vector<uint8_t> bytes;  // the file's bytes, when it is a regular file
  std::string reason;
  // Makes the name that is no regular file at a path where nothing is;
  // false where this system does not let a test make it (a device node
  // without the privilege). Throws std::runtime_error when it fails otherwise.
  // Empty for a regular file of `bytes`.
  std::function<bool(const std::string& path)> make;

  bool RegularFile() const { return !make; }
};

// The cases made from `good`, a valid image longer than 2,000 bytes.
std::vector<UnusableFirmwareCase> UnusableFirmwareImages(const std::vector<uint8_t>& good);

// Puts the case at path in place of whatever was there (a link is removed,
// never followed). False, with nothing there, when this system does not let
// a test make it: the caller passes over that case.
bool PlaceUnusableFirmware(const UnusableFirmwareCase& c, const std::string& path);

// The box of start-up and the window log's line (after "> " and the time)
// for an image at path that is not usable for `reason`.
std::string UnusableFirmwareBoxText(const std::string& path, const std::string& reason);
std::string UnusableFirmwareLogText(const std::string& path, const std::string& reason);
