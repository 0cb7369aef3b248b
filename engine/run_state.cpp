#include "engine/run_state.h"

namespace vrq {

SGW32P::SGW32P(SetupLog& log) : m_strProgramFolder(kDefaultProgramFolder), log_(log) {
  m_offeredOps.Set(INST_OP_UNINSTALL);
  m_offeredOps.Set(INST_OP_UPDATE);
  m_offeredOps.Set(INST_OP_CHANGE);
}

void SGW32P::SetOperation(int operation) {
  m_nOperation = operation;
  log_.Log(lvl::vrb, cat::general, "Operation set to %s", OperationName(operation));
}

void SGW32P::SetDownloadSource(int source) {
  DldSrc = source;
  log_.Log(lvl::vrb, cat::general, "DldSrc set to %s", DownloadSourceName(source));
}

}  // namespace vrq
