#include "system/registry_values.h"

#include <utility>

#include "system/handles.h"
#include "system/short_paths.h"

namespace vrq {

const char kRunKey[] = "Software\\Microsoft\\Windows\\CurrentVersion\\Run";
const char kRunOnceKey[] = "Software\\Microsoft\\Windows\\CurrentVersion\\RunOnce";

namespace {

uint32_t SetValue(SetupLog& log, HKEY root, const std::string& key, const char* name, DWORD type,
                  const BYTE* data, DWORD size) {
  const uint32_t created = CreateKey(log, root, key);
  if (created != 0) return created;
  RegKey open;
  LONG rc = open.Open(root, key, KEY_SET_VALUE);
  if (rc != ERROR_SUCCESS) {
    log.LogJoined(lvl::min, cat::registry, "Cannot open reg. key:", key);
    return static_cast<uint32_t>(rc);
  }
  rc = RegSetValueExA(open.get(), name, 0, type, data, size);
  if (rc != ERROR_SUCCESS) {
    log.LogJoined(lvl::min, cat::registry, "Cannot set reg. key:", key);
    return static_cast<uint32_t>(rc);
  }
  return 0;
}

}  // namespace

uint32_t CreateKey(SetupLog& log, HKEY root, const std::string& key) {
  HKEY created = nullptr;
  const LONG rc = RegCreateKeyExA(root, key.c_str(), 0, nullptr, 0,
                                  KEY_READ | KEY_CREATE_SUB_KEY | KEY_SET_VALUE, nullptr, &created,
                                  nullptr);
  if (rc != ERROR_SUCCESS) {
    log.LogJoined(lvl::min, cat::registry, "Cannot create reg. key:", key);
    return static_cast<uint32_t>(rc);
  }
  RegCloseKey(created);
  return 0;
}

uint32_t SetRegString(SetupLog& log, HKEY root, const std::string& key, const char* name,
                      const std::string& value, bool log_success) {
  const uint32_t rc =
      SetValue(log, root, key, name, REG_SZ, reinterpret_cast<const BYTE*>(value.c_str()),
               static_cast<DWORD>(value.size() + 1));
  if (rc == 0 && log_success)
    log.Log(lvl::vrb, cat::registry, "Set registry: %s\\%s=%s", key.c_str(), name ? name : "",
            value.c_str());
  return rc;
}

uint32_t SetRegDword(SetupLog& log, HKEY root, const std::string& key, const char* name,
                     uint32_t value, bool log_success) {
  const DWORD data = value;
  const uint32_t rc = SetValue(log, root, key, name, REG_DWORD,
                               reinterpret_cast<const BYTE*>(&data), sizeof data);
  if (rc == 0 && log_success)
    log.Log(lvl::vrb, cat::registry, "Set registry: %s\\%s=%d", key.c_str(), name,
            static_cast<int>(value));
  return rc;
}

uint32_t GetRegDword(SetupLog& log, HKEY root, const std::string& key, const char* name,
                     uint32_t* value, bool log_result) {
  RegKey open;
  LONG rc = open.Open(root, key, KEY_READ);
  if (rc != ERROR_SUCCESS) {
    if (log_result) log.LogJoined(lvl::vrb, cat::registry, "Cannot open reg. key:", key);
    return static_cast<uint32_t>(rc);
  }
  DWORD data = 0, size = sizeof data, type = 0;
  rc = RegQueryValueExA(open.get(), name, nullptr, &type, reinterpret_cast<BYTE*>(&data), &size);
  if (rc == ERROR_SUCCESS && size > sizeof data) rc = ERROR_MORE_DATA;
  if (rc != ERROR_SUCCESS) {
    if (log_result && rc == ERROR_FILE_NOT_FOUND)
      log.Log(lvl::vrb, cat::registry, "Cannot get reg. key:%s, error code:0x%08X", key.c_str(),
              static_cast<unsigned>(rc));
    else if (log_result)
      log.Log(lvl::min, cat::registry, "Cannot get reg. key:%s\\%s, error code:0x%08X",
              key.c_str(), name, static_cast<unsigned>(rc));
    return static_cast<uint32_t>(rc);
  }
  *value = data;
  if (log_result)
    log.Log(lvl::vrb, cat::registry, "Get registry: %s\\%s=%d", key.c_str(), name,
            static_cast<int>(data));
  return 0;
}

uint32_t DeleteRegValue(SetupLog& log, HKEY root, const std::string& key, const char* name) {
  RegKey open;
  LONG rc = open.Open(root, key, KEY_SET_VALUE);
  if (rc == ERROR_SUCCESS) rc = RegDeleteValueA(open.get(), name);
  if (rc == ERROR_FILE_NOT_FOUND) return 0;
  if (rc != ERROR_SUCCESS) {
    log.Log(lvl::min, cat::registry, "Cannot delete reg. value:%s\\%s, error code:0x%08X",
            key.c_str(), name, static_cast<unsigned>(rc));
    return static_cast<uint32_t>(rc);
  }
  log.Log(lvl::vrb, cat::registry, "Deleted registry value: %s\\%s", key.c_str(), name);
  return 0;
}

uint32_t GetRegString(SetupLog& log, HKEY root, const std::string& key, const char* name,
                      std::string* value, bool log_result) {
  RegKey open;
  LONG rc = open.Open(root, key, KEY_READ);
  if (rc != ERROR_SUCCESS) {
    if (log_result) log.LogJoined(lvl::vrb, cat::registry, "Cannot open reg. key:", key);
    return static_cast<uint32_t>(rc);
  }
  if (RegQueryValueExA(open.get(), name, nullptr, nullptr, nullptr, nullptr) ==
      ERROR_FILE_NOT_FOUND) {
    if (log_result) log.LogJoined(lvl::vrb, cat::registry, "Cannot get reg. key:", key);
    return ERROR_FILE_NOT_FOUND;
  }
  value->clear();
  rc = open.ReadString(name, value);
  if (rc != ERROR_SUCCESS) {
    value->clear();
    if (log_result) log.LogJoined(lvl::min, cat::registry, "Cannot get reg. key:", key);
    return static_cast<uint32_t>(rc);
  }
  if (log_result)
    log.Log(lvl::vrb, cat::registry, "Get registry: %s\\%s=%s", key.c_str(), name ? name : "",
            value->c_str());
  return 0;
}

bool DeleteKeyTree(HKEY root, const std::string& key) {
  // An empty path would name the root itself.
  if (key.empty()) return false;
  {
    RegKey open;
    if (open.Open(root, key, KEY_ALL_ACCESS) != ERROR_SUCCESS) return false;
    for (int removed = 0; removed < kMaxDeletedSubkeys; ++removed) {
      char name[MAX_PATH + 1];
      DWORD size = sizeof name;
      if (RegEnumKeyExA(open.get(), 0, name, &size, nullptr, nullptr, nullptr, nullptr) !=
          ERROR_SUCCESS)
        break;
      DeleteKeyTree(open.get(), name);
    }
  }  // closed before its own deletion
  return RegDeleteKeyA(root, key.c_str()) == ERROR_SUCCESS;
}

bool CreateKeyPath(HKEY root, const std::string& path) {
  RegKey parent;
  bool created_any = false;
  size_t at = 0;
  while (at <= path.size()) {
    size_t stop = path.find('\\', at);
    if (stop == std::string::npos) stop = path.size();
    const std::string name = path.substr(at, stop - at);
    at = stop + 1;
    if (name.empty()) continue;
    RegKey child;
    if (child.Create(created_any ? parent.get() : root, name, KEY_ALL_ACCESS) != ERROR_SUCCESS)
      return false;
    parent = std::move(child);
    created_any = true;
  }
  return created_any;
}

bool KeyOrValueExists(HKEY root, const std::string& key, const char* name) {
  RegKey open;
  if (open.Open(root, key, KEY_READ) != ERROR_SUCCESS) return false;
  return !name ||
         RegQueryValueExA(open.get(), name, nullptr, nullptr, nullptr, nullptr) == ERROR_SUCCESS;
}

uint32_t CreateStartupEntry(SetupLog& log, HKEY root, const std::string& name,
                            const std::string& program, const char* arguments, bool run_once,
                            bool log_success) {
  // Only an existing program has a short form: the entry must start something.
  char short_path[MAX_PATH * 2];
  const DWORD n = GetShortPathNameA(program.c_str(), short_path, sizeof short_path);
  if (n == 0 || n >= sizeof short_path) {
    log.LogJoined(lvl::min, cat::registry, "File not exist, cannot create startup for:", program);
    return 0;
  }
  std::string value(short_path, n);
  if (arguments) value += std::string(" ") + arguments;
  return SetRegString(log, root, run_once ? kRunOnceKey : kRunKey, name.c_str(), value,
                      log_success);
}

uint32_t DeleteStartupEntry(SetupLog& log, HKEY root, const std::string& name, bool run_once) {
  DeleteRegValue(log, root, run_once ? kRunOnceKey : kRunKey, name.c_str());
  return 0;
}

}  // namespace vrq
