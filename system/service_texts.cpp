#include "system/service_texts.h"

namespace vrq {

const char kRunServicesKey[] = "Software\\Microsoft\\Windows\\CurrentVersion\\RunServices";

std::string QuotedServiceCommand(const std::string& program) {
  if (!program.empty() && program[0] == '"') return program;
  // The program ends at the first ".exe", in any letters, that ends a word: short paths are
  // upper case, and an argument that names another program must stay an argument.
  size_t end = program.size();
  for (size_t at = 0; at + 4 <= program.size(); ++at) {
    const bool exe = program[at] == '.' && (program[at + 1] | 0x20) == 'e' &&
                     (program[at + 2] | 0x20) == 'x' && (program[at + 3] | 0x20) == 'e';
    if (exe && (at + 4 == program.size() || program[at + 4] == ' ')) {
      end = at + 4;
      break;
    }
  }
  return "\"" + program.substr(0, end) + "\"" + program.substr(end);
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
