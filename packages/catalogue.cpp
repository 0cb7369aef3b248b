#include "packages/catalogue.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "base/engine_build.h"
#include "base/file_listing.h"
#include "base/path_join.h"
#include "packages/package_name.h"
#include "packages/package_limits.h"
#include "packages/vpu_package.h"
#include "signature/file_signature.h"

namespace vrq {
namespace {

constexpr uint32_t kPackageBroken = 0x20000011;

// Empty when the text cannot be read, or held.
std::string ReadText(ByteStream& stream, uint32_t length) {
  return FailOnAllocation(std::string(), [&] {
    std::string text(length, '\0');
    if (length && !stream.ReadExact(&text[0], length)) return std::string();
    return text;
  });
}

}  // namespace

std::string Catalogue::PartInfoFileName(const std::string& name, int32_t version) {
  return "part-" + FullPackageFileName(name, static_cast<uint32_t>(version));
}

std::string Catalogue::SetupFile(const std::string& name) const {
  return JoinFilePath(setup_folder_, name);
}

std::string Catalogue::PackageDirectoryFile(const std::string& name) const {
  return JoinFilePath(store_.package_directory, name);
}

void Catalogue::ApplyVersionFloor(PartRecord& part) const {
  if ((part.type == kPartProgram || part.type == kPartSetup) && part.installed_version < EngineBuild())
    part.installed_version = EngineBuild();
}

uint32_t Catalogue::LoadProductCatalogue() {
  const std::string path = PackageDirectoryFile("prod-rx_pro.vpu");
  log_.Log(lvl::min, cat::package, "Load %s", path.c_str());
  std::vector<uint8_t> payload;
  if (!VerifyFileSignature(path, nullptr, 2, nullptr) || !LoadFullPackage(path, &payload)) {
    log_.Log(lvl::min, cat::package, "ERROR: Unable to load prod-rx_pro.vpu");
    return kPackageBroken;
  }
  MemoryStream stream(payload.data(), payload.size());
  ChunkReader reader(stream, stream.Size());
  Chunk chunk;
  uint32_t result = 0;
  bool forbidden = false;
  // Read into a copy: a catalogue refused at a later part changes nothing. A part this catalogue
  // does not list has no latest version, whatever an earlier catalogue of the run said.
  PartRecord parts[kPartRecordCount];
  std::copy(std::begin(store_.parts), std::end(store_.parts), parts);
  for (PartRecord& part : parts) part.ForgetLatest();
  while (reader.Next(&chunk)) {
    if (chunk.tag == ChunkTag("FORB")) {
      for (uint32_t i = 0; i < chunk.length / 4; ++i) {
        uint32_t build = 0;
        stream.ReadU32(&build);
        if (build == static_cast<uint32_t>(EngineBuild())) forbidden = true;
      }
    } else if (chunk.tag == ChunkTag("PART")) {
      bool abort = false;
      const uint32_t part_result =
          LatestPartInfo(stream, chunk.content_offset + chunk.length, &abort, parts);
      if (abort) return kPackageBroken;
      if (result == 0) result = part_result;
    }
  }
  if (reader.malformed()) return kPackageBroken;
  if (result != 0) return result;
  std::copy(std::begin(parts), std::end(parts), store_.parts);
  store_.forbidden = forbidden;
  store_.catalogue_loaded = true;
  return 0;
}

uint32_t Catalogue::LatestPartInfo(ByteStream& stream, int64_t end, bool* abort_catalogue) {
  return LatestPartInfo(stream, end, abort_catalogue, store_.parts);
}

uint32_t Catalogue::LatestPartInfo(ByteStream& stream, int64_t end, bool* abort_catalogue,
                                   PartRecord (&parts)[kPartRecordCount]) {
  *abort_catalogue = false;
  std::string name, type;
  uint8_t signature[40] = {};
  uint32_t time = 0, length = 0, version = 0xFFFFFFFF;
  uint32_t result = 0;
  ChunkReader reader(stream, end);
  Chunk chunk;
  while (reader.Next(&chunk)) {
    if (chunk.tag == ChunkTag("NAME")) {
      name = ReadText(stream, chunk.length);
      if (!IsSafePackageName(name)) result = kPackageBroken;  // it becomes a file name
    } else if (chunk.tag == ChunkTag("TYPE")) {
      type = ReadText(stream, chunk.length);
    } else if (chunk.tag == ChunkTag("FSIG")) {
      if (chunk.length != sizeof signature) {
        *abort_catalogue = true;
        return kPackageBroken;
      }
      stream.ReadExact(signature, sizeof signature);
    } else if (chunk.tag == ChunkTag("FTIM") || chunk.tag == ChunkTag("FLEN") ||
               chunk.tag == ChunkTag("VERS")) {
      if (chunk.length != 4) {
        result = kPackageBroken;
        continue;
      }
      uint32_t value = 0;
      stream.ReadU32(&value);
      if (chunk.tag == ChunkTag("FTIM")) time = value;
      else if (chunk.tag == ChunkTag("FLEN")) length = value;
      else version = value;
    }
  }
  if (reader.malformed()) {
    *abort_catalogue = true;
    return kPackageBroken;
  }
  for (PartRecord& part : parts) {
    if (type != PartTypeName(part.type)) continue;
    if (result == 0) {
      part.latest_name = name;
      part.latest_version = static_cast<int32_t>(version);
      part.latest_length = length;
      part.latest_time = time;
      std::memcpy(part.latest_signature, signature, sizeof signature);
      log_.Log(lvl::vrb, cat::package, "LatestPartInfo: %s = %s-%x", type.c_str(), name.c_str(),
               version);
    }
    return result;
  }
  return 0;  // a type without a record ("npd", unknown, empty) is ignored
}

void Catalogue::EstablishInstalledPart(PartRecord& part, const std::string& setting) {
  SplitPartSetting(setting, &part.installed_name, &part.installed_version);
  if (!IsSafePackageName(part.installed_name)) part.installed_name.clear();
  const std::string file = SetupFile(PartInfoFileName(part.installed_name, part.installed_version));
  const bool trusted = part.installed_version >= 0 && !part.installed_name.empty() &&
                       VerifyFileSignature(file, nullptr, 2, nullptr);
  if (trusted) {
    log_.Log(lvl::vrb, cat::package, "Part %s-%x is installed", part.installed_name.c_str(),
             static_cast<unsigned>(part.installed_version));
  } else {
    const std::string prefix = std::string("part-") + PartInfoPrefix(part.type);
    int64_t best = -1;
    std::string best_name;
    for (const std::string& match : ListFiles(setup_folder_, prefix, ".vpu")) {
      const size_t dash = match.find('-', prefix.size());
      if (dash == std::string::npos) continue;
      if (!IsSafePackageName(match.substr(5, dash - 5))) continue;
      const int64_t version = std::strtol(match.c_str() + dash + 1, nullptr, 16);
      if (version > best) {
        best = version;
        best_name = match.substr(5, dash - 5);
      }
    }
    part.installed_version = static_cast<int32_t>(best);
    if (best >= 0)
      part.installed_name = best_name;
    else
      ApplyVersionFloor(part);  // nothing to go by: the build's own version
    log_.Log(lvl::vrb, cat::package, "Part %s-%x was guessed as installed",
             part.installed_name.c_str(), static_cast<unsigned>(part.installed_version));
  }
  part.version_at_start = part.installed_version;
}

bool Catalogue::IsPartInfoPresent(PartRecord& part) {
  ApplyVersionFloor(part);
  return IsSafePackageName(part.installed_name) &&
         VerifyFileSignature(
             SetupFile(PartInfoFileName(part.installed_name, part.installed_version)), nullptr, 2,
             nullptr);
}

void Catalogue::SetPartInstalled(PartRecord& part) {
  // A part the catalogue does not list has no version to take: what is installed stays.
  if (!part.HasLatest()) return;
  part.installed_name = part.latest_name;
  part.installed_version = part.latest_version;
  log_.Log(lvl::vrb, cat::package, "Part %s-%x was set to be installed", part.installed_name.c_str(),
           static_cast<unsigned>(part.installed_version));
}

uint32_t Catalogue::LoadPartInfo(const PartRecord& part) {
  const std::string name = PartInfoFileName(part.installed_name, part.installed_version);
  std::vector<uint8_t> payload;
  if (!IsSafePackageName(part.installed_name) ||
      !LoadFullPackage(PackageDirectoryFile(name), &payload)) {
    log_.Log(lvl::min, cat::package, "ERROR: Unable to load '%s'", name.c_str());
    return kPackageBroken;
  }
  MemoryStream stream(payload.data(), payload.size());
  ChunkReader reader(stream, stream.Size());
  Chunk chunk;
  while (reader.Next(&chunk)) {
    if (chunk.tag != ChunkTag("PKG2") && chunk.tag != ChunkTag("PACK")) continue;
    if (LoadPkgInfo(stream, chunk.content_offset + chunk.length) != 0) return kPackageBroken;
  }
  return reader.malformed() ? kPackageBroken : 0;
}

uint32_t Catalogue::LoadPkgInfo(ByteStream& stream, int64_t end) {
  auto info = std::make_unique<PkgInfo>();
  std::string name;
  ChunkReader reader(stream, end);
  Chunk chunk;
  while (reader.Next(&chunk)) {
    if (chunk.tag == ChunkTag("NAME")) {
      name = ReadText(stream, chunk.length);
    } else if (chunk.tag == ChunkTag("SIGF")) {
      if (chunk.length != sizeof info->signature) return kPackageBroken;
      stream.ReadExact(info->signature, sizeof info->signature);
    } else if (chunk.tag == ChunkTag("VERS")) {
      if (chunk.length % 8 != 0) return kPackageBroken;
      // Bounded by the chunk, itself inside the payload.
      if (!FailOnAllocation(false, [&] { info->versions.resize(chunk.length / 8); return true; }))
        return kPackageBroken;
      for (SubVersion& v : info->versions) {
        stream.ReadU32(&v.version);
        stream.ReadU32(&v.size);
      }
    }
  }
  if (reader.malformed() || name.empty() || info->versions.empty()) return kPackageBroken;
  const int package = FindPackage(name);
  if (package < 0) return 0;
  info->package = package;
  log_.Log(lvl::dbg, cat::package, "Loaded pkg info '%s', containing %d subversions", name.c_str(),
           static_cast<int>(info->versions.size()));
  store_.package_infos[package] = std::move(info);
  return 0;
}

uint32_t Catalogue::LoadAllPartsVpus() {
  for (auto& info : store_.package_infos) info.reset();
  for (const PartRecord& part : store_.parts) {
    const uint32_t result = LoadPartInfo(part);
    if (result != 0) return result;
  }
  for (int i = 0; i < kPackageCount; ++i) {
    if (!store_.package_infos[i]) {
      log_.Log(lvl::min, cat::package, "ERROR: Package '%s' did not load!", kPackageTable[i].name);
      return kPackageBroken;
    }
  }
  return 0;
}

void CheckPackageSource(PackageStore& store, int download_source, const std::string& source_folder,
                        const ProgramFileTable& files) {
  store.unavailable_components.ClearAll();
  constexpr int kSelfExtracting = 1;
  if (download_source != kSelfExtracting) return;
  store.unavailable_components.SetAll();
  for (int c = 0; c < kComponentCount; ++c) {
    const ListRange& range = files.component_ranges[c];
    if (range.count == 0) {
      store.unavailable_components.Clear(c);
      continue;
    }
    const int package = ProgramPackageOfFile(files.component_files[range.first]);
    if (package < 0) continue;
    const PackageRow& row = kPackageTable[package];
    if (FileExists(JoinFilePath(source_folder, FullPackageFileName(row.name, row.built_in_version))))
      store.unavailable_components.Clear(c);
  }
}

int64_t HighestPackageVersionInFolder(const std::string& folder, const std::string& name) {
  int64_t highest = -1;
  for (const std::string& match : ListFiles(folder, name + "-", ".vpu")) {
    const int64_t version = std::strtol(match.c_str() + name.size() + 1, nullptr, 16);
    if (version > highest) highest = version;
  }
  return highest;
}

}  // namespace vrq
