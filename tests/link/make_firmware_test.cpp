// make_firmware run as a user runs it: a separate process on real files. What
// it writes must load as the image it was asked for; what it refuses leaves
// no image behind.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <ostream>
#include <string>
#include <vector>

#include "console/support/build_dir.h"
#include "link/firmware.h"
#include "shared/state.h"
#include "support/temp_folder.h"
#include "support/tool_run.h"

namespace {

using Bytes = std::vector<uint8_t>;

// Fills n bytes with i * 13 + (i >> 7), cut to a byte, so a shifted or reordered copy does not
// match: i = 1 gives 13, and i = 128 gives 1665, which wraps to 129.
Bytes PatternBody(size_t n) {
  Bytes body(n);
  for (size_t i = 0; i < n; ++i) body[i] = static_cast<uint8_t>(i * 13 + (i >> 7));
  return body;
}

// Each test gets a fresh temporary folder holding the body the tool reads and the image it may
// write.
class MakeFirmwareTest : public ::testing::Test {
 protected:
  // Every argument is passed single-quoted, so blanks and empty texts stay
  // arguments of their own.
  static ToolRun MakeFirmware(const std::vector<std::string>& arguments) {
    std::string command = TestBuildDir() + "/tools/make_firmware";
    for (const std::string& argument : arguments) command += " '" + argument + "'";
    return RunTool(command);
  }

  // Writes the body in binary mode and returns its path, so a call can stand inside an argument
  // list; an empty body leaves an empty file, not a missing one.
  std::string WriteBody(const Bytes& body) {
    std::ofstream(body_, std::ios::binary)
        .write(reinterpret_cast<const char*>(body.data()), static_cast<std::streamsize>(body.size()));
    return body_;
  }

  // strnlen stops at the field's size, so a version that fills the whole field with no terminator,
  // such as "V1.7.123", still reads back whole.
  static std::string Version() { return std::string(g.FirmwareVersion, strnlen(g.FirmwareVersion, sizeof g.FirmwareVersion)); }

