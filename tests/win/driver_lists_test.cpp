// The drivers' lists in the real registry: a group's load order with its drivers' tags, and the
// virtual device drivers. The machine is shared with the program's other tests: every value
// changed here is put back as it was, and the groups and drivers have names of their own.
#include <gtest/gtest.h>
#include <windows.h>

#include <cstdint>
#include <string>
#include <vector>

#include "config/os_flags.h"
#include "config/setup_log.h"
#include "system/group_order.h"
#include "tests/native/group_order_bytes.h"
#include "system/vdd_list.h"

namespace vrq {
namespace {

using Bytes = std::vector<uint8_t>;
using Tags = std::vector<uint32_t>;

constexpr uint32_t kNt = kOsNt | kOsWinXpOrLater;
constexpr uint32_t kWin98 = kOsWin9x | kOsWin98;

// A registry value as it is stored: whether it exists, its type and bytes.
struct StoredValue {
  bool exists = false;
  DWORD type = REG_NONE;
  Bytes bytes;

  bool operator==(const StoredValue& o) const {
    return exists == o.exists && (!exists || (type == o.type && bytes == o.bytes));
  }
};

StoredValue ReadValue(const std::string& key, const char* name) {
  StoredValue value;
  HKEY open = nullptr;
  if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, key.c_str(), 0, KEY_QUERY_VALUE, &open) != ERROR_SUCCESS)
    return value;
  DWORD size = 0;
  if (RegQueryValueExA(open, name, nullptr, &value.type, nullptr, &size) == ERROR_SUCCESS) {
    value.bytes.resize(size + 1);
    value.exists = RegQueryValueExA(open, name, nullptr, &value.type, value.bytes.data(),
                                    &size) == ERROR_SUCCESS;
    value.bytes.resize(size);
  }
  RegCloseKey(open);
  return value;
}

// Writes the value, or deletes it when it is not to exist (no key is made for that).
void WriteValue(const std::string& key, const char* name, const StoredValue& value) {
  HKEY open = nullptr;
  if (!value.exists) {
    if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, key.c_str(), 0, KEY_SET_VALUE, &open) == ERROR_SUCCESS) {
      RegDeleteValueA(open, name);
      RegCloseKey(open);
    }
    return;
  }
  ASSERT_EQ(RegCreateKeyExA(HKEY_LOCAL_MACHINE, key.c_str(), 0, nullptr, 0, KEY_SET_VALUE,
                            nullptr, &open, nullptr),
            ERROR_SUCCESS)
      << key;
  EXPECT_EQ(RegSetValueExA(open, name, 0, value.type, value.bytes.data(),
                           static_cast<DWORD>(value.bytes.size())),
            ERROR_SUCCESS);
  RegCloseKey(open);
}

bool KeyExists(const std::string& key) {
  HKEY open = nullptr;
  if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, key.c_str(), 0, KEY_READ, &open) != ERROR_SUCCESS)
    return false;
  RegCloseKey(open);
  return true;
}

// Puts a value back as it was found when the test ends; a key that was not there goes again.
class ValueRestorer {
 public:
  ValueRestorer(std::string key, const char* name)
      : key_(std::move(key)), name_(name), key_existed_(KeyExists(key_)),
        saved_(ReadValue(key_, name_)) {}
  ~ValueRestorer() {
    if (!key_existed_) {
      RegDeleteKeyA(HKEY_LOCAL_MACHINE, key_.c_str());
      return;
    }
    HKEY key = nullptr;  // the test may have deleted it
    if (RegCreateKeyExA(HKEY_LOCAL_MACHINE, key_.c_str(), 0, nullptr, 0, KEY_SET_VALUE, nullptr,
                        &key, nullptr) == ERROR_SUCCESS)
      RegCloseKey(key);
    WriteValue(key_, name_, saved_);
  }

 private:
  std::string key_;
  const char* name_;
  bool key_existed_;
  StoredValue saved_;
};

StoredValue Binary(const Bytes& bytes, DWORD type = REG_BINARY) { return {true, type, bytes}; }

Bytes ListValue(uint32_t count, const Tags& tags, const Bytes& extra = {}) {
  return test::GroupOrderValue(count, tags, extra);
}

