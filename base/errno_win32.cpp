#include "base/errno_win32.h"

#include <cerrno>

namespace vrq {

uint32_t Win32ErrorFromErrno(int error_number) {
  struct Pair { int errno_value; uint32_t win32; };
  static const Pair kTable[] = {
      {ENOENT, 2},    {E2BIG, 10},   {ENOEXEC, 11}, {EBADF, 6},    {ECHILD, 128},
      {EAGAIN, 89},   {ENOMEM, 8},   {EACCES, 5},   {EEXIST, 183}, {EXDEV, 17},
      {ENODEV, 15},   {ENOTDIR, 3},  {EINVAL, 87},  {EMFILE, 4},   {ENOSPC, 112},
      {EPIPE, 109},   {ENOTEMPTY, 145},
  };
  for (const Pair& pair : kTable)
    if (pair.errno_value == error_number) return pair.win32;
  return 120;  // ERROR_CALL_NOT_IMPLEMENTED: the runtime's error has no closer code
}

}  // namespace vrq
