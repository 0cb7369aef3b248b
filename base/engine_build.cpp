#include "base/engine_build.h"

namespace vrq {
namespace {

int g_engine_build = kFirstEngineBuild;

}  // namespace

int EngineBuild() { return g_engine_build; }

void SetEngineBuild(int build) { g_engine_build = build; }

}  // namespace vrq
