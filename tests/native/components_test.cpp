#include "engine/components.h"

#include <gtest/gtest.h>

#include <set>

#include "config/os_flags.h"

namespace vrq {
namespace {

std::set<std::string> Names(const FileBitmap& set) {
  std::set<std::string> names;
  for (int c = 0; c < kComponentCount; ++c)
    if (set.Test(c)) names.insert(kComponentTable[c].name);
  return names;
}

FileBitmap Set(std::initializer_list<const char*> names) {
  FileBitmap set(kComponentCount, false);
  for (const char* name : names) set.Set(FindComponent(name));
  return set;
}

constexpr uint32_t kNtWorkstation = kOsNt | kOsWinXpOrLater;
constexpr uint32_t kWindows98 = kOsWin9x | kOsWin98;

class ComponentsTest : public ::testing::Test {
 protected:
  FileBitmap unavailable{kComponentCount, false};
  FileBitmap all_parts{4, true};
};

TEST_F(ComponentsTest, TableIsWholeAndNamesAreFound) {
  int files = 0;
  for (int c = 0; c < kComponentCount; ++c) {
    EXPECT_EQ(kComponentTable[c].files.first, files) << c;  // ranges follow in row order
    files += kComponentTable[c].files.count;
  }
  EXPECT_EQ(files, kProgramFileCount);
  EXPECT_EQ(FindComponent("RXSCAN"), 50);
  EXPECT_EQ(FindComponent("rx_pro_dll_ger"), 11);
  EXPECT_EQ(FindComponent("rx_pro_hlp_tur"), 38);
  EXPECT_EQ(FindComponent("CORECOM"), -1);
}

TEST_F(ComponentsTest, MinimalSetOnNtInGerman) {
  ComponentRules rules(kNtWorkstation, 1031, unavailable);
  FileBitmap set(kComponentCount, false);
  rules.DefaultComponentSet(set, all_parts, kInstallMinimal);
  EXPECT_EQ(Names(set), (std::set<std::string>{
                            "rx_pro_core", "rx_pro_coreskins", "rx_pro_corewnt", "rx_pro_dll_ger",
                            "rx_pro_hlp_ger", "rx_pro_res_mai", "rx_pro_res_mes", "rx_pro_res_ns",
                            "rx_pro_res_out", "rx_pro_res_p2p", "rx_pro_res_std", "rx_pro_tdi",
                            "rxscan", "winsys", "winsysgui"}));
}

TEST_F(ComponentsTest, MinimalSetOnWindows98) {
  ComponentRules rules(kWindows98, 1031, unavailable);
  FileBitmap set(kComponentCount, false);
  rules.DefaultComponentSet(set, all_parts, kInstallMinimal);
  std::set<std::string> names = Names(set);
  EXPECT_TRUE(names.count("rx_pro_corew9x"));
  for (const char* absent : {"rx_pro_corewnt", "rx_pro_res_ns", "rx_pro_tdi"})
    EXPECT_FALSE(names.count(absent)) << absent;
  EXPECT_EQ(names.size(), 13u);
}

TEST_F(ComponentsTest, NothingWithoutTheProgramPart) {
  ComponentRules rules(kNtWorkstation, 1033, unavailable);
  FileBitmap set = Set({"winsys"});
  FileBitmap news_only(4, false);
  news_only.Set(2);
  rules.DefaultComponentSet(set, news_only, kInstallFull);
  EXPECT_EQ(set.CountSet(), 0u);
}

TEST_F(ComponentsTest, DeselectingWinsysTakesEverythingThatNeedsTheCore) {
  ComponentRules rules(kNtWorkstation, 1033, unavailable);
  FileBitmap set(kComponentCount, false);
  rules.DefaultComponentSet(set, all_parts, kInstallFull);
  set.Set(kComponentSysx);
  rules.DeselectComponent(set, FindComponent("winsys"));
  EXPECT_EQ(Names(set), (std::set<std::string>{"rx_pro_coreskins", "rx_pro_corewnt",
                                               "winsysgui", "rx_pro_sysx"}));
}

TEST_F(ComponentsTest, NetworkDriverGoesWithItsLastUser) {
  ComponentRules rules(kNtWorkstation, 1033, unavailable);
  FileBitmap set = Set({"rx_pro_res_mai", "rx_pro_res_ns", "rx_pro_tdi"});
  rules.DeselectComponent(set, kComponentMailScanner);
  EXPECT_TRUE(set.Test(kComponentTdi));
  rules.DeselectComponent(set, kComponentNetShield);
  EXPECT_FALSE(set.Test(kComponentTdi));
}

TEST_F(ComponentsTest, UnavailableComponentsAreNeitherSelectedNorPulledIn) {
  unavailable.Set(FindComponent("rxscan"));
  ComponentRules rules(kNtWorkstation, 1033, unavailable);
  FileBitmap set(kComponentCount, false);
  rules.SelectComponent(set, kComponentCore);
  std::set<std::string> names = Names(set);
  EXPECT_FALSE(names.count("rxscan"));
  EXPECT_FALSE(names.count("winsys"));  // only rxscan would have brought it
  EXPECT_TRUE(names.count("rx_pro_core"));
  rules.SelectComponent(set, FindComponent("rxscan"));
  EXPECT_FALSE(set.Test(FindComponent("rxscan")));
}

TEST_F(ComponentsTest, FileSetFollowsTheComponentFileList) {
  // A list that stores the file rows backwards: entry i names row 450 - i.
  uint16_t reversed[kProgramFileCount];
  for (int i = 0; i < kProgramFileCount; ++i) reversed[i] = static_cast<uint16_t>(kProgramFileCount - 1 - i);
  FileBitmap files = ComponentFileSet(Set({"winsysgui", "rx_pro_corepro"}), reversed);
  EXPECT_EQ(files.CountSet(), 5u);
  EXPECT_TRUE(files.Test(0) && files.Test(1));               // winsysgui: entries 449, 450
  EXPECT_TRUE(files.Test(397) && files.Test(396) && files.Test(395));  // corepro: entries 53-55
  FileBitmap all(kComponentCount, true);
  EXPECT_EQ(ComponentFileSet(all, reversed).CountSet(), static_cast<size_t>(kProgramFileCount));
}

TEST_F(ComponentsTest, AllowedBySystemEditionAndLanguage) {
  ComponentRules server(kOsNt | kOsWinXpOrLater | kOsServer, 1033, unavailable);
  EXPECT_TRUE(server.IsComponentAllowed(kComponentTdi, false, true, true));
  ComponentRules nine_x(kWindows98, 1033, unavailable);
  EXPECT_FALSE(nine_x.IsComponentAllowed(kComponentTdi, false, true, false));
  EXPECT_TRUE(nine_x.IsComponentAllowed(kComponentTdi, false, false, false));
  EXPECT_FALSE(nine_x.IsComponentAllowed(FindComponent("rx_pro_dll_ger"), true, true, true));
  EXPECT_TRUE(nine_x.IsComponentAllowed(FindComponent("rx_pro_dll_ger"), false, true, true));
}

}  // namespace
}  // namespace vrq
