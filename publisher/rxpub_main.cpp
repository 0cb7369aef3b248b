// rxpub: the publisher's tool for update servers.
//   rxpub keygen DIR [--comment TEXT]
//   rxpub sign --key PRIVATE --kind trailer|text|digest [--prefix P] FILE
//   rxpub verify --key PUBLIC [--mode N] [--prefix P] [--expect HEX] FILE
//   rxpub digest FILE              MD5 of the file, as digest tools print it
//   rxpub pack PAYLOAD PACKAGE     a full package holding the payload (unsigned)
//   rxpub unpack PACKAGE PAYLOAD   the payload of a full package
//   rxpub diff [--key PRIVATE] OLD_FULL NEW_FULL DIFF
//                                  a differential package from two signed full packages
//   rxpub vps [--key PRIVATE] DATABASE PACKAGE
//                                  the vps full package whose script rebuilds the database
//   rxpub partinfo --key PRIVATE OUT PACKAGE...
//                                  a part-information package over full and differential ones
//   rxpub catalogue --key PRIVATE [--forbid BUILD]... [--time T] OUT PARTINFO:TYPE...
//                                  the product catalogue
//   rxpub release --key PRIVATE RELEASE_DIR SERVER_DIR
//                                  a whole update-server tree (publisher/README.md)
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <map>
#include <string>
#include <vector>

#include "base/hex_text.h"
#include "publisher/dsa_sign.h"
#include "publisher/key_file.h"
#include "packages/vpu_package.h"
#include "publisher/diff_generator.h"
#include "publisher/file_bytes.h"
#include "publisher/release.h"
#include "publisher/server_files.h"
#include "publisher/vps_script.h"
#include "signature/file_signature.h"

