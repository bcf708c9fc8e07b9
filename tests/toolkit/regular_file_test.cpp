// Opening only regular files, for reading or for a save written in place:
// whatever else sits under a name is refused at once, never waited on.
#include "toolkit/regular_file.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "support/fifo_far_end.h"
#include "support/special_files.h"
#include "support/temp_folder.h"
#include "toolkit/errors.h"
#include "toolkit/text_file.h"

namespace {

class RegularFileTest : public ::testing::Test {
protected:
  std::string At(const char* name) const { return folder_.File(name); }
  // A bound UNIX socket's name, which every open refuses with ENXIO.
  std::string MakeSocket(const char* name) const {
    const std::string path = At(name);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    if (path.size() >= sizeof address.sun_path) throw std::runtime_error("socket path too long: " + path);
    std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
    const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const bool bound = fd >= 0 && bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
    const std::string reason = std::strerror(errno);
    if (fd >= 0) close(fd);
    if (!bound) throw std::runtime_error("socket " + path + ": " + reason);
    return path;
  }

  TempFolder folder_;
};

TEST_F(RegularFileTest, OpensARegularFileForBlockingReads) {
  std::ofstream(At("plain.txt")) << "abc";
  ASSERT_EQ(symlink(At("plain.txt").c_str(), At("link.txt").c_str()), 0);
  for (const char* name : {"plain.txt", "link.txt"}) {
    SCOPED_TRACE(name);
    std::string whyNot = "untouched";
    const int fd = OpenRegularFile(At(name), &whyNot);
    ASSERT_GE(fd, 0);
    EXPECT_EQ(fcntl(fd, F_GETFL) & O_NONBLOCK, 0);
    EXPECT_NE(fcntl(fd, F_GETFD) & FD_CLOEXEC, 0);
    char bytes[4] = {};
    EXPECT_EQ(read(fd, bytes, sizeof bytes), 3);
    EXPECT_STREQ(bytes, "abc");
    close(fd);
    EXPECT_TRUE(IsRegularFile(At(name)));
    EXPECT_FALSE(NameIsMissing(At(name)));
  }
}

// Only a name with nothing under it is missing: whatever else is there is
// refused with its reason.
TEST_F(RegularFileTest, RefusesEverythingElseAtOnce) {
  ASSERT_EQ(mkfifo(At("fifo").c_str(), 0600), 0);
  std::filesystem::create_directory(At("folder"));
  ASSERT_EQ(symlink(At("absent").c_str(), At("dangling").c_str()), 0);
  ASSERT_EQ(symlink(At("loop").c_str(), At("loop").c_str()), 0);
  struct Case {
    std::string path;
    std::string whyNot;
    bool missing;
  } const cases[] = {
      {At("fifo"), kNotRegularFileText, false},  // nobody writes: a blocking open would wait
      {"/dev/zero", kNotRegularFileText, false},
      {"/dev/null", kNotRegularFileText, false},
      {At("folder"), kNotRegularFileText, false},
      {MakeSocket("socket"), kNotRegularFileText, false},  // its open fails: ENXIO
      {At("absent"), "No such file or directory", true},
      {At("dangling"), "No such file or directory", true},
      {At("plain.txt/x"), "Not a directory", true},
      {At("loop"), "Too many levels of symbolic links", false},
  };
  std::ofstream(At("plain.txt")) << "abc";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    std::string whyNot;
    EXPECT_EQ(OpenRegularFile(c.path, &whyNot), -1);
    EXPECT_EQ(whyNot, c.whyNot);
    EXPECT_EQ(OpenRegularFile(c.path), -1);  // the reason is optional
    whyNot.clear();
    EXPECT_FALSE(IsRegularFile(c.path, &whyNot));
    EXPECT_EQ(whyNot, c.whyNot);
    EXPECT_FALSE(IsRegularFile(c.path));
    EXPECT_EQ(NameIsMissing(c.path), c.missing);
  }
}

