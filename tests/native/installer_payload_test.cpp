// The self-extracting installer's payload as its program reads it: every cut, every changed
// byte and every length that does not fit the file is refused before anything is unpacked.
#include "signature/installer_payload.h"

#include <gtest/gtest.h>

#include <cryptopp/sha.h>

#include <cstring>
#include <string>
#include <vector>

namespace vrq {
namespace {

// 300 bytes put in front of every payload, so the reader must find the payload from the trailer
// rather than from the start of the file.
const std::vector<uint8_t> kProgram(300, 0x4D);  // stands for the installer's own program

std::vector<uint8_t> Bytes(const std::string& text) { return {text.begin(), text.end()}; }

// The entries are expected back in this same order.
std::vector<InstallerFile> TwoFiles() {
  return {{"setup_rx_pro.exe", Bytes("MZ the engine")}, {"servers.def", Bytes("[servers]\r\n")}};
}

std::vector<uint8_t> Installer(const std::vector<uint8_t>& tail) {
  std::vector<uint8_t> file = kProgram;
  file.insert(file.end(), tail.begin(), tail.end());
  return file;
}

// When `contents` is null, the parsed list goes into a local and is discarded.
InstallerCheck Check(const std::vector<uint8_t>& file, InstallerContents* contents = nullptr) {
  InstallerContents ignored;
  MemoryStream stream(file.data(), file.size());
  return ReadInstallerPayload(stream, contents ? contents : &ignored);
}

// Little-endian: PutU(out, 0x0102, 2) appends 0x02 and then 0x01.
void PutU(std::vector<uint8_t>* out, uint64_t value, int bytes) {
  for (int i = 0; i < bytes; ++i) out->push_back(static_cast<uint8_t>(value >> (8 * i)));
}

// A payload written by hand, with a trailer whose lengths and digest are true to it: what a
// malformed list looks like when someone recomputed the digest.
std::vector<uint8_t> HandMade(const std::vector<uint8_t>& payload, uint32_t count,
                              uint64_t stated_length) {
  // The trailer built here is an 8-byte stated length, a 4-byte file count, 4 zero bytes, the
  // 32-byte SHA-256 digest and the 8-byte marker: 56 bytes. The digest always covers the real
  // payload, so only the stated length and count can lie.
  std::vector<uint8_t> tail = payload;
  uint8_t digest[32];
  CryptoPP::SHA256().CalculateDigest(digest, payload.data(), payload.size());
  PutU(&tail, stated_length, 8);
  PutU(&tail, count, 4);
  PutU(&tail, 0, 4);
  tail.insert(tail.end(), digest, digest + 32);
  tail.insert(tail.end(), kInstallerMarker, kInstallerMarker + 8);
  return Installer(tail);
}

// Layout: a 2-byte name length, the name, a 4-byte stated size, then the data. `stated_size` may
// differ from data.size(), so an entry can claim bytes it lacks.
std::vector<uint8_t> Entry(const std::string& name, const std::string& data, uint32_t stated_size) {
  std::vector<uint8_t> out;
  PutU(&out, name.size(), 2);
  out.insert(out.end(), name.begin(), name.end());
  PutU(&out, stated_size, 4);
  out.insert(out.end(), data.begin(), data.end());
  return out;
}

std::vector<uint8_t> Joined(std::vector<std::vector<uint8_t>> parts) {
  std::vector<uint8_t> out;
  for (const auto& part : parts) out.insert(out.end(), part.begin(), part.end());
  return out;
}

// Offsets count from the start of the whole file, past the 300-byte program.
TEST(InstallerPayload, AnIntactInstallerListsItsFilesWhereTheyLie) {
  const std::vector<uint8_t> file = Installer(BuildInstallerPayload(TwoFiles(), kInstallerOffline));
  InstallerContents contents;
  ASSERT_EQ(Check(file, &contents), InstallerCheck::kOk);
  EXPECT_EQ(contents.flags, kInstallerOffline);
  ASSERT_EQ(contents.entries.size(), 2u);
  const std::vector<InstallerFile> files = TwoFiles();
  for (size_t i = 0; i < 2; ++i) {
    const InstallerFile& expected = files[i];
    EXPECT_EQ(contents.entries[i].name, expected.name);
    ASSERT_EQ(contents.entries[i].size, expected.data.size());
    EXPECT_EQ(0, std::memcmp(file.data() + contents.entries[i].offset, expected.data.data(),
                             expected.data.size()));
  }
}

// Every prefix is tried, from the empty file up to one byte short, so a cut in the payload, in the
// trailer or in the marker is refused.
TEST(InstallerPayload, EveryCutFromTheEndIsRefused) {
  const std::vector<uint8_t> file = Installer(BuildInstallerPayload(TwoFiles(), 0));
  for (size_t length = 0; length < file.size(); ++length) {
    const std::vector<uint8_t> cut(file.begin(), file.begin() + length);
    EXPECT_NE(Check(cut), InstallerCheck::kOk) << "cut to " << length << " bytes";
  }
}

// Removing bytes before the trailer shifts the payload under an unchanged trailer; either the
// lengths no longer fit or the digest fails.
TEST(InstallerPayload, BytesMissingBeforeTheTrailerAreRefused) {
  const std::vector<uint8_t> file = Installer(BuildInstallerPayload(TwoFiles(), 0));
  const size_t trailer = file.size() - kInstallerTrailerLength;
  struct Case {
    const char* part;
    size_t from, count;
  };
  // The first case removes the 300 program bytes and the payload's first byte, 301 bytes in all.
  for (const Case& c : {Case{"program and a payload byte", 0, kProgram.size() + 1},
                        Case{"first name", kProgram.size() + 3, 1},
                        Case{"last data byte", trailer - 1, 1}, Case{"payload", kProgram.size(), 20}}) {
    std::vector<uint8_t> cut = file;
    cut.erase(cut.begin() + c.from, cut.begin() + c.from + c.count);
    const InstallerCheck check = Check(cut);
    EXPECT_TRUE(check == InstallerCheck::kDigestMismatch || check == InstallerCheck::kBadLengths)
        << c.part << ": " << InstallerCheckText(check);
  }
}

// Flipping each payload byte and each digest byte (trailer + 16 up to trailer + 48) must give
// kDigestMismatch, not some other refusal.
TEST(InstallerPayload, EveryChangedByteOfThePayloadOrDigestIsRefused) {
  const std::vector<uint8_t> file = Installer(BuildInstallerPayload(TwoFiles(), 0));
  const size_t trailer = file.size() - kInstallerTrailerLength;
  std::vector<size_t> positions;
  for (size_t at = kProgram.size(); at < trailer; ++at) positions.push_back(at);
  for (size_t at = trailer + 16; at < trailer + 48; ++at) positions.push_back(at);
  for (size_t at : positions) {
    std::vector<uint8_t> changed = file;
    changed[at] ^= 0x01;
    EXPECT_EQ(Check(changed), InstallerCheck::kDigestMismatch) << "byte " << at;
  }
  // The program in front is not the payload's to check (the engine's signature covers what runs).
  std::vector<uint8_t> program_changed = file;
  // Byte 5 lies inside kProgram.
  program_changed[5] ^= 0x01;
  EXPECT_EQ(Check(program_changed), InstallerCheck::kOk);
}

// HandMade recomputes the digest each time, so each case tests the stated length or count alone.
TEST(InstallerPayload, TrailerLengthsThatDoNotFitTheFileAreRefused) {
  const std::vector<uint8_t> tail = BuildInstallerPayload(TwoFiles(), 0);
  const std::vector<uint8_t> payload(tail.begin(), tail.end() - kInstallerTrailerLength);
  const uint64_t in_front = kProgram.size() + payload.size();
  struct Case {
    const char* name;
    uint64_t stated_length;
    uint32_t count;
    InstallerCheck expected;
  };
  // in_front is 300 plus the payload size. Stating in_front puts the payload start at byte 0, so
  // the length fits but the digest covers the program too and fails. Stating in_front + 1 reaches
  // past the start of the file and gives kBadLengths, as does ~0ull. A wrong count gives
  // kBadEntry, because the entries no longer match it.
  for (const Case& c : {Case{"zero length", 0, 2, InstallerCheck::kBadLengths},
                        Case{"zero files", payload.size(), 0, InstallerCheck::kBadLengths},
                        Case{"one byte more than the file", in_front + 1, 2, InstallerCheck::kBadLengths},
                        Case{"the whole file and more", in_front + kInstallerTrailerLength, 2,
                             InstallerCheck::kBadLengths},
                        Case{"largest number", ~0ull, 2, InstallerCheck::kBadLengths},
                        Case{"the program taken in", in_front, 2, InstallerCheck::kDigestMismatch},
                        Case{"one file less", payload.size(), 1, InstallerCheck::kBadEntry},
                        Case{"one file more", payload.size(), 3, InstallerCheck::kBadEntry},
                        Case{"as built", payload.size(), 2, InstallerCheck::kOk}}) {
    EXPECT_EQ(Check(HandMade(payload, c.count, c.stated_length)), c.expected) << c.name;
  }
  // An empty file has no room for a trailer.
  EXPECT_EQ(Check(std::vector<uint8_t>()), InstallerCheck::kNoTrailer);
  std::vector<uint8_t> no_marker = Installer(tail);
  // Flipping the last byte, which belongs to the marker, hides the trailer altogether.
  no_marker.back() ^= 0x01;
  EXPECT_EQ(Check(no_marker), InstallerCheck::kNoTrailer);
}

// Each payload here has a digest that matches, so only the entry list can cause the refusal, and
// every case must give kBadEntry.
TEST(InstallerPayload, AListThatWouldLeaveItsFolderOrOverrunThePayloadIsRefused) {
  struct Case {
    const char* name;
    std::vector<uint8_t> payload;
    uint32_t count;
  };
  const std::vector<Case> cases = {
      {"parent folder", Entry("..", "x", 1), 1},
      {"path", Entry("a\\setup_rx_pro.exe", "x", 1), 1},
      {"slash", Entry("a/b", "x", 1), 1},
      {"drive", Entry("C:x", "x", 1), 1},
      {"empty name", Entry("", "x", 1), 1},
      {"device", Entry("nul", "x", 1), 1},
      {"device with extension", Entry("COM1.exe", "x", 1), 1},
      {"same name twice", Joined({Entry("servers.def", "x", 1), Entry("SERVERS.DEF", "y", 1)}), 2},
      {"data past the payload", Entry("servers.def", "x", 2), 1},
      {"name past the payload", Joined({Entry("servers.def", "x", 1), {9, 0, 's'}}), 2},
      {"a byte after the last file", Joined({Entry("servers.def", "x", 1), {0}}), 1},
  };
  for (const Case& c : cases)
    EXPECT_EQ(Check(HandMade(c.payload, c.count, c.payload.size())), InstallerCheck::kBadEntry) << c.name;
}

// The builder refuses with an empty result, as it also returns for an empty file list. It refuses
// device names in any case and with an extension, spaces and quotes, and names that match another
// ignoring case. "com.vpu", "console.txt", "com10" and "nul_" are accepted.
TEST(InstallerPayload, TheBuilderTakesOnlyPlainDistinctNames) {
  EXPECT_TRUE(BuildInstallerPayload({}, 0).empty());
  for (const char* name : {"..", "a\\b", "a/b", "C:x", "", "na me", "\"q\"", "aux", "Lpt9.txt", "clock$"})
    EXPECT_TRUE(BuildInstallerPayload({{name, Bytes("x")}}, 0).empty()) << name;
  EXPECT_TRUE(BuildInstallerPayload({{"a.vpu", Bytes("x")}, {"A.VPU", Bytes("y")}}, 0).empty());
  for (const char* name : {"part-prg_rx_pro-230.vpu", "com.vpu", "console.txt", "com10", "nul_"})
    EXPECT_FALSE(BuildInstallerPayload({{name, Bytes("x")}}, 0).empty()) << name;
}

}  // namespace
}  // namespace vrq
