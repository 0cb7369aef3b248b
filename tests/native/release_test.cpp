// The publisher lays out an update server; the engine's side loads, verifies and rebuilds from it.
#include "publisher/release.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <random>

#include "base/path_join.h"
#include "config/ini_text.h"
#include "network/downloader.h"
#include "packages/catalogue.h"
#include "packages/package_plan.h"
#include "packages/package_rebuild.h"
#include "packages/vpu_package.h"
#include "publisher/dsa_sign.h"
#include "publisher/file_bytes.h"
#include "signature/file_signature.h"
#include "tests/native/demo_key.h"
#include "tests/native/file_times.h"
#include "tests/native/folder_transport.h"
#include "tests/native/published_program.h"
#include "tests/native/temp_folder.h"

namespace vrq {
namespace {

namespace fs = std::filesystem;
using test::ReadWholeFile;
using test::WriteWholeFile;

std::string RandomText(size_t n, unsigned seed) {
  std::mt19937 rng(seed);
  std::string s(n, '\0');
  for (char& c : s) c = static_cast<char>(rng());
  return s;
}

TEST(Release, ServerTreeLoadsVerifiesAndRebuildsInTheEngine) {
  test::TempFolder release, server, client;
  fs::create_directories(fs::path(release.path()) / "payloads");
  const std::string v1 = RandomText(40000, 1);
  std::string v2 = v1;
  v2.replace(20000, 5, "EDIT!");
  const std::string v0 = v1.substr(0, 39000);
  WriteWholeFile(release.File("payloads/core-1f2.bin"), v2);
  WriteWholeFile(release.File("payloads/core-1f0.bin"), v1);
  WriteWholeFile(release.File("payloads/core-1e0.bin"), v0);
  WriteWholeFile(release.File("payloads/winsys-2.bin"), "winsys files");
  const std::string db502 = RandomText(5000, 2);
  std::string db503 = db502;
  db503[77] ^= 1;
  WriteWholeFile(release.File("vps-502.db"), db502);
  WriteWholeFile(release.File("vps-503.db"), db503);
  WriteWholeFile(release.File("release.ini"),
                 "[release]\nforbid=548\ntime=1700000000\n"
                 "[servers]\nmain1=http://127.0.0.1:8080/update\n"
                 "[mirrors]\nmirror1=http://127.0.0.1:8081/update\n"
                 "[part.program]\nname=prg_rx_pro\nversion=230\npackages=rx_pro_core,winsys\n"
                 "[part.vps]\nname=vps\nversion=503\npackages=vps,vpsm\n"
                 "[package.rx_pro_core]\nversion=1f2\npayload=payloads/core-1f2.bin\n"
                 "previous=1f0:payloads/core-1f0.bin, 1e0:payloads/core-1e0.bin\n"
                 "[package.winsys]\nversion=2\npayload=payloads/winsys-2.bin\n"
                 "[package.vps]\nversion=502\ndatabase=vps-502.db\n"
                 "[package.vpsm]\nversion=503\nbase=vps\ndatabase=vps-503.db\n");
  ASSERT_EQ(BuildRelease(release.path(), server.path(), test::DemoKey()), "");

  for (const char* name : {"prod-rx_pro.vpu", "part-prg_rx_pro-230.vpu", "part-vps-503.vpu", "vpsm-503.vpu",
                           "rx_pro_core-1f2.vpu", "rx_pro_core-1f2-1f0.vpu", "rx_pro_core-1f0-1e0.vpu",
                           "winsys-2.vpu", "vps-502.vpu", "servers.def", "servers_mirror.def",
                           "addfiles_rx_pro.def"}) {
    EXPECT_TRUE(test::PathExists(server.File(name))) << name;
    EXPECT_EQ(ReadWholeFile(server.File(std::string(name) + ".stamp")), "1700000000\r\n") << name;
  }
  EXPECT_TRUE(VerifyFileSignature(server.File("servers.def"), nullptr, 2, nullptr));
  EXPECT_TRUE(VerifyFileSignature(server.File("servers_mirror.def"), nullptr, 3, nullptr));
  EXPECT_NE(ReadWholeFile(server.File("servers.def")).find("url=http://127.0.0.1:8080/update"), std::string::npos);

  // The engine's view: catalogue, part information and packages all verify.
  PackageStore store;
  SetupLog log;
  store.package_directory = server.path();
  Catalogue catalogue(store, log, client.path());
  ASSERT_EQ(catalogue.LoadProductCatalogue(), 0u);
  EXPECT_FALSE(store.forbidden);
  EXPECT_EQ(store.parts[kPartProgram].latest_version, 0x230);
  EXPECT_EQ(store.parts[kPartVps].latest_version, 0x503);
  for (PartRecord& part : store.parts)
    if (part.latest_version >= 0) catalogue.SetPartInstalled(part);
  EXPECT_EQ(catalogue.LoadPartInfo(store.parts[kPartProgram]), 0u);
  EXPECT_EQ(catalogue.LoadPartInfo(store.parts[kPartVps]), 0u);
  const PkgInfo* core = store.package_infos[FindPackage("rx_pro_core")].get();
  ASSERT_NE(core, nullptr);
  ASSERT_EQ(core->versions.size(), 3u);
  EXPECT_EQ(core->versions[1].version, 0x1f0u);
  EXPECT_EQ(core->versions[2].version, 0x1e0u);
  for (const char* name : {"rx_pro_core-1f2.vpu", "winsys-2.vpu", "vps-502.vpu", "rx_pro_core-1f2-1f0.vpu"})
    EXPECT_TRUE(VerifyFileSignature(server.File(name), nullptr, 2, nullptr)) << name;

  // The virus database: the vps script and the vpsm difference rebuild the newest database.
  const PkgInfo* vpsm = store.package_infos[FindPackage("vpsm")].get();
  ASSERT_NE(vpsm, nullptr);
  EXPECT_EQ(vpsm->versions[0].version, 0x503u);
  std::vector<uint8_t> database;
  ASSERT_EQ(MakeVps(store, server.path(), log, &database), 0u);
  EXPECT_TRUE(std::string(database.begin(), database.end()) == db503);

  // A client holding version 1e0 walks the chain of differences to the server's 1f2.
  ASSERT_TRUE(SaveFullPackage(client.File("rx_pro_core-1e0.vpu"),
                              reinterpret_cast<const uint8_t*>(v0.data()), v0.size()));
  ASSERT_EQ(AppendTrailer(client.File("rx_pro_core-1e0.vpu"), test::DemoKey()), "");
  // The plan asks for exactly the two differences, of the sizes the server holds.
  PackagePlan plan(store, log, client.path(), /*from_internet=*/true, 0x409);
  PkgInfo& planned = *store.package_infos[FindPackage("rx_pro_core")];
  plan.SetDownloadBits(planned, true);
  EXPECT_FALSE(planned.versions[0].download);
  EXPECT_TRUE(planned.versions[1].download && planned.versions[2].download);
  EXPECT_EQ(planned.versions[0].size, fs::file_size(server.File("rx_pro_core-1f2.vpu")));
  EXPECT_EQ(planned.versions[1].size, fs::file_size(server.File("rx_pro_core-1f2-1f0.vpu")));
  EXPECT_EQ(planned.versions[2].size, fs::file_size(server.File("rx_pro_core-1f0-1e0.vpu")));
  fs::copy_file(server.File("rx_pro_core-1f0-1e0.vpu"), client.File("rx_pro_core-1f0-1e0.vpu"));
  fs::copy_file(server.File("rx_pro_core-1f2-1f0.vpu"), client.File("rx_pro_core-1f2-1f0.vpu"));
  ASSERT_EQ(ApplyDiffStep(client.path(), "rx_pro_core", 0x1e0, 0x1f0, log), 0u);
  ASSERT_EQ(ApplyDiffStep(client.path(), "rx_pro_core", 0x1f0, 0x1f2, log), 0u);
  std::vector<uint8_t> rebuilt, published;
  ASSERT_TRUE(LoadFullPackage(client.File("rx_pro_core-1f2.vpu"), &rebuilt));
  ASSERT_TRUE(LoadFullPackage(server.File("rx_pro_core-1f2.vpu"), &published));
  EXPECT_TRUE(rebuilt == published);
  FileSignature a, b;
  ASSERT_TRUE(ReadFileSignature(client.File("rx_pro_core-1f2.vpu"), &a));
  ASSERT_TRUE(ReadFileSignature(server.File("rx_pro_core-1f2.vpu"), &b));
  EXPECT_EQ(std::string(reinterpret_cast<char*>(a.field), 40), std::string(reinterpret_cast<char*>(b.field), 40));
  EXPECT_TRUE(plan.IsFullOkay(planned));  // the rebuilt package is the one the catalogue names
}

// A payload given as "@list" is the listed files one after another (paths relative to the list),
// for the newest version and for older ones alike; a list naming a missing file fails the release.
TEST(Release, PayloadFromAListOfFiles) {
  test::TempFolder release, server;
  fs::create_directories(fs::path(release.path()) / "old" / "files");
  fs::create_directories(fs::path(release.path()) / "new" / "lists");
  const std::string a = RandomText(3000, 3), b = RandomText(500, 4), c = "c";
  WriteWholeFile(release.File("old/files/a"), a);
  WriteWholeFile(release.File("old/files/b"), b);
  WriteWholeFile(release.File("old/core.list"), "files/a\nfiles/b\n");
  WriteWholeFile(release.File("new/c"), c);
  // Blank lines and CR LF line ends are taken as they come; "../" reaches the older release.
  WriteWholeFile(release.File("new/lists/core.list"), "../c\r\n\r\n../../old/files/a\r\n../c\r\n");
  const std::string ini =
      "[release]\ntime=1700000000\n[servers]\nmain1=http://a/u\n"
      "[part.program]\nname=prg_rx_pro\nversion=230\npackages=rx_pro_core\n"
      "[package.rx_pro_core]\nversion=1f3\npayload=@new/lists/core.list\nprevious=1f2:@old/core.list\n";
  WriteWholeFile(release.File("release.ini"), ini);
  ASSERT_EQ(BuildRelease(release.path(), server.path(), test::DemoKey()), "");

  std::vector<uint8_t> payload;
  ASSERT_TRUE(LoadFullPackage(server.File("rx_pro_core-1f3.vpu"), &payload));
  EXPECT_TRUE(std::string(payload.begin(), payload.end()) == c + a + c);
  DiffPackage diff;
  ASSERT_TRUE(LoadDiffPackage(server.File("rx_pro_core-1f3-1f2.vpu"), &diff));
  EXPECT_EQ(diff.old_length, a.size() + b.size());
  EXPECT_EQ(diff.new_length, c.size() + a.size() + c.size());

  WriteWholeFile(release.File("old/core.list"), "files/a\nfiles/missing\n");
  EXPECT_EQ(BuildRelease(release.path(), server.path(), test::DemoKey()),
            "part.program: rx_pro_core: cannot read files/missing named in old/core.list");
  WriteWholeFile(release.File("release.ini"),
                 "[release]\ntime=1\n[part.program]\nname=prg_rx_pro\nversion=1\npackages=winsys\n"
                 "[package.winsys]\nversion=1\npayload=@nowhere.list\n");
  EXPECT_EQ(BuildRelease(release.path(), server.path(), test::DemoKey()),
            "part.program: winsys: cannot read the list nowhere.list");
}

// The setup engine is published with a trailer, old versions too, so that the update service
// starts it and a difference leads from what clients hold to the signed newer program.
TEST(Release, ProgramsToSignGetATrailerInEveryVersion) {
  test::TempFolder release, server, check;
  const std::string older = "MZ older engine" + RandomText(2000, 7), newer = "MZ newer engine" + RandomText(2100, 8);
  WriteWholeFile(release.File("old.exe"), older);
  WriteWholeFile(release.File("new.exe"), newer);
  const std::string ini =
      "[release]\ntime=1700000000\n[servers]\nmain1=http://a/u\n"
      "[part.setup]\nname=setup_rx_pro\nversion=226\npackages=setup_rx_pro\n"
      "[package.setup_rx_pro]\nversion=226\npayload=new.exe\nprevious=225:old.exe\nsign=trailer\n";
  WriteWholeFile(release.File("release.ini"), ini);
  ASSERT_EQ(BuildRelease(release.path(), server.path(), test::DemoKey()), "");

  std::vector<uint8_t> payload;
  ASSERT_TRUE(LoadFullPackage(server.File("setup_rx_pro-226.vpu"), &payload));
  WriteWholeFile(check.File("setup_rx_pro.exe"), std::string(payload.begin(), payload.end()));
  EXPECT_TRUE(test::IsPublishedProgram(check.File("setup_rx_pro.exe"), newer));
  DiffPackage diff;
  ASSERT_TRUE(LoadDiffPackage(server.File("setup_rx_pro-226-225.vpu"), &diff));
  EXPECT_EQ(diff.old_length, older.size() + kTrailerLength);
  EXPECT_EQ(diff.new_length, newer.size() + kTrailerLength);

  WriteWholeFile(release.File("release.ini"), ini.substr(0, ini.size() - 8) + "text\n");
  EXPECT_EQ(BuildRelease(release.path(), server.path(), test::DemoKey()),
            "part.setup: setup_rx_pro: sign= takes only 'trailer', not 'text'");
}

// A time stamp that cannot be written (a folder holds its name) fails the release rather than
// leaving a file without its stamp.
TEST(Release, StampThatCannotBeWrittenFails) {
  test::TempFolder release, server;
  WriteWholeFile(release.File("release.ini"), "[release]\ntime=1700000000\n[servers]\nmain1=http://a/u\n");
  fs::create_directories(server.File("addfiles_rx_pro.def.stamp"));
  EXPECT_EQ(BuildRelease(release.path(), server.path(), test::DemoKey()),
            "cannot write " + server.File("addfiles_rx_pro.def") + ".stamp");
  fs::remove(server.File("addfiles_rx_pro.def.stamp"));
  ASSERT_EQ(BuildRelease(release.path(), server.path(), test::DemoKey()), "");
  EXPECT_EQ(ReadWholeFile(server.File("addfiles_rx_pro.def.stamp")), "1700000000\r\n");
}

// Names the engine would refuse stop the release instead of publishing a tree nobody installs.
TEST(Release, NamesThatAreNotNamesFail) {
  const struct { const char* part; const char* packages; const char* failure; } kCases[] = {
      {"..\\evil", "vps", "part.vps: part name '..\\evil' is not letters, digits and underscores"},
      {"vps", "vps-1", "part.vps: package name 'vps-1' is not letters, digits and underscores"},
  };
  for (const auto& c : kCases) {
    test::TempFolder release, server;
    WriteWholeFile(release.File("release.ini"), std::string("[release]\ntime=1700000000\n[part.vps]\nname=") +
                                                    c.part + "\nversion=503\npackages=" + c.packages + "\n");
    EXPECT_EQ(BuildRelease(release.path(), server.path(), test::DemoKey()), c.failure) << c.part;
  }
}

// Writes a file of the release folder, making its folder.
void Put(const test::TempFolder& folder, const std::string& name, const std::string& content) {
  fs::create_directories(fs::path(folder.File(name)).parent_path());
  ASSERT_TRUE(WriteFileText(folder.File(name), content)) << name;
}

// The digest block as the client checks it, with the digest worked out by hand: the line-filtered
// MD5 leaves out the content's first byte and every line end.
std::string DigestBlockFor(const std::string& filtered) {
  std::string hex = DigestHex(DigestBuffer(filtered.data(), filtered.size()));
  std::transform(hex.begin(), hex.end(), hex.begin(), [](char c) { return static_cast<char>(std::toupper(c)); });
  return "VRQ_MD5a" + hex + "VRQ_MD5a\r\n";
}

// The list of additional files: the entries in the order of their server paths, with sizes and
// MD5 values known by heart (RFC 1321's examples) and the release's time; the files are served
// at FOLDER/NAME with that time. Comments after values are comments.
TEST(Release, AdditionalFilesAreServedAndListed) {
  test::TempFolder release, server;
  Put(release, "extra/tasks.xml", "abc");
  Put(release, "extra/resp.dat", "message digest");
  Put(release, "release.ini",
      "[release]\ntime=1700000000   ; the time of every file\n[servers]\nmain1=http://a/u\n"
      "[addfiles]        ; served as FOLDER/NAME\n"
      "admin/resp/vrqResp.dat = extra/resp.dat  # kept as vrqResp.dat\nadmin/Tasks.xml=extra/tasks.xml\n");
  ASSERT_EQ(BuildRelease(release.path(), server.path(), test::DemoKey()), "");

  const std::string file0 = "admin,Tasks.xml,3,900150983cd24fb0d6963f7d28e17f72,1700000000";
  const std::string file1 = "admin/resp,vrqResp.dat,14,f96b697d7cb7938d525a2f31aaf161d0,1700000000";
  const std::string list = server.File("addfiles_rx_pro.def");
  EXPECT_EQ(ReadWholeFile(list), "[files]\r\ncount=2\r\nfile0=" + file0 + "\r\nfile1=" + file1 + "\r\n" +
                                     DigestBlockFor("files]count=2file0=" + file0 + "file1=" + file1));
  EXPECT_EQ(ReadWholeFile(list + ".stamp"), "1700000000\r\n");
  // The client's readers: the digest block with the comment prefix ";", the INI reader.
  EXPECT_TRUE(VerifyFileSignature(list, nullptr, 3, ";"));
  const IniText ini = IniText::FromFile(list);
  EXPECT_EQ(ini.GetUnsigned("files", "count", 99), 2u);
  EXPECT_EQ(ini.GetString("files", "file0", ""), file0);
  EXPECT_EQ(ini.GetString("files", "file1", ""), file1);
  for (const auto& [path, content] : {std::pair<std::string, std::string>{"admin/Tasks.xml", "abc"},
                                      {"admin/resp/vrqResp.dat", "message digest"}}) {
    EXPECT_EQ(ReadWholeFile(server.File(path)), content) << path;
    EXPECT_EQ(test::ModificationTime(server.File(path)), 1700000000) << path;
  }
  // An entry changed on the way no longer matches the digest.
  std::string changed = ReadWholeFile(list);
  changed.replace(changed.find(",3,"), 3, ",4,");
  ASSERT_TRUE(WriteFileText(list, changed));
  EXPECT_FALSE(VerifyFileSignature(list, nullptr, 3, ";"));
}

// A release without additional files lists none, and one without mirrors has no mirror list, not
// even one left from an earlier release: a client then has main servers only.
TEST(Release, EmptyListAndNoMirrorList) {
  test::TempFolder release, server;
  Put(release, "release.ini", "[release]\ntime=1700000000\n[servers]\nmain1=http://main.test/rx\n[mirrors]\n");
  Put(server, "servers_mirror.def", "[servers]\r\ncount=0\r\n");
  Put(server, "servers_mirror.def.stamp", "1600000000\r\n");
  ASSERT_EQ(BuildRelease(release.path(), server.path(), test::DemoKey()), "");

  const std::string list = server.File("addfiles_rx_pro.def");
  EXPECT_EQ(ReadWholeFile(list), "[files]\r\ncount=0\r\n" + DigestBlockFor("files]count=0"));
  EXPECT_TRUE(VerifyFileSignature(list, nullptr, 3, ";"));
  EXPECT_EQ(ReadWholeFile(list + ".stamp"), "1700000000\r\n");
  EXPECT_FALSE(test::PathExists(server.File("servers_mirror.def")));
  EXPECT_FALSE(test::PathExists(server.File("servers_mirror.def.stamp")));

  SetupLog log;
  ServerDefinitions servers(log);
  servers.SetDefinitionFile(kServersMain, server.File("servers.def"));
  servers.SetDefinitionFile(kServersMirror, server.File("servers_mirror.def"));
  servers.LoadDefinitions("rx_pro");
  EXPECT_EQ(servers.ServerCount(kServersMirror), 0);
  EXPECT_EQ(servers.TotalServerCount(), 1);
  ASSERT_TRUE(servers.SelectAny(false));
  EXPECT_EQ(servers.ServerUrl("prod-rx_pro.vpu"), "http://main.test/rx/prod-rx_pro.vpu");
}

// [stats] gives the servers it names, main servers and mirrors alike, the address their clients
// report to, as the engine's server list reads it; the others get none.
TEST(Release, StatisticsAddressesReachTheServersTheyName) {
  test::TempFolder release, server;
  Put(release, "release.ini",
      "[release]\ntime=1700000000\n[servers]\nmain1=http://main1.test/rx\nmain2=http://main2.test/rx\n"
      "[mirrors]\nmirror1=http://mirror1.test/rx\nmirror2=http://mirror2.test/rx\n"
      "[stats]\nmain2=http://stats.test/main?x=1\nmirror1=http://stats.test/mirror\n");
  ASSERT_EQ(BuildRelease(release.path(), server.path(), test::DemoKey()), "");
  EXPECT_TRUE(VerifyFileSignature(server.File("servers.def"), nullptr, 2, nullptr));
  EXPECT_TRUE(VerifyFileSignature(server.File("servers_mirror.def"), nullptr, 3, nullptr));

  SetupLog log;
  ServerDefinitions servers(log);
  servers.SetDefinitionFile(kServersMain, server.File("servers.def"));
  servers.SetDefinitionFile(kServersMirror, server.File("servers_mirror.def"));
  servers.LoadDefinitions("rx_pro");
  const struct {
    int kind;
    const char* name;
    const char* stats;
  } kExpected[] = {{kServersMain, "main1", ""},
                   {kServersMain, "main2", "http://stats.test/main?x=1"},
                   {kServersMirror, "mirror1", "http://stats.test/mirror"},
                   {kServersMirror, "mirror2", ""}};
  for (const auto& e : kExpected) {
    const std::vector<ServerRecord> records = servers.Servers(e.kind);
    const auto record = std::find_if(records.begin(), records.end(),
                                     [&e](const ServerRecord& r) { return r.name == e.name; });
    ASSERT_NE(record, records.end()) << e.name;
    EXPECT_EQ(record->stats, e.stats) << e.name;
  }
}

// A report address for no server, or one a client would read cut, stops the release before the
// server lists are written.
TEST(Release, RefusedStatisticsAddresses) {
  const std::string long_url = "http://stats.test/" + std::string(242, 'a');  // 260 characters
  const struct {
    std::string stats;
    std::string failure;
  } kCases[] = {
      {"main9=http://stats.test/x", "stats: main9 is no server of [servers] or [mirrors]"},
      {"main1=" + long_url, "stats: main1: the address is longer than 259 characters"},
      {"main1=\\\\stats\\share", "server main1: a client takes only http:// addresses, not '\\\\stats\\share'"},
  };
  for (const auto& c : kCases) {
    test::TempFolder release, server;
    Put(release, "release.ini",
        "[release]\ntime=1700000000\n[servers]\nmain1=http://main1.test/rx\n[mirrors]\n"
        "mirror1=http://mirror1.test/rx\n[stats]\n" + c.stats + "\n");
    EXPECT_EQ(BuildRelease(release.path(), server.path(), test::DemoKey()), c.failure) << c.stats;
    EXPECT_FALSE(test::PathExists(server.File("servers.def"))) << c.stats;
  }
  // The longest address a client reads whole is written.
  test::TempFolder release, server;
  Put(release, "release.ini",
      "[release]\ntime=1700000000\n[servers]\nmain1=http://main1.test/rx\n[stats]\nmain1=" +
          long_url.substr(0, 259) + "\n");
  ASSERT_EQ(BuildRelease(release.path(), server.path(), test::DemoKey()), "");
  EXPECT_EQ(IniText::FromFile(server.File("servers.def")).GetString("server0", "stats", ""), long_url.substr(0, 259));
}

// Entries a client would refuse, or could not tell apart, stop the release with the reason, and
// no list is written.
TEST(Release, RefusedAdditionalFiles) {
  const std::string folder207(207, 'f');
  const struct {
    const char* entries;
    std::string failure;
  } kCases[] = {
      {"admin/../x.txt=a.txt",
       "addfiles: admin/../x.txt: the remote folder 'admin/..' is not a relative folder (plain names joined by '/')"},
      {"/x.txt=a.txt", "addfiles: /x.txt: the remote folder '' is not a relative folder (plain names joined by '/')"},
      {"C:/x.txt=a.txt",
       "addfiles: C:/x.txt: the remote folder 'C:' is not a relative folder (plain names joined by '/')"},
      {"admin//x.txt=a.txt",
       "addfiles: admin//x.txt: the remote folder 'admin/' is not a relative folder (plain names joined by '/')"},
      {"x.txt=a.txt", "addfiles: x.txt names no remote folder (FOLDER/NAME)"},
      {"admin\\x.txt=a.txt", "addfiles: admin\\x.txt names no remote folder (FOLDER/NAME)"},
      {"admin/a,b.txt=a.txt",
       "addfiles: admin/a,b.txt: the file name 'a,b.txt' is not a plain name (letters, digits, '.', '_', '-'; not "
       "dots only, no device)"},
      {"admin/..=a.txt",
       "addfiles: admin/..: the file name '..' is not a plain name (letters, digits, '.', '_', '-'; not dots only, "
       "no device)"},
      {"admin/NUL=a.txt",
       "addfiles: admin/NUL: the file name 'NUL' is not a plain name (letters, digits, '.', '_', '-'; not dots only, "
       "no device)"},
      {"a/x.txt=a.txt\nb/X.TXT=a.txt", "a/x.txt and b/X.TXT would both be written as X.TXT in a client's admin folder"},
      {"admin/x.txt=a.txt\nadmin/x.txt=a.txt", "release.ini: [addfiles] gives admin/x.txt twice"},
      {"admin/e.txt=empty.txt", "admin/e.txt: an empty file cannot be listed"},
      {"admin/m.txt=missing.txt", "addfiles: cannot read missing.txt"},
      // A client reads 259 characters of a value: one more would cut off the time.
      {"", folder207 + "f/x.txt: the entry is longer than 259 characters"},
  };
  for (const auto& c : kCases) {
    test::TempFolder release, server;
    Put(release, "a.txt", "abc");
    Put(release, "empty.txt", "");
    const std::string entries = *c.entries ? c.entries : folder207 + "f/x.txt=a.txt";
    Put(release, "release.ini", "[release]\ntime=1700000000\n[addfiles]\n" + entries + "\n");
    EXPECT_EQ(BuildRelease(release.path(), server.path(), test::DemoKey()), c.failure) << entries;
    EXPECT_FALSE(test::PathExists(server.File("addfiles_rx_pro.def"))) << entries;
  }
  // The longest entry a client reads whole is listed.
  test::TempFolder release, server;
  Put(release, "a.txt", "abc");
  Put(release, "release.ini", "[release]\ntime=1700000000\n[addfiles]\n" + folder207 + "/x.txt=a.txt\n");
  ASSERT_EQ(BuildRelease(release.path(), server.path(), test::DemoKey()), "");
  EXPECT_EQ(IniText::FromFile(server.File("addfiles_rx_pro.def")).GetString("files", "file0", "").size(), 259u);
}

// A server that takes "\" in a path for "/", as a Windows web server does: a client asks for an
// additional file as FOLDER\NAME.
class BackslashServer : public FileTransport {
 public:
  explicit BackslashServer(test::FolderTransport& folders) : folders_(folders) {}
  using FileTransport::GetFile;
  uint32_t GetFile(const std::string& destination, const std::string& source, int64_t size,
                   int64_t limit) override {
    std::string url = source;
    std::replace(url.begin(), url.end(), '\\', '/');
    return folders_.GetFile(destination, url, size, limit);
  }

