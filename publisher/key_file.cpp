#include "publisher/key_file.h"

#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>

#include "base/hex_text.h"
#include "publisher/file_bytes.h"

namespace vrq {
namespace {

std::string Hex(const uint8_t* bytes, size_t length) { return BytesToHex(bytes, length); }

std::string ReadNumbers(const std::string& path, std::map<std::string, std::string>* numbers) {
  std::ifstream in(path);
  if (!in) return "cannot open " + path;
  for (std::string line; std::getline(in, line);) {
    while (!line.empty() && (line.back() == '\r' || line.back() == ' ')) line.pop_back();
    if (line.empty() || line[0] == '#') continue;
    const size_t eq = line.find('=');
    if (eq == std::string::npos) return "malformed line in " + path + ": " + line;
    (*numbers)[line.substr(0, eq)] = line.substr(eq + 1);
  }
  return std::string();
}

std::string Take(const std::map<std::string, std::string>& numbers, const char* name,
                 uint8_t* out, size_t length) {
  auto it = numbers.find(name);
  if (it == numbers.end()) return std::string("missing ") + name;
  const std::string& hex = it->second;
  if (hex.size() != 2 * length) return std::string(name) + " must have " + std::to_string(2 * length) + " hex digits";
  for (size_t i = 0; i < length; ++i) {
    if (HexDigitValue(hex[2 * i]) < 0 || HexDigitValue(hex[2 * i + 1]) < 0)
      return std::string(name) + " is not hexadecimal";
    out[i] = static_cast<uint8_t>(HexDigitValue(hex[2 * i]) * 16 + HexDigitValue(hex[2 * i + 1]));
  }
  return std::string();
}

}  // namespace

std::string ReadPublicKeyFile(const std::string& path, DsaPublicKey* key) {
  std::map<std::string, std::string> numbers;
  std::string error = ReadNumbers(path, &numbers);
  if (error.empty()) error = Take(numbers, "p", key->p, sizeof key->p);
  if (error.empty()) error = Take(numbers, "q", key->q, sizeof key->q);
  if (error.empty()) error = Take(numbers, "g", key->g, sizeof key->g);
  if (error.empty()) error = Take(numbers, "y", key->y, sizeof key->y);
  return error;
}

std::string ReadPrivateKeyFile(const std::string& path, DsaPrivateKey* key) {
  std::string error = ReadPublicKeyFile(path, &key->public_key);
  if (!error.empty()) return error;
  std::map<std::string, std::string> numbers;
  ReadNumbers(path, &numbers);
  return Take(numbers, "x", key->x, sizeof key->x);
}

std::string WriteKeyFiles(const std::string& folder, const DsaPrivateKey& key,
                          const std::string& comment) {
  namespace fs = std::filesystem;
  const std::string public_path = (fs::path(folder) / "public.key").string();
  const std::string private_path = (fs::path(folder) / "private.key").string();
  std::error_code error;
  fs::create_directories(folder, error);
  if (error) return "cannot create " + folder + ": " + error.message();
  // A signing key cannot be made again: never write over one.
  for (const std::string& path : {public_path, private_path})
    if (fs::exists(path, error)) return path + " already exists; keygen never replaces a key";

  const DsaPublicKey& k = key.public_key;
  std::ostringstream numbers;
  numbers << "p=" << Hex(k.p, sizeof k.p) << "\n"
          << "q=" << Hex(k.q, sizeof k.q) << "\n"
          << "g=" << Hex(k.g, sizeof k.g) << "\n"
          << "y=" << Hex(k.y, sizeof k.y) << "\n";
  const std::string public_text =
      "# " + comment + ": DSA public key (p 1024 bits, q 160 bits)\n" + numbers.str();
  const std::string private_text =
      "# " + comment + ": DSA private key. Keep it off every machine that builds or runs\n"
      "# the product.\n" + numbers.str() + "x=" + Hex(key.x, sizeof key.x) + "\n";
  if (!WriteFileText(public_path, public_text)) return "cannot write " + public_path;
  // Only the owner may read the private half; it is made empty and closed to others first.
  bool written = WriteFileText(private_path, "");
  if (written) {
    fs::permissions(private_path, fs::perms::owner_read | fs::perms::owner_write, error);
    written = !error && WriteFileText(private_path, private_text);
  }
  if (!written) {
    // Half a pair is no use, and must not be taken for a whole one.
    fs::remove(public_path, error);
    fs::remove(private_path, error);
    return "cannot write " + private_path;
  }
  return std::string();
}

}  // namespace vrq