  TempFolder folder_{"orv_mkfw_"};
  std::string body_ = folder_.File("body.bin");
  std::string image_ = folder_.File("GenXBEM.FWR");
};

struct ImageCase {
  const char* name;
  size_t bodyBytes;
  const char* version;
  const char* firmwareEnd;  // nullptr: the tool's default
  // With no end given, the expected end is 4096 + body length - 1, so a 9000-byte body ends at
  // 13095; the explicit "0x8FFF" gives 36863.
  uint32_t expectedEnd;
};
void PrintTo(const ImageCase& c, std::ostream* os) { *os << c.name; }

const ImageCase kImageCases[] = {
    {"ShortVersionDefaultEnd", 9000, "V1.7", nullptr, 4096 + 9000 - 1},
    {"EightCharacterVersion", 2048, "V1.7.123", nullptr, 4096 + 2048 - 1},
    {"VAlone", 16, "V", nullptr, 4096 + 16 - 1},
    {"EveryPunctuationButComma", 100, "V!~-_.+", "0x8FFF", 36863},
    {"LargestBody", kFirmwareBodyLengthMax, "V9.9", nullptr, kFirmwareEndMax},
};

class MakeFirmwareImageTest : public MakeFirmwareTest, public ::testing::WithParamInterface<ImageCase> {};

TEST_P(MakeFirmwareImageTest, TheImageLoadsWithItsBodyVersionAndEnd) {
  const ImageCase& c = GetParam();
  const Bytes body = PatternBody(c.bodyBytes);
  std::vector<std::string> arguments = {WriteBody(body), c.version, image_};
  // The end is passed as a fourth argument only when the case names one; otherwise the tool picks
  // its default.
  if (c.firmwareEnd) arguments.push_back(c.firmwareEnd);
  const ToolRun run = MakeFirmware(arguments);
  ASSERT_EQ(run.status, 0) << run.output;
  // A run that succeeds prints nothing.
  EXPECT_EQ(run.output, "");

  // Reads the written file back through the program's own loader, which sets the globals checked
  // below.
  LoadFirmwareImage(image_);
  EXPECT_EQ(g.ImageValid, 1);
  EXPECT_EQ(Version(), c.version);
  EXPECT_EQ(FirmwareEnd, c.expectedEnd);
  EXPECT_EQ(FirmwareBodyLength, c.bodyBytes);
  // Only the first body.size() bytes of the loaded image are compared with the pattern.
  EXPECT_EQ(Bytes(FirmwareImage, FirmwareImage + body.size()), body);
}

// Each case's name becomes the test's name, so a failure names the case that broke.
INSTANTIATE_TEST_SUITE_P(Images, MakeFirmwareImageTest, ::testing::ValuesIn(kImageCases),
                         [](const auto& info) { return std::string(info.param.name); });

enum class BodyKind { kFile, kEmpty, kTooLarge, kMissing, kFolder, kFifo };

struct RefusalCase {
  const char* name;
  BodyKind body;
  const char* version;
  const char* says;
};
void PrintTo(const RefusalCase& c, std::ostream* os) { *os << c.name; }

const RefusalCase kRefusalCases[] = {
    // The program's own rule, in the words its log uses for a loaded image.
    {"EmptyVersion", BodyKind::kFile, "", "make_firmware: version \"\" does not begin with 'V'\n"},
    {"VersionWithoutV", BodyKind::kFile, "1.7", "make_firmware: version \"1.7\" does not begin with 'V'\n"},
    {"LowerCaseV", BodyKind::kFile, "v1.7", "does not begin with 'V'"},
    {"VersionCut", BodyKind::kFile, "V1.7.12345", "version \"V1.7.12345\" is longer than 8 characters"},
    {"NonAsciiVersion", BodyKind::kFile, "V1.7\xC3\xA9", "\"V1.7\\xC3\\xA9\" holds a byte that is no printable ASCII"},
    {"ControlCharacter", BodyKind::kFile, "V1.7\t", "\"V1.7\\x09\" holds a byte that is no printable ASCII"},
    {"BlankInVersion", BodyKind::kFile, "V1 7", "make_firmware: version \"V1 7\" holds a blank\n"},
    {"CommaInVersion", BodyKind::kFile, "V1,7", "version \"V1,7\" holds a comma"},
    // Header and key bytes alone would be sent and logged as an upgrade.
    {"EmptyBody", BodyKind::kEmpty, "V2.0", "body is empty"},
    {"BodyTooLarge", BodyKind::kTooLarge, "V1.7", "larger than the 61328 bytes"},
    {"MissingBody", BodyKind::kMissing, "V1.7", "No such file"},
    {"FolderAsBody", BodyKind::kFolder, "V1.7", "not a regular file"},
    // Nobody writes the FIFO: a blocking open would hang the tool.
    {"FifoAsBody", BodyKind::kFifo, "V1.7", "not a regular file"},
};

class MakeFirmwareRefusalTest : public MakeFirmwareTest, public ::testing::WithParamInterface<RefusalCase> {};

TEST_P(MakeFirmwareRefusalTest, SaysWhyAndWritesNoImage) {
  const RefusalCase& c = GetParam();
  switch (c.body) {
    // The version cases get a valid 4000-byte body, so only the version can cause the refusal.
    case BodyKind::kFile: WriteBody(PatternBody(4000)); break;
    case BodyKind::kEmpty: WriteBody({}); break;
    // One byte more than the LargestBody image case, which the tool accepts.
    case BodyKind::kTooLarge: WriteBody(PatternBody(kFirmwareBodyLengthMax + 1)); break;
    // Nothing is created, so the body path does not exist.
    case BodyKind::kMissing: break;
    case BodyKind::kFolder: std::filesystem::create_directory(body_); break;
    // ASSERT stops the case here if the FIFO cannot be made.
    case BodyKind::kFifo: ASSERT_EQ(mkfifo(body_.c_str(), 0600), 0); break;
  }
  const ToolRun run = MakeFirmware({body_, c.version, image_});
  // A refused input exits with 1; wrong arguments exit with 2 instead.
  EXPECT_EQ(run.status, 1) << run.output;
  // Every refusal starts with the tool's name, whatever the reason.
  EXPECT_NE(run.output.find("make_firmware: "), std::string::npos) << run.output;
  EXPECT_NE(run.output.find(c.says), std::string::npos) << run.output;
  // A refusal must not leave an image behind, not even a partial one.
  EXPECT_FALSE(std::filesystem::exists(image_));
}

INSTANTIATE_TEST_SUITE_P(Refusals, MakeFirmwareRefusalTest, ::testing::ValuesIn(kRefusalCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(MakeFirmwareTest, WrongArgumentsShowTheUsage) {
  WriteBody(PatternBody(100));
  const ToolRun tooFew = MakeFirmware({body_, "V1.0"});
  EXPECT_EQ(tooFew.status, 2);
  EXPECT_NE(tooFew.output.find("usage:"), std::string::npos) << tooFew.output;
  EXPECT_EQ(MakeFirmware({body_, "V1.0", image_, "0x8FFF", "extra"}).status, 2);
  // 4095 is one below 4096, where the default ends are counted from; 36864 and 0x9000 are the same
  // value, one past the 0x8FFF accepted above; "12ab" is not a number; "" stays an argument
  // because of the quoting.
  for (const char* end : {"4095", "36864", "0x9000", "12ab", ""}) {
    const ToolRun run = MakeFirmware({body_, "V1.0", image_, end});
    EXPECT_EQ(run.status, 2) << end << ": " << run.output;
    EXPECT_NE(run.output.find("FIRMWARE_END"), std::string::npos) << run.output;
  }
  // None of the usage errors above writes an image.
  EXPECT_FALSE(std::filesystem::exists(image_));
}

}  // namespace