 private:
  test::FolderTransport& folders_;
};

// The tree as the engine's downloader meets it, from a mirror and from a main server: every file
// polled on a run arrives with its stamp and passes the client's check, the additional files
// arrive as listed, and the catalogue loads.
TEST(Release, ServedToAClientThroughAMirrorAndAMainServer) {
  test::TempFolder release, server, storage, temp, admin;
  Put(release, "winsys-2.bin", RandomText(3000, 5));
  Put(release, "extra/tasks.xml", "<tasks/>");
  Put(release, "release.ini",
      "[release]\ntime=1700000000\n[servers]\nmain1=http://main.test/rx\n[mirrors]\nmirror1=http://mirror.test/rx\n"
      "[addfiles]\nadmin/Tasks.xml=extra/tasks.xml\n"
      "[part.program]\nname=prg_rx_pro\nversion=230\npackages=winsys\n"
      "[package.winsys]\nversion=2\npayload=winsys-2.bin\n");
  ASSERT_EQ(BuildRelease(release.path(), server.path(), test::DemoKey()), "");

  test::FolderTransport folders;
  folders.Serve("http://mirror.test/rx", server.path());
  folders.Serve("http://main.test/rx", server.path());
  BackslashServer transport(folders);
  SetupLog log;
  Downloader downloader(log, transport);
  downloader.temp_folder = temp.path();
  downloader.wait = [](uint32_t) {};
  // The product carries the definition files of its release.
  for (const char* name : {"servers.def", "servers_mirror.def"}) {
    fs::copy_file(server.File(name), storage.File(name));
    downloader.servers().SetDefinitionFile(ServerKindFromName(name[7] == '.' ? "main" : "mirror"), storage.File(name));
  }
  downloader.servers().LoadDefinitions("rx_pro");
  ASSERT_TRUE(downloader.servers().SelectAny(true));
  ASSERT_EQ(downloader.servers().current_kind(), kServersMirror);

  struct Polled {
    const char* name;
    int mode;
    const char* prefix;
    bool mirror_only;
  };
  const Polled kPolled[] = {{"servers.def", 2, nullptr, false},
                            {"servers_mirror.def", 3, nullptr, true},
                            {"prod-rx_pro.vpu", 2, nullptr, false},
                            {"addfiles_rx_pro.def", 3, ";", true}};
  for (int kind : {kServersMirror, kServersMain}) {
    test::TempFolder packages;
    for (const Polled& file : kPolled) {
      if (file.mirror_only && kind != kServersMirror) continue;
      EXPECT_EQ(downloader.GetNewerStampedFile(packages.File(file.name), file.name, file.mode, file.prefix), 0u)
          << file.name << " from " << ServerKindName(kind);
      EXPECT_EQ(test::ModificationTime(packages.File(file.name)), 1700000000) << file.name;
    }
    PackageStore store;
    store.package_directory = packages.path();
    EXPECT_EQ(Catalogue(store, log, packages.path()).LoadProductCatalogue(), 0u) << ServerKindName(kind);
    EXPECT_EQ(store.parts[kPartProgram].latest_version, 0x230);
    if (kind == kServersMirror) {
      // Each entry: remote folder, name, size, MD5, time; fetched as the folder and the name
      // joined with a backslash, kept when it has the listed size.
      const std::string entry = IniText::FromFile(packages.File("addfiles_rx_pro.def")).GetString("files", "file0", "");
      EXPECT_EQ(entry, "admin,Tasks.xml,8," + DigestHex(DigestBuffer("<tasks/>", 8)) + ",1700000000");
      EXPECT_EQ(downloader.EnsureFile(admin.File("Tasks.xml"), JoinPath("admin", "Tasks.xml"), 8, nullptr, 0), 0u);
      EXPECT_EQ(ReadWholeFile(admin.File("Tasks.xml")), "<tasks/>");
      EXPECT_EQ(folders.requests.back(), "http://mirror.test/rx/admin/Tasks.xml");
      // On to the main servers, as after the mirror failed.
      downloader.servers().InvalidateCurrent();
      ASSERT_TRUE(downloader.servers().SelectAny(false));
      ASSERT_EQ(downloader.servers().current_kind(), kServersMain);
    }
  }
}

}  // namespace
}  // namespace vrq
