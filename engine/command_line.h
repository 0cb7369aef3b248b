// The setup engine's command line: splitting it into arguments and the two switch passes.
// The first pass runs before anything is loaded and picks the operation, the package source
// and a few paths; the second runs after the settings and admin.ini so that its interface and
// installation options override them.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "engine/run_state.h"

namespace vrq {

// Splits on blanks and control characters; a double quote at the start of an argument opens a
// quoted argument that ends at the next double quote. There is no escape character.
// `is_lead_byte` tells the double-byte lead bytes of the current code page (nullptr: none).
std::vector<std::string> SplitCommandLine(const std::string& text,
                                          bool (*is_lead_byte)(unsigned char) = nullptr);

// The process's arguments, one blank and admin.ini's addition (the blank even when it is empty).
std::string BuildCommandLine(const std::string& process_arguments, const std::string& admin_addition);

// The command line as it may be logged: every argument that follows "/updsvcpwd" is masked.
std::string MaskCommandLineForLog(const std::string& command_line);

// "-x" and "/x" name the same switch; returns the argument with its first character made "/",
// or an empty text when the argument is not a switch.
std::string NormaliseSwitch(const std::string& argument);

using PathExpander = std::function<std::string(const std::string&)>;

// Applies the first-pass switches and leaves in `arguments` those it did not consume, in order.
void RunFirstPass(std::vector<std::string>& arguments, SGW32P& state,
                  const PathExpander& expand_path);

// Applies the second-pass switches; unknown switches are logged and ignored, other arguments
// are ignored silently.
void RunSecondPass(const std::vector<std::string>& arguments, SGW32P& state);

}  // namespace vrq
