// The downloader's retry schedule over servers that all fail, checked the same way whether the
// servers are a transport double's folders or real servers that count their own requests.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "network/downloader.h"
#include "tests/native/temp_folder.h"

namespace vrq {
namespace test {

struct Schedule {
  int retries;
  int pause;
  std::vector<int> attempts;  // on each server, in the order they are chosen
  std::vector<uint32_t> waits;
};
inline const Schedule kSchedules[] = {
    {3, 1, {4, 1, 1}, {1000, 2000, 2000, 2000, 2000}},  // the defaults
    {3, 2, {4, 1, 1}, {2000, 4000, 4000, 4000, 4000}},
    {0, 1, {1, 1, 1}, {1000, 2000}},
};

// GetFileWithRetry over servers that all fail, whatever transport the downloader was built
// with: `urls` are the file's URLs on the servers in the order they are chosen, and
// `attempts_at` counts the requests for a URL since `reset` (a transport double's record, or the
// servers' own count where real servers answer). The waits are those the
// downloader's wait function recorded in `waits`. Returns the result.
inline uint32_t ExpectSchedule(Downloader& downloader, const Schedule& schedule,
                               const std::string& destination, const std::string& name,
                               const std::vector<std::string>& urls, const std::function<void()>& reset,
                               const std::function<int(const std::string& url)>& attempts_at,
                               std::vector<uint32_t>* waits) {
  downloader.retries = schedule.retries;
  downloader.pause = schedule.pause;
  reset();
  waits->clear();
  const uint32_t result = downloader.GetFileWithRetry(destination, name, 1234);
  for (size_t i = 0; i < urls.size(); ++i) EXPECT_EQ(attempts_at(urls[i]), schedule.attempts[i]) << urls[i];
  EXPECT_EQ(*waits, schedule.waits);
  EXPECT_FALSE(PathExists(destination));
  return result;
}

}  // namespace test
}  // namespace vrq
