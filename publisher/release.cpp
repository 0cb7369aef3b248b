#include "publisher/release.h"

#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>

#include "base/file_actions.h"
#include "packages/package_name.h"
#include "packages/vpu_package.h"
#include "publisher/diff_generator.h"
#include "publisher/dsa_sign.h"
#include "publisher/file_bytes.h"
#include "publisher/server_files.h"
#include "publisher/vps_script.h"
#include "signature/file_signature.h"

namespace vrq {
namespace {

namespace fs = std::filesystem;

using Section = std::map<std::string, std::string>;
using Ini = std::map<std::string, Section>;

std::string Trim(const std::string& text) {
  const size_t first = text.find_first_not_of(" \t\r");
  if (first == std::string::npos) return std::string();
  return text.substr(first, text.find_last_not_of(" \t\r") - first + 1);
}

std::vector<std::string> SplitList(const std::string& text) {
  std::vector<std::string> items;
  std::stringstream in(text);
  for (std::string item; std::getline(in, item, ',');)
    if (!Trim(item).empty()) items.push_back(Trim(item));
  return items;
}

// A ";" or "#" at the start of a line, or after a blank, starts a comment. A key given twice in
// a section is refused: the second would silently win.
std::string ReadIni(const std::string& path, Ini* ini) {
  std::ifstream in(path);
  if (!in) return "cannot read " + path;
  std::string section;
  for (std::string line; std::getline(in, line);) {
    for (size_t at = 0; (at = line.find_first_of(";#", at)) != std::string::npos; ++at)
      if (at == 0 || line[at - 1] == ' ' || line[at - 1] == '\t') {
        line.resize(at);
        break;
      }
    line = Trim(line);
    if (line.empty()) continue;
    if (line.front() == '[' && line.back() == ']') {
      section = Trim(line.substr(1, line.size() - 2));
      continue;
    }
    const size_t eq = line.find('=');
    if (eq == std::string::npos) continue;
    const std::string key = Trim(line.substr(0, eq));
    if ((*ini)[section].count(key)) return "release.ini: [" + section + "] gives " + key + " twice";
    (*ini)[section][key] = Trim(line.substr(eq + 1));
  }
  return std::string();
}

uint32_t Hex(const std::string& text) { return static_cast<uint32_t>(std::strtoul(text.c_str(), nullptr, 16)); }

class ReleaseBuilder {
 public:
  ReleaseBuilder(const std::string& folder, const std::string& out, const DsaPrivateKey& key)
      : folder_(folder), out_(out), key_(key) {}

  std::string Build() {
    std::string failure = ReadIni((fs::path(folder_) / "release.ini").string(), &ini_);
    if (!failure.empty()) return failure;
    std::error_code error;
    fs::create_directories(out_, error);
    if (error) return "cannot create " + out_;
    const Section& release = ini_["release"];
    time_ = release.count("time") ? static_cast<uint32_t>(std::strtoul(release.at("time").c_str(), nullptr, 10))
                                  : static_cast<uint32_t>(std::time(nullptr));

    std::vector<CatalogueEntry> catalogue;
    for (const char* type : {"program", "vps", "news", "setup"}) {
      const std::string section = std::string("part.") + type;
      if (!ini_.count(section)) continue;
      std::string part_info;
      failure = BuildPart(ini_[section], &part_info);
      if (!failure.empty()) return section + ": " + failure;
      catalogue.push_back({part_info, type});
    }
    std::vector<uint32_t> forbidden;
    for (const std::string& build : SplitList(release.count("forbid") ? release.at("forbid") : ""))
      forbidden.push_back(static_cast<uint32_t>(std::strtoul(build.c_str(), nullptr, 10)));
    failure = WriteCatalogue(Out("prod-rx_pro.vpu"), catalogue, forbidden, time_, key_);
    if (!failure.empty()) return failure;
    written_.push_back(Out("prod-rx_pro.vpu"));

    failure = StatisticsUrlProblem();
    if (failure.empty()) failure = WriteServerList("servers", "servers.def", true);
    if (failure.empty()) failure = WriteMirrorList();
    if (failure.empty()) failure = WriteAdditionalFileList();
    if (!failure.empty()) return failure;

    // Every file gets a time stamp beside it, and is readable by the web server.
    for (const std::string& file : written_) {
      if (!WriteFileText(file + ".stamp", std::to_string(time_) + "\r\n")) return "cannot write " + file + ".stamp";
      for (const std::string& path : {file, file + ".stamp"}) Readable(path);
    }
    return std::string();
  }

