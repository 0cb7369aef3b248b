// The byte stream over one handle that the update service checks its held program through and
// the downloader's working file is written and read through.
#include <gtest/gtest.h>
#include <windows.h>

#include <string>

#include "system/exclusive_file_win.h"
#include "system/handle_stream_win.h"
#include "system/handles.h"
#include "tests/native/temp_folder.h"

namespace vrq {
namespace {

TEST(HandleStream, ReadsTheCallersFileAndNeverWritesIt) {
  test::TempFolder scratch;
  const std::string path = scratch.path() + "\\held.exe";
  test::WriteWholeFile(path, "0123456789");
  ScopedHandle file(CreateFileA(path.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                                OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
  ASSERT_TRUE(file);
  // The stream starts at the beginning wherever the caller left the handle.
  SetFilePointer(file.get(), 7, nullptr, FILE_BEGIN);
  {
    HandleStream stream(file.get());
    EXPECT_EQ(stream.Size(), 10);
    char buffer[4] = {};
    size_t done = 0;
    ASSERT_TRUE(stream.Read(buffer, 3, &done));
    EXPECT_EQ(std::string(buffer, done), "012");
    ASSERT_TRUE(stream.Seek(-2, kSeekEnd));
    ASSERT_TRUE(stream.Read(buffer, 4, &done));
    EXPECT_EQ(std::string(buffer, done), "89");
    EXPECT_EQ(stream.Position(), 10);
    ASSERT_TRUE(stream.Seek(-6, kSeekCurrent));
    EXPECT_EQ(stream.Position(), 4);
    EXPECT_FALSE(stream.Seek(-5, kSeekCurrent));
    EXPECT_EQ(stream.Position(), 4);
    // The handle could write, the stream does not.
    EXPECT_FALSE(stream.Write("xx", 2, &done));
    EXPECT_EQ(done, 0u);
    uint8_t* rest = stream.ReadAlloc(8);
    ASSERT_NE(rest, nullptr);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(rest), 8), std::string("456789\0\0", 8));
    stream.FreeAlloc(rest);
  }
  // The handle stays the caller's.
  char first = 0;
  DWORD got = 0;
  SetFilePointer(file.get(), 0, nullptr, FILE_BEGIN);
  EXPECT_TRUE(ReadFile(file.get(), &first, 1, &got, nullptr));
  EXPECT_EQ(first, '0');
  file.reset();
  EXPECT_EQ(test::ReadWholeFile(path), "0123456789");
}

TEST(HandleStream, ExclusiveFileIsWrittenAndReadBackThroughIt) {
  test::TempFolder scratch;
  ExclusiveFile file;
  ASSERT_EQ(file.Create(scratch.path(), "transfer.tmp"), 0u);
  size_t done = 0;
  ASSERT_TRUE(file.Write("abcdef", 6, &done));
  EXPECT_EQ(done, 6u);
  EXPECT_EQ(file.Size(), 6);
  ASSERT_TRUE(file.Seek(2, kSeekSet));
  ASSERT_TRUE(file.Write("XY", 2, &done));
  EXPECT_EQ(file.Size(), 6);  // written over, not longer
  ASSERT_TRUE(file.Seek(0, kSeekEnd));
  ASSERT_TRUE(file.Write("gh", 2, &done));
  EXPECT_EQ(file.Size(), 8);
  // A copy reads from the start and leaves the stream where it was.
  ASSERT_TRUE(file.Seek(3, kSeekSet));
  const std::string copy = scratch.path() + "\\copy.vpu";
  ASSERT_EQ(file.CopyTo(copy), 0u);
  EXPECT_EQ(test::ReadWholeFile(copy), "abXYefgh");
  EXPECT_EQ(file.Position(), 3);
  char buffer[8] = {};
  ASSERT_TRUE(file.Read(buffer, 8, &done));
  EXPECT_EQ(std::string(buffer, done), "Yefgh");
  ASSERT_TRUE(file.Truncate());
  EXPECT_EQ(file.Size(), 0);
  EXPECT_EQ(file.Position(), 0);
  ASSERT_TRUE(file.Write("z", 1, &done));
  ASSERT_TRUE(file.Flush());
  EXPECT_EQ(test::ReadWholeFile(file.path()), "z");
  // Once removed, nothing reads or writes through the closed handle, not even when the system
  // gives its number to the next file opened.
  const std::string other = scratch.path() + "\\other.txt";
  test::WriteWholeFile(other, "other");
  const std::string path = file.path();
  file.Remove();
  ScopedHandle next(CreateFileA(other.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                                OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
  ASSERT_TRUE(next);
  EXPECT_EQ(GetFileAttributesA(path.c_str()), INVALID_FILE_ATTRIBUTES);
  EXPECT_FALSE(file.Read(buffer, 1, &done));
  EXPECT_FALSE(file.Write("z", 1, &done));
  next.reset();
  EXPECT_EQ(test::ReadWholeFile(other), "other");
}

// A stream over a handle of its own, as the downloader's working file is, whatever the handle.
class AttachedStream : public HandleStream {
 public:
  AttachedStream(HANDLE file, int64_t size) { Attach(file, size); }
};

// A write the system refuses names the system's reason, for the downloader to report it.
TEST(HandleStream, ARefusedWriteKeepsTheSystemsReason) {
  test::TempFolder scratch;
  const std::string path = scratch.path() + "\\read_only_handle.tmp";
  test::WriteWholeFile(path, "abc");
  ScopedHandle file(CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                                OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
  ASSERT_TRUE(file);
  AttachedStream stream(file.get(), 3);
  EXPECT_EQ(stream.error(), 0u);
  size_t done = 0;
  SetLastError(NO_ERROR);
  EXPECT_FALSE(stream.Write("xyz", 3, &done));
  EXPECT_EQ(done, 0u);
  EXPECT_EQ(stream.error(), static_cast<uint32_t>(ERROR_ACCESS_DENIED));
  // A stream over a caller's handle writes nothing, and says why.
  HandleStream callers(file.get());
  EXPECT_FALSE(callers.Write("x", 1, &done));
  EXPECT_NE(callers.error(), 0u);
  file.reset();
  EXPECT_EQ(test::ReadWholeFile(path), "abc");
}

}  // namespace
}  // namespace vrq
