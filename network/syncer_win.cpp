// The transport's state, the choice between its engines and the operations with their retry
// loops: GetFile, GetInetFile, compatCopyFile and SendStats.
#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "base/string_printf.h"
#include "network/connection_settings.h"
#include "network/syncer_libraries_win.h"
#include "system/exclusive_file_win.h"
#include "ui/string_ids.h"
#include "ui/string_table.h"

namespace vrq {
namespace {

constexpr char kHttpPrefix[] = "http://";
constexpr char kFilePrefix[] = "file://";
constexpr char kTransferFileName[] = "dld1.tmp";
constexpr int kAttempts = 5;

bool BeginsWith(const std::string& text, const char* prefix) {
  return text.compare(0, strlen(prefix), prefix) == 0;
}

bool WininetOnSearchPath() {
  char found[MAX_PATH];
  return SearchPathA(nullptr, "wininet.dll", nullptr, sizeof found, found, nullptr) != 0;
}

// FindFirstFileA, not GetFileAttributesExA: Windows 95 lacks the latter.
bool ReadFileSize(const std::string& path, int64_t* size) {
  WIN32_FIND_DATAA data;
  HANDLE find = FindFirstFileA(path.c_str(), &data);
  if (find == INVALID_HANDLE_VALUE) return false;
  FindClose(find);
  if (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) return false;
  *size = static_cast<int64_t>(data.nFileSizeHigh) << 32 | data.nFileSizeLow;
  return true;
}

// The counters are 32-bit, as the summary and the statistics report print them; they wrap
// rather than overflow.
int32_t AddWrapping(int32_t counter, int64_t amount) {
  return static_cast<int32_t>(static_cast<uint32_t>(counter) + static_cast<uint32_t>(amount));
}

}  // namespace

Syncer::Syncer(ProgressCallback progress, SetupLog* log)
    : progress_(std::move(progress)),
      log_(log),
      sockets_(new Sockets),
      library_(new Library) {
  proxy_.mode = WininetOnSearchPath() ? kConnectionSystemSettings : kConnectionNotChosen;
}

Syncer::~Syncer() {
  CloseWininet();
  StopWinsock();
}

void Syncer::Log(int level, int category, const char* format, ...) {
  if (!log_) return;
  va_list args;
  va_start(args, format);
  log_->LogV(level, category, format, args);
  va_end(args);
}

bool Syncer::Report(int code, int64_t value) {
  return !progress_ || progress_(code, value, std::string()) != kProgressCancel;
}

bool Syncer::StatusText(int string_id, const std::string& suffix) {
  std::string text = LoadRunString(string_id, language_);
  if (!suffix.empty()) text += " " + suffix;
  return !progress_ || progress_(kProgressStatusText, 0, text) != kProgressCancel;
}

bool Syncer::SupportsMode(int mode) const {
  if (mode == kConnectionDirect) return !proxy_auth_demanded_;
  if (mode == kConnectionSystemSettings) return WininetOnSearchPath();
  return true;
}

void Syncer::SetProxy(int mode, const char* host, int port) {
  // The next library request opens a handle with the new settings.
  CloseWininet();
  proxy_.SetProxy(mode, host, port, log_);
}

void Syncer::SetProxyCredentials(const char* user, const char* password) {
  proxy_.SetCredentials(user, password);
}

void Syncer::GetProxy(int* mode, std::string* host, int* port) const {
  if (mode) *mode = proxy_.mode;
  if (host) *host = proxy_.host;
  if (port) *port = proxy_.port;
}

void Syncer::GetProxyCredentials(std::string* user, std::string* password) const {
  if (user) *user = proxy_.user;
  if (password) *password = proxy_.password;
}

std::string Syncer::TransferFilePath() const {
  if (transfer_folder_.empty()) return kTransferFileName;
  const char last = transfer_folder_.back();
  return transfer_folder_ + (last == '\\' || last == '/' ? "" : "\\") + kTransferFileName;
}

bool Syncer::RetryAfterStatus(uint32_t status, const std::string& headers) {
  if (status != kHttpProxyAuthRequired) return false;
  // Only a proxy may ask for the proxy's credentials. Without one, a 407 comes from the server
  // (or from whatever a SOCKS proxy connected to): an ordinary HTTP error, which must neither
  // draw the password out nor take the direct connection away.
  if (proxy_.mode != kConnectionHttpProxy && proxy_.mode != kConnectionSystemSettings) return false;
  proxy_auth_demanded_ = true;
  if (proxy_.auth != kProxyAuthNone) return false;
  proxy_.auth = NoteProxyAuthenticate(headers);
  return !proxy_.user.empty();
}

uint32_t Syncer::GetFile(const std::string& destination, const std::string& source,
                         int64_t expected_size, int64_t size_limit) {
  const size_t separator = source.find_last_of("/\\");
  const std::string name = separator == std::string::npos ? source : source.substr(separator + 1);
  if (!StatusText(IDS_DOWNLOADING_FILE, name)) return kAttemptCancelled;

  const DWORD start = GetTickCount();
  const uint32_t result = BeginsWith(source, kHttpPrefix)
                              ? GetInetFile(destination, source, expected_size, size_limit)
                              : compatCopyFile(destination, source, expected_size);
  const DWORD elapsed = GetTickCount() - start;
  if (result != 0) return result;

  int64_t size = 0;
  if (ReadFileSize(destination, &size)) {
    files_ = AddWrapping(files_, 1);
    bytes_ = AddWrapping(bytes_, size);
    milliseconds_ = AddWrapping(milliseconds_, elapsed);
  }
  return StatusText(IDS_FILE_DOWNLOADED, name) ? 0 : kAttemptCancelled;
}

uint32_t Syncer::compatCopyFile(const std::string& destination, const std::string& source,
                                int64_t expected_size) {
  std::string path = BeginsWith(source, kFilePrefix) ? source.substr(strlen(kFilePrefix)) : source;
  for (char& c : path)
    if (c == '/') c = '\\';
  if (!CopyFileA(path.c_str(), destination.c_str(), FALSE)) {
    const uint32_t error = GetLastError();
    Log(lvl::vrb, cat::general, "compatCopyFile( %s, %s ) failed with error 0x%08X", path.c_str(),
        destination.c_str(), error);
    return error;
  }
  return Report(kProgressBlock, expected_size) ? 0 : kAttemptCancelled;
}

uint32_t Syncer::GetInetFile(const std::string& destination, const std::string& url,
                             int64_t expected_size, int64_t size_limit) {
  // A name of its own in the transfer folder, made here and held against other writers from the
  // first byte to the copy: a file someone left at the usual name, or holds open, never gets
  // the download, and nobody can change it between the transfer and the copy.
  ExclusiveFile transfer;
  if (uint32_t error = transfer.Create(transfer_folder_, kTransferFileName)) {
    // A missing folder reads as a missing file, as the C run time has always reported it here.
    if (error == ERROR_PATH_NOT_FOUND) error = ERROR_FILE_NOT_FOUND;
    Log(lvl::min, cat::package, "ERROR:GetInetFile, CreateFile( \"%s\") returned 0x%08X",
        TransferFilePath().c_str(), error);
    return error;
  }

  int result = Report(kProgressDownloadBegins, 0) ? kAttemptOk : kAttemptCancelled;
  for (int attempt = 1; attempt <= kAttempts && result != kAttemptCancelled; ++attempt) {
    // A retry starts the file afresh: bytes of a broken attempt would corrupt it.
    if (attempt > 1 && !transfer.Truncate()) {
      last_status_ = GetLastError() != 0 ? GetLastError() : ERROR_WRITE_FAULT;
      Log(lvl::min, cat::package, "ERROR:GetInetFile, CreateFile( \"%s\") returned 0x%08X",
          transfer.path().c_str(), last_status_);
      result = kAttemptLocalFailure;
      break;
    }
    bool pause = false;
    bool again = false;
    std::string headers;
    uint32_t status = 0;
    result = proxy_.auth == kProxyAuthLibrary
                 ? HttpGetWininet(url, &transfer, expected_size, size_limit, &status)
                 : HttpGetWinsock(url, &transfer, expected_size, size_limit, &status, &headers);
    last_status_ = status;
    bool go_on = true;
    if (result == kAttemptCannotConnect) {
      go_on = StatusText(IDS_CANNOT_CONNECT, "");
    } else if (result == kAttemptBroken) {
      go_on = StatusText(IDS_CONNECTION_RETRY, url);
      pause = again = RetryBrokenAttempt(status);
    } else if (result == kAttemptStatusError) {
      go_on = StatusText(IDS_HTTP_ERROR, StringPrintf("%03u", static_cast<unsigned>(status)));
      again = RetryAfterStatus(status, headers);
    }
    if (!go_on) result = kAttemptCancelled;
    if (!again || result == kAttemptCancelled) break;
    if (!Report(kProgressAttemptFailed, 0)) {
      result = kAttemptCancelled;
      break;
    }
    if (pause) Sleep(retry_pause_ms_);
  }

  if (result == kAttemptOk && !transfer.Flush()) {
    // The system lost written data: the file cannot be trusted.
    result = kAttemptLocalFailure;
    last_status_ = ERROR_WRITE_FAULT;
  }
  if (result == kAttemptCancelled) return kAttemptCancelled;
  if (result != kAttemptOk) return SetupCodeForAttempt(result, last_status_, proxy_.mode);
  // The transfer file goes with `transfer` on every way out.
  const uint32_t copied = transfer.CopyTo(destination);
  if (copied == 0) return 0;
  // A destination disk without room says so; the copy's half-written file is gone already.
  if (copied == ERROR_DISK_FULL || copied == ERROR_HANDLE_DISK_FULL) {
    Log(lvl::min, cat::package, "ERROR:GetInetFile, copy to \"%s\" returned 0x%08X",
        destination.c_str(), copied);
    return copied;
  }
  Log(lvl::min, cat::package,
      "ERROR:GetInetFile, _trename( \"%s\", \"%s\" ) ERROR_ACCESS_DENIED", transfer.path().c_str(),
      destination.c_str());
  return ERROR_ACCESS_DENIED;
}

uint32_t Syncer::SendStats(const std::string& url, const char* body, size_t length,
                           uint32_t* status) {
  *status = 0;
  int result = kAttemptOk;
  uint32_t answer = 0;
  for (int attempt = 1; attempt <= kAttempts; ++attempt) {
    std::string headers;
    answer = 0;
    result = proxy_.auth == kProxyAuthLibrary
                 ? HttpPostWininet(url, body, length, &answer)
                 : HttpPostWinsock(url, body, length, &answer, &headers);
    last_status_ = answer;
    if (result == kAttemptCannotConnect) {
      if (!StatusText(IDS_CANNOT_CONNECT, "")) result = kAttemptCancelled;
      break;
    }
    if (result != kAttemptStatusError) break;
    if (!StatusText(IDS_HTTP_ERROR, StringPrintf("%03u", static_cast<unsigned>(answer)))) {
      result = kAttemptCancelled;
      break;
    }
    if (!RetryAfterStatus(answer, headers)) break;
  }
  if (result == kAttemptCancelled) return kAttemptCancelled;
  if (result == kAttemptOk || result == kAttemptStatusError) *status = answer;
  return SetupCodeForAttempt(result, answer, proxy_.mode);
}

}  // namespace vrq
