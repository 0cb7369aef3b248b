// The two digests of text files, which survive changes of line ends and tabs.
#pragma once

#include <cstddef>
#include <string>

#include "signature/md5.h"

namespace vrq {

// MD5 of the bytes 0x20..0x7F, in order; everything else is left out.
Md5Digest DigestPrintable(const uint8_t* bytes, size_t length);

// MD5 of the printable bytes of the lines that do not start with `prefix`. Each line's first
// byte is the one after a line end and is never kept, so with CR LF the LF is dropped and the
// line is judged by its own first characters, while the content's first line loses its first
// byte. Existing signed files depend on exactly this.
Md5Digest DigestFiltered(const uint8_t* bytes, size_t length, const std::string& prefix);

}  // namespace vrq
