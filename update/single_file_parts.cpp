#include "update/single_file_parts.h"

#include "base/file_actions.h"
#include "base/file_listing.h"
#include "base/path_join.h"
#include "network/error_codes.h"
#include "packages/package_table.h"
#include "packages/vpu_package.h"

namespace vrq {
namespace {

// The current full package of `package` in the setup folder. 0, or 0x20000011 when the package
// has no description.
uint32_t CurrentFullPackage(const UpdateContext& context, int package, std::string* path) {
  if (package < 0 || package >= kPackageCount) return kSetupPackageBroken;
  const PkgInfo* info = context.store.package_infos[package].get();
  if (!info || info->versions.empty()) return kSetupPackageBroken;
  *path = context.SetupFile(
      FullPackageFileName(kPackageTable[package].name, info->versions[0].version));
  return 0;
}

// Extracts and tells whether the file changed; the caller logs which. A file that already holds
// the payload is left as it is: the engine's own is tens of megabytes, and every update that
// brings no new engine would write it again.
uint32_t ExtractComparing(UpdateContext& context, const std::string& destination, int package,
                          bool* changed) {
  std::string source;
  if (const uint32_t result = CurrentFullPackage(context, package, &source)) return result;
  *changed = !PayloadMatchesFile(source, destination);
  if (!*changed) return 0;
  if (const uint32_t result = ExtractSingleFileVpu(context, destination, package, nullptr))
    return result;
  context.state.m_bSomethingDone = true;
  return 0;
}

}  // namespace

uint32_t ExtractSingleFileVpu(UpdateContext& context, const std::string& destination,
                              int package, Md5Digest* digest) {
  std::string source;
  if (const uint32_t result = CurrentFullPackage(context, package, &source)) return result;
  std::string failure;
  const uint32_t result = ExtractPayloadToFile(source, destination, digest, &failure);
  if (result == 0) return 0;
  if (failure == "load")
    context.log().Log(lvl::min, cat::package, "ERROR: ExtractSingleFileVpu: LoadFullPackage: %s",
                      source.c_str());
  else if (failure == "create")
    context.log().Log(lvl::min, cat::package, "ERROR: ExtractSingleFileVpu: cf.Create: %s",
                      destination.c_str());
  else
    context.log().Log(lvl::min, cat::package, "ERROR: ExtractSingleFileVpu: cf.Write: %s",
                      destination.c_str());
  return kSetupPackageBroken;
}

uint32_t UpdateNews(UpdateContext& context) {
  context.progress.Progress(kProgressStatusText, 0, "iBrief.htm");
  const std::string page = JoinFilePath(context.folders.read_write, "iBrief.htm");
  bool changed = false;
  if (const uint32_t result = ExtractComparing(
          context, page, NewsPackageForLanguage(context.state.m_wLanguage), &changed))
    return result;
  context.log().Log(lvl::min, cat::general, changed ? "news: updated" : "news: same as previous");
  return 0;
}

uint32_t ReplaceSetupFiles(UpdateContext& context) {
  bool changed = false;
  uint32_t result = ExtractComparing(context, context.SetupFile("setup.ovr"),
                                     FindPackage("setup_rx_pro"), &changed);
  if (result != 0) return result;
  context.log().Log(lvl::min, cat::general,
                    changed ? "setup: updated" : "setup: same as previous");
  result = ExtractComparing(context, context.SetupFile("setiface.ovr"),
                            FindPackage("setif_rx_pro"), &changed);
  if (result != 0) return result;
  context.log().Log(lvl::min, cat::general,
                    changed ? "setif: updated" : "setif: same as previous");
  CopySetupInterface(context.folders.setup);
  // An update leaves the next engine as "setup.ovr" for the product's programs to put in place.
  if (context.state.m_nOperation == INST_OP_INSTALL) PlaceSetupEngine(context.folders.setup);
  return 0;
}

void CopySetupInterface(const std::string& setup_folder) {
  CopyFileOver(JoinFilePath(setup_folder, "setiface.ovr"),
               JoinFilePath(setup_folder, "setiface.dll"));
}

void PlaceSetupEngine(const std::string& setup_folder) {
  const std::string engine = JoinFilePath(setup_folder, "setup_rx_pro.exe");
  if (!FileExists(engine)) CopyFileOver(JoinFilePath(setup_folder, "setup.ovr"), engine);
}

}  // namespace vrq
