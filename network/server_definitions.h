// The update servers: read from signed definition files ("servers.def", the main list, and
// "servers_mirror.def", the mirrors), one list per definition kind. The current server is
// chosen at random among the usable ones of the kind with the highest priority, and struck off
// when a transfer from it fails. An sfx installation enters its one local folder as kind "sfx".
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "network/error_codes.h"
#include "config/ini_reader.h"
#include "config/setup_log.h"
#include "network/connection_settings.h"

namespace vrq {

// Definition kinds.
enum : int { kServersNone = 0, kServersMain = 1, kServersMirror = 2, kServersSfx = 3 };

// "main", "mirror", "sfx"; "???" for any other kind.
const char* ServerKindName(int kind);
// "servers.def", "servers_mirror.def"; null for kinds without a file.
const char* ServerKindFileName(int kind);
// The kind a name gives, ignoring case; 0 for none.
int ServerKindFromName(const std::string& name);

// Last selection errors.

struct ServerRecord {
  std::string url;    // base URL; a file's URL is url + "/" + name
  std::string name;   // unique within its kind
  std::string stats;  // where the statistics report goes; may be empty
  bool available = false;
};

constexpr char kMirrorPseudoName[] = "temp_mirror";

// Whether a server list file may name this address as a server's url or statistics address:
// only one that begins exactly "http://". The transport takes anything else for a file path and
// opens it as one (a share "\\host\share" is a connection to that host), and tells the two
// apart by that prefix byte for byte, so "HTTP://" is no address either. The mirror list is
// protected only by a digest anyone can recompute: this is what keeps its writer to web servers.
bool IsServerListAddress(const std::string& address);

class ServerDefinitions {
 public:
  explicit ServerDefinitions(SetupLog& log);

  // Splits at "," and keeps the tokens that name a kind, in order; none gives mirror, main.
  void SetPriorities(const std::string& text);
  const std::vector<int>& priorities() const { return priorities_; }
  // The configured mirror ("FirstMirrorUrl"), empty for none.
  void SetMirrorUrl(const std::string& url) { mirror_url_ = url; }
  // An empty path clears the kind's file.
  void SetDefinitionFile(int kind, const std::string& path);
  std::string DefinitionFile(int kind) const;

  // Reads every kind of the priority list from its file: the main file only with a valid
  // signature (else its last-known-good copy ".lkg"), the mirror file only with a valid digest
  // (else the configured mirror alone).
  void LoadDefinitions(const std::string& product_code);
  // Reads one definition file's servers into the kind, as LoadDefinitions does once the file
  // is accepted. An empty product code makes every "products" list irrelevant. A section of the
  // main or mirror list whose url, or statistics address when it has one, is not an http
  // address is skipped and logged.
  void ParseDefinitions(int kind, const IniReader& ini, const std::string& product_code);

  // Enters the record under its name, replacing one of the same name.
  void AddServer(int kind, const ServerRecord& record);

  bool SelectCurrent(int kind, bool ignore_maintenance);
  bool SelectAny(bool ignore_maintenance);
  void InvalidateCurrent();

  // Whether a server has been chosen (it stays current, even when struck off, until the next
  // successful selection).
  bool HasCurrentServer() const { return current_kind_ != kServersNone; }
  int current_kind() const { return current_kind_; }
  // The current server's url + "/" + file; empty when none is current.
  std::string ServerUrl(const std::string& file) const;
  // The current server's record; an empty one when none is current.
  const ServerRecord& CurrentServer() const;

  int ServerCount(int kind) const;
  int TotalServerCount() const;  // over the priority list: %SERVERS_COUNT%
  // The records of a kind in name order; empty for a kind never used.
  std::vector<ServerRecord> Servers(int kind) const;
  bool InMaintenance(int kind) const;

  // 0 after a successful selection, else kSetupNoServer or kSetupServersInMaintenance.
  uint32_t last_selection_error() const { return last_selection_error_; }

  // The pseudo-random source of the selection: the runtime's rand, which the run seeds once.
  std::function<int()> random;

 private:
  struct Kind {
    std::string definition_file;
    std::map<std::string, ServerRecord> servers;  // in byte-wise name order
    bool maintenance = false;
  };

  void AddMirrorPseudoDefinition();
  const Kind* FindKind(int kind) const;

  SetupLog& log_;
  std::vector<int> priorities_;
  std::string mirror_url_;
  std::map<int, Kind> kinds_;
  int current_kind_ = kServersNone;
  std::string current_server_;
  uint32_t last_selection_error_ = 0;
};

// What the settings give the run's server list: the priorities, the configured mirror, and the
// two definition files in the run's storage folder.
void ApplyServerListSettings(const ServerListSettings& settings, const std::string& storage_folder,
                             ServerDefinitions* servers);

}  // namespace vrq