Bytes ListValue(const Tags& tags) { return ListValue(static_cast<uint32_t>(tags.size()), tags); }

StoredValue DwordValue(uint32_t v) {
  return {true, REG_DWORD,
          Bytes{static_cast<uint8_t>(v), static_cast<uint8_t>(v >> 8),
                static_cast<uint8_t>(v >> 16), static_cast<uint8_t>(v >> 24)}};
}

bool Logged(const SetupLog& log, const std::string& text) {
  for (const LogEntry& entry : log.entries())
    if (entry.text == text) return true;
  return false;
}

std::string Unique(const char* what) {
  return std::string("vrq test ") + what + " " + std::to_string(GetCurrentProcessId());
}

const std::string kServices = "SYSTEM\\CurrentControlSet\\Services\\";

// A group of this test's own and three drivers: the anchor (another product's), ours and a
// second one of ours. Every key and value made is removed at the end.
class GroupOrderRegistry : public testing::Test {
 protected:
  void TearDown() override {
    for (const std::string* driver : {&anchor_, &ours_, &second_})
      RegDeleteKeyA(HKEY_LOCAL_MACHINE, (kServices + *driver).c_str());
  }

  void SetGroup(const StoredValue& value) { WriteValue(kGroupOrderListKey, group_.c_str(), value); }
  StoredValue Group() const { return ReadValue(kGroupOrderListKey, group_.c_str()); }
  void SetTag(const std::string& driver, uint32_t tag) {
    WriteValue(kServices + driver, "Tag", DwordValue(tag));
  }
  StoredValue Tag(const std::string& driver) const {
    return ReadValue(kServices + driver, "Tag");
  }

  SetupLog log_;
  const std::string group_ = Unique("group");
  const std::string anchor_ = Unique("anchor");
  const std::string ours_ = Unique("driver");
  const std::string second_ = Unique("second driver");
  ValueRestorer restorer_{kGroupOrderListKey, group_.c_str()};
};

TEST_F(GroupOrderRegistry, ATagAddedToAGroupOfOtherDriversKeepsTheirsInOrder) {
  const StoredValue others = Binary(ListValue({5, 219, 7}));
  SetGroup(others);
  SetTag(anchor_, 219);

  EXPECT_EQ(AddToGroupOrder(log_, kNt, group_, anchor_, ours_), 0u);
  EXPECT_EQ(Group(), Binary(ListValue({5, 219, 0x10000000, 7})));
  EXPECT_EQ(Tag(ours_), DwordValue(0x10000000));
  EXPECT_EQ(Tag(anchor_), DwordValue(219));

  EXPECT_EQ(AddToGroupOrder(log_, kNt, group_, anchor_, second_), 0u);
  EXPECT_EQ(Group(), Binary(ListValue({5, 219, 0x10000001, 0x10000000, 7})));
  EXPECT_EQ(Tag(second_), DwordValue(0x10000001));

  EXPECT_EQ(RemoveFromGroupOrder(log_, kNt, group_, ours_), 0u);
  EXPECT_EQ(Group(), Binary(ListValue({5, 219, 0x10000001, 7})));
  EXPECT_EQ(RemoveFromGroupOrder(log_, kNt, group_, second_), 0u);
  EXPECT_EQ(Group(), others);
}

// A value that is not changed is not written: even a damaged one keeps its bytes.
TEST_F(GroupOrderRegistry, RemovalOfATagThatIsNotThereChangesNothing) {
  const struct {
    const char* what;
    StoredValue list;
  } kCases[] = {
      {"other drivers' tags", Binary(ListValue({5, 219, 7}))},
      {"our tag stored after the count's end", Binary(ListValue(1, {5, 0x10000003}))},
      {"a count larger than the bytes hold", Binary(ListValue(9, {5, 7}, {0x01}))},
      {"an empty list", Binary(ListValue({}))},
  };
  SetTag(ours_, 0x10000003);
  for (const auto& c : kCases) {
    SetGroup(c.list);
    EXPECT_EQ(RemoveFromGroupOrder(log_, kNt, group_, ours_), 0u) << c.what;
    EXPECT_EQ(Group(), c.list) << c.what;
  }
}

