// rxpub: the publisher's tool for update servers (publisher/README.md). Each command names
// the options it takes; a command line it cannot use is refused with the reason and exit code 2,
// work that fails says what failed and exits 1, so that scripts can tell the two apart.
#include <cerrno>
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
#include "publisher/payload_files.h"
#include "publisher/installer_builder.h"
#include "publisher/release.h"
#include "publisher/server_files.h"
#include "publisher/vps_script.h"
#include "signature/file_signature.h"

namespace {

// Verify also ends with exit code 1 when it rejects a file. A script therefore sees 1 both for
// failed work and for a rejected signature, and 2 only when the command line itself was refused.
constexpr int kWorkFailed = 1;
constexpr int kUsageError = 2;

// Options "--name value" or "--name=value" (the value of each in `options`, every one of a
// repeatable option in `repeated`) and the other arguments in order.
struct Command;
// Filled in by ParseArguments. `options` keeps one value per name, and for a repeatable option
// that is the last one given. `repeated` keeps every value, and those of one name stay in the
// order given, because multimap inserts an equal key after the ones already there.
struct Arguments {
  const Command* command = nullptr;
  std::map<std::string, std::string> options;
  std::multimap<std::string, std::string> repeated;
  std::vector<std::string> positional;
  // An absent option yields a reference to a static empty string, so the result stays valid and
  // never throws. "--prefix=" also yields empty text, so only Has tells an empty value from a
  // missing option.
  const std::string& Option(const std::string& name) const {
    static const std::string kNone;
    auto it = options.find(name);
    return it == options.end() ? kNone : it->second;
  }
  bool Has(const std::string& name) const { return options.count(name) != 0; }
};

// One row of the command table. `run` is called only after ParseArguments has returned 0, so each
// run function may index `positional` up to min_operands - 1 without checking, and may rely on
// every `required` option being present.
struct Command {
  const char* name;
  std::vector<const char*> usage;  // each line after "rxpub "
  const char* operands;  // what the arguments after the options are, for error messages
  std::vector<std::string> options;
  std::vector<std::string> repeatable;  // options that may be given more than once
  std::vector<std::string> required;
  size_t min_operands;
  size_t max_operands;
  int (*run)(const Arguments& args);
};

// Used as max_operands: no count of operands exceeds SIZE_MAX, so the upper bound never refuses
// anything.
constexpr size_t kAny = static_cast<size_t>(-1);

// Declared ahead because PrintUsage and FindCommand come before the table, and the table in turn
// names run functions that are defined further down.
const std::vector<Command>& Commands();

void PrintUsage(std::FILE* out) {
  std::fprintf(out, "usage:\n");
  for (const Command& command : Commands())
    for (const char* line : command.usage) std::fprintf(out, "  rxpub %s\n", line);
  std::fprintf(out, "Options also take the form --name=value; \"--\" ends the options.\n");
  std::fprintf(out, "Exit codes: 0 done, 1 failed (verify: rejected), 2 command line refused.\n");
}

// The first usage line is prefixed "usage:" and any further lines get six blanks, the same width,
// so that the two lines of sign line up under each other.
void PrintCommandUsage(const Command& command, std::FILE* out) {
  const char* lead = "usage:";
  for (const char* line : command.usage) {
    std::fprintf(out, "%s rxpub %s\n", lead, line);
    lead = "      ";
  }
}

// A command line that cannot be used: the reason, then the command's own usage line. Errors
// of the option syntax read "rxpub: ...", those of one command's needs "rxpub COMMAND: ...".
int UsageError(const Command* command, const std::string& message, bool of_command = false) {
  // With of_command true the command is dereferenced, so only callers that hold a command pass
  // true. The null command comes only from main's unknown-command case, which prints the plain
  // form and a pointer to --help instead of a usage line.
  if (of_command) std::fprintf(stderr, "rxpub %s: %s\n", command->name, message.c_str());
  else std::fprintf(stderr, "rxpub: %s\n", message.c_str());
  if (command) PrintCommandUsage(*command, stderr);
  else std::fprintf(stderr, "'rxpub --help' lists the commands\n");
  return kUsageError;
}

// Used by run functions for option values the parser cannot judge, such as the text of --kind. It
// keeps exit code 2 and the "rxpub COMMAND:" form, and each call comes before any file is written.
int CommandUsageError(const Arguments& args, const std::string& message) {
  return UsageError(args.command, message, true);
}

// No usage lines are printed here: the command line was fine and only the work failed.
int Fail(const std::string& message) {
  std::fprintf(stderr, "rxpub: %s\n", message.c_str());
  return kWorkFailed;
}

bool Contains(const std::vector<std::string>& names, const std::string& name) {
  for (const std::string& n : names)
    if (n == name) return true;
  return false;
}

// 0 when the arguments fit the command, else the usage error's exit code.
int ParseArguments(const Command& command, int argc, char** argv, Arguments* args) {
  // Stored so that CommandUsageError can name the command later, from inside a run function.
  args->command = &command;
  bool options_end = false;
  // argv[0] is the program and argv[1] the command name, which main has already matched.
  for (int i = 2; i < argc; ++i) {
    const std::string arg = argv[i];
    // Anything not starting with "--" is an operand, including "-h" or "-". Options and operands
    // may therefore interleave: "sign FILE --kind digest" parses the same as "sign --kind digest
    // FILE".
    if (options_end || arg.compare(0, 2, "--") != 0) {
      args->positional.push_back(arg);
      continue;
    }
    if (arg == "--") {  // what follows is operands, even when it starts with "--"
      options_end = true;
      continue;
    }
    const size_t equals = arg.find('=');
    // The name runs from after "--" to the first "=". "--key=a=b" gives the name "key" and the
    // value "a=b", because the value is everything after that first "=".
    const std::string name = arg.substr(2, equals == std::string::npos ? std::string::npos : equals - 2);
    if (!Contains(command.options, name))
      return UsageError(&command, "unknown option '--" + name + "' for '" + command.name + "'");
    std::string value;
    if (equals != std::string::npos) {
      value = arg.substr(equals + 1);
    } else if (i + 1 < argc && std::strncmp(argv[i + 1], "--", 2) != 0) {
      value = argv[++i];
    } else {
      return UsageError(&command, "option '--" + name + "' needs a value");
    }
    // A repeated non-repeatable option is refused instead of the later value silently winning.
    if (args->Has(name) && !Contains(command.repeatable, name)) return UsageError(&command, "option '--" + name + "' is given twice");
    args->options[name] = value;
    args->repeated.emplace(name, value);
  }
  // Required options are checked only after the whole line is read, so they may appear anywhere,
  // even after the operands.
  for (const std::string& name : command.required)
    if (!args->Has(name)) return UsageError(&command, "--" + name + " is required", true);
  const size_t n = args->positional.size();
  // With partinfo and only OUT given, n is 1 and min_operands is 2, so the message reads "expects
  // OUT PACKAGE..., got 1 argument".
  if (n < command.min_operands || n > command.max_operands)
    return UsageError(&command, std::string("expects ") + command.operands + ", got " + std::to_string(n) +
                                    (n == 1 ? " argument" : " arguments"), true);
  return 0;
}

// A whole unsigned 32-bit number: decimal, or in C notation where `base` is 0.
bool ParseNumber(const std::string& text, int base, unsigned long* value) {
  // strtoul would itself skip a leading space and accept a sign, and it turns "-1" into a huge
  // value instead of failing; these first characters are refused before it runs.
  if (text.empty() || text[0] == '-' || text[0] == '+' || text[0] == ' ') return false;
  char* end = nullptr;
  errno = 0;
  *value = std::strtoul(text.c_str(), &end, base);
  // *end must be the terminator, so "12x" is refused. errno catches an overflow of unsigned long,
  // and the last test caps the value where unsigned long is wider than 32 bits. With base 0,
  // "0x10" reads as 16 and "010" as 8.
  return *end == '\0' && errno == 0 && *value <= 0xFFFFFFFFul;
}

const Command* FindCommand(const std::string& name) {
  for (const Command& command : Commands())
    if (name == command.name) return &command;
  return nullptr;
}

// Keys: the private key file named by --key, read into `key`; 0 or the failure's exit code.
int LoadPrivateKey(const Arguments& args, vrq::DsaPrivateKey* key) {
  // An absent --key yields an empty path here. Callers either list key as required or check
  // Has("key") before calling.
  const std::string error = vrq::ReadPrivateKeyFile(args.Option("key"), key);
  return error.empty() ? 0 : Fail(error);
}

int KeyGen(const Arguments& args) {
  const std::string& folder = args.positional[0];
  const std::string comment = args.Has("comment") ? args.Option("comment") : "Ravix! update signing key";
  const std::string error = vrq::WriteKeyFiles(folder, vrq::GenerateDsaKey(), comment);
  if (!error.empty()) return Fail(error);
  std::printf("wrote %s/public.key and %s/private.key\n", folder.c_str(), folder.c_str());
  return 0;
}

int Sign(const Arguments& args) {
  const std::string& kind = args.Option("kind");
  const std::string& file = args.positional[0];
  std::string error;
  // For the digest kind, a --key that was given is accepted by the parser but never read.
  if (kind == "digest") {
    error = vrq::AppendDigestBlock(file, args.Option("prefix"));  // a digest needs no key
  } else if (kind == "trailer" || kind == "text") {
    // Both refusals come before the key file is read, so a wrong option costs no file access and
    // keeps exit code 2.
    if (!args.Has("key")) return CommandUsageError(args, "--key is required for --kind " + kind);
    if (args.Has("prefix")) return CommandUsageError(args, "--prefix applies only to --kind digest");
    vrq::DsaPrivateKey key;
    if (int rc = LoadPrivateKey(args, &key)) return rc;
    error = kind == "trailer" ? vrq::AppendTrailer(file, key) : vrq::AppendTextSignature(file, key);
  } else {
    return CommandUsageError(args, "--kind must be trailer, text or digest, not '" + kind + "'");
  }
  if (!error.empty()) return Fail(error);
  std::printf("signed %s (%s)\n", file.c_str(), kind.c_str());
  return 0;
}

int Verify(const Arguments& args) {
  const std::string& file = args.positional[0];
  unsigned long mode = 1;
  if (args.Has("mode") && !ParseNumber(args.Option("mode"), 10, &mode))
    return CommandUsageError(args, "--mode must be a number, not '" + args.Option("mode") + "'");
  std::vector<uint8_t> expected;
  if (args.Has("expect")) {
    const std::string& hex = args.Option("expect");
    // Mode 3 expects a 16-byte digest, so 32 hex digits. Every other mode expects the 40-byte
    // signature field, so 80 digits.
    const size_t digits = mode == 3 ? 32 : 80;
    bool is_hex = hex.size() == digits;
    for (char c : hex) is_hex = is_hex && vrq::HexDigitValue(c) >= 0;
    if (!is_hex) return CommandUsageError(args, "--expect needs " + std::to_string(digits) + " hex digits" +
                                                    (mode == 3 ? " in mode 3" : ""));
    // The length check above guarantees an even count of valid digits. "0aFF" becomes the two
    // bytes 0x0A and 0xFF.
    for (size_t i = 0; i < hex.size(); i += 2)
      expected.push_back(static_cast<uint8_t>(vrq::LeadingHex(hex.substr(i, 2))));
  }
  vrq::DsaPublicKey key;
  const std::string error = vrq::ReadPublicKeyFile(args.Option("key"), &key);
  if (!error.empty()) return Fail(error);
  const std::string& prefix = args.Option("prefix");
  const int check_mode = static_cast<int>(mode);
  // An option that was not given is passed as null rather than as an empty buffer or string.
  const bool accepted = vrq::VerifyFileSignature(file, expected.empty() ? nullptr : expected.data(), check_mode,
                                                 prefix.empty() ? nullptr : prefix.c_str(), key);
  if (accepted) {
    std::printf("accepted: %s\n", file.c_str());
    return 0;
  }
  // Say why, in the order the check goes.
  static const char* const kKinds[] = {"text signature block", "binary trailer", "text digest block"};
  // The reason is found by reading the file a second time, after the check has already rejected
  // it; it does not change the result.
  vrq::FileSignature found;
  std::string why;
  if (!vrq::ReadFileSignature(file, &found))
    why = "no signature block found (or the file cannot be read)";
  else if ((check_mode == 2 && found.kind == vrq::kSignatureDigest) ||
           (check_mode == 3 && found.kind != vrq::kSignatureDigest))
    why = "mode " + std::to_string(check_mode) + " does not accept a " + kKinds[found.kind];
  else if (!expected.empty())
    why = "the signature field differs from the expected value, or the content does not match it";
  else
    why = std::string("the ") + kKinds[found.kind] + " does not match the content";
  // Printed on stdout like "accepted", so the verdict goes to the same stream in both cases.
  std::printf("rejected: %s: %s\n", file.c_str(), why.c_str());
  return 1;
}

int Digest(const Arguments& args) {
  const std::string& file = args.positional[0];
  std::printf("%s  %s\n", vrq::DigestHex(vrq::DigestFileRange(file, 0, 0)).c_str(), file.c_str());
  return 0;
}

int Pack(const Arguments& args) {
  const std::string error = vrq::PackPayloadFile(args.positional[0], args.positional[1]);
  return error.empty() ? 0 : Fail(error);
}

int Unpack(const Arguments& args) {
  const std::string error = vrq::UnpackPayloadFile(args.positional[0], args.positional[1]);
  return error.empty() ? 0 : Fail(error);
}

// The difference from the old full package's payload to the new one's, carrying the signature
// that the new full package holds; signed itself with a trailer when a key is given.
int Diff(const Arguments& args) {
  // The table fixes exactly three operands, so all three indexes exist.
  const std::string &old_path = args.positional[0], &new_path = args.positional[1],
                    &diff_path = args.positional[2];
  vrq::DsaPrivateKey key;
  // The key is loaded before any package is read, so an unreadable key file fails before any work
  // is done.
  if (args.Has("key"))
    if (int rc = LoadPrivateKey(args, &key)) return rc;
  std::vector<uint8_t> old_payload, new_payload;
  if (!vrq::LoadFullPackage(old_path, &old_payload)) return Fail(old_path + " is not a sound full package");
  if (!vrq::LoadFullPackage(new_path, &new_payload)) return Fail(new_path + " is not a sound full package");
  vrq::FileSignature new_signature;
  // The diff carries the new package's signature field, so the new package must already end in a
  // binary trailer and not in a text or digest block.
  if (!vrq::ReadFileSignature(new_path, &new_signature) || new_signature.kind != vrq::kSignatureTrailer)
    return Fail(new_path + " carries no signature trailer: sign it first");
  vrq::DiffPackage package;
  package.old_length = static_cast<uint32_t>(old_payload.size());
  package.new_length = static_cast<uint32_t>(new_payload.size());
  // Exactly sizeof package.signature bytes are copied from the trailer's field.
  std::memcpy(package.signature, new_signature.field, sizeof package.signature);
  package.difference = vrq::MakeDifference(old_payload.data(), old_payload.size(), new_payload.data(),
                                           new_payload.size());
  if (!vrq::SaveDiffPackage(diff_path, package)) return Fail("cannot write " + diff_path);
  // The diff file has already been written at this point, so a failure to sign leaves an unsigned
  // diff behind.
  if (args.Has("key")) {
    const std::string error = vrq::AppendTrailer(diff_path, key);
    if (!error.empty()) return Fail(error);
  }
  return 0;
}

// The script that rebuilds a database, packed as the vps full package (signed with a key).
int Vps(const Arguments& args) {
  vrq::DsaPrivateKey key;
  if (args.Has("key"))
    if (int rc = LoadPrivateKey(args, &key)) return rc;
  std::vector<uint8_t> database;
  if (!vrq::ReadFileBytes(args.positional[0], &database)) return Fail("cannot read " + args.positional[0]);
  const std::vector<uint8_t> script = vrq::MakeVpsScript(database);
  const std::string& out = args.positional[1];
  if (!vrq::SaveFullPackage(out, script.data(), script.size())) return Fail("cannot write " + out);
  // Without --key the vps package is written unsigned.
  if (args.Has("key")) {
    const std::string error = vrq::AppendTrailer(out, key);
    if (!error.empty()) return Fail(error);
  }
  return 0;
}

int PartInfo(const Arguments& args) {
  vrq::DsaPrivateKey key;
  if (int rc = LoadPrivateKey(args, &key)) return rc;
  // Every operand after OUT names a package file to be listed in the part information.
  const std::vector<std::string> files(args.positional.begin() + 1, args.positional.end());
  const std::string error = vrq::WritePartInfo(args.positional[0], files, key);
  return error.empty() ? 0 : Fail(error);
}

int CatalogueCommand(const Arguments& args) {
  std::vector<vrq::CatalogueEntry> parts;
  for (size_t i = 1; i < args.positional.size(); ++i) {
    const std::string& item = args.positional[i];
    // rfind splits at the last colon, so a path may contain colons itself. "C:\out\part-x:program"
    // gives the path "C:\out\part-x" and the type "program".
    const size_t colon = item.rfind(':');
    if (colon == std::string::npos) return CommandUsageError(args, "expected PARTINFO:TYPE, got '" + item + "'");
    parts.push_back({item.substr(0, colon), item.substr(colon + 1)});
  }
  std::vector<uint32_t> forbidden;
  for (auto [it, end] = args.repeated.equal_range("forbid"); it != end; ++it) {
    unsigned long build = 0;
    // Base 0 accepts a build written as "0x1F" as well as in decimal.
    if (!ParseNumber(it->second, 0, &build))
      return CommandUsageError(args, "--forbid must be a build number, not '" + it->second + "'");
    forbidden.push_back(static_cast<uint32_t>(build));
  }
  // Without --time the catalogue takes the current time; --time is read as decimal only.
  unsigned long time = static_cast<unsigned long>(std::time(nullptr));
  if (args.Has("time") && !ParseNumber(args.Option("time"), 10, &time))
    return CommandUsageError(args, "--time must be a number of seconds, not '" + args.Option("time") + "'");
  vrq::DsaPrivateKey key;
  // The key is read only after every argument has passed, so usage errors are always reported
  // before a key file is opened.
  if (int rc = LoadPrivateKey(args, &key)) return rc;
  const std::string error =
      vrq::WriteCatalogue(args.positional[0], parts, forbidden, static_cast<uint32_t>(time), key);
  return error.empty() ? 0 : Fail(error);
}

int Release(const Arguments& args) {
  vrq::DsaPrivateKey key;
  if (int rc = LoadPrivateKey(args, &key)) return rc;
  const std::string error = vrq::BuildRelease(args.positional[0], args.positional[1], key);
  if (!error.empty()) return Fail(error);
  std::printf("update server laid out in %s\n", args.positional[1].c_str());
  return 0;
}

int Installer(const Arguments& args) {
  vrq::InstallerRequest request;
  const std::string& kind = args.Option("kind");
  // The kind is checked before the key is read, for the same reason.
  if (kind == "web") request.kind = vrq::InstallerKind::kWeb;
  else if (kind == "offline") request.kind = vrq::InstallerKind::kOffline;
  else return CommandUsageError(args, "--kind must be web or offline, not '" + kind + "'");
  vrq::DsaPrivateKey key;
  if (int rc = LoadPrivateKey(args, &key)) return rc;
  request.release_folder = args.positional[0];
  request.output = args.positional[1];
  request.stub = args.Option("stub");
  const std::string error = vrq::BuildInstaller(request, key);
  if (!error.empty()) return Fail(error);
  std::printf("%s installer written to %s\n", kind.c_str(), request.output.c_str());
  return 0;
}

const std::vector<Command>& Commands() {
  // name, usage lines, operands, options, repeatable ones, required ones, operand counts, run
  static const std::vector<Command> kCommands = {
      {"keygen", {"keygen DIR [--comment TEXT]"}, "DIR", {"comment"}, {}, {}, 1, 1, KeyGen},
      {"sign", {"sign --kind trailer|text --key PRIVATE FILE", "sign --kind digest [--prefix P] FILE"}, "FILE",
       {"kind", "key", "prefix"}, {}, {"kind"}, 1, 1, Sign},
      {"verify", {"verify --key PUBLIC [--mode N] [--prefix P] [--expect HEX] FILE"}, "FILE",
       {"key", "mode", "prefix", "expect"}, {}, {"key"}, 1, 1, Verify},
      {"digest", {"digest FILE"}, "FILE", {}, {}, {}, 1, 1, Digest},
      {"pack", {"pack PAYLOAD PACKAGE"}, "PAYLOAD PACKAGE", {}, {}, {}, 2, 2, Pack},
      {"unpack", {"unpack PACKAGE PAYLOAD"}, "PACKAGE PAYLOAD", {}, {}, {}, 2, 2, Unpack},
      {"diff", {"diff [--key PRIVATE] OLD_FULL NEW_FULL DIFF"}, "OLD_FULL NEW_FULL DIFF",
       {"key"}, {}, {}, 3, 3, Diff},
      {"vps", {"vps [--key PRIVATE] DATABASE PACKAGE"}, "DATABASE PACKAGE", {"key"}, {}, {}, 2, 2, Vps},
      {"partinfo", {"partinfo --key PRIVATE OUT PACKAGE..."}, "OUT PACKAGE...",
       {"key"}, {}, {"key"}, 2, kAny, PartInfo},
      {"catalogue", {"catalogue --key PRIVATE [--forbid BUILD]... [--time T] OUT PARTINFO:TYPE..."},
       "OUT PARTINFO:TYPE...", {"key", "forbid", "time"}, {"forbid"}, {"key"}, 2, kAny, CatalogueCommand},
      {"release", {"release --key PRIVATE RELEASE_DIR SERVER_DIR"}, "RELEASE_DIR SERVER_DIR",
       {"key"}, {}, {"key"}, 2, 2, Release},
      {"installer", {"installer --kind web|offline --key PRIVATE [--stub STUB] RELEASE_DIR OUT.exe"},
       "RELEASE_DIR OUT.exe", {"kind", "key", "stub"}, {}, {"kind", "key"}, 2, 2, Installer},
  };
  return kCommands;
}

// Only checked as the first argument. After a command name, only "--help" asks for that command's
// own usage.
bool IsHelp(const std::string& arg) { return arg == "--help" || arg == "-h" || arg == "help"; }

}  // namespace

int main(int argc, char** argv) {
  // With no command at all, the full usage goes to stderr as a refused command line.
  if (argc < 2) {
    PrintUsage(stderr);
    return kUsageError;
  }
  if (IsHelp(argv[1])) {
    PrintUsage(stdout);
    return 0;
  }
  const Command* command = FindCommand(argv[1]);
  if (!command) return UsageError(nullptr, std::string("unknown command '") + argv[1] + "'");
  // The scan comes before parsing, so "rxpub sign --help" prints its usage even though --kind is
  // missing. It stops at "--", so a file named "--help" after "--" remains an operand.
  for (int i = 2; i < argc && std::strcmp(argv[i], "--") != 0; ++i) {
    if (std::strcmp(argv[i], "--help") == 0) {  // the command's own usage
      PrintCommandUsage(*command, stdout);
      return 0;
    }
  }
  Arguments args;
  if (int rc = ParseArguments(*command, argc, argv, &args)) return rc;
  // The run function's return value becomes the process exit code directly.
  return command->run(args);
}
