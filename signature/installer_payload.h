// The payload a self-extracting installer carries behind its program: the files it unpacks, one
// after another, then a fixed trailer at the very end of the file that gives the payload's length
// and SHA-256 digest. All numbers are little-endian.
//
//   payload: per file  u16 name length, the name, u32 data length, the data
//   trailer: u64 payload length, u32 file count, u32 flags, 32 bytes SHA-256 of the payload,
//            the 8 letters "VRQInst1"
//
// The payload ends where the trailer begins; whatever lies before it is the installer's program.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "base/byte_stream.h"

namespace vrq {

constexpr char kInstallerMarker[] = "VRQInst1";
constexpr size_t kInstallerTrailerLength = 56;
// Flags: the installer carries the whole installation set (the engine starts with "/sfx").
constexpr uint32_t kInstallerOffline = 1;
// Names are plain file names: the unpacking never leaves its folder.
constexpr size_t kInstallerNameLimit = 64;

enum class InstallerCheck {
  kOk,
  kNoTrailer,       // shorter than a trailer, or no marker at the end: truncated or no installer
  kBadLengths,      // the payload is empty or longer than what lies in front of the trailer
  kDigestMismatch,  // a byte of the payload changed
  kBadEntry,        // a file runs past the payload, has no plain name, comes twice, or counts differ
  kReadFailed,
};

struct InstallerEntry {
  std::string name;
  int64_t offset = 0;  // of the data in the stream
  uint32_t size = 0;
};

struct InstallerContents {
  uint32_t flags = 0;
  std::vector<InstallerEntry> entries;
};

// Checks the trailer and the digest (reading the payload once, in pieces) and lists the files.
InstallerCheck ReadInstallerPayload(ByteStream& file, InstallerContents* contents);

// What the check found, in words for a message.
const char* InstallerCheckText(InstallerCheck check);

struct InstallerFile {
  std::string name;
  std::vector<uint8_t> data;
};

// The payload and trailer to append to the installer's program; empty when a name is not
// plain, comes twice, or a file is too large for its length field.
std::vector<uint8_t> BuildInstallerPayload(const std::vector<InstallerFile>& files, uint32_t flags);

// Letters, digits, '.', '_' and '-', not only dots, no device name ("nul", "com1.txt"), at most
// kInstallerNameLimit characters.
bool IsPlainInstallerName(const std::string& name);

}  // namespace vrq