TEST_F(GroupOrderRegistry, ADamagedListIsEditedAsFarAsItsBytesHoldIt) {
  SetTag(anchor_, 219);
  SetGroup(Binary(ListValue(9, {5, 219}, {0x01})));
  EXPECT_EQ(AddToGroupOrder(log_, kNt, group_, anchor_, ours_), 0u);
  EXPECT_EQ(Group(), Binary(ListValue({5, 219, 0x10000000})));
  EXPECT_EQ(RemoveFromGroupOrder(log_, kNt, group_, ours_), 0u);
  EXPECT_EQ(Group(), Binary(ListValue({5, 219})));
}

TEST_F(GroupOrderRegistry, AnAnchorWithoutATagGets219AndAMissingListIsCreatedBinary) {
  WriteValue(kServices + anchor_, "Start", DwordValue(1));  // installed, without a tag
  EXPECT_EQ(AddToGroupOrder(log_, kNt, group_, anchor_, ours_), 0u);
  EXPECT_EQ(Tag(anchor_), DwordValue(219));
  EXPECT_EQ(Group(), Binary(ListValue({219, 0x10000000})));
  EXPECT_EQ(Tag(ours_), DwordValue(0x10000000));
}

TEST_F(GroupOrderRegistry, AnAnchorThatIsNotInstalledGetsNoKey) {
  EXPECT_EQ(AddToGroupOrder(log_, kNt, group_, anchor_, ours_), 0u);
  EXPECT_FALSE(KeyExists(kServices + anchor_));
  EXPECT_EQ(Group(), Binary(ListValue({219, 0x10000000})));
}

TEST_F(GroupOrderRegistry, AListWithoutTheAnchorStaysAsItWasAndKeepsItsType) {
  SetTag(anchor_, 219);
  const struct {
    const char* what;
    StoredValue list;
    StoredValue after;
  } kCases[] = {
      {"anchor absent", Binary(ListValue({5, 7})), Binary(ListValue({5, 7}))},
      {"anchor absent, damaged", Binary(ListValue(4, {5}, {1, 2})),
       Binary(ListValue(4, {5}, {1, 2}))},
      {"stored as another type", Binary(ListValue({219}), REG_NONE),
       Binary(ListValue({219, 0x10000000}), REG_NONE)},
  };
  for (const auto& c : kCases) {
    SetGroup(c.list);
    EXPECT_EQ(AddToGroupOrder(log_, kNt, group_, anchor_, ours_), 0u) << c.what;
    EXPECT_EQ(Group(), c.after) << c.what;
    EXPECT_EQ(Tag(ours_), DwordValue(0x10000000)) << c.what;
  }
}

TEST_F(GroupOrderRegistry, WindowsNinetyEightHasNoLoadOrderToChange) {
  SetTag(anchor_, 219);
  const StoredValue list = Binary(ListValue({219, 0x10000000}));
  SetGroup(list);
  SetTag(ours_, 0x10000000);
  EXPECT_EQ(AddToGroupOrder(log_, kWin98, group_, anchor_, second_), 0u);
  EXPECT_EQ(RemoveFromGroupOrder(log_, kWin98, group_, ours_), 0u);
  EXPECT_EQ(Group(), list);
  EXPECT_FALSE(Tag(second_).exists);
}

// The machine's own list is saved and put back around each test.
class VddRegistry : public testing::Test {
 protected:
  void SetList(const std::string& text, DWORD type = REG_MULTI_SZ) {
    WriteValue(kVddKey, kVddValueName, StoredValue{true, type, Bytes(text.begin(), text.end())});
  }
  StoredValue List() const { return ReadValue(kVddKey, kVddValueName); }
  static StoredValue MultiString(const std::string& text) {
    return {true, REG_MULTI_SZ, Bytes(text.begin(), text.end())};
  }

  ValueRestorer restorer_{kVddKey, kVddValueName};
  SetupLog log_;
  const std::string ours_ = "C:\\Program Files\\Ravix\\vrqvdd.dll";
  const std::string other_ = "C:\\windows\\system32\\othervdd.dll";
};