 private:
  std::string Out(const std::string& name) const { return (fs::path(out_) / name).string(); }
  std::string In(const std::string& name) const { return (fs::path(folder_) / name).string(); }

  // A payload reference is a file, or "@" and a list file naming on each line a file (relative to
  // the list's folder) whose bytes follow one another in the payload.
  std::string ReadPayload(const std::string& reference, std::vector<uint8_t>* payload) const {
    if (reference.empty() || reference[0] != '@')
      return ReadFileBytes(In(reference), payload) ? std::string() : "cannot read " + reference;
    const fs::path list = fs::path(In(reference.substr(1)));
    std::ifstream in(list);
    if (!in) return "cannot read the list " + reference.substr(1);
    payload->clear();
    for (std::string line; std::getline(in, line);) {
      line = Trim(line);
      if (line.empty()) continue;
      std::vector<uint8_t> bytes;
      if (!ReadFileBytes((list.parent_path() / line).string(), &bytes))
        return "cannot read " + line + " named in " + reference.substr(1);
      payload->insert(payload->end(), bytes.begin(), bytes.end());
    }
    return std::string();
  }

  std::string SaveSignedFull(const std::string& name, const std::vector<uint8_t>& payload) {
    if (!SaveFullPackage(Out(name), payload.data(), payload.size())) return "cannot write " + name;
    written_.push_back(Out(name));
    return AppendTrailer(Out(name), key_);
  }

  // The differential script package (vpsm): a difference from the base package's script to
  // the script of a newer database, stored under the full-package name and signed.
  std::string BuildScriptDifference(const std::string& name, Section& p, std::vector<std::string>* files) {
    const std::string base_section = "package." + p["base"];
    if (!ini_.count(base_section) || !ini_[base_section].count("database"))
      return "base must name a package built from a database";
    std::vector<uint8_t> base_db, new_db;
    if (!ReadFileBytes(In(ini_[base_section]["database"]), &base_db)) return "cannot read the base database";
    if (!ReadFileBytes(In(p["database"]), &new_db)) return "cannot read " + p["database"];
    const std::vector<uint8_t> base_script = MakeVpsScript(base_db), new_script = MakeVpsScript(new_db);
    DiffPackage diff;
    diff.old_length = static_cast<uint32_t>(base_script.size());
    diff.new_length = static_cast<uint32_t>(new_script.size());
    if (!SaveFullPackage(Out(".script"), new_script.data(), new_script.size()) ||
        !AppendTrailer(Out(".script"), key_).empty())
      return "cannot sign the new script";
    FileSignature script_signature;
    ReadFileSignature(Out(".script"), &script_signature);
    fs::remove(Out(".script"));
    std::copy(script_signature.field, script_signature.field + 40, diff.signature);
    diff.difference = MakeDifference(base_script.data(), base_script.size(), new_script.data(), new_script.size());
    const std::string file = FullPackageFileName(name, Hex(p["version"]));
    if (!SaveDiffPackage(Out(file), diff)) return "cannot write " + file;
    written_.push_back(Out(file));
    files->push_back(Out(file));
    return AppendTrailer(Out(file), key_);
  }

