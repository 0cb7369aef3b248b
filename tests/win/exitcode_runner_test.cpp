// The runner that scripts start Windows programs through: the full 32-bit code of a program
// that ends, and a plain "timed out" (never a made-up code) for one ended at the caller's bound.
#include <gtest/gtest.h>

#include <algorithm>
#include <ostream>
#include <string>
#include <vector>

#include "tests/native/temp_folder.h"
#include "tests/win/process_runner.h"
#include "tests/win/tool_process.h"

namespace vrq {
namespace test {
namespace {

struct RunnerCase {
  const char* name;
  std::vector<std::string> runner_options;
  const char* sleep_ms;
  const char* program_code;
  DWORD runner_status;
  const char* printed;
};

const RunnerCase kCases[] = {
    {"code_without_bound", {}, "0", "E0000001", 0, "exit code 0xE0000001\n"},
    {"one_is_not_a_time_out", {"--timeout-ms", "60000"}, "0", "1", 0, "exit code 0x00000001\n"},
    {"zero_code", {"--timeout-ms", "60000"}, "0", "0", 0, "exit code 0x00000000\n"},
    // 0 is no bound at all, not an instant one.
    {"zero_means_no_bound", {"--timeout-ms", "0"}, "1500", "20000010", 0, "exit code 0x20000010\n"},
    {"slow_program_is_ended", {"--timeout-ms", "1000"}, "600000", "0", 3, "timed out after 1000 ms\n"},
    {"ended_program_code_not_shown", {"--timeout-ms", "1000"}, "600000", "1", 3,
     "timed out after 1000 ms\n"},
    {"bound_without_number", {"--timeout-ms"}, nullptr, nullptr, 2, ""},
    {"bound_not_a_number", {"--timeout-ms", "ten"}, "0", "0", 2, ""},
    {"negative_bound", {"--timeout-ms", "-5"}, "0", "0", 2, ""},
};

void PrintTo(const RunnerCase& c, std::ostream* out) { *out << c.name; }

class ExitcodeRunnerTest : public ::testing::TestWithParam<RunnerCase> {
 protected:
  TempFolder folder_;
};

TEST_P(ExitcodeRunnerTest, PrintsTheCodeOrTheTimeOut) {
  const RunnerCase& c = GetParam();
  std::vector<std::string> arguments = c.runner_options;
  if (c.sleep_ms) {
    arguments.push_back(ProgramFolder() + "\\sleep_then_exit.exe");
    arguments.push_back(c.sleep_ms);
    arguments.push_back(c.program_code);
  }
  ToolProcess runner("exitcode.exe", arguments, folder_.File("runner.txt"));
  std::string output;
  EXPECT_EQ(runner.Finish(&output, 120000), c.runner_status) << output;
  output.erase(std::remove(output.begin(), output.end(), '\r'), output.end());
  if (c.runner_status == 2)
    EXPECT_NE(output.find("usage"), std::string::npos) << output;
  else
    EXPECT_EQ(output, c.printed);
}

INSTANTIATE_TEST_SUITE_P(Cases, ExitcodeRunnerTest, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace test
}  // namespace vrq
