// Reading signature blocks from arbitrary file contents, and digesting what they sign.
#include <cstddef>
#include <cstdint>

#include "signature/file_signature.h"
#include "signature/md5.h"
#include "signature/text_digest.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  vrq::MemoryStream stream(data, size);
  vrq::FileSignature signature;
  if (vrq::ReadFileSignature(stream, &signature) && signature.signed_length <= size) {
    vrq::DigestPrintable(data, signature.signed_length);
    vrq::DigestFiltered(data, signature.signed_length, ";");
    vrq::DigestBuffer(data, signature.signed_length);
  }
  return 0;
}
