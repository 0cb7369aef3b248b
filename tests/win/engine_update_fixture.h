// The product installed at version A in a fresh prefix (its key, setup.ini, its program files
// and A's packages in the setup folder) and B's server tree made by the publisher, served by nginx
// on loopback as a main server and a mirror: what the real engine's update runs meet.
#pragma once

#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "base/file_listing.h"
#include "base/path_join.h"
#include "config/path_variables.h"
#include "engine/build_program_files.h"
#include "engine/component_table.h"
#include "engine/components.h"
#include "engine/run_state_init.h"
#include "packages/catalogue.h"
#include "packages/package_table.h"
#include "packages/vpu_package.h"
#include "publisher/release.h"
#include "publisher/dsa_sign.h"
#include "tests/native/demo_key.h"
#include "tests/native/temp_folder.h"
#include "tests/win/test_surroundings.h"
#include "tests/win/engine_fixture.h"
#include "tests/win/process_runner.h"
#include "update/program_installer.h"

namespace vrq {
namespace test {

namespace fs = std::filesystem;

class EngineUpdateTest : public EngineTest {
 protected:
  void SetUp() override {
    ASSERT_FALSE(Env("VRQ_PEER_HTTP_PORT").empty()) << "run through tests/peers/with_peers.py";
    EngineTest::SetUp();
    site_ = ::testing::UnitTest::GetInstance()->current_test_info()->name();
    const std::string& site = site_;
    const std::string url = "http://127.0.0.1:" + Env("VRQ_PEER_HTTP_PORT") + "/" + site;
    main_ = WinePath(Env("VRQ_PEER_WWW") + "/" + site + "/main");
    mirror_ = WinePath(Env("VRQ_PEER_WWW") + "/" + site + "/mirror");
    setup_ = program_folder_ + "\\Setup";
    for (const std::string& folder : {main_, mirror_, releases_}) fs::create_directories(folder);
    for (const char* version : {"A", "B"}) {
      const std::string folder = releases_ + "\\" + version;
      fs::copy(WinePath(VRQ_RELEASE_DIR) + "\\" + version, folder, fs::copy_options::recursive);
      std::string ini = ReadWholeFile(folder + "\\release.ini");
      ini = ReplaceAll(ini, "http://127.0.0.1/rx-mirror", url + "/mirror");
      ini = ReplaceAll(ini, "http://127.0.0.1/rx", url + "/main");
      WriteWholeFile(folder + "\\release.ini", ini);
    }
  }

  // B's tree on the main server and the mirror, with an empty additional-files list.
  void PublishB() {
    ASSERT_EQ(BuildRelease(releases_ + "\\B", main_, DemoKey()), "");
    for (const auto& entry : fs::directory_iterator(main_))
      fs::copy_file(entry.path(), mirror_ + "\\" + entry.path().filename().string());
    const std::string list = mirror_ + "\\addfiles_rx_pro.def";
    WriteWholeFile(list, "[files]\r\ncount=0\r\n");
    ASSERT_EQ(AppendDigestBlock(list, ";"), "");
    WriteWholeFile(list + ".stamp", "1102000000\r\n");
  }

