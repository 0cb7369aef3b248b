// The names of the temporary files the engine places beside a destination: "<prefix><hex>.tmp",
// where the prefix is the first three characters of the destination's name (a new file's
// content on its way into place) or "~vr" (a program file's working file). A record of one
// (system/temporary_files.h) is trusted only for a name of that form.
#pragma once

#include <string>

namespace vrq {

// "<first three characters of `destination_name`><number as four hex digits>.tmp"; `number` is
// taken modulo 0x10000.
std::string BesideName(const std::string& destination_name, unsigned number);

// "~vr<number as five hex digits>.tmp"; `number` is taken modulo 0x100000.
std::string WorkingFileName(unsigned number);

// Whether `name` (without a folder) has one of the two forms: up to three characters, then
// four or five hex digits, then ".tmp" in any case.
bool IsOwnTemporaryName(const std::string& name);

}  // namespace vrq
