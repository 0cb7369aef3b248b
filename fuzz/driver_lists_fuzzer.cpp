// The drivers' lists as the registry may hand them over, damaged or hostile: a group's load order
// (a count and 32-bit tags) and the virtual device drivers (zero-terminated paths). Reading must
// stay inside the bytes, and the edits must keep their promises:
// - the value written for a list reads back as that list, and a value that was already in that
//   form is written back byte for byte;
// - removing what is not there changes nothing; after adding, the entry is there once (a VDD path
//   at the end, a tag right after its anchor), and removing it again gives the list it was.
// Input: one byte giving the length of a path to add, the path, then the value's bytes (read
// both as a load order and as a VDD list).
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "fuzz/fuzz_files.h"
#include "system/group_order.h"
#include "system/restart_lists.h"
#include "system/vdd_list.h"

namespace {

void CheckGroupOrder(const std::vector<uint8_t>& value) {
  using vrq::fuzz::Fail;
  const std::vector<uint32_t> tags = vrq::ReadGroupOrderTags(value);
  if (value.size() >= 4 && tags.size() > (value.size() - 4) / 4) Fail("more tags than bytes");
  const std::vector<uint8_t> written = vrq::GroupOrderValue(tags);
  if (written.size() != 4 + 4 * tags.size()) Fail("the value is not its count and its tags");
  if (vrq::ReadGroupOrderTags(written) != tags) Fail("the written value reads back otherwise");
  const uint32_t count = value.size() >= 4 ? static_cast<uint32_t>(value[0]) |
                                                 static_cast<uint32_t>(value[1]) << 8 |
                                                 static_cast<uint32_t>(value[2]) << 16 |
                                                 static_cast<uint32_t>(value[3]) << 24
                                           : 0;
  if (value.size() >= 4 && value.size() == 4 + 4 * static_cast<size_t>(count) && written != value)
    Fail("a sound value is not written back as it was");

  // A tag the list does not hold: removing it changes nothing.
  const uint32_t fresh = vrq::FirstFreeDriverTag(tags);
  if (fresh < vrq::kFirstOwnDriverTag) Fail("a free tag below the engine's range");
  if (std::count(tags.begin(), tags.end(), fresh) != 0) Fail("the free tag is taken");
  std::vector<uint32_t> edited = tags;
  if (vrq::RemoveTag(edited, fresh) || edited != tags)
    Fail("removing an absent tag changed the list");

  // Placed after an anchor the list holds (its last tag), once; then taken out again.
  if (tags.empty()) {
    if (vrq::InsertTagAfter(edited, 1, fresh) || !edited.empty())
      Fail("a tag placed without anchor");
    return;
  }
  const uint32_t anchor = tags.back();
  if (!vrq::InsertTagAfter(edited, anchor, fresh)) Fail("the anchor was not found");
  if (edited.size() != tags.size() + 1 || std::count(edited.begin(), edited.end(), fresh) != 1)
    Fail("the new tag is not there once");
  const size_t at = static_cast<size_t>(std::find(tags.begin(), tags.end(), anchor) - tags.begin());
  if (edited[at + 1] != fresh) Fail("the new tag is not right after the first anchor");
  if (vrq::ReadGroupOrderTags(vrq::GroupOrderValue(edited)) != edited)
    Fail("the edited list does not read back");
  if (!vrq::RemoveTag(edited, fresh) || edited != tags)
    Fail("removing the new tag did not restore the list");

  // Removing a tag the list holds takes out every copy and keeps the rest in order.
  const uint32_t taken = tags.front();
  edited = tags;
  if (!vrq::RemoveTag(edited, taken)) Fail("a present tag was not found");
  std::vector<uint32_t> expected;
  for (uint32_t tag : tags)
    if (tag != taken) expected.push_back(tag);
  if (edited != expected) Fail("removing a tag took out more or less than its copies");
}

size_t CountSame(const std::vector<std::string>& paths, const std::string& path) {
  return static_cast<size_t>(std::count_if(paths.begin(), paths.end(), [&](const std::string& p) {
    return vrq::SamePathText(p, path);
  }));
}

void CheckVddList(const std::vector<uint8_t>& bytes, const std::string& path) {
  using vrq::fuzz::Fail;
  const std::vector<char> value(bytes.begin(), bytes.end());
  const std::vector<std::string> paths = vrq::ReadVddPaths(value);
  for (const std::string& p : paths)
    if (p.empty() || p.find('\0') != std::string::npos) Fail("an empty or broken path was read");
  const std::vector<char> written = vrq::VddValue(paths);
  if (written.size() < 2 || written[written.size() - 1] != '\0' ||
      written[written.size() - 2] != '\0')
    Fail("the written list does not end with the empty string");
  if (vrq::ReadVddPaths(written) != paths) Fail("the written list reads back otherwise");
  if (vrq::VddValue(vrq::ReadVddPaths(written)) != written) Fail("the written list is not stable");

  std::vector<std::string> edited = paths;
  if (CountSame(paths, path) == 0 && (vrq::RemoveVddPath(edited, path) || edited != paths))
    Fail("removing an absent path changed the list");

  edited = paths;
  vrq::AddVddPath(edited, path);
  if (path.empty()) {
    if (edited != paths) Fail("an empty path changed the list");
    return;
  }
  if (CountSame(edited, path) != 1 || !vrq::SamePathText(edited.back(), path))
    Fail("the added path is not there once, at the end");
  if (vrq::ReadVddPaths(vrq::VddValue(edited)) != edited)
    Fail("the edited list does not read back");
  std::vector<std::string> others;
  for (const std::string& p : paths)
    if (!vrq::SamePathText(p, path)) others.push_back(p);
  if (!vrq::RemoveVddPath(edited, path) || edited != others)
    Fail("removing the added path did not leave the other paths in order");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  const size_t path_length = std::min<size_t>(data[0], size - 1);
  // A path handed to the edits comes from a C string: it ends at its first zero byte.
  std::string path(reinterpret_cast<const char*>(data + 1), path_length);
  path.resize(std::min(path.size(), path.find('\0')));
  const std::vector<uint8_t> value(data + 1 + path_length, data + size);
  CheckGroupOrder(value);
  CheckVddList(value, path);
  return 0;
}
