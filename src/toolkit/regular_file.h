#pragma once
// Opening a file that must be an ordinary file on disk: the settings file, the
// firmware image, data and project files, and a save written in place. A
// FIFO, a device or a socket under that name is refused at once and never
// waited on: opening a FIFO that nobody holds the other end of, or reading a
// terminal, would hold the GUI thread without end.

#include <cstddef>
#include <string>

// The reason given for a name that is there but is no regular file.
inline constexpr const char* kNotRegularFileText = "not a regular file";

// What a regular file is opened for: reading, or writing over what it holds
// (it is neither created nor emptied).
enum class FileAccess { kRead, kWrite };

// Opens the regular file at `path` (links followed) without waiting: the open
// is non-blocking, the type is checked on the open descriptor, then the
// descriptor is made blocking again as for any file. A name that is no
// regular file gives kNotRegularFileText, also where the non-blocking open
// itself fails for it (ENXIO: a FIFO without a reader opened for writing, a
// socket). Returns the descriptor, close-on-exec, which the caller closes; -1
// when the file cannot be opened or is no regular file, with `whyNot` (when
// given) set to the system's reason (errno stays the open's) or
// kNotRegularFileText.
int OpenRegularFile(const std::string& path, std::string* whyNot = nullptr, FileAccess access = FileAccess::kRead);

// OpenRegularFile, with a failure thrown as EInOutError naming `named` (the
// name the user gave): kNotRegularFileText or the system's reason.
int OpenRegularFileOrThrow(const std::string& path, FileAccess access, const std::string& named);

// Whether `path` (links followed) names a regular file; asks without opening.
// When it does not, `whyNot` (when given) is set to the system's reason when
// the name cannot be looked up, else kNotRegularFileText.
bool IsRegularFile(const std::string& path, std::string* whyNot = nullptr);

// Whether nothing is under `path` (links followed, so a link to nothing counts
// as nothing); asks without opening. A name that is there is not missing,
// whatever it is and whether or not it can be read: a FIFO, a device, a
// folder, a file the user may not read.
bool NameIsMissing(const std::string& path);

// Whether the errno of a failed stat or lstat says that nothing is under the
// name (ENOENT, or ENOTDIR for a path through a file), as against a name that
// is there but cannot be reached.
bool IsNoSuchNameError(int error);

// An open regular file, read in pieces; closed when destroyed.
class RegularFileReader {
public:
  // Throws EInOutError when `path` cannot be opened or is no regular file.
  explicit RegularFileReader(const std::string& path);
  ~RegularFileReader();
  RegularFileReader(const RegularFileReader&) = delete;
  RegularFileReader& operator=(const RegularFileReader&) = delete;

  // Reads up to `count` bytes into `into`; 0 at the end of the file. Throws
  // EInOutError when the read fails.
  size_t Read(char* into, size_t count);

private:
  std::string path_;
  int fd_;
};