namespace {

int Usage() {
  std::fprintf(stderr,
               "usage:\n"
               "  rxpub keygen DIR [--comment TEXT]\n"
               "  rxpub sign --key PRIVATE --kind trailer|text|digest [--prefix P] FILE\n"
               "  rxpub verify --key PUBLIC [--mode N] [--prefix P] [--expect HEX] FILE\n"
               "  rxpub digest FILE\n"
               "  rxpub pack PAYLOAD PACKAGE\n"
               "  rxpub unpack PACKAGE PAYLOAD\n"
               "  rxpub diff [--key PRIVATE] OLD_FULL NEW_FULL DIFF\n"
               "  rxpub vps [--key PRIVATE] DATABASE PACKAGE\n"
               "  rxpub partinfo --key PRIVATE OUT PACKAGE...\n"
               "  rxpub catalogue --key PRIVATE [--forbid BUILD]... [--time T] OUT PARTINFO:TYPE...\n"
               "  rxpub release --key PRIVATE RELEASE_DIR SERVER_DIR\n");
  return 2;
}

// Options "--name value" (the last one of a name in `options`, all of them in `repeated`) and
// the other arguments in order.
struct Arguments {
  std::map<std::string, std::string> options;
  std::multimap<std::string, std::string> repeated;
  std::vector<std::string> positional;
};

bool ParseArguments(int argc, char** argv, Arguments* args) {
  for (int i = 2; i < argc; ++i) {
    if (std::strncmp(argv[i], "--", 2) == 0) {
      if (i + 1 >= argc) return false;
      args->options[argv[i] + 2] = argv[i + 1];
      args->repeated.emplace(argv[i] + 2, argv[i + 1]);
      ++i;
    } else {
      args->positional.push_back(argv[i]);
    }
  }
  return true;
}

int Fail(const std::string& message) {
  std::fprintf(stderr, "rxpub: %s\n", message.c_str());
  return 2;
}

int KeyGen(const std::map<std::string, std::string>& options, const std::string& folder) {
  auto comment = options.count("comment") ? options.at("comment") : "Ravix! update signing key";
  const std::string error = vrq::WriteKeyFiles(folder, vrq::GenerateDsaKey(), comment);
  if (!error.empty()) return Fail(error);
  std::printf("wrote %s/public.key and %s/private.key\n", folder.c_str(), folder.c_str());
  return 0;
}

int Sign(const std::map<std::string, std::string>& options, const std::string& file) {
  if (!options.count("key") || !options.count("kind")) return Usage();
  const std::string kind = options.at("kind");
  const std::string prefix = options.count("prefix") ? options.at("prefix") : "";
  std::string error;
  if (kind == "digest") {
    error = vrq::AppendDigestBlock(file, prefix);
  } else {
    vrq::DsaPrivateKey key;
    error = vrq::ReadPrivateKeyFile(options.at("key"), &key);
    if (error.empty()) {
      if (kind == "trailer") error = vrq::AppendTrailer(file, key);
      else if (kind == "text") error = vrq::AppendTextSignature(file, key);
      else return Usage();
    }
  }
  if (!error.empty()) return Fail(error);
  std::printf("signed %s (%s)\n", file.c_str(), kind.c_str());
  return 0;
}

int Verify(const std::map<std::string, std::string>& options, const std::string& file) {
  if (!options.count("key")) return Usage();
  vrq::DsaPublicKey key;
  const std::string error = vrq::ReadPublicKeyFile(options.at("key"), &key);
  if (!error.empty()) return Fail(error);
  const int mode = options.count("mode") ? std::atoi(options.at("mode").c_str()) : 1;
  const std::string prefix = options.count("prefix") ? options.at("prefix") : "";
  std::vector<uint8_t> expected;
  if (options.count("expect")) {
    const std::string& hex = options.at("expect");
    for (size_t i = 0; i + 1 < hex.size(); i += 2)
      expected.push_back(static_cast<uint8_t>(vrq::LeadingHex(hex.substr(i, 2))));
    if (expected.size() < (mode == 3 ? 16u : 40u)) return Fail("--expect needs 32 or 80 hex digits");
  }
  const bool accepted = vrq::VerifyFileSignature(file, expected.empty() ? nullptr : expected.data(),
                                                 mode, prefix.empty() ? nullptr : prefix.c_str(), key);
  if (accepted) {
    std::printf("accepted: %s\n", file.c_str());
    return 0;
  }
  // Say why, in the order the check goes.
  static const char* const kKinds[] = {"text signature block", "binary trailer", "text digest block"};
  vrq::FileSignature found;
  std::string why;
  if (!vrq::ReadFileSignature(file, &found))
    why = "no signature block found (or the file cannot be read)";
  else if ((mode == 2 && found.kind == vrq::kSignatureDigest) || (mode == 3 && found.kind != vrq::kSignatureDigest))
    why = std::string("mode ") + std::to_string(mode) + " does not accept a " + kKinds[found.kind];
  else if (!expected.empty())
    why = "the signature field differs from the expected value, or the content does not match it";
  else
    why = std::string("the ") + kKinds[found.kind] + " does not match the content";
  std::printf("rejected: %s: %s\n", file.c_str(), why.c_str());
  return 1;
}

int Digest(const std::string& file) {
  std::printf("%s  %s\n", vrq::DigestHex(vrq::DigestFileRange(file, 0, 0)).c_str(), file.c_str());
  return 0;
}

int Pack(const std::string& payload_path, const std::string& package_path) {
  std::vector<uint8_t> payload;
  if (!vrq::ReadFileBytes(payload_path, &payload)) return Fail("cannot read " + payload_path);
  if (!vrq::SaveFullPackage(package_path, payload.data(), payload.size()))
    return Fail("cannot write " + package_path);
  return 0;
}

int Unpack(const std::string& package_path, const std::string& payload_path) {
  std::vector<uint8_t> payload;
  if (!vrq::LoadFullPackage(package_path, &payload)) return Fail(package_path + " is not a sound full package");
  if (!vrq::WriteFileBytes(payload_path, payload)) return Fail("cannot write " + payload_path);
  return 0;
}

// The difference from the old full package's payload to the new one's, carrying the signature
// that the new full package holds; signed itself with a trailer when a key is given.
int Diff(const std::string& key_path, const std::string& old_path, const std::string& new_path,
         const std::string& diff_path) {
  std::vector<uint8_t> old_payload, new_payload;
  if (!vrq::LoadFullPackage(old_path, &old_payload)) return Fail(old_path + " is not a sound full package");
  if (!vrq::LoadFullPackage(new_path, &new_payload)) return Fail(new_path + " is not a sound full package");
  vrq::FileSignature new_signature;
  if (!vrq::ReadFileSignature(new_path, &new_signature) || new_signature.kind != vrq::kSignatureTrailer)
    return Fail(new_path + " carries no signature trailer: sign it first");
  vrq::DiffPackage package;
  package.old_length = static_cast<uint32_t>(old_payload.size());
  package.new_length = static_cast<uint32_t>(new_payload.size());
  std::memcpy(package.signature, new_signature.field, sizeof package.signature);
  package.difference = vrq::MakeDifference(old_payload.data(), old_payload.size(), new_payload.data(),
                                           new_payload.size());
  if (!vrq::SaveDiffPackage(diff_path, package)) return Fail("cannot write " + diff_path);
  if (!key_path.empty()) {
    vrq::DsaPrivateKey key;
    std::string error = vrq::ReadPrivateKeyFile(key_path, &key);
    if (error.empty()) error = vrq::AppendTrailer(diff_path, key);
    if (!error.empty()) return Fail(error);
  }
  return 0;
}


int LoadKey(const Arguments& args, vrq::DsaPrivateKey* key) {
  if (!args.options.count("key")) return Usage();
  const std::string error = vrq::ReadPrivateKeyFile(args.options.at("key"), key);
  return error.empty() ? 0 : Fail(error);
}

// The script that rebuilds a database, packed as the vps full package (signed with a key).
int Vps(const Arguments& args) {
  if (args.positional.size() != 2) return Usage();
  std::vector<uint8_t> database;
  if (!vrq::ReadFileBytes(args.positional[0], &database)) return Fail("cannot read " + args.positional[0]);
  const std::vector<uint8_t> script = vrq::MakeVpsScript(database);
  const std::string& out = args.positional[1];
  if (!vrq::SaveFullPackage(out, script.data(), script.size())) return Fail("cannot write " + out);
  if (args.options.count("key")) {
    vrq::DsaPrivateKey key;
    if (int rc = LoadKey(args, &key)) return rc;
    const std::string error = vrq::AppendTrailer(out, key);
    if (!error.empty()) return Fail(error);
  }
  return 0;
}

int PartInfo(const Arguments& args) {
  if (args.positional.size() < 2) return Usage();
  vrq::DsaPrivateKey key;
  if (int rc = LoadKey(args, &key)) return rc;
  const std::vector<std::string> files(args.positional.begin() + 1, args.positional.end());
  const std::string error = vrq::WritePartInfo(args.positional[0], files, key);
  return error.empty() ? 0 : Fail(error);
}

int CatalogueCommand(const Arguments& args) {
  if (args.positional.size() < 2) return Usage();
  vrq::DsaPrivateKey key;
  if (int rc = LoadKey(args, &key)) return rc;
  std::vector<vrq::CatalogueEntry> parts;
  for (size_t i = 1; i < args.positional.size(); ++i) {
    const std::string& item = args.positional[i];
    const size_t colon = item.rfind(':');
    if (colon == std::string::npos) return Fail("expected PARTINFO:TYPE, got " + item);
    parts.push_back({item.substr(0, colon), item.substr(colon + 1)});
  }
  std::vector<uint32_t> forbidden;
  for (auto [it, end] = args.repeated.equal_range("forbid"); it != end; ++it)
    forbidden.push_back(static_cast<uint32_t>(std::strtoul(it->second.c_str(), nullptr, 0)));
  const uint32_t time = args.options.count("time")
                            ? static_cast<uint32_t>(std::strtoul(args.options.at("time").c_str(), nullptr, 10))
                            : static_cast<uint32_t>(std::time(nullptr));
  const std::string error = vrq::WriteCatalogue(args.positional[0], parts, forbidden, time, key);
  return error.empty() ? 0 : Fail(error);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) return Usage();
  const std::string command = argv[1];
  Arguments args;
  if (!ParseArguments(argc, argv, &args)) return Usage();
  const auto& pos = args.positional;
  const std::string key = args.options.count("key") ? args.options.at("key") : "";
  if (command == "digest" && pos.size() == 1) return Digest(pos[0]);
  if (command == "pack" && pos.size() == 2) return Pack(pos[0], pos[1]);
  if (command == "unpack" && pos.size() == 2) return Unpack(pos[0], pos[1]);
  if (command == "diff" && pos.size() == 3) return Diff(key, pos[0], pos[1], pos[2]);
  if (command == "vps") return Vps(args);
  if (command == "partinfo") return PartInfo(args);
  if (command == "catalogue") return CatalogueCommand(args);
  if (command == "release") {
    if (pos.size() != 2) return Usage();
    vrq::DsaPrivateKey private_key;
    if (int rc = LoadKey(args, &private_key)) return rc;
    const std::string error = vrq::BuildRelease(pos[0], pos[1], private_key);
    if (!error.empty()) return Fail(error);
    std::printf("update server laid out in %s\n", pos[1].c_str());
    return 0;
  }
  if (pos.size() != 1) return Usage();
  if (command == "keygen") return KeyGen(args.options, pos[0]);
  if (command == "sign") return Sign(args.options, pos[0]);
  if (command == "verify") return Verify(args.options, pos[0]);
  return Usage();
}
