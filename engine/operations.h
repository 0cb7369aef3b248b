// Operation codes of a setup run and where its packages come from.
#pragma once

namespace vrq {

enum : int {
  INST_OP_UNKNOWN = 0,
  INST_OP_VERSION = 1,
  INST_OP_INSTALL = 2,
  INST_OP_UNINSTALL = 3,
  INST_OP_UPDATE = 4,
  INST_OP_REPAIR = 5,
  INST_OP_CHANGE = 6,
  INST_OP_UPDATE_GET_PACKAGES = 7,
  INST_OP_UPDATE_INSTALL_PACKAGES = 8,
  INST_OP_CHECK_UPDATE = 9,
  INST_OP_CHECKPUSHREQ = 11,
  INST_OP_PROXYDLG = 14,
  INST_OP_UPDATESETIFACE = 15,
  INST_OP_STOPSTAT = 16,
  INST_OP_SHOWSUMMARY = 17,
  INST_OP_NP_INSTALLDB = 19,
  INST_OP_VRQPXYDLG = 20,
  INST_OP_GETVPUS = 21,
};

// Download source (`DldSrc`).
enum : int { kDldSrcNone = 0, kDldSrcSfx = 1, kDldSrcInet = 2 };

// The name the log prints for an operation. Codes without a fixed name are formatted as
// "INST_OP_[%d]" into one static buffer, valid until the next call.
const char* OperationName(int operation);

// "none", "sfx", "inet", or "???".
const char* DownloadSourceName(int source);

}  // namespace vrq
