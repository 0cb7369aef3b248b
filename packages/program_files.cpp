#include "packages/program_files.h"

namespace vrq {

FileBitmap ProgramFilesOfComponents(const FileBitmap& components, const uint16_t* file_list,
                                    const ListRange* component_ranges) {
  FileBitmap files(kProgramFileCount, false);
  for (int c = 0; c < kComponentCount; ++c) {
    if (!components.Test(c)) continue;
    const ListRange& range = component_ranges[c];
    for (int i = 0; i < range.count; ++i) files.Set(file_list[range.first + i]);
  }
  return files;
}

}  // namespace vrq
