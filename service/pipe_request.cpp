#include "service/pipe_request.h"

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace vrq {
namespace {

const char* const kRefusedSwitches[] = {"/savelog", "/srcpath", "/sfxstorage",
                                        "/destpath", "/updsvcuser", "/updsvcpwd"};

constexpr char kVerySilent[] = " /verysilent";
constexpr size_t kArgumentChars = 992;

char AsciiLower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

// What may stand right after a switch in the engine's reading of its command line: the end, a
// blank or control character, or a double quote (a quoted argument ends at its quote).
bool CanEndArgument(const std::string& text, size_t position) {
  if (position >= text.size()) return true;
  const unsigned char c = static_cast<unsigned char>(text[position]);
  return c <= 0x20 || c == 0x7F || c == '"';
}

// What may stand right before one: the same, and any character above 0x7F, which a C run time
// that reads characters as signed may take for a blank when it skips the program's name.
bool CanPrecedeArgument(const std::string& text, size_t position) {
  return CanEndArgument(text, position) || static_cast<unsigned char>(text[position]) >= 0x80;
}

bool NameAt(const std::string& text, size_t position, const char* name) {
  const size_t length = std::strlen(name);
  if (text.size() - position < length) return false;
  for (size_t i = 0; i < length; ++i)
    if (AsciiLower(text[position + i]) != name[i]) return false;
  return true;
}

}  // namespace

PipeRequest ParsePipeRequest(const char* buffer) {
  PipeRequest request;
  const char* const end = buffer + kPipeBufferBytes - 1;  // the zero byte that ends everything
  const char* field = buffer;
  request.program = field;
  field += request.program.size() + (field + request.program.size() < end ? 1 : 0);
  request.arguments = field;
  field += request.arguments.size() + (field + request.arguments.size() < end ? 1 : 0);
  request.session = ParseSessionNumber(field);
  return request;
}

uint32_t ParseSessionNumber(const std::string& text) {
  // strtol rather than atoi: the same reading, with a defined answer for numbers too long.
  long number = std::strtol(text.c_str(), nullptr, 10);
  if (number > INT_MAX) number = INT_MAX;
  if (number < INT_MIN) number = INT_MIN;
  return static_cast<uint32_t>(static_cast<int>(number));
}

std::string FormatPipeReply(uint32_t result, uint32_t value) {
  char reply[kPipeReplyBytes + 1] = {};
  std::snprintf(reply, 9, "%08X", static_cast<unsigned>(result));
  std::snprintf(reply + 9, 9, "%08X", static_cast<unsigned>(value));
  return std::string(reply, kPipeReplyBytes);
}

std::string BuildSetupCommandLine(const std::string& arguments) {
  return arguments.substr(0, kArgumentChars) + kVerySilent;
}

const char* FindRefusedSwitch(const std::string& command_line) {
  // Any edge may start an argument: the engine's C run time skips a first token of its own
  // choosing before the engine splits the rest, so every such reading is covered.
  for (size_t i = 0; i < command_line.size(); ++i) {
    if (command_line[i] != '/' && command_line[i] != '-') continue;
    if (i > 0 && !CanPrecedeArgument(command_line, i - 1)) continue;
    for (const char* name : kRefusedSwitches) {
      const size_t after = i + std::strlen(name);
      if (NameAt(command_line, i + 1, name + 1) && CanEndArgument(command_line, after)) return name;
    }
  }
  return nullptr;
}

bool IsPathBelowFolder(const std::string& path, const std::string& folder,
                       bool (*is_lead_byte)(unsigned char)) {
  if (folder.empty()) return false;
  // Only a drive's root ends in a separator; any other last byte 0x5C is a double-byte
  // character's second half.
  const bool root = folder.size() == 3 && folder[1] == ':' && folder[2] == '\\';
  const std::string prefix = root ? folder : folder + '\\';
  if (path.size() <= prefix.size()) return false;
  for (size_t i = 0; i < prefix.size(); ++i) {
    if (is_lead_byte && is_lead_byte(static_cast<unsigned char>(prefix[i])) && i + 1 < prefix.size()) {
      // A double-byte character matches only as it stands.
      if (path[i] != prefix[i] || path[i + 1] != prefix[i + 1]) return false;
      ++i;
      continue;
    }
    if (AsciiLower(path[i]) != AsciiLower(prefix[i])) return false;
  }
  return true;
}

}  // namespace vrq
