// The program file table of a build: where each of the 451 program files lies in its package's
// payload and what the installed file must look like, with the component file list that says
// which component owns each row. Both are build data made together with the program packages.
#pragma once

#include <cstdint>

#include "base/file_bitmap.h"
#include "base/product_sizes.h"

namespace vrq {

enum ProgramFileFlag : uint32_t {
  kFileNeverRemoved = 0x1,
  kFileRegistered = 0x2,
  kFileSharedLibrary = 0x4,
  kFileComparedByVersion = 0x8,
  kFileAlwaysCurrent = 0x10,
  kFileDataReplacedAtOnce = 0x20,
};

struct ProgramFileRow {
  const char* folder;  // path-variable folder ending in '\'
  const char* name;
  uint32_t offset;     // in the package's payload
  uint32_t size;
  uint32_t version_high, version_low;
  uint32_t time;       // seconds since 1970
  uint8_t digest[16];  // MD5 of the content
  uint32_t flags;
};

struct ProgramFileTable {
  const ProgramFileRow* rows;         // kProgramFileCount rows
  const uint16_t* component_files;    // the component file list: kProgramFileCount row numbers
  const ListRange* component_ranges;  // kComponentCount: each component's entries in that list
};

// The rows of every component in the set: each component's entries of the component file list
// name rows of the program file table.
FileBitmap ProgramFilesOfComponents(const FileBitmap& components, const uint16_t* file_list,
                                    const ListRange* component_ranges);

}  // namespace vrq
