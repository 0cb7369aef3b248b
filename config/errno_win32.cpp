#include "config/errno_win32.h"

#include <cerrno>

namespace vrq {

uint32_t Win32ErrorFromErrno(int error_number) {
  struct Pair { int errno_value; uint32_t win32; };
  static const Pair kTable[] = {
      {ENOENT, 3},    // ERROR_PATH_NOT_FOUND: a file is only ever missing here with its folder
      {EACCES, 5},    // ERROR_ACCESS_DENIED
      {EEXIST, 80},   // ERROR_FILE_EXISTS
      {ENOSPC, 112},  // ERROR_DISK_FULL
      {ENOMEM, 8},    // ERROR_NOT_ENOUGH_MEMORY
      {EMFILE, 4},    // ERROR_TOO_MANY_OPEN_FILES
      {EINVAL, 87},   // ERROR_INVALID_PARAMETER
      {EISDIR, 5},
      {EROFS, 19},    // ERROR_WRITE_PROTECT
  };
  for (const Pair& pair : kTable)
    if (pair.errno_value == error_number) return pair.win32;
  return 31;  // ERROR_GEN_FAILURE
}

}  // namespace vrq
