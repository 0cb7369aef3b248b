// printf-style formatting into std::string, for log lines and fixed texts.
#pragma once

#include <cstdarg>
#include <string>

#if defined(__GNUC__)
#define VRQ_PRINTF_FORMAT(fmt_index, first_arg) __attribute__((format(printf, fmt_index, first_arg)))
#else
#define VRQ_PRINTF_FORMAT(fmt_index, first_arg)
#endif

namespace vrq {

std::string StringPrintf(const char* format, ...) VRQ_PRINTF_FORMAT(1, 2);
std::string StringPrintfV(const char* format, va_list args);

}  // namespace vrq
