// Times the package store's heavy operations in-process; bench/run.py puts reference tools
// beside them.
//   vrq_bench digest FILE | verify FILE PUBLIC_KEY | load PACKAGE   [RUNS]
//   vrq_bench rebuild OLD_FULL DIFF NEW_FULL [RUNS] | mkdiff OLD NEW [RUNS]
// Prints the wall time of each of RUNS runs in milliseconds, on one line.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "packages/package_rebuild.h"
#include "packages/vpu_package.h"
#include "publisher/diff_generator.h"
#include "publisher/file_bytes.h"
#include "publisher/key_file.h"
#include "signature/file_signature.h"

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: vrq_bench digest FILE | verify FILE KEY | load PACKAGE [RUNS]\n");
    return 2;
  }
  const std::string command = argv[1], file = argv[2];
  const int key_args = command == "verify" ? 1 : command == "rebuild" ? 2 : command == "mkdiff" ? 1 : 0;
  const int runs = argc > 3 + key_args ? std::atoi(argv[3 + key_args]) : 5;
  vrq::DsaPublicKey key{};
  if (command == "verify" && !vrq::ReadPublicKeyFile(argv[3], &key).empty()) return 2;
  std::vector<uint8_t> old_bytes, new_bytes;
  if (command == "mkdiff" && (!vrq::ReadFileBytes(file, &old_bytes) || !vrq::ReadFileBytes(argv[3], &new_bytes))) return 2;

  for (int i = 0; i < runs; ++i) {
    const auto start = std::chrono::steady_clock::now();
    bool ok = true;
    if (command == "digest") {
      const vrq::Md5Digest d = vrq::DigestFileRange(file, 0, 0);
      ok = d != vrq::Md5Digest{};
    } else if (command == "verify") {
      ok = vrq::VerifyFileSignature(file, nullptr, 2, nullptr, key);
    } else if (command == "rebuild") {
      ok = vrq::RebuildFullPackage(file, argv[3], argv[4]);
    } else if (command == "mkdiff") {
      ok = !vrq::MakeDifference(old_bytes.data(), old_bytes.size(), new_bytes.data(), new_bytes.size()).empty();
    } else if (command == "load") {
      std::vector<uint8_t> payload;
      ok = vrq::LoadFullPackage(file, &payload);
    } else {
      return 2;
    }
    const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    if (!ok) {
      std::fprintf(stderr, "vrq_bench: %s failed on %s\n", command.c_str(), file.c_str());
      return 1;
    }
    std::printf(i ? " %.1f" : "%.1f", ms);
  }
  std::printf("\n");
  return 0;
}
