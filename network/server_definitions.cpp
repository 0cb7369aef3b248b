/*
 * Loads update-server lists, one per kind, from INI definition files after checking their
 * signatures, and keeps each list in a map keyed by server name. LoadDefinitions walks a copy of
 * the priority list and, for each kind, takes the file itself, its ".lkg" copy or the configured
 * mirror. It hands each accepted file to ParseDefinitions, which filters the sections and enters
 * records through AddServer. SelectCurrent and SelectAny draw the current server from the
 * available records with the random source; InvalidateCurrent marks it unavailable, and ServerUrl
 * and CurrentServer look it up by kind and name. ApplyServerListSettings sets the priorities, the
 * mirror and the file paths, and must run before a load.
 */
#include "network/server_definitions.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "base/file_actions.h"
#include "base/file_listing.h"
#include "base/path_join.h"
#include "base/string_printf.h"
#include "signature/file_signature.h"

namespace vrq {
namespace {

// One row per kind: its number, the name used in priority texts and logs, and its definition file
// name, null when the kind has none.
struct KindEntry {
  int kind;
  const char* name;
  const char* file;
};
// Every lookup walks this table in order and returns at the first matching row.
const KindEntry kKinds[] = {
    {kServersMain, "main", "servers.def"},
    {kServersMirror, "mirror", "servers_mirror.def"},
    {kServersSfx, "sfx", nullptr},
};

// The definition files are read with buffers of 260 characters.
constexpr size_t kMaxValueChars = 259;

// Signature check modes of the two definition files.
constexpr int kMainFileMode = 2;    // DSA
constexpr int kMirrorFileMode = 3;  // digest

// Lowers ASCII letters only and never consults the C locale, so name comparisons do not depend on
// the runtime's locale setting.
char AsciiLower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

// A length mismatch fails before any byte is compared.
bool SameIgnoringCase(const std::string& a, const char* b) {
  if (a.size() != std::strlen(b)) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (AsciiLower(a[i]) != AsciiLower(b[i])) return false;
  return true;
}

// Keeps empty parts: "a,,b" gives "a", "", "b"; an empty text gives one empty part; a trailing
// comma adds an empty last part.
std::vector<std::string> SplitAtCommas(const std::string& text) {
  std::vector<std::string> parts;
  size_t start = 0;
  for (;;) {
    const size_t comma = text.find(',', start);
    parts.push_back(text.substr(start, comma == std::string::npos ? std::string::npos : comma - start));
    if (comma == std::string::npos) return parts;
    start = comma + 1;
  }
}

// The numbers i, 0 <= i < count, for which the file has a section "server<i>". Reading only
// those gives what reading every "server%d" from count - 1 down would, without one read per
// number of a huge count.
std::vector<int> ServerSectionNumbers(const IniReader& ini, int count) {
  std::vector<int> numbers;
  const std::string prefix = "server";
  for (const std::string& name : ini.SectionNames()) {
    // A bare "server" section is skipped because the name must be longer than the prefix; the
    // prefix itself may be in any case.
    if (name.size() <= prefix.size() || !SameIgnoringCase(name.substr(0, prefix.size()), "server"))
      continue;
    const std::string digits = name.substr(prefix.size());
    // Exactly as "%d" writes a number: no sign, no leading zero.
    if (digits.size() > 10 || (digits.size() > 1 && digits[0] == '0') ||
        digits.find_first_not_of("0123456789") != std::string::npos)
      continue;
    // Ten digits at most always fit in a long long. Numbers at or above count, including any
    // beyond int, are dropped. Example: count 3 with "server2", "Server1", "server02" and
    // "server3" gives 2, 1.
    long long number = 0;
    for (char digit : digits) number = number * 10 + (digit - '0');
    if (number < count) numbers.push_back(static_cast<int>(number));
  }
  // Descending order reproduces the walk from count - 1 down; sorting first lets unique drop names
  // that differ only in case, such as "server1" and "SERVER1".
  std::sort(numbers.begin(), numbers.end(), [](int a, int b) { return a > b; });
  numbers.erase(std::unique(numbers.begin(), numbers.end()), numbers.end());
  return numbers;
}

// A missing key reads as empty; longer values are cut to kMaxValueChars characters.
std::string ReadValue(const IniReader& ini, const std::string& section, const char* key) {
  return ini.GetString(section.c_str(), key, "").substr(0, kMaxValueChars);
}

// Whether one of the comma-separated entries begins with the product code, compared byte for
// byte over the code's length, spaces and all.
bool ListsProduct(const std::string& products, const std::string& product_code) {
  // Example: the code "AB" matches the entry "ABC" but not " AB", since the space is compared too;
  // an entry shorter than the code never matches.
  for (const std::string& entry : SplitAtCommas(products))
    if (entry.compare(0, product_code.size(), product_code) == 0) return true;
  return false;
}

// The kinds whose servers come from a list file that a server hands out.
bool ReadFromServerList(int kind) { return kind == kServersMain || kind == kServersMirror; }

}  // namespace

// Only a match at position 0 counts, and the case is kept.
bool IsServerListAddress(const std::string& address) { return address.rfind("http://", 0) == 0; }

const char* ServerKindName(int kind) {
  for (const KindEntry& entry : kKinds)
    if (entry.kind == kind) return entry.name;
  return "???";
}

const char* ServerKindFileName(int kind) {
  for (const KindEntry& entry : kKinds)
    if (entry.kind == kind) return entry.file;
  return nullptr;
}

// Tokens are not trimmed, so in "mirror, main" the second token " main" gives kServersNone.
int ServerKindFromName(const std::string& name) {
  for (const KindEntry& entry : kKinds)
    if (SameIgnoringCase(name, entry.name)) return entry.kind;
  return kServersNone;
}

// By default the source is std::rand and the priority order is mirror, then main.
ServerDefinitions::ServerDefinitions(SetupLog& log)
    : random([] { return std::rand(); }), log_(log), priorities_{kServersMirror, kServersMain} {}

// Unknown tokens are dropped without a log line; duplicates stay, so "main,main" tries main twice.
void ServerDefinitions::SetPriorities(const std::string& text) {
  priorities_.clear();
  for (const std::string& token : SplitAtCommas(text)) {
    const int kind = ServerKindFromName(token);
    if (kind != kServersNone) priorities_.push_back(kind);
  }
  if (priorities_.empty()) priorities_ = {kServersMirror, kServersMain};
}

void ServerDefinitions::SetDefinitionFile(int kind, const std::string& path) {
  // operator[] creates the kind's entry when it is missing, so FindKind then finds it, still with
  // no servers.
  kinds_[kind].definition_file = path;
}

std::string ServerDefinitions::DefinitionFile(int kind) const {
  const Kind* k = FindKind(kind);
  return k ? k->definition_file : std::string();
}

void ServerDefinitions::LoadDefinitions(const std::string& product_code) {
  const auto parse = [&](int kind, const std::string& path) {
    ParseDefinitions(kind, *OpenIniReader(path), product_code);
  };
  // The walk uses a copy, so the kinds tried stay fixed for the whole load.
  const std::vector<int> priorities = priorities_;
  for (int kind : priorities) {
    // operator[] adds an empty entry for a priority kind that was never configured; its empty path
    // then skips it.
    const std::string path = kinds_[kind].definition_file;
    if (path.empty()) continue;
    if (kind == kServersMain) {
      // A main file that passes is first copied over its ".lkg", so a later failed check can fall
      // back to this accepted version. A failed copy is logged with its returned code, and parsing
      // goes on.
      if (VerifyFileSignature(path, nullptr, kMainFileMode, nullptr)) {
        const std::string copy = path + ".lkg";
        const uint32_t copied = CopyFileOver(path, copy);
        if (copied != 0)
          log_.Log(lvl::min, cat::general, "ERROR:LoadDefinitions, CopyFile( \"%s\", \"%s\" ) returned 0x%08X",
                   path.c_str(), copy.c_str(), copied);
        parse(kind, path);
        continue;
      }
    } else if (kind == kServersMirror) {
      if (VerifyFileSignature(path, nullptr, kMirrorFileMode, nullptr)) {
        parse(kind, path);
        continue;
      }
      // A mirror file that fails its check gives way to the configured mirror alone; with no
      // mirror configured, the failure falls through to the invalid-file log.
      if (!mirror_url_.empty()) {
        AddMirrorPseudoDefinition();
        continue;
      }
    } else {
      // Any other kind, sfx among them, is parsed with no signature check.
      parse(kind, path);
      continue;
    }
    // The file is missing or its signature fails.
    if (FileExists(path))
      log_.Log(lvl::min, cat::general, "Server definition file for '%s' (%s) is invalid.",
               ServerKindName(kind), path.c_str());
    // Only main has a last-known-good copy; if that copy fails too, nothing is added to the main
    // kind.
    if (kind == kServersMain) {
      const std::string copy = path + ".lkg";
      if (VerifyFileSignature(copy, nullptr, kMainFileMode, nullptr)) {
        log_.Log(lvl::vrb, cat::general, "Server definition file for '%s' read from LKG copy (%s).",
                 ServerKindName(kind), copy.c_str());
        parse(kind, copy);
      }
    }
  }
}

void ServerDefinitions::ParseDefinitions(int kind, const IniReader& ini,
                                         const std::string& product_code) {
  // Any nonzero maintenance value sets the flag. Count bounds which "server<i>" sections are read,
  // so a count of 0 reads none.
  const int maintenance = static_cast<int>(ini.GetUnsigned("servers", "maintenance", 0));
  kinds_[kind].maintenance = maintenance != 0;
  const int count = static_cast<int>(ini.GetUnsigned("servers", "count", 0));

  bool mirror_listed = false;
  for (int i : ServerSectionNumbers(ini, count)) {
    const std::string section = StringPrintf("server%d", i);
    ServerRecord record;
    // A section without "available" counts as available.
    record.available = ini.GetUnsigned(section.c_str(), "available", 1) != 0;
    record.url = ReadValue(ini, section, "url");
    // A section without a url is skipped before any other key is read.
    if (record.url.empty()) continue;
    record.stats = ReadValue(ini, section, "stats");
    if (ReadFromServerList(kind)) {
      const bool url_refused = !IsServerListAddress(record.url);
      if (url_refused || (!record.stats.empty() && !IsServerListAddress(record.stats))) {
        log_.Log(lvl::min, cat::general,
                 "Server definition '%s' of '%s' skipped: its %s \"%s\" is not an http:// address.",
                 section.c_str(), ServerKindName(kind), url_refused ? "url" : "stats address",
                 (url_refused ? record.url : record.stats).c_str());
        continue;
      }
    }
    // This is recorded before the name check, so a matching section without a name still counts as
    // listing the mirror. With no mirror configured, any mirror section with a url counts.
    if (kind == kServersMirror && (mirror_url_.empty() || mirror_url_ == record.url))
      mirror_listed = true;
    record.name = ReadValue(ini, section, "name");
    if (record.name.empty()) continue;
    const std::string products = ReadValue(ini, section, "products");
    // The products list can only take availability away. Example: products "XY,AB1" with code "AB"
    // keep the record available, while "XY" alone makes it unavailable.
    if (record.available && !products.empty() && !product_code.empty())
      record.available = ListsProduct(products, product_code);
    // From the highest number down: of two sections with one name, the lower-numbered stays.
    AddServer(kind, record);
  }
  // A configured mirror that the mirror file does not list replaces that list.
  if (kind == kServersMirror && !mirror_url_.empty() && !mirror_listed) {
    // Every record read from the file is dropped, leaving only the pseudo entry.
    kinds_[kind].servers.clear();
    AddMirrorPseudoDefinition();
  }
  log_.Log(lvl::nrm, cat::general, "Server definition(s) loaded for '%s': %d (maintenance:%d)",
           ServerKindName(kind), ServerCount(kind), maintenance);
}

void ServerDefinitions::AddMirrorPseudoDefinition() {
  // The pseudo record has no statistics address and is always available; stored under
  // kMirrorPseudoName, it replaces any record of that name.
  AddServer(kServersMirror, ServerRecord{mirror_url_, kMirrorPseudoName, std::string(), true});
  log_.Log(lvl::min, cat::general, "Mirror server pseudo definition loaded as '%s'.",
           mirror_url_.c_str());
}

void ServerDefinitions::AddServer(int kind, const ServerRecord& record) {
  // operator[] creates the kind when it is missing; the name is the key, so a later record of the
  // same name overwrites the earlier one.
  kinds_[kind].servers[record.name] = record;
}

bool ServerDefinitions::SelectCurrent(int kind, bool ignore_maintenance) {
  const char* kind_name = ServerKindName(kind);
  const Kind* k = FindKind(kind);
  // Maintenance refuses the kind before any candidate is looked at, unless the caller ignores it.
  if (k && k->maintenance && !ignore_maintenance) {
    log_.Log(lvl::min, cat::general, "SelectCurrent: we're in maintenance mode for '%s'", kind_name);
    last_selection_error_ = kSetupServersInMaintenance;
    return false;
  }
  // The candidates point at map keys, in name order; they stay valid because nothing changes the
  // map during the selection.
  std::vector<const std::string*> candidates;
  if (k) {
    for (const auto& [name, record] : k->servers)
      if (record.available) candidates.push_back(&name);
  }
  if (candidates.empty()) {
    if (k && !k->servers.empty())
      log_.Log(lvl::min, cat::general, "SelectCurrent: unable to find any suitable server in '%s'",
               kind_name);
    // A maintenance error stays until a selection succeeds.
    if (last_selection_error_ != kSetupServersInMaintenance) last_selection_error_ = kSetupNoServer;
    return false;
  }
  // The cast to unsigned keeps a negative value from the source in range. Example: three
  // candidates and the value 7 pick index 1, the second name.
  const size_t index = static_cast<unsigned>(random()) % candidates.size();
  // The previous current server is replaced only on success; a failed selection leaves it current.
  current_kind_ = kind;
  current_server_ = *candidates[index];
  log_.Log(lvl::nrm, cat::general, "SelectCurrent: selected server '%s' from '%s'",
           current_server_.c_str(), kind_name);
  last_selection_error_ = 0;
  return true;
}

// Stops at the first kind that succeeds. When every kind fails, a maintenance error from any kind
// outlasts a later no-server error.
bool ServerDefinitions::SelectAny(bool ignore_maintenance) {
  const std::vector<int> priorities = priorities_;
  for (int kind : priorities)
    if (SelectCurrent(kind, ignore_maintenance)) return true;
  return false;
}

// The record is only marked unavailable, not removed: it still counts in ServerCount and stays
// current for ServerUrl until the next successful selection.
void ServerDefinitions::InvalidateCurrent() {
  if (current_kind_ == kServersNone) return;
  auto kind = kinds_.find(current_kind_);
  if (kind != kinds_.end()) {
    auto record = kind->second.servers.find(current_server_);
    if (record != kind->second.servers.end()) record->second.available = false;
  }
  log_.Log(lvl::nrm, cat::general, "InvalidateCurrent: invalidated server '%s' from '%s'",
           current_server_.c_str(), ServerKindName(current_kind_));
}

std::string ServerDefinitions::ServerUrl(const std::string& file) const {
  if (current_kind_ == kServersNone) return std::string();
  const Kind* k = FindKind(current_kind_);
  if (!k) return std::string();
  auto record = k->servers.find(current_server_);
  if (record == k->servers.end()) return std::string();
  return record->second.url + "/" + file;
}

const ServerRecord& ServerDefinitions::CurrentServer() const {
  // A function-local static empty record is returned when nothing matches, so the returned
  // reference stays valid.
  static const ServerRecord kNone;
  const Kind* k = FindKind(current_kind_);
  if (!k) return kNone;
  auto record = k->servers.find(current_server_);
  return record == k->servers.end() ? kNone : record->second;
}

int ServerDefinitions::ServerCount(int kind) const {
  const Kind* k = FindKind(kind);
  return kind == kServersNone || !k ? 0 : static_cast<int>(k->servers.size());
}

int ServerDefinitions::TotalServerCount() const {
  int total = 0;
  // Sums over the priority list, so a kind listed twice counts twice and kinds outside the list
  // are not counted.
  for (int kind : priorities_) total += ServerCount(kind);
  return total;
}

std::vector<ServerRecord> ServerDefinitions::Servers(int kind) const {
  std::vector<ServerRecord> records;
  if (const Kind* k = FindKind(kind))
    for (const auto& entry : k->servers) records.push_back(entry.second);
  return records;
}

bool ServerDefinitions::InMaintenance(int kind) const {
  const Kind* k = FindKind(kind);
  return k && k->maintenance;
}

// Unlike kinds_[kind], this lookup never inserts an entry.
const ServerDefinitions::Kind* ServerDefinitions::FindKind(int kind) const {
  auto found = kinds_.find(kind);
  return found == kinds_.end() ? nullptr : &found->second;
}

void ApplyServerListSettings(const ServerListSettings& settings, const std::string& storage_folder,
                             ServerDefinitions* servers) {
  servers->SetPriorities(settings.priorities);
  servers->SetMirrorUrl(settings.first_mirror_url);
  // Only main and mirror get paths here, each joined from the storage folder and the file name in
  // the kind table.
  servers->SetDefinitionFile(kServersMain,
                             JoinFilePath(storage_folder, ServerKindFileName(kServersMain)));
  servers->SetDefinitionFile(kServersMirror,
                             JoinFilePath(storage_folder, ServerKindFileName(kServersMirror)));
}

}  // namespace vrq
