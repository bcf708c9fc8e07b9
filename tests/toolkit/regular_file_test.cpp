// Opening only regular files: whatever else sits under a name is refused at
// once, never waited on.
#include "toolkit/regular_file.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "support/temp_folder.h"
#include "toolkit/errors.h"
#include "toolkit/text_file.h"

namespace {

class RegularFileTest : public ::testing::Test {
protected:
  std::string At(const char* name) const { return folder_.File(name); }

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
