#pragma once
// Files that ordinary test data cannot stand for: a sparse file of any
// length (4 GiB and more in no disk space), a file whose read fails and a
// device node of the test's own. A full disk is SmallTmpfs (small_tmpfs.h).
//
//   MakeSparseFile(path, (uint64_t{1} << 32) + 100, "head");
//   const std::string whyNot = MakeFullDeviceNode(folder.File("full"));
//   if (!whyNot.empty()) GTEST_SKIP() << whyNot;

#include <cstdint>
#include <string>
#include <string_view>

// Creates `path` of `size` bytes: `head` at the start, a hole after it.
// Throws std::runtime_error when the file cannot be made that long.
void MakeSparseFile(const std::string& path, uint64_t size, std::string_view head = {});

// The sysfs value that exists but whose read fails with EINVAL, as an
// attribute a device has no value for does; empty where this system has no
// such file.
std::string FileWhoseReadFailsWithEinval();

// Makes `path` a character device node of the kind of /dev/full (every write
// refused, for want of space), so that a test that writes onto a device
// names one in its own folder: a save that wrongly replaced it replaces the
// test's node, never the machine's. Returns the reason it could not be made
// (mknod needs a privilege that many sandboxes withhold), empty when made.
std::string MakeFullDeviceNode(const std::string& path);