  // A package's full package at its version, and the differences from each older version
  // given (newest first) to the next newer one.
  std::string BuildPackage(const std::string& name, std::vector<std::string>* files) {
    const std::string section = "package." + name;
    if (!ini_.count(section)) return "no section [" + section + "]";
    Section& p = ini_[section];
    if (p.count("base")) return BuildScriptDifference(name, p, files);
    const uint32_t version = Hex(p["version"]);
    std::vector<uint8_t> payload;
    if (p.count("database")) {
      std::vector<uint8_t> database;
      if (!ReadFileBytes(In(p["database"]), &database)) return "cannot read " + p["database"];
      payload = MakeVpsScript(database);
    } else {
      const std::string failure = ReadPayload(p["payload"], &payload);
      if (!failure.empty()) return failure;
    }
    const bool signed_program = p.count("sign") && p["sign"] == "trailer";
    if (p.count("sign") && !signed_program) return "sign= takes only 'trailer', not '" + p["sign"] + "'";
    if (signed_program) AppendTrailerToBytes(&payload, key_);
    const std::string full = FullPackageFileName(name, version);
    std::string failure = SaveSignedFull(full, payload);
    if (!failure.empty()) return failure;
    files->push_back(Out(full));

    FileSignature newer_signature;
    ReadFileSignature(Out(full), &newer_signature);
    std::vector<uint8_t> newer = payload;
    uint32_t newer_version = version;
    for (const std::string& item : SplitList(p["previous"])) {
      const size_t colon = item.find(':');
      if (colon == std::string::npos) return "previous entries are VERSION:FILE";
      const uint32_t older_version = Hex(item.substr(0, colon));
      std::vector<uint8_t> older;
      failure = ReadPayload(item.substr(colon + 1), &older);
      if (!failure.empty()) return failure;
      if (p.count("database")) older = MakeVpsScript(older);
      if (signed_program) AppendTrailerToBytes(&older, key_);
      DiffPackage diff;
      diff.old_length = static_cast<uint32_t>(older.size());
      diff.new_length = static_cast<uint32_t>(newer.size());
      std::copy(newer_signature.field, newer_signature.field + 40, diff.signature);
      diff.difference = MakeDifference(older.data(), older.size(), newer.data(), newer.size());
      const std::string diff_name = DiffPackageFileName(name, newer_version, older_version);
      if (!SaveDiffPackage(Out(diff_name), diff)) return "cannot write " + diff_name;
      written_.push_back(Out(diff_name));
      failure = AppendTrailer(Out(diff_name), key_);
      if (!failure.empty()) return failure;
      files->push_back(Out(diff_name));
      // The next older step leads to this one: sign what the rebuilt full package would carry.
      if (!SaveFullPackage(Out(".older"), older.data(), older.size()) || !AppendTrailer(Out(".older"), key_).empty())
        return "cannot sign an older version";
      ReadFileSignature(Out(".older"), &newer_signature);
      fs::remove(Out(".older"));
      newer = std::move(older);
      newer_version = older_version;
    }
    return std::string();
  }

  std::string BuildPart(Section& part, std::string* part_info) {
    std::vector<std::string> files;
    // The engine refuses any other name: a release that carries one would never install.
    if (!IsSafePackageName(part["name"])) return "part name '" + part["name"] + "' is not letters, digits and underscores";
    for (const std::string& name : SplitList(part["packages"])) {
      if (!IsSafePackageName(name)) return "package name '" + name + "' is not letters, digits and underscores";
      const std::string failure = BuildPackage(name, &files);
      if (!failure.empty()) return name + ": " + failure;
    }
    *part_info = Out("part-" + FullPackageFileName(part["name"], Hex(part["version"])));
    written_.push_back(*part_info);
    return WritePartInfo(*part_info, files, key_);
  }

  // servers.def carries a text signature block (checked in mode 2), servers_mirror.def a
  // digest block (mode 3).
  std::string WriteServerList(const char* section, const std::string& file, bool signed_by_key) {
    std::vector<ServerDefinitionEntry> servers;
    const Section& stats = ini_["stats"];
    for (const auto& [name, url] : ini_[section]) {
      const auto report = stats.find(name);
      servers.push_back(ServerDefinitionEntry{name, url, report == stats.end() ? "" : report->second, "", true});
    }
    const std::string failure = WriteServerDefinitions(
        Out(file), servers, 0, signed_by_key ? DefinitionSigning::kTextSignature : DefinitionSigning::kDigest,
        key_);
    if (failure.empty()) written_.push_back(Out(file));
    return failure;
  }