// A save written in place opens the file for writing as it is: nothing
// emptied, nothing created, and writes that wait as any file's.
TEST_F(RegularFileTest, OpensARegularFileForWritingAsItIs) {
  std::ofstream(At("job.ptv")) << "earlier";
  const int fd = OpenRegularFileOrThrow(At("job.ptv"), FileAccess::kWrite, "job.ptv");
  ASSERT_GE(fd, 0);
  EXPECT_EQ(fcntl(fd, F_GETFL) & (O_ACCMODE | O_NONBLOCK), O_WRONLY);
  EXPECT_NE(fcntl(fd, F_GETFD) & FD_CLOEXEC, 0);
  EXPECT_EQ(write(fd, "E", 1), 1);
  close(fd);
  EXPECT_EQ(ReadTextLines(At("job.ptv")), std::vector<std::string>{"Earlier"});
  EXPECT_EQ(OpenRegularFile(At("absent"), nullptr, FileAccess::kWrite), -1);
  EXPECT_FALSE(std::filesystem::exists(At("absent")));
}

// The in-place save's open, met by whatever was put under the name after the
// save's checks: refused at once with the one reason. A FIFO is no regular
// file with a reader or without one (whose non-blocking open fails with
// ENXIO), and the open never waits for a reader to come; a FIFO's far end
// frees an open that waits, after kFreedAfter, so that the test fails
// instead of hanging.
TEST_F(RegularFileTest, OpenForWritingRefusesWhatIsNoRegularFileAtOnce) {
  constexpr auto kFreedAfter = std::chrono::seconds(10);
  std::filesystem::create_directory(At("folder"));
  struct Case {
    const char* what;
    std::string path;
    std::optional<FifoReader> fifo;  // the far end of a FIFO made at path
    std::string whyNot;
  };
  std::vector<Case> cases = {
      {"a FIFO nobody reads", At("lonely.fifo"), FifoReader::kNone, kNotRegularFileText},
      {"a FIFO with a reader", At("read.fifo"), FifoReader::kLeavesAfterAFewBytes, kNotRegularFileText},
      {"a socket", MakeSocket("socket"), std::nullopt, kNotRegularFileText},
      {"a folder", At("folder"), std::nullopt, "Is a directory"},
  };
  // A device of the test's own: none of the machine's is opened for writing.
  const std::string whyNoDevice = MakeFullDeviceNode(At("full"));
  if (whyNoDevice.empty())
    cases.push_back({"a device", At("full"), std::nullopt, kNotRegularFileText});
  else
    std::printf("a device is not tried: %s\n", whyNoDevice.c_str());
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::optional<FifoFarEnd> far;
    if (c.fifo) far.emplace(c.path, *c.fifo, kFreedAfter);
    std::string whyNot;
    EXPECT_EQ(OpenRegularFile(c.path, &whyNot, FileAccess::kWrite), -1);
    EXPECT_EQ(whyNot, c.whyNot);
    try {
      OpenRegularFileOrThrow(c.path, FileAccess::kWrite, "job.ptv");
      ADD_FAILURE() << "opened";
    } catch (const EInOutError& error) {
      EXPECT_EQ(error.Message(), "job.ptv: " + c.whyNot);
    }
    if (far) {
      EXPECT_FALSE(far->Finish()) << "the open waited for a reader";
      EXPECT_EQ(far->BytesTaken(), 0u);
    }
  }
}

TEST_F(RegularFileTest, TextLinesOfAFifoAreUnreadable) {
  ASSERT_EQ(mkfifo(At("settings.ini").c_str(), 0600), 0);
  try {
    ReadTextLines(At("settings.ini"));
    ADD_FAILURE() << "read a FIFO as a text file";
  } catch (const EInOutError& error) {
    EXPECT_EQ(error.Message(), At("settings.ini") + ": not a regular file");
  }
}

}  // namespace
