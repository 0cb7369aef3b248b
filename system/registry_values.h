// Registry values written and read with the setup log's lines, so that the log shows every value
// the engine writes, and the start-up entries (Run, RunOnce) built on them.
#pragma once

#include <windows.h>

#include <cstdint>
#include <string>

#include "config/setup_log.h"

namespace vrq {

// Creates the key (and missing parents); 0 or the Windows error, logged.
uint32_t CreateKey(SetupLog& log, HKEY root, const std::string& key);

// Write a value, creating the key; "Set registry: ..." is logged when `log_success`.
uint32_t SetRegString(SetupLog& log, HKEY root, const std::string& key, const char* name,
                      const std::string& value, bool log_success);
uint32_t SetRegDword(SetupLog& log, HKEY root, const std::string& key, const char* name,
                     uint32_t value, bool log_success);

// Reads a 32-bit number; a missing value, or one larger than 4 bytes, fails. Logs only when
// `log_result`.
uint32_t GetRegDword(SetupLog& log, HKEY root, const std::string& key, const char* name,
                     uint32_t* value, bool log_result);

// Reads a string value (REG_SZ or REG_EXPAND_SZ, not expanded; another type fails with
// ERROR_INVALID_DATA). A missing key or value leaves `value` as it was, so that a caller's
// default stands; a value that is there but cannot be read leaves it empty. Logs only when
// `log_result`.
uint32_t GetRegString(SetupLog& log, HKEY root, const std::string& key, const char* name,
                      std::string* value, bool log_result);

// Deletes the key with everything below it. False for an empty key path (never the root
// itself), a key that cannot be opened with full access, or one that is still there after the
// attempt. At most kMaxDeletedSubkeys subkeys of each key are removed: a key with more stays.
bool DeleteKeyTree(HKEY root, const std::string& key);
constexpr int kMaxDeletedSubkeys = 201;

// Creates each key of the "\"-separated path below the root in turn, with full access. False
// when one cannot be created, or the path names no key.
bool CreateKeyPath(HKEY root, const std::string& path);

// 0 when the value is gone afterwards (also when it never was), else the registry error.
uint32_t DeleteRegValue(SetupLog& log, HKEY root, const std::string& key, const char* name);

// The key exists, and with a name, the value in it.
bool KeyOrValueExists(HKEY root, const std::string& key, const char* name);

// The string value `name` under the root's Run or RunOnce key: the program's short path,
// followed by a blank and the arguments when given. A program that does not exist gets no entry
// (logged; the result is 0); otherwise the result of writing the value.
uint32_t CreateStartupEntry(SetupLog& log, HKEY root, const std::string& name,
                            const std::string& program, const char* arguments, bool run_once,
                            bool log_success);

// Removes the start-up entry `name` from the root's Run or RunOnce key (logged as
// DeleteRegValue logs). Always 0: an entry that cannot be removed is only logged.
uint32_t DeleteStartupEntry(SetupLog& log, HKEY root, const std::string& name, bool run_once);

extern const char kRunKey[];
extern const char kRunOnceKey[];

}  // namespace vrq