  // [stats] gives a server of [servers] or [mirrors] (by its name) the address its clients post
  // their reports to. A name of neither list would be a report address nobody ever gets, and a
  // client reads 259 characters of a value: a longer address would be posted to a cut one.
  std::string StatisticsUrlProblem() {
    for (const auto& [name, url] : ini_["stats"]) {
      if (!ini_["servers"].count(name) && !ini_["mirrors"].count(name))
        return "stats: " + name + " is no server of [servers] or [mirrors]";
      if (url.size() > 259) return "stats: " + name + ": the address is longer than 259 characters";
    }
    return std::string();
  }

  // servers_mirror.def only when there are mirrors: an empty list would make a client enter its
  // configured mirror URL (possibly empty) as a mirror, tried before the main servers. A list
  // left from an earlier release into the same folder goes as well.
  std::string WriteMirrorList() {
    if (!ini_["mirrors"].empty()) return WriteServerList("mirrors", "servers_mirror.def", false);
    std::error_code error;
    for (const std::string& file : {Out("servers_mirror.def"), Out("servers_mirror.def.stamp")})
      if (fs::remove(file, error), error) return "cannot remove " + file + " left from an earlier release";
    return std::string();
  }

  // addfiles_rx_pro.def, always: a client on a mirror fails its run without it. Each entry of
  // [addfiles] is FOLDER/NAME=FILE: FILE of the release folder is served as FOLDER/NAME, and a
  // client keeps it as NAME in its admin folder. Entries go in the order of their server paths.
  std::string WriteAdditionalFileList() {
    std::vector<PublishedAdditionalFile> files;
    for (const auto& [server_path, source] : ini_["addfiles"]) {
      const size_t slash = server_path.rfind('/');
      if (slash == std::string::npos) return "addfiles: " + server_path + " names no remote folder (FOLDER/NAME)";
      PublishedAdditionalFile file{server_path.substr(0, slash), server_path.substr(slash + 1), Out(server_path)};
      const std::string problem = AdditionalFileNameProblem(file.remote_folder, file.name);
      if (!problem.empty()) return "addfiles: " + server_path + ": " + problem;
      std::vector<uint8_t> bytes;
      if (!ReadFileBytes(In(source), &bytes)) return "addfiles: cannot read " + source;
      // Refused before anything is written for it (and whatever the server folder's path).
      const std::string too_long = AdditionalFileEntryProblem(
          file.remote_folder, file.name, AdditionalFileEntry(file.remote_folder, file.name, bytes, time_));
      if (!too_long.empty()) return too_long;
      std::error_code error;
      fs::create_directories(fs::path(file.path).parent_path(), error);
      if (error || !WriteFileBytes(file.path, bytes)) return "cannot write " + file.path;
      // The listed time is the release's; the served copy carries it too.
      if (SetFileTimes(file.path, time_) != 0) return "cannot set the time of " + file.path;
      Readable(file.path);
      files.push_back(file);
    }
    const std::string failure = WriteAdditionalFiles(Out("addfiles_rx_pro.def"), files, time_);
    if (failure.empty()) written_.push_back(Out("addfiles_rx_pro.def"));
    return failure;
  }

  static void Readable(const std::string& path) {
    std::error_code error;
    fs::permissions(path, fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read | fs::perms::others_read,
                    error);
  }

  std::string folder_, out_;
  const DsaPrivateKey& key_;
  Ini ini_;
  uint32_t time_ = 0;
  std::vector<std::string> written_;
};

}  // namespace

std::string BuildRelease(const std::string& release_folder, const std::string& server_folder,
                         const DsaPrivateKey& key) {
  return ReleaseBuilder(release_folder, server_folder, key).Build();
}

}  // namespace vrq
