#include "system/service_texts.h"

namespace vrq {

const char kRunServicesKey[] = "Software\\Microsoft\\Windows\\CurrentVersion\\RunServices";

std::string QuotedServiceCommand(const std::string& program) {
  if (!program.empty() && program[0] == '"') return program;
  static const std::string kExe = ".exe";
  std::string quoted = "\"";
  size_t from = 0;
  for (size_t at = program.find(kExe); at != std::string::npos; at = program.find(kExe, from)) {
    quoted.append(program, from, at + kExe.size() - from);
    quoted += '"';
    from = at + kExe.size();
  }
  quoted.append(program, from, std::string::npos);
  return quoted;
}

std::string ServiceDependencyList(const std::string& dependencies) {
  std::string list = dependencies.substr(0, kMaxServiceDependencyChars);
  for (char& c : list)
    if (c == ';') c = '\0';
  list.push_back('\0');
  list.push_back('\0');
  return list;
}

std::string QualifiedServiceAccount(const std::string& account, const std::string& computer) {
  if (account.find('\\') != std::string::npos) return account;
  return computer + "\\" + account;
}

}  // namespace vrq