using namespace std::string_literals;

TEST_F(VddRegistry, AddingTwiceLeavesThePathOnceBesideAnotherDriversEntry) {
  SetList(other_ + "\0\0"s);
  EXPECT_EQ(AddToVDDs(log_, kNt, ours_), 0u);
  EXPECT_EQ(AddToVDDs(log_, kNt, ours_), 0u);
  EXPECT_EQ(List(), MultiString(other_ + "\0"s + ours_ + "\0\0"s));
  EXPECT_TRUE(log_.entries().empty());
}

TEST_F(VddRegistry, RemovalTakesOutOnlyThePathAndOfAnAbsentPathChangesNothing) {
  const struct {
    const char* what;
    std::string list;
  } kCases[] = {
      {"another driver's entry", other_ + "\0\0"s},
      {"without the final empty string", other_ + "\0"s},
      {"an empty list", "\0\0"s},
  };
  for (const auto& c : kCases) {
    SetList(c.list);
    EXPECT_TRUE(RemoveFromVDDs(kNt, ours_)) << c.what;
    EXPECT_EQ(List(), MultiString(c.list)) << c.what;
  }
  SetList(other_ + "\0C:\\PROGRAM FILES\\RAVIX\\VRQVDD.DLL\0\0"s);
  EXPECT_TRUE(RemoveFromVDDs(kNt, ours_));
  EXPECT_EQ(List(), MultiString(other_ + "\0\0"s));
}

TEST_F(VddRegistry, AnEmptyOrMissingListGetsThePathAlone) {
  const std::string key_and_value = std::string(kVddKey) + "\\" + kVddValueName;
  const struct {
    const char* what;
    bool exists;
    std::string list;
    const char* logged;
    bool key_missing;
  } kCases[] = {
      {"two zero bytes", true, "\0\0"s, nullptr, false},
      {"one zero byte", true, "\0"s, nullptr, false},
      {"no bytes", true, ""s, nullptr, false},
      {"missing", false, "", "AddToVDDs: RegQuery failed:", false},
      {"no key", false, "", nullptr, true},
  };
  for (const auto& c : kCases) {
    SetupLog log;
    if (c.exists)
      SetList(c.list);
    else
      WriteValue(kVddKey, kVddValueName, StoredValue{});
    if (c.key_missing) {
      ASSERT_EQ(RegDeleteKeyA(HKEY_LOCAL_MACHINE, kVddKey), ERROR_SUCCESS);
    }
    EXPECT_EQ(AddToVDDs(log, kNt, ours_), 0u) << c.what;
    EXPECT_EQ(List(), MultiString(ours_ + "\0\0"s)) << c.what;
    if (c.logged) {
      EXPECT_TRUE(Logged(log, c.logged + key_and_value)) << c.what;
    } else {
      EXPECT_TRUE(log.entries().empty()) << c.what;
    }
  }
}

TEST_F(VddRegistry, AnOversizedListIsLeftAlone) {
  const std::string huge = std::string(kMaxVddListBytes + 1 - 2, 'x') + "\0\0"s;
  SetList(huge);
  EXPECT_EQ(AddToVDDs(log_, kNt, ours_), static_cast<uint32_t>(ERROR_INVALID_DATA));
  EXPECT_TRUE(Logged(log_, "AddToVDDs: Buffer length bad 32769 - " + std::string(kVddKey) +
                               "\\" + kVddValueName));
  EXPECT_FALSE(RemoveFromVDDs(kNt, "x"));
  EXPECT_EQ(List(), MultiString(huge));
}

TEST_F(VddRegistry, WindowsNinetyEightHasNoListToChange) {
  SetList(other_ + "\0"s + ours_ + "\0\0"s);
  EXPECT_EQ(AddToVDDs(log_, kWin98, "C:\\new.dll"), 0u);
  EXPECT_TRUE(RemoveFromVDDs(kWin98, ours_));
  EXPECT_EQ(List(), MultiString(other_ + "\0"s + ours_ + "\0\0"s));
}

}  // namespace
}  // namespace vrq
