/*
 * Reads the password forms administrators write by handing the stored text to ReadBForm, capped at
 * 1024 bytes.
 */
#include "config/stored_password.h"

#include "network/text_helpers.h"

namespace vrq {
namespace {

constexpr size_t kMaxPasswordBytes = 1024;

}  // namespace

uint32_t ReadAdministratorPassword(const std::string& stored, std::string* password) {
  return ReadBForm(stored, kMaxPasswordBytes, password);
}

}  // namespace vrq
