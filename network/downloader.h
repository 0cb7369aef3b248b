// What the update code calls to get a named file from the update server: the URL on the
// current server, the transfer with retries and a change of server when one keeps failing, the
// size and signature check, and the stamped fetch of the small files polled on every run (a
// file is fetched again only when the server's ".stamp" for it differs from the local copy's
// modification time).
//
// The run's installation identifier, the other service of this object, is NewGuidText
// (network/guid_text.h).
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "network/error_codes.h"
#include "config/setup_log.h"
#include "network/file_transport.h"
#include "network/server_definitions.h"
#include "network/transfer_progress.h"

namespace vrq {


// The working files in the "%TEMP%" folder: each made afresh for one fetch (the next free
// "<name>.N" when someone left a file of the name) and held against writers from its check to
// its copy. The stamp goes at once; the last fetched file stays until the next fetch.
constexpr char kFetchedFileName[] = "onefile";
constexpr char kFetchedStampName[] = "stamp.tmp";

class HeldForReading;

class Downloader {
 public:
  // `progress` hears of the overall total of a batch (may be null).
  Downloader(SetupLog& log, FileTransport& transport, ProgressCallback progress = nullptr);

  ServerDefinitions& servers() { return servers_; }
  const ServerDefinitions& servers() const { return servers_; }
  FileTransport& transport() { return transport_; }

  // The fetch of a file from the current server, at most retries + 1 times, then one attempt on
  // each other server that can be selected; 0 or the last attempt's error. A failed attempt
  // leaves no destination.
  uint32_t GetFileWithRetry(const std::string& destination, const std::string& name,
                            int64_t expected_size);
  // GetFileWithRetry, then the destination must have the size and pass the signature check,
  // carrying `expected_signature` when given (40 bytes, 16 in mode 3); kSetupPackageBroken
  // otherwise. On every failure the destination is deleted.
  uint32_t FetchVerified(const std::string& destination, const std::string& name,
                         int64_t expected_size, const uint8_t* expected_signature,
                         int signature_mode);
  // Fetches through "onefile" only when the destination is not already the file of that size
  // and signature (`expected_signature`: 40 bytes, 16 in mode 3, or null); size 0 means the
  // size is unknown: a stamped fetch.
  uint32_t EnsureFile(const std::string& destination, const std::string& name, int64_t size,
                      const uint8_t* expected_signature, int signature_mode);
  // Fetches the file when the server's stamp differs from the destination's modification time,
  // checks its signature (with `comment_prefix` for a digest block, or null) and gives the
  // destination the server's stamp as its times.
  uint32_t GetNewerStampedFile(const std::string& destination, const std::string& name,
                               int signature_mode, const char* comment_prefix);

  // Attempts on the first server beyond the first attempt.
  int retries = 3;
  // Seconds of the first wait between attempts; later waits are twice as long.
  int pause = 1;
  // How a wait is spent; the thread sleeps by default.
  std::function<void(uint32_t milliseconds)> wait;
  // The expanded "%TEMP%" folder, where the working files go.
  std::string temp_folder;

 private:
  // A new empty working file for a fetch, after the last one's is removed.
  uint32_t FreshWorkingCopy(std::string* path);
  // FetchVerified, with the fetched file left held for the caller when it passed.
  uint32_t FetchChecked(const std::string& destination, const std::string& name,
                        int64_t expected_size, const uint8_t* expected_signature,
                        int signature_mode, HeldForReading* held);

  SetupLog& log_;
  FileTransport& transport_;
  ProgressCallback progress_;
  ServerDefinitions servers_;
  std::string working_copy_;
};

}  // namespace vrq
