/*
 * Turns operation codes and download source codes into the names the log prints.
 */
#include "engine/operations.h"

#include <cstdio>

namespace vrq {

const char* OperationName(int operation) {
  struct Named { int code; const char* name; };
  static const Named kNames[] = {
      {INST_OP_UNKNOWN, "INST_OP_UNKNOWN"},
      {INST_OP_INSTALL, "INST_OP_INSTALL"},
      {INST_OP_UNINSTALL, "INST_OP_UNINSTALL"},
      {INST_OP_UPDATE, "INST_OP_UPDATE"},
      {INST_OP_REPAIR, "INST_OP_REPAIR"},
      {INST_OP_CHANGE, "INST_OP_CHANGE"},
      {INST_OP_UPDATE_GET_PACKAGES, "INST_OP_UPDATE_GET_PACKAGES"},
      {INST_OP_UPDATE_INSTALL_PACKAGES, "INST_OP_UPDATE_INSTALL_PACKAGES"},
      {INST_OP_CHECK_UPDATE, "INST_OP_CHECK_UPDATE"},
      {INST_OP_PROXYDLG, "INST_OP_PROXYDLG"},
      {INST_OP_NP_INSTALLDB, "INST_OP_NP_INSTALLDB"},
      {INST_OP_VRQPXYDLG, "INST_OP_VRQPXYDLG"},
  };
  // A linear scan; the first entry with the code wins.
  for (const Named& n : kNames)
    if (n.code == operation) return n.name;
  // Codes missing from the table, such as INST_OP_VERSION, come out as "INST_OP_[1]". 100
  // characters hold any int's digits, and each such call overwrites the last.
  static char buffer[100];
  std::snprintf(buffer, sizeof buffer, "INST_OP_[%d]", operation);
  return buffer;
}

const char* DownloadSourceName(int source) {
  switch (source) {
    case kDldSrcNone: return "none";
    case kDldSrcSfx: return "sfx";
    case kDldSrcInet: return "inet";
    default: return "???";
  }
}

}  // namespace vrq
