#include "network/downloader.h"

#include <algorithm>
#include <climits>
#include <cstdio>
#include <cstring>

#include "base/byte_stream.h"
#include "base/file_actions.h"
#include "base/path_join.h"
#include "base/sleep.h"
#include "signature/file_signature.h"

namespace vrq {
namespace {

constexpr char kHttpScheme[] = "http://";
constexpr char kFileScheme[] = "file://";
constexpr char kStampSuffix[] = ".stamp";
constexpr size_t kMaxStampBytes = 32;
constexpr int64_t kNoStamp = -1;

bool BeginsWith(const std::string& text, const char* prefix) {
  return text.compare(0, std::strlen(prefix), prefix) == 0;  // case-sensitive, as the transport
}

// A source that is not an "http://" URL as the transport copies it: without "file://", with
// the system's separators.
std::string SourcePath(const std::string& source) {
  std::string path = BeginsWith(source, kFileScheme) ? source.substr(std::strlen(kFileScheme)) : source;
#if defined(_WIN32)
  std::replace(path.begin(), path.end(), '/', '\\');
#endif
  return path;
}

// atoi's reading: leading blanks, a sign, the digits up to the first other byte; held to the
// range of int.
int64_t ReadStamp(const char* text) {
  while (*text == ' ' || (*text >= '\t' && *text <= '\r')) ++text;
  const bool minus = *text == '-';
  if (*text == '-' || *text == '+') ++text;
  int64_t value = 0;
  for (; *text >= '0' && *text <= '9'; ++text)
    value = std::min<int64_t>(value * 10 + (*text - '0'), static_cast<int64_t>(INT_MAX) + 1);
  value = minus ? -value : value;
  return std::max<int64_t>(INT_MIN, std::min<int64_t>(INT_MAX, value));
}

void RemoveFile(const std::string& path) { std::remove(path.c_str()); }

}  // namespace

Downloader::Downloader(SetupLog& log, FileTransport& transport, ProgressCallback progress)
    : wait(SleepMilliseconds), log_(log), transport_(transport), progress_(std::move(progress)),
      servers_(log) {}

std::string Downloader::TempFile(const char* name) const { return JoinFilePath(temp_folder, name); }

uint32_t Downloader::GetFileWithRetry(const std::string& destination, const std::string& name,
                                      int64_t expected_size) {
  uint32_t result = 0;
  int budget = retries;  // not renewed when the server changes
  int servers_tried = 0;
  bool waited = false;
  while (servers_.HasCurrentServer()) {
    result = transport_.GetFile(destination, servers_.ServerUrl(name), expected_size);
    if (result == 0) return 0;
    RemoveFile(destination);
    if (budget <= 0) {
      servers_.InvalidateCurrent();
      const bool selected = servers_.SelectAny(false);
      ++servers_tried;
      log_.Log(lvl::dbg, cat::internet, "while trying to get file '%s', error 0x%08X has occured, try %d",
               name.c_str(), result, servers_tried);
      if (!selected) break;
    }
    --budget;
    const int seconds = waited ? 2 * pause : pause;
    waited = true;
    wait(static_cast<uint32_t>(std::max(seconds, 0)) * 1000u);
  }
  if (result != 0 && servers_tried != 0)
    log_.Log(lvl::min, cat::internet, "tried %d servers to get file '%s', but failed (0x%08X)",
             servers_tried, name.c_str(), result);
  return result;
}

uint32_t Downloader::FetchVerified(const std::string& destination, const std::string& name,
                                   int64_t expected_size, int signature_mode) {
  uint32_t result = GetFileWithRetry(destination, name, expected_size);
  if (result == 0) {
    FileStream file;
    if (!file.OpenRead(destination)) {
      result = file.error();
    } else {
      const bool size_matches = file.Size() == expected_size;
      file.Close();
      if (size_matches && VerifyFileSignature(destination, nullptr, signature_mode, nullptr)) return 0;
      result = kSetupPackageBroken;
    }
  }
  RemoveFile(destination);
  return result;
}

uint32_t Downloader::EnsureFile(const std::string& destination, const std::string& name,
                                int64_t size, const uint8_t* expected_signature,
                                int signature_mode) {
  if (size == 0) return GetNewerStampedFile(destination, name, signature_mode, nullptr);

  FileStream present;
  if (present.OpenRead(destination)) {
    const bool size_matches = present.Size() == size;
    present.Close();
    if (size_matches && VerifyFileSignature(destination, expected_signature, signature_mode, nullptr))
      return 0;
  }

  if (progress_) progress_(kProgressOverallTotal, size, std::string());
  const std::string fetched = TempFile(kFetchedFileName);
  const uint32_t result = FetchVerified(fetched, name, size, signature_mode);
  if (result != 0) return result;
  if (!VerifyFileSignature(fetched, expected_signature, signature_mode, nullptr)) {
    RemoveFile(fetched);
    return kSetupPackageBroken;
  }
  const uint32_t copied = CopyFileOver(fetched, destination);
  if (copied != 0) RemoveFile(fetched);
  return copied;
}

uint32_t Downloader::GetNewerStampedFile(const std::string& destination, const std::string& name,
                                         int signature_mode, const char* comment_prefix) {
  const std::string url = servers_.ServerUrl(name);
  int64_t remote_stamp = kNoStamp;
  int64_t local_stamp = 0;
  if (!FileModificationTime(destination, &local_stamp)) local_stamp = 0;

  if (BeginsWith(url, kHttpScheme)) {
    const std::string stamp_file = TempFile(kFetchedStampName);
    const uint32_t fetched = transport_.GetFile(stamp_file, url + kStampSuffix, -1);
    // Credentials are the user's to give: no other server would do better.
    if (fetched == kSetupProxyNeedsAuth) return fetched;
    FileStream stamp;
    if (fetched == 0 && stamp.OpenRead(stamp_file)) {
      char text[kMaxStampBytes + 1] = {};
      size_t done = 0;
      stamp.Read(text, static_cast<size_t>(std::min<int64_t>(kMaxStampBytes, stamp.Size())), &done);
      stamp.Close();
      remote_stamp = ReadStamp(text);
      RemoveFile(stamp_file);
      if (local_stamp == remote_stamp) return 0;
    }
  } else {
    const std::string source = SourcePath(url);
    int64_t source_time = 0;
    if (FileModificationTime(source, &source_time)) remote_stamp = source_time;
    if (local_stamp == remote_stamp) return 0;
  }

  const std::string fetched = TempFile(kFetchedFileName);
  // Without a current server nothing is fetched: an earlier fetch's file must not stand in.
  RemoveFile(fetched);
  uint32_t result = GetFileWithRetry(fetched, name, -1);
  if (result != 0) {
    log_.Log(lvl::min, cat::file, "GetNewerStampedFile:GetFileWithRetry failed: %s, %s, error: 0x%08X",
             fetched.c_str(), name.c_str(), result);
    return result;
  }
  FileStream file;
  if (!file.OpenRead(fetched)) {
    log_.Log(lvl::min, cat::file, "GetNewerStampedFile:_tstat failed: %s, %s, error: 0x%08X",
             fetched.c_str(), name.c_str(), 0u);
    return file.error();
  }
  const int64_t size = file.Size();
  file.Close();
  if (size == 0) {
    RemoveFile(fetched);
    return 2;  // ERROR_FILE_NOT_FOUND: an empty file stands for none
  }
  if (!VerifyFileSignature(fetched, nullptr, signature_mode, comment_prefix)) {
    RemoveFile(fetched);
    return kSetupPackageBroken;
  }
  result = CopyFileOver(fetched, destination);
  if (result != 0) {
    RemoveFile(fetched);
    log_.Log(lvl::min, cat::file, "GetNewerStampedFile:compatCopyFile failed: %s, %s, error: 0x%08X",
             fetched.c_str(), destination.c_str(), result);
    return result;
  }
  if (remote_stamp != kNoStamp) {
    const uint32_t stamped = SetFileTimes(destination, remote_stamp);
    // The copy stands; the next run merely fetches it again.
    if (stamped != 0)
      log_.Log(lvl::min, cat::file, "GetNewerStampedFile:SetFileTimes failed: %s, error: 0x%08X",
               destination.c_str(), stamped);
  }
  return 0;
}

}  // namespace vrq
