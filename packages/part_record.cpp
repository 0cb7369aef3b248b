#include "packages/part_record.h"

#include <algorithm>
#include <cstdlib>
#include <iterator>

#include "base/string_printf.h"

namespace vrq {
namespace {

std::string SettingValue(const std::string& name, int32_t version) {
  if (name.empty() || version < 0) return std::string();
  return StringPrintf("%s-%x", name.c_str(), static_cast<unsigned>(version));
}

}  // namespace

const char* PartTypeName(int part) {
  static const char* const kNames[] = {"program", "vps", "news", "setup", "npd"};
  return part >= 0 && part < 5 ? kNames[part] : "???";
}

void SplitPartSetting(const std::string& value, std::string* name, int32_t* version) {
  const size_t dash = value.find('-');
  if (dash == std::string::npos) {
    *name = value;
    *version = -1;
    return;
  }
  *name = value.substr(0, dash);
  *version = static_cast<int32_t>(std::strtol(value.c_str() + dash + 1, nullptr, 16));
}

void PartRecord::SetInstalledFromSetting(const std::string& value) {
  SplitPartSetting(value, &installed_name, &installed_version);
  version_at_start = installed_version;
}

std::string PartRecord::InstalledSetting() const {
  return SettingValue(installed_name, installed_version);
}

void PartRecord::ForgetLatest() {
  latest_name.clear();
  latest_version = -1;
  latest_length = 0;
  std::fill(std::begin(latest_signature), std::end(latest_signature), uint8_t{0});
  latest_time = 0;
}

std::string PartRecord::LatestSetting() const { return SettingValue(latest_name, latest_version); }

}  // namespace vrq
