/*
 * Fetches named files from the server list's current server through the FileTransport.
 * GetFileWithRetry retries, waits between attempts and moves to other servers. FetchChecked keeps
 * the fetched file held open while its size and signature are checked. EnsureFile fetches only
 * when the present file fails those checks, and GetNewerStampedFile only when a remote stamp
 * differs from the destination's modification time; both fetch into a fresh working copy and then
 * copy it over the destination. Every failed fetch removes the file it wrote.
 */
#include "network/downloader.h"

#include <algorithm>
#include <climits>
#include <cstdio>
#include <cstring>

#include "base/byte_stream.h"
#include "base/file_actions.h"
#include "base/sleep.h"
#include "signature/file_signature.h"
#include "system/working_files.h"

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

uint32_t Downloader::GetFileWithRetry(const std::string& destination, const std::string& name,
                                      int64_t expected_size) {
  uint32_t result = 0;
  // With retries at 2, the first server gets three attempts (budget 2, 1, 0). After that the
  // budget stays at or below zero, so each later server gets a single attempt.
  int budget = retries;  // not renewed when the server changes
  int servers_tried = 0;
  bool waited = false;
  while (servers_.HasCurrentServer()) {
    result = transport_.GetFile(destination, servers_.ServerUrl(name), expected_size);
    if (result == 0) return 0;
    // A failed attempt's partial file is removed, so that a failure leaves nothing at the
    // destination.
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
    // The first wait is pause seconds and every later wait is twice that; a negative pause waits
    // zero.
    const int seconds = waited ? 2 * pause : pause;
    waited = true;
    wait(static_cast<uint32_t>(std::max(seconds, 0)) * 1000u);
  }
  if (result != 0 && servers_tried != 0)
    log_.Log(lvl::min, cat::internet, "tried %d servers to get file '%s', but failed (0x%08X)",
             servers_tried, name.c_str(), result);
  return result;
}

uint32_t Downloader::FetchChecked(const std::string& destination, const std::string& name,
                                  int64_t expected_size, const uint8_t* expected_signature,
                                  int signature_mode, HeldForReading* held) {
  uint32_t result = GetFileWithRetry(destination, name, expected_size);
  if (result == 0) {
    // Held from here on: the size and signature checked are those of what the caller copies.
    result = held->Open(destination);
    if (result == 0) {
      // A file that opens but has another size or a failing signature becomes kSetupPackageBroken;
      // every failure closes the hold and deletes the destination.
      if (held->Size() == expected_size &&
          VerifyFileSignature(destination, expected_signature, signature_mode, nullptr))
        return 0;
      result = kSetupPackageBroken;
    }
  }
  held->Close();
  RemoveFile(destination);
  return result;
}

uint32_t Downloader::FetchVerified(const std::string& destination, const std::string& name,
                                   int64_t expected_size, const uint8_t* expected_signature,
                                   int signature_mode) {
  HeldForReading held;
  return FetchChecked(destination, name, expected_size, expected_signature, signature_mode, &held);
}

uint32_t Downloader::EnsureFile(const std::string& destination, const std::string& name,
                                int64_t size, const uint8_t* expected_signature,
                                int signature_mode) {
  // A size of zero selects the stamp-driven fetch, which has no expected signature.
  if (size == 0) return GetNewerStampedFile(destination, name, signature_mode, nullptr);

  FileStream present;
  if (present.OpenRead(destination)) {
    // The stream is closed before the signature check, which works from the path; the present file
    // stands only if both checks pass.
    const bool size_matches = present.Size() == size;
    present.Close();
    if (size_matches && VerifyFileSignature(destination, expected_signature, signature_mode, nullptr))
      return 0;
  }

  // The total is reported only once a download is actually going to happen.
  if (progress_) progress_(kProgressOverallTotal, size, std::string());
  std::string fetched;
  if (const uint32_t made = FreshWorkingCopy(&fetched)) return made;
  HeldForReading held;
  uint32_t result = FetchChecked(fetched, name, size, expected_signature, signature_mode, &held);
  // The copy is made while the hold is still open, so the bytes copied are the ones that were
  // checked.
  if (result == 0) result = CopyFileOver(fetched, destination);
  held.Close();
  // On success the working copy stays in place; working_copy_ records it, and the next
  // FreshWorkingCopy removes it.
  if (result != 0) RemoveFile(fetched);
  return result;
}

