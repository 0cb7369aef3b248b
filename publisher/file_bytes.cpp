#include "publisher/file_bytes.h"

#include <cstdio>
#include <filesystem>

namespace vrq {
namespace {

// Writes everything and closes the file; the close reports what buffering held back.
bool WriteAndClose(std::FILE* file, const void* data, size_t length) {
  const bool written = std::fwrite(data, 1, length, file) == length;
  return std::fclose(file) == 0 && written;
}

bool WriteWhole(const std::string& path, const void* data, size_t length) {
  std::FILE* file = std::fopen(path.c_str(), "wb");
  if (!file) return false;
  if (WriteAndClose(file, data, length)) return true;
  std::remove(path.c_str());
  return false;
}

}  // namespace

bool ReadFileBytes(const std::string& path, std::vector<uint8_t>* bytes) {
  std::FILE* file = std::fopen(path.c_str(), "rb");
  if (!file) return false;
  bytes->clear();
  uint8_t block[65536];
  size_t got;
  while ((got = std::fread(block, 1, sizeof block, file)) > 0) bytes->insert(bytes->end(), block, block + got);
  const bool complete = !std::ferror(file);  // a folder opens, then fails to read
  std::fclose(file);
  return complete;
}

bool WriteFileBytes(const std::string& path, const std::vector<uint8_t>& bytes) {
  return WriteWhole(path, bytes.data(), bytes.size());
}

bool WriteFileText(const std::string& path, const std::string& text) {
  return WriteWhole(path, text.data(), text.size());
}

bool AppendFileText(const std::string& path, const std::string& text) {
  std::error_code error;
  const auto length = std::filesystem::file_size(path, error);
  if (error) return false;
  std::FILE* file = std::fopen(path.c_str(), "ab");
  if (!file) return false;
  if (WriteAndClose(file, text.data(), text.size())) return true;
  std::filesystem::resize_file(path, length, error);
  return false;
}

}  // namespace vrq
