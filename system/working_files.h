// The downloader's working files in the run's temporary folder, where someone else may have
// left a file of a name the engine uses, or hold one open.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

namespace vrq {

// The names a working file may take in `folder`: `name`, then "<name>.1" to "<name>.99".
// `create` tries one full path: 0 when it made the file there, else the Windows error; the next
// name is tried only while the names are taken. 0 with `path` set, or the usual name's error.
uint32_t CreateUnderFreeName(const std::string& folder, const std::string& name,
                             const std::function<uint32_t(const std::string&)>& create,
                             std::string* path);

// Makes an empty file `name` in the folder, or "<name>.1", "<name>.2", ... when that name is
// taken, only where no file was; `path` gets the name made. 0 or the error of the usual name.
uint32_t CreateFreshFile(const std::string& folder, const std::string& name, std::string* path);

// Holds a fetched file from its check until it has been copied: others may still read it, but
// nobody may write, rename or delete it meanwhile, and it cannot be had while anyone holds it
// open for writing, so what is copied is what was checked. (Windows; elsewhere the file is
// only held open.)
class HeldForReading {
 public:
  HeldForReading() = default;
  ~HeldForReading();
  HeldForReading(const HeldForReading&) = delete;
  HeldForReading& operator=(const HeldForReading&) = delete;

  // 0 or the error (32 when someone holds the file open for writing).
  uint32_t Open(const std::string& path);
  // The size of the held file.
  int64_t Size() const;
  void Close();

 private:
  void* handle_ = nullptr;  // a Windows handle, or the descriptor + 1
};

}  // namespace vrq