uint32_t Downloader::FreshWorkingCopy(std::string* path) {
  // The last fetch's copy goes first, so that the usual name is free again.
  if (!working_copy_.empty()) RemoveFile(working_copy_);
  working_copy_.clear();
  const uint32_t made = CreateFreshFile(temp_folder, kFetchedFileName, path);
  if (made == 0) working_copy_ = *path;
  return made;
}

uint32_t Downloader::GetNewerStampedFile(const std::string& destination, const std::string& name,
                                         int signature_mode, const char* comment_prefix) {
  const std::string url = servers_.ServerUrl(name);
  int64_t remote_stamp = kNoStamp;
  int64_t local_stamp = 0;
  // A destination whose time cannot be read counts as stamp 0.
  if (!FileModificationTime(destination, &local_stamp)) local_stamp = 0;

  if (BeginsWith(url, kHttpScheme)) {
    std::string stamp_file;
    if (const uint32_t made = CreateFreshFile(temp_folder, kFetchedStampName, &stamp_file))
      return made;
    // The stamp is tried once, with no expected size and a size cap, and without the retry loop.
    const uint32_t fetched = transport_.GetFile(stamp_file, url + kStampSuffix, -1, kStampSizeLimit);
    HeldForReading held;
    FileStream stamp;
    bool stamp_read = false;
    if (fetched == 0 && held.Open(stamp_file) == 0 && stamp.OpenRead(stamp_file)) {
      // One extra zeroed byte keeps the at most 32 bytes read zero-terminated for ReadStamp;
      // "12345\n" gives 12345.
      char text[kMaxStampBytes + 1] = {};
      size_t done = 0;
      stamp.Read(text, static_cast<size_t>(std::min<int64_t>(kMaxStampBytes, stamp.Size())), &done);
      stamp.Close();
      remote_stamp = ReadStamp(text);
      stamp_read = true;
    }
    held.Close();
    RemoveFile(stamp_file);
    // Credentials are the user's to give: no other server would do better.
    if (fetched == kSetupProxyNeedsAuth) return fetched;
    // If the stamp could not be read, remote_stamp stays kNoStamp and the file itself is fetched.
    if (stamp_read && local_stamp == remote_stamp) return 0;
  } else {
    const std::string source = SourcePath(url);
    int64_t source_time = 0;
    // An unreadable source keeps kNoStamp, which a local stamp of 0 does not equal, so a fetch is
    // attempted.
    if (FileModificationTime(source, &source_time)) remote_stamp = source_time;
    if (local_stamp == remote_stamp) return 0;
  }

  // A fresh file: without a current server nothing is fetched, and neither an earlier fetch's
  // file nor one someone else left at the name may stand in.
  std::string fetched;
  if (const uint32_t made = FreshWorkingCopy(&fetched)) return made;
  // A size of -1 leaves the size unchecked; the empty-file and signature tests below take its
  // place.
  uint32_t result = GetFileWithRetry(fetched, name, -1);
  if (result != 0) {
    log_.Log(lvl::min, cat::file, "GetNewerStampedFile:GetFileWithRetry failed: %s, %s, error: 0x%08X",
             fetched.c_str(), name.c_str(), result);
    RemoveFile(fetched);
    return result;
  }
  // Held from the check until the copy is made.
  HeldForReading held;
  result = held.Open(fetched);
  if (result != 0) {
    log_.Log(lvl::min, cat::file, "GetNewerStampedFile:_tstat failed: %s, %s, error: 0x%08X",
             fetched.c_str(), name.c_str(), result);
    RemoveFile(fetched);
    return result;
  }
  if (held.Size() <= 0) {
    result = 2;  // ERROR_FILE_NOT_FOUND: an empty file stands for none
  } else if (!VerifyFileSignature(fetched, nullptr, signature_mode, comment_prefix)) {
    result = kSetupPackageBroken;
  } else {
    result = CopyFileOver(fetched, destination);
    if (result != 0)
      log_.Log(lvl::min, cat::file,
               "GetNewerStampedFile:compatCopyFile failed: %s, %s, error: 0x%08X", fetched.c_str(),
               destination.c_str(), result);
  }
  held.Close();
  if (result != 0) {
    RemoveFile(fetched);
    return result;
  }
  // The destination takes the remote time only when one was learned, so the next run's comparison
  // finds them equal and skips the fetch.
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
