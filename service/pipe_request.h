// The update service's pipe messages and the command line it gives the program it starts.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace vrq {

constexpr char kUpdateServicePipeName[] = "\\\\.\\pipe\\vrqUpdSv";
// A request is one message of at most this many bytes, read into a zero-filled buffer one byte
// longer, so that the buffer always ends the last text.
constexpr size_t kPipeRequestMaxBytes = 32767;
constexpr size_t kPipeBufferBytes = 32768;
constexpr size_t kPipeReplyBytes = 19;

struct PipeRequest {
  std::string program;
  std::string arguments;
  uint32_t session = 0;
};

// Path, arguments and session number, each ending at its zero byte; fields missing at the end
// are empty. `buffer` holds kPipeBufferBytes bytes with a zero last byte.
PipeRequest ParsePipeRequest(const char* buffer);

// The session text read as atoi reads it: leading blanks, a sign, the digits up to the first
// other character ("2x" is 2); nothing readable is 0.
uint32_t ParseSessionNumber(const std::string& text);

// "%08X", a zero byte, "%08X", two zero bytes.
std::string FormatPipeReply(uint32_t result, uint32_t value);

enum PipeResult : uint32_t { kPipeProgramEnded = 0, kPipeServiceStopping = 1, kPipeFailed = 2 };

// The command line the program gets: the arguments cut to 992 characters, then " /verysilent",
// whatever the service's account. A window of a program with the service's rights on a user's
// desktop is open to that user: the engine's wizard has folder-browse dialogs (a shell), and on
// NT 4, 2000 and XP any program on the desktop may send it messages. So it never shows one.
std::string BuildSetupCommandLine(const std::string& arguments);

// The engine switches that would let a caller choose where the elevated engine reads or writes,
// or which account it configures: the switch found in the command line, or null. A switch is
// found in every form that the engine recognises ("/" or "-", any case, quoted or not), at
// whatever point the engine starts reading.
const char* FindRefusedSwitch(const std::string& command_line);

// `path` names something inside `folder` or below it (both absolute, "." and ".." resolved).
// Letters A to Z match in either case; any other difference, other letters' case included, is
// a difference: a path is refused for a spelling rather than taken for another.
// `is_lead_byte` tells the double-byte lead bytes of the current code page (nullptr: none).
bool IsPathBelowFolder(const std::string& path, const std::string& folder,
                       bool (*is_lead_byte)(unsigned char) = nullptr);

}  // namespace vrq