  // What an installation of A leaves: A's tree in the setup folder, A's program files of every
  // allowed component, setup.ini with those components and the installed parts, the product key.
  void InstallA() {
    const std::string server = scratch_.File("server-A");
    ASSERT_EQ(BuildRelease(releases_ + "\\A", server, DemoKey()), "");
    for (const auto& entry : fs::directory_iterator(server)) {
      if (entry.path().extension() == ".stamp") continue;
      fs::copy_file(entry.path(), setup_ + "\\" + entry.path().filename().string(),
                    fs::copy_options::overwrite_existing);
    }

    SetupLog log;
    SGW32P state(log);
    InitialiseRunState(state);
    state.m_nOperation = INST_OP_INSTALL;
    // The installation's scratch file goes there; without one it would land in the current
    // folder, which test programs running side by side share.
    state.m_strStorageFolder = scratch_.File("storage");
    fs::create_directories(state.m_strStorageFolder);
    ProgramInstaller installer(state, &BuildProgramFileTable());
    installer.package_directory = setup_;
    Catalogue catalogue(installer, log, setup_);
    ASSERT_EQ(catalogue.LoadProductCatalogue(), 0u);
    for (PartRecord& part : installer.parts)
      if (part.latest_version >= 0) catalogue.SetPartInstalled(part);
    ASSERT_EQ(catalogue.LoadAllPartsVpus(), 0u);
    const ComponentRules rules(state.m_osFlags, state.m_wLanguage, installer.unavailable_components);
    std::string groups = "[Groups]\r\n";
    int n = 0;
    for (int c = 0; c < kComponentCount; ++c) {
      if (!rules.IsComponentAllowed(c, false, true, true)) continue;
      installer.installed_components.Set(c);
      groups += "Group" + std::to_string(++n) + "=" + kComponentTable[c].name + "\r\n";
    }
    ASSERT_EQ(installer.Extract(), 0u);
    std::string parts = "[Parts]\r\n";
    for (const PartRecord& part : installer.parts)
      parts += std::string("part.") + PartTypeName(part.type) + "=" + part.InstalledSetting() + "\r\n";
    WriteWholeFile(setup_ + "\\setup.ini", groups + parts);
    RegisterInstalledProduct(0x225);
    ASSERT_TRUE(fs::exists(program_folder_ + "\\rxhRavix.exe"));
  }

  // What the update's first half leaves when A's engine met B's newer setup part: B's setup
  // packages in the setup folder in place of A's older engine package, and B's engine in place
  // of A's.
  void UseEngineOfB() {
    for (const auto& entry : fs::directory_iterator(setup_)) {
      const std::string name = entry.path().filename().string();
      if (name.rfind("setup_rx_pro-", 0) == 0 && !fs::exists(main_ + "\\" + name))
        fs::remove(entry.path());
    }
    for (const auto& entry : fs::directory_iterator(main_)) {
      const std::string name = entry.path().filename().string();
      if (name.rfind("setup_rx_pro-", 0) == 0 || name.rfind("setif_rx_pro-", 0) == 0 ||
          name.rfind("part-setup_rx_pro-", 0) == 0)
        fs::copy_file(entry.path(), setup_ + "\\" + name, fs::copy_options::overwrite_existing);
    }
    ASSERT_TRUE(CopyFileA(WinePath(VRQ_ENGINE_B).c_str(), engine_.c_str(), FALSE));
  }

  // The main server and the mirror of A's and B's releases report to the recording fault
  // server, each to an address of its own under the test's name. Before PublishB and InstallA.
  void ReportStatisticsToFaultServer() {
    ASSERT_FALSE(Env("VRQ_PEER_FAULT_PORT").empty()) << "the fault peer records the reports";
    for (const char* version : {"A", "B"}) {
      const std::string ini = releases_ + "\\" + version + "\\release.ini";
      ASSERT_TRUE(WriteWholeFile(ini, ReadWholeFile(ini) + "\n[stats]\nmain1=" + StatisticsUrl("main1") +
                                          "\nmirror1=" + StatisticsUrl("mirror1") + "\n"));
    }
  }
  // Where the server of that name reports to: a 200 with a two-byte answer.
  std::string StatisticsUrl(const std::string& server) const {
    return "http://127.0.0.1:" + Env("VRQ_PEER_FAULT_PORT") + "/" + site_ + "/ok/2/" + server + "-report";
  }
  // The requests the fault server recorded under the test's name, raw, in order.
  std::vector<std::string> StatisticsRequests() const {
    return RecordedRequests("VRQ_PEER_FAULT_LOG", site_);
  }

  bool Logged(const std::string& text) const {
    return SetupLogText().find(text) != std::string::npos;
  }
  std::string B(const std::string& file) const {
    return ReadWholeFile(releases_ + "\\B\\files\\ROPATH\\" + file);
  }

  std::string site_;  // the test's name: its folder on the web server, its tag on the fault server
  TempFolder scratch_;
  const std::string releases_ = scratch_.File("releases");
  std::string main_, mirror_, setup_;
};

}  // namespace test
}  // namespace vrq
