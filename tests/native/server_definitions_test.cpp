// The server list: definition files read through the platform's reader (the profile functions
// under Wine, the portable reader natively), their signature checks and fall-backs, and the
// choice of the current server.
#include "network/server_definitions.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <set>
#include <string>
#include <vector>

#include "base/path_join.h"
#include "config/ini_text.h"
#include "publisher/dsa_sign.h"
#include "publisher/server_files.h"
#include "tests/native/demo_key.h"
#include "tests/native/temp_folder.h"

namespace vrq {
namespace {

using test::DemoKey;
using test::ReadWholeFile;
using test::TempFolder;
using test::WriteWholeFile;

using Entries = std::vector<ServerDefinitionEntry>;
using Names = std::vector<std::string>;

// Fills in only the name and the url; every other field keeps the value a default-constructed
// ServerDefinitionEntry has, and callers set stats, products or available themselves where a case
// needs them.
ServerDefinitionEntry Server(const std::string& name, const std::string& url) {
  ServerDefinitionEntry entry;
  entry.name = name;
  entry.url = url;
  return entry;
}

// A key pair other than the demo one: the same group, another secret, so the demo key's public
// half rejects what it signs.
DsaPrivateKey OtherKey() {
  // Copies the demo key whole and flips the lowest bit of x[19], so only the secret changes; a
  // file it signs is well formed but fails the check made with the demo key's public half.
  DsaPrivateKey key = DemoKey();
  key.x[19] ^= 1;
  return key;
}

// Replaces only the first occurrence: Replaced("m-1 m-1", "m-1", "m-2") gives "m-2 m-1". When
// `from` is absent the EXPECT fails the test but the text comes back unchanged, so the caller goes
// on with an unspoilt file rather than crashing.
std::string Replaced(std::string text, const std::string& from, const std::string& to) {
  const size_t at = text.find(from);
  EXPECT_NE(at, std::string::npos) << from;
  if (at != std::string::npos) text.replace(at, from.size(), to);
  return text;
}

// Member order matters: folder_ is declared before the two paths that call folder_.File, and log_
// before defs_, which takes the log when it is constructed.
class ServerDefinitionsTest : public ::testing::Test {
 protected:
  // Registers both list files with defs_, so the tests using defs_ need no setup of their own. The
  // random source becomes a counter that yields 0, 1, 2, … and so fixes which available server
  // each selection picks.
  ServerDefinitionsTest() {
    defs_.SetDefinitionFile(kServersMain, main_path_);
    defs_.SetDefinitionFile(kServersMirror, mirror_path_);
    defs_.random = [this] { return next_random_++; };
  }

  // Signs with a DSA text signature, the form the main list needs. An empty string from the writer
  // means success. A failing ASSERT returns only from this helper, not from the calling test.
  void WriteMain(const Entries& servers, int maintenance = 0, const DsaPrivateKey& key = DemoKey()) {
    ASSERT_EQ(WriteServerDefinitions(main_path_, servers, maintenance,
                                     DefinitionSigning::kTextSignature, key), "");
  }
  // Signs the mirror file with a digest block only, always over the demo key; there is no key
  // parameter because the digest needs no secret to verify.
  void WriteMirror(const Entries& servers, int maintenance = 0) {
    ASSERT_EQ(WriteServerDefinitions(mirror_path_, servers, maintenance, DefinitionSigning::kDigest,
                                     DemoKey()), "");
  }

  // Keeps the order Servers returns, which the tests below show is by name. With available_only,
  // records that are struck off or closed to the product are left out.
  Names NamesOf(int kind, bool available_only = false) const {
    Names names;
    for (const ServerRecord& record : defs_.Servers(kind))
      if (record.available || !available_only) names.push_back(record.name);
    return names;
  }

  // Requires level, category and the whole text to match, so a message logged at another level
  // does not count.
  bool Logged(int level, int category, const std::string& text) const {
    for (const LogEntry& entry : log_.entries())
      if (entry.level == level && entry.category == category && entry.text == text) return true;
    return false;
  }
  // Matches a fragment at any level or category; it serves to prove a message was never logged at
  // all.
  bool LoggedAnywhere(const std::string& part) const {
    for (const LogEntry& entry : log_.entries())
      if (entry.text.find(part) != std::string::npos) return true;
    return false;
  }

  TempFolder folder_;
  // These file names are the ones ServerKindFileName gives for main and mirror, which the settings
  // test relies on when it expects ApplyServerListSettings to produce exactly these paths.
  const std::string main_path_ = folder_.File("servers.def");
  const std::string mirror_path_ = folder_.File("servers_mirror.def");
  SetupLog log_;
  ServerDefinitions defs_{log_};
  // Read and then incremented by defs_.random; fresh instances made inside tests do not share it.
  int next_random_ = 0;
};

TEST(ServerKinds, Table) {
  const struct { int kind; const char* name; const char* file; } kCases[] = {
      {kServersMain, "main", "servers.def"},
      {kServersMirror, "mirror", "servers_mirror.def"},
      {kServersSfx, "sfx", nullptr},
      {kServersNone, "???", nullptr},
      {4, "???", nullptr},
  };
  for (const auto& c : kCases) {
    EXPECT_STREQ(ServerKindName(c.kind), c.name) << c.kind;
    EXPECT_STREQ(ServerKindFileName(c.kind), c.file) << c.kind;
  }
  EXPECT_EQ(ServerKindFromName("MIRROR"), kServersMirror);
  EXPECT_EQ(ServerKindFromName("Main"), kServersMain);
  EXPECT_EQ(ServerKindFromName("sfx"), kServersSfx);
  EXPECT_EQ(ServerKindFromName("mirrors"), kServersNone);
}

// Priorities come from a comma-separated list that ignores case. Unknown or empty tokens are
// dropped, and a list with nothing known left falls back to mirror, then main.
TEST_F(ServerDefinitionsTest, PrioritiesKeepKnownNamesAndDefaultToMirrorThenMain) {
  EXPECT_EQ(defs_.priorities(), (std::vector<int>{kServersMirror, kServersMain}));
  const struct { const char* text; std::vector<int> kinds; } kCases[] = {
      {"main", {kServersMain}},
      {"Main,MIRROR", {kServersMain, kServersMirror}},
      {"sfx", {kServersSfx}},
      {"main,ftp,,mirror", {kServersMain, kServersMirror}},
      {"ftp,gopher", {kServersMirror, kServersMain}},
      {"", {kServersMirror, kServersMain}},
      {"main, mirror", {kServersMain}},  // tokens are not trimmed
  };
  for (const auto& c : kCases) {
    // Setting "sfx" first makes each case start from a list unlike its expectation, so a case such
    // as "" must really restore the default rather than leave the previous one in place.
    defs_.SetPriorities("sfx");  // something other than the expected list
    defs_.SetPriorities(c.text);
    EXPECT_EQ(defs_.priorities(), c.kinds) << c.text;
  }
}

TEST_F(ServerDefinitionsTest, MirrorsAreChosenUniformlyUntilBothAreStruckOffThenMain) {
  WriteMirror({Server("m-zulu", "http://zulu"), Server("m-alpha", "http://alpha")});
  WriteMain({Server("main-1", "http://main1")});
  // "rx_pro" is the product code that each server's products list is matched against; neither
  // server here has a list, so all three are available.
  defs_.LoadDefinitions("rx_pro");
  EXPECT_TRUE(Logged(lvl::nrm, cat::general, "Server definition(s) loaded for 'mirror': 2 (maintenance:0)"));
  EXPECT_TRUE(Logged(lvl::nrm, cat::general, "Server definition(s) loaded for 'main': 1 (maintenance:0)"));
  EXPECT_EQ(defs_.TotalServerCount(), 3);

  // Before any selection nothing is current: CurrentServer has an empty name and ServerUrl returns
  // an empty string instead of a joined address.
  EXPECT_EQ(defs_.ServerUrl("servers.def"), "");
  EXPECT_EQ(defs_.CurrentServer().name, "");
  // The random number picks among the available names in name order.
  std::vector<std::string> chosen;
  // The counter gives 0 to 3 and the available mirrors in name order are m-alpha, m-zulu, so the
  // picks alternate. The fourth leaves m-zulu current, and ServerUrl joins its url and the file
  // name with "/".
  for (int i = 0; i < 4; ++i) {
    ASSERT_TRUE(defs_.SelectAny(false));
    chosen.push_back(defs_.CurrentServer().name);
  }
  EXPECT_EQ(chosen, (Names{"m-alpha", "m-zulu", "m-alpha", "m-zulu"}));
  EXPECT_EQ(defs_.ServerUrl("prod-rx_pro.vpu"), "http://zulu/prod-rx_pro.vpu");
  EXPECT_TRUE(Logged(lvl::nrm, cat::general, "SelectCurrent: selected server 'm-zulu' from 'mirror'"));

  // Striking off marks the current server unavailable for later selections but does not clear it;
  // CurrentServer keeps returning it.
  defs_.InvalidateCurrent();
  EXPECT_TRUE(Logged(lvl::nrm, cat::general, "InvalidateCurrent: invalidated server 'm-zulu' from 'mirror'"));
  // The struck-off server stays current until the next selection.
  EXPECT_EQ(defs_.CurrentServer().name, "m-zulu");
  // With m-zulu struck off, m-alpha is the only available mirror, so every counter value selects
  // it.
  for (int i = 0; i < 3; ++i) {
    ASSERT_TRUE(defs_.SelectAny(false));
    EXPECT_EQ(defs_.CurrentServer().name, "m-alpha");
  }
  // Both mirrors are now struck off. Selection logs the failure for 'mirror' at the min level and
  // moves on to main, the next kind in priority. The error stays 0 because a server was found.
  defs_.InvalidateCurrent();
  ASSERT_TRUE(defs_.SelectAny(false));
  EXPECT_EQ(defs_.current_kind(), kServersMain);
  EXPECT_EQ(defs_.CurrentServer().name, "main-1");
  EXPECT_EQ(defs_.last_selection_error(), 0u);
  EXPECT_TRUE(Logged(lvl::min, cat::general, "SelectCurrent: unable to find any suitable server in 'mirror'"));

  // All three servers are struck off, so selection fails with kSetupNoServer. TotalServerCount
  // still reports 3 because it counts records whatever their availability.
  defs_.InvalidateCurrent();
  EXPECT_FALSE(defs_.SelectAny(false));
  EXPECT_EQ(defs_.last_selection_error(), kSetupNoServer);
  // Still counted, though none can be chosen.
  EXPECT_EQ(defs_.TotalServerCount(), 3);

  // Loading the files again makes every listed server available.
  defs_.LoadDefinitions("rx_pro");
  // A reload rebuilds the records from the files, clearing every strike-off made since the
  // previous load.
  EXPECT_EQ(NamesOf(kServersMirror, true), (Names{"m-alpha", "m-zulu"}));
  EXPECT_EQ(NamesOf(kServersMain, true), (Names{"main-1"}));
}

TEST_F(ServerDefinitionsTest, MainFileThatFailsItsCheckIsNeverUsedAndTheLastKnownGoodCopyIs) {
  defs_.SetPriorities("main");
  // The last-known-good copy sits next to the main file, with ".lkg" appended to its path.
  const std::string copy = main_path_ + ".lkg";
  // Each case first loads a valid main file listing the case's own server: it overwrites the
  // copy. Then the main file is spoilt and a new server list must read the copy.
  const struct {
    const char* name;
    // A plain function pointer, so the lambdas cannot capture. A failing ASSERT inside one returns
    // only from that lambda.
    void (*spoil)(const std::string& path);
    bool logged_invalid;
  } kCases[] = {
      {"changed-after-signing",
       [](const std::string& path) {
         WriteWholeFile(path, Replaced(ReadWholeFile(path), "http://changed-after-signing",
                                       "http://evil-after-signingXX"));
       },
       true},
      {"other-key",
       [](const std::string& path) {
         ASSERT_EQ(WriteServerDefinitions(path, {Server("evil", "http://evil")}, 0,
                                          DefinitionSigning::kTextSignature, OtherKey()), "");
       },
       true},
      {"digest-only",  // the main file needs a DSA signature
       [](const std::string& path) {
         ASSERT_EQ(WriteServerDefinitions(path, {Server("evil", "http://evil")}, 0,
                                          DefinitionSigning::kDigest, DemoKey()), "");
       },
       true},
      {"missing", [](const std::string& path) { std::remove(path.c_str()); },
       false},
  };
  // Loading through defs_ first refreshes the copy with this case's valid list; the ASSERT proves
  // the copy is byte for byte the file before the file is spoilt.
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    WriteMain({Server(c.name, std::string("http://") + c.name)});
    defs_.LoadDefinitions("rx_pro");
    ASSERT_EQ(ReadWholeFile(copy), ReadWholeFile(main_path_));

    c.spoil(main_path_);
    // Resetting the log makes Logged see only the fresh load. The fresh instance carries none of
    // defs_'s records, so any names it has can only come from the copy.
    log_ = SetupLog();
    ServerDefinitions fresh(log_);
    fresh.SetPriorities("main");
    fresh.SetDefinitionFile(kServersMain, main_path_);
    fresh.LoadDefinitions("rx_pro");
    std::vector<std::string> names;
    for (const ServerRecord& record : fresh.Servers(kServersMain)) names.push_back(record.name);
    EXPECT_EQ(names, Names{c.name});
    // Only a file that exists and fails its check is logged as invalid. A missing file logs
    // nothing of the kind, yet the copy is read in both cases.
    EXPECT_EQ(Logged(lvl::min, cat::general,
                     "Server definition file for 'main' (" + main_path_ + ") is invalid."),
              c.logged_invalid);
    EXPECT_TRUE(Logged(lvl::vrb, cat::general,
                       "Server definition file for 'main' read from LKG copy (" + copy + ")."));
    // A spoilt main file must not overwrite the copy, or the next run would lose its last good
    // list.
    EXPECT_EQ(ReadWholeFile(copy).find("evil"), std::string::npos) << "the spoilt file was copied";
  }

  // A copy that fails its check is not read either.
  WriteWholeFile(copy, Replaced(ReadWholeFile(copy), "http://missing", "http://mizzing"));
  // After the loop the copy holds the "missing" case's list and the main file is gone. The copy
  // now fails its check too, so the fresh list is empty and the copy is never reported as read.
  log_ = SetupLog();
  ServerDefinitions fresh(log_);
  fresh.SetPriorities("main");
  fresh.SetDefinitionFile(kServersMain, main_path_);
  fresh.LoadDefinitions("rx_pro");
  EXPECT_EQ(fresh.ServerCount(kServersMain), 0);
  EXPECT_FALSE(LoggedAnywhere("read from LKG copy"));
}

// The mirror list is spoilt by renaming m-1 to m-2 after the digest is written, which breaks the
// digest. With a configured mirror URL the result is a single pseudo record named temp_mirror;
// without one the kind stays empty. A bad file is reported as invalid only when nothing replaces
// it.
TEST_F(ServerDefinitionsTest, MirrorFileThatFailsItsCheckGivesWayToTheConfiguredMirrorOnly) {
  const struct {
    const char* name;
    const char* mirror_url;
    bool write_file;
    Names expected;
    bool logged_invalid;
  } kCases[] = {
      {"bad digest, mirror configured", "http://my.mirror/rx", true, {"temp_mirror"}, false},
      {"bad digest, none configured", "", true, {}, true},
      {"missing, mirror configured", "http://my.mirror/rx", false, {"temp_mirror"}, false},
      {"missing, none configured", "", false, {}, false},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    // Removes the file left by the previous case, so the "missing" cases really find none.
    std::remove(mirror_path_.c_str());
    if (c.write_file) {
      WriteMirror({Server("m-1", "http://my.mirror/rx")});
      WriteWholeFile(mirror_path_, Replaced(ReadWholeFile(mirror_path_), "m-1", "m-2"));
    }
    log_ = SetupLog();
    ServerDefinitions fresh(log_);
    fresh.SetPriorities("mirror");
    fresh.SetMirrorUrl(c.mirror_url);
    fresh.SetDefinitionFile(kServersMirror, mirror_path_);
    fresh.LoadDefinitions("rx_pro");
    std::vector<std::string> names;
    for (const ServerRecord& record : fresh.Servers(kServersMirror)) {
      names.push_back(record.name);
      // The pseudo record carries the configured URL, an empty stats address and is available.
      // When no record is expected the loop body never runs.
      EXPECT_EQ(record.url, c.mirror_url);
      EXPECT_EQ(record.stats, "");
      EXPECT_TRUE(record.available);
    }
    EXPECT_EQ(names, c.expected);
    EXPECT_EQ(Logged(lvl::min, cat::general,
                     "Server definition file for 'mirror' (" + mirror_path_ + ") is invalid."),
              c.logged_invalid);
    // The pseudo-definition line is logged exactly when a record is expected, that is, when a URL
    // is configured.
    EXPECT_EQ(Logged(lvl::min, cat::general,
                     std::string("Mirror server pseudo definition loaded as '") + c.mirror_url + "'."),
              !c.expected.empty());
  }
}

// The configured URL is compared byte for byte with each listed url. No match, as with "TWO"
// against "two", replaces the whole list with temp_mirror. A match keeps the list as read, and an
// empty configured URL leaves the list alone.
TEST_F(ServerDefinitionsTest, ConfiguredMirrorThatTheMirrorFileDoesNotListReplacesTheList) {
  defs_.SetPriorities("mirror");
  ServerDefinitionEntry nameless = Server("", "http://nameless/rx");
  const struct {
    const char* name;
    const char* mirror_url;
    Entries servers;
    Names expected;
  } kCases[] = {
      {"not listed", "http://mine/rx", {Server("m-1", "http://one/rx"), Server("m-2", "http://two/rx")},
       {"temp_mirror"}},
      {"listed", "http://two/rx", {Server("m-1", "http://one/rx"), Server("m-2", "http://two/rx")},
       {"m-1", "m-2"}},
      {"listed in another case", "http://TWO/rx", {Server("m-2", "http://two/rx")},
       {"temp_mirror"}},
      // The url is compared before a section without a name is passed over.
      {"listed by a nameless section", "http://nameless/rx", {Server("m-1", "http://one/rx"), nameless},
       {"m-1"}},
      {"none configured", "", {Server("m-1", "http://one/rx")}, {"m-1"}},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    WriteMirror(c.servers);
    // Shares log_ without resetting it; this test checks only the records, never the log.
    ServerDefinitions fresh(log_);
    fresh.SetPriorities("mirror");
    fresh.SetMirrorUrl(c.mirror_url);
    fresh.SetDefinitionFile(kServersMirror, mirror_path_);
    fresh.LoadDefinitions("rx_pro");
    std::vector<std::string> names;
    for (const ServerRecord& record : fresh.Servers(kServersMirror)) names.push_back(record.name);
    EXPECT_EQ(names, c.expected);
  }
}

// A products list is split on commas with no trimming. An entry opens the server when it begins
// with the product code, compared byte for byte, so "rx_pro_eng" opens it and "RX_PRO" or "
// rx_pro" do not. An empty list opens the server to every product.
TEST_F(ServerDefinitionsTest, ProductsListsThatDoNotNameTheProductCountButAreNeverChosen) {
  defs_.SetPriorities("main");
  const struct { const char* products; bool available; } kCases[] = {
      {"", true},
      {"rx_pro", true},
      {"rx_pro_eng", true},         // an entry that begins with the code
      {"other,rx_pro", true},
      {"rx_pr", false},             // shorter than the code
      {"RX_PRO", false},            // byte for byte
      {"other, rx_pro", false},     // not trimmed
      {"other;rx_pro", false},
      {"free,home", false},
  };
  // One server per case, named s0 to s8. Single-digit suffixes make name order equal case order,
  // so records[i] belongs to kCases[i].
  Entries servers;
  for (size_t i = 0; i < std::size(kCases); ++i) {
    servers.push_back(Server("s" + std::to_string(i), "http://s" + std::to_string(i)));
    servers.back().products = kCases[i].products;
  }
  WriteMain(servers);
  defs_.LoadDefinitions("rx_pro");
  const std::vector<ServerRecord> records = defs_.Servers(kServersMain);
  ASSERT_EQ(records.size(), std::size(kCases));
  for (size_t i = 0; i < std::size(kCases); ++i)
    EXPECT_EQ(records[i].available, kCases[i].available) << kCases[i].products;

  // Only the servers open to the product are chosen.
  std::set<std::string> chosen;
  // Counter values 0 to 19 cycle over the four open servers and reach each of them; the five
  // closed ones are never selected.
  for (int i = 0; i < 20; ++i) {
    ASSERT_TRUE(defs_.SelectCurrent(kServersMain, false));
    chosen.insert(defs_.CurrentServer().name);
  }
  EXPECT_EQ(chosen, (std::set<std::string>{"s0", "s1", "s2", "s3"}));

  // None of them open to the product: counted in %SERVERS_COUNT%, never chosen.
  ServerDefinitionEntry closed_a = Server("a", "http://a");
  closed_a.products = "free,home";
  ServerDefinitionEntry closed_b = Server("b", "http://b");
  closed_b.products = "rx_home";
  // "rx_home" does not begin with "rx_pro", so neither server is open to the product.
  WriteMain({closed_a, closed_b});
  ServerDefinitions fresh(log_);
  fresh.SetPriorities("main");
  fresh.SetDefinitionFile(kServersMain, main_path_);
  fresh.LoadDefinitions("rx_pro");
  EXPECT_EQ(fresh.TotalServerCount(), 2);
  // Passing true does not help. That flag lets the first selection ignore maintenance, as the next
  // test shows, but it does not ignore products lists.
  EXPECT_FALSE(fresh.SelectAny(true));
  EXPECT_EQ(fresh.last_selection_error(), kSetupNoServer);
  // Without a product code the lists do not matter.
  ServerDefinitions any_product(log_);
  any_product.SetPriorities("main");
  any_product.SetDefinitionFile(kServersMain, main_path_);
  // With an empty product code every products list is ignored, so the two closed servers become
  // selectable.
  any_product.LoadDefinitions("");
  EXPECT_TRUE(any_product.SelectAny(false));
}

TEST_F(ServerDefinitionsTest, KindsInMaintenanceAreSkippedAndTheirErrorIsKept) {
  WriteMirror({Server("m-1", "http://m1")});
  // The trailing 1 is the list's maintenance flag, which the load log reports as maintenance:1.
  WriteMain({Server("main-1", "http://main1")}, 1);
  defs_.LoadDefinitions("rx_pro");
  EXPECT_TRUE(Logged(lvl::nrm, cat::general, "Server definition(s) loaded for 'main': 1 (maintenance:1)"));
  EXPECT_TRUE(defs_.InMaintenance(kServersMain));

  // Main first, in maintenance: the mirror is chosen.
  defs_.SetPriorities("main,mirror");
  // Main comes first but is in maintenance, so it is skipped with a min-level log and the mirror
  // is chosen; finding a server clears the error to 0.
  ASSERT_TRUE(defs_.SelectAny(false));
  EXPECT_EQ(defs_.CurrentServer().name, "m-1");
  EXPECT_TRUE(Logged(lvl::min, cat::general, "SelectCurrent: we're in maintenance mode for 'main'"));
  EXPECT_EQ(defs_.last_selection_error(), 0u);

  // The mirror used up too: the maintenance error stands, though the mirror came later.
  defs_.InvalidateCurrent();
  // Nothing is left to choose, and the error recorded when main was skipped stands rather than
  // becoming kSetupNoServer.
  EXPECT_FALSE(defs_.SelectAny(false));
  EXPECT_EQ(defs_.last_selection_error(), kSetupServersInMaintenance);
  // Selecting in a kind with no records fails without overwriting the stored maintenance error.
  EXPECT_FALSE(defs_.SelectCurrent(kServersSfx, false));  // a kind without records
  EXPECT_EQ(defs_.last_selection_error(), kSetupServersInMaintenance);

  // The engine's first selection ignores maintenance.
  ASSERT_TRUE(defs_.SelectAny(true));
  // With true, main-1 is chosen despite maintenance and the error is cleared. This works because
  // main-1 was never struck off, only skipped.
  EXPECT_EQ(defs_.CurrentServer().name, "main-1");
  EXPECT_EQ(defs_.last_selection_error(), 0u);

  // Both kinds in maintenance.
  WriteMirror({Server("m-1", "http://m1")}, 1);
  // A fresh instance has the default priorities, mirror then main. Both kinds are in maintenance,
  // so the error is the maintenance one, not kSetupNoServer.
  ServerDefinitions fresh(log_);
  fresh.SetDefinitionFile(kServersMain, main_path_);
  fresh.SetDefinitionFile(kServersMirror, mirror_path_);
  fresh.LoadDefinitions("rx_pro");
  EXPECT_FALSE(fresh.SelectAny(false));
  EXPECT_EQ(fresh.last_selection_error(), kSetupServersInMaintenance);
  EXPECT_TRUE(Logged(lvl::min, cat::general, "SelectCurrent: we're in maintenance mode for 'mirror'"));
}

// The later "dup" section differs in url, stats and availability, so any leak of its values would
// show in records[0]. Only two records remain, "dup" then "other" in name order.
TEST_F(ServerDefinitionsTest, OfTwoSectionsWithOneNameTheLowerNumberedIsUsed) {
  defs_.SetPriorities("main");
  ServerDefinitionEntry first = Server("dup", "http://first");
  first.stats = "http://first/stats";
  ServerDefinitionEntry second = Server("dup", "http://second");
  second.stats = "http://second/stats";
  second.available = false;
  WriteMain({first, Server("other", "http://other"), second});
  defs_.LoadDefinitions("rx_pro");
  const std::vector<ServerRecord> records = defs_.Servers(kServersMain);
  ASSERT_EQ(records.size(), 2u);
  EXPECT_EQ(records[0].name, "dup");
  EXPECT_EQ(records[0].url, "http://first");
  EXPECT_EQ(records[0].stats, "http://first/stats");
  EXPECT_TRUE(records[0].available);
}

// A list rewritten by whoever can recompute its block: anything but an http address as a
// server's url or statistics address. The transport would open it as a file: a share is a
// connection to the writer's host. The scheme is matched as the transport matches it, byte for
// byte, so "HTTP://" is refused too. Both list files are held to it (the main list's writer
// holds the key, but the rule is the same); the sfx kind and the configured mirror are not read
// from a server's list and keep any address.
TEST_F(ServerDefinitionsTest, ServerListsNameOnlyHttpAddresses) {
  // Each case is tried under all three kinds. refused names the field that the expected log line
  // quotes.
  const struct {
    const char* url;
    const char* stats;
    const char* refused;  // what the log line names, or null when the section is kept
  } kCases[] = {
      {"\\\\host\\share", "", "url"},
      {"file://host/share", "", "url"},
      {"C:\\x", "", "url"},
      {"HTTP://upper/rx", "", "url"},
      {"ftp://host/rx", "", "url"},
      {"//host/share", "", "url"},
      {"http:\\\\host\\share", "", "url"},
      {"http://kept/rx", "", nullptr},
      {"http://kept/rx", "http://stats.example/report", nullptr},
      {"http://kept/rx", "\\\\host\\stats", "stats address"},
      {"http://kept/rx", "file:///C:/stats", "stats address"},
      {"http://kept/rx", "Http://stats.example/report", "stats address"},
  };
  // The sfx kind reads the same text unsigned and keeps every address, so its cases always expect
  // both servers.
  for (const int kind : {kServersMain, kServersMirror, kServersSfx}) {
    for (const auto& c : kCases) {
      SCOPED_TRACE(std::string(ServerKindName(kind)) + ": url " + c.url + ", stats " + c.stats);
      // Written by hand: the publisher's writer refuses such addresses.
      std::string text = "[servers]\r\ncount=2\r\n[server0]\r\nname=listed\r\nurl=" + std::string(c.url) + "\r\n";
      if (*c.stats) text += std::string("stats=") + c.stats + "\r\n";
      text += "[server1]\r\nname=other\r\nurl=http://other/rx\r\n";
      const std::string path = folder_.File(ServerKindName(kind) + std::string(".def"));
      WriteWholeFile(path, text);
      // The main file gets a text signature by the demo key, the mirror file a digest block, and
      // sfx nothing. As with the writer, an empty string means success.
      const std::string signed_by =
          kind == kServersMain ? AppendTextSignature(path, DemoKey())
                               : kind == kServersMirror ? AppendDigestBlock(path, "") : std::string();
      ASSERT_EQ(signed_by, "");

      log_ = SetupLog();
      ServerDefinitions fresh(log_);
      fresh.SetPriorities(ServerKindName(kind));
      fresh.SetDefinitionFile(kind, path);
      fresh.LoadDefinitions("rx_pro");
      // The section survives when the case refuses nothing, or under sfx whatever its addresses.
      const bool kept = !c.refused || kind == kServersSfx;
      Names names;
      for (const ServerRecord& record : fresh.Servers(kind)) {
        names.push_back(record.name);
        // A kept section's addresses come back exactly as written, backslashes and upper-case
        // schemes included.
        if (record.name == "listed") {
          EXPECT_EQ(record.url, c.url);
          EXPECT_EQ(record.stats, c.stats);
        }
      }
      EXPECT_EQ(names, kept ? (Names{"listed", "other"}) : Names{"other"});
      // The expected line names the section, the kind, the refused field and that field's value in
      // quotes. It must appear exactly when the section is dropped.
      EXPECT_EQ(Logged(lvl::min, cat::general,
                       std::string("Server definition 'server0' of '") + ServerKindName(kind) +
                           "' skipped: its " + (c.refused ? c.refused : "") + " \"" +
                           (c.refused && std::string(c.refused) == "url" ? c.url : c.stats) +
                           "\" is not an http:// address."),
                !kept);
      // The other server is what a selection finds.
      ASSERT_TRUE(fresh.SelectAny(false));
      // Only when server0 is dropped is the choice certain; otherwise the default random source of
      // the fresh instance decides.
      if (!kept) {
        EXPECT_EQ(fresh.CurrentServer().name, "other");
      }
    }
  }

  // The configured mirror is the administrator's, not the list's: kept as it is.
  ServerDefinitions configured(log_);
  // The mirror file is missing, so the configured address becomes the pseudo record unchanged.
  // ServerUrl still joins with "/", even after backslashes.
  configured.SetPriorities("mirror");
  configured.SetMirrorUrl("\\\\fileserver\\updates");
  configured.SetDefinitionFile(kServersMirror, folder_.File("missing.def"));
  configured.LoadDefinitions("rx_pro");
  ASSERT_TRUE(configured.SelectAny(false));
  EXPECT_EQ(configured.ServerUrl("servers.def"), "\\\\fileserver\\updates/servers.def");

  // The publisher writes no list a client would cut short.
  for (const auto& c : kCases) {
    // The writer refuses exactly the cases the reader refuses, signalled by a non-empty error
    // string; the kept cases write without error.
    ServerDefinitionEntry entry = Server("listed", c.url);
    entry.stats = c.stats;
    EXPECT_EQ(WriteServerDefinitions(folder_.File("published.def"), {entry}, 0, DefinitionSigning::kDigest,
                                     DemoKey()).empty(),
              c.refused == nullptr)
        << c.url << " " << c.stats;
  }
}

// Hand-written definition files. The text signature block's DSA values (demo key) and the
// digest block's MD5 were computed outside the project's code, over the printable bytes.
const char kHandWrittenMain[] =
    "; Ravix! update servers, written by hand\r\n"
    "[servers]\r\n"
    "Count = 5\r\n"
    "maintenance=0\r\n"
    "\r\n"
    "[server4]\r\n"
    "url=http://four.example/rx\r\n"
    "name=second\r\n"
    "[Server3]\r\n"
    "URL=http://three.example/rx\r\n"
    "available=0\r\n"
    "name=three\r\n"
    "[server2]\r\n"
    "url=http://two.example/rx\r\n"
    "[server1]\r\n"
    "name = second\r\n"
    "url = \"http://one.example/rx\"\r\n"
    "stats=http://one.example/stats\r\n"
    "[server0]\r\n"
    "name=first\r\n"
    "url=http://zero.example/rx\r\n"
    "products=other, rx_pro_eng\r\n"
    "[server5]\r\n"
    "name=beyond\r\n"
    "url=http://five.example/rx\r\n"
    "VRQSignAA9E1E017DC6C25B034407A71F68F2425193B731F4AD99298C1CEB0862439F95750887048C4D53C80VRQSignA\r\n";

// The mirror list is written with zulu first and alpha second, while the reader returns them in
// name order.
const char kHandWrittenMirror[] =
    "[servers]\r\n"
    "count=2\r\n"
    "[server0]\r\n"
    "name=m-zulu\r\n"
    "url=http://zulu.example/rx\r\n"
    "[server1]\r\n"
    "name=m-alpha\r\n"
    "url=http://alpha.example/rx\r\n"
    "stats=http://alpha.example/stats\r\n"
    "VRQ_MD5aE4AAC1E03151E8C2F32AD40420619474VRQ_MD5a\r\n";

// Shows that section and key names match in any case ("Server3", "URL", "Count"), that spaces
// around "=" and the quotes around a value are dropped, and that the leading ";" line is ignored.
TEST_F(ServerDefinitionsTest, HandWrittenFilesReadAsTheirTablesSay) {
  WriteWholeFile(main_path_, kHandWrittenMain);
  WriteWholeFile(mirror_path_, kHandWrittenMirror);
  defs_.LoadDefinitions("rx_pro");

  const std::vector<ServerRecord> main = defs_.Servers(kServersMain);
  ASSERT_EQ(main.size(), 3u);
  // server4's "second" gives way to server1's; server2 has no name; server5 is beyond the count;
  // " rx_pro_eng" does not begin with the product code.
  const struct { const char* name; const char* url; const char* stats; bool available; } kMain[] = {
      {"first", "http://zero.example/rx", "", false},
      {"second", "http://one.example/rx", "http://one.example/stats", true},
      {"three", "http://three.example/rx", "", false},
  };
  for (size_t i = 0; i < main.size(); ++i) {
    EXPECT_EQ(main[i].name, kMain[i].name);
    EXPECT_EQ(main[i].url, kMain[i].url);
    EXPECT_EQ(main[i].stats, kMain[i].stats);
    EXPECT_EQ(main[i].available, kMain[i].available) << kMain[i].name;
  }
  // A list that passes its check is copied byte for byte, signature line included.
  EXPECT_EQ(ReadWholeFile(main_path_ + ".lkg"), kHandWrittenMain);

  const std::vector<ServerRecord> mirror = defs_.Servers(kServersMirror);
  ASSERT_EQ(mirror.size(), 2u);
  EXPECT_EQ(mirror[0].name, "m-alpha");
  EXPECT_EQ(mirror[0].stats, "http://alpha.example/stats");
  EXPECT_EQ(mirror[1].name, "m-zulu");
  EXPECT_EQ(mirror[1].url, "http://zulu.example/rx");
  EXPECT_TRUE(mirror[0].available && mirror[1].available);
  // The counter's first value picks the first available mirror by name, m-alpha, so its url and
  // stats address are what selection yields.
  ASSERT_TRUE(defs_.SelectAny(false));
  EXPECT_EQ(defs_.ServerUrl("servers.def"), "http://alpha.example/rx/servers.def");
  EXPECT_EQ(defs_.CurrentServer().stats, "http://alpha.example/stats");
}

// Files of a kind without a signature check, for the reading of sections and values.
TEST_F(ServerDefinitionsTest, SectionsAreReadByNumberBelowTheCount) {
  // The url is 307 characters, longer than the 260-character read buffer.
  const std::string long_url = "http://" + std::string(300, 'u');
  // Sections are looked up by their decimal number: "server01" and "server+2" are not how %d
  // writes 1 and 2, so neither is found. A count of two billion still finishes and finds
  // server1999999999, while a missing or negative count reads nothing. A section lacking a url or
  // a name is dropped.
  const struct { const char* name; std::string text; Names expected; } kCases[] = {
      {"no count", "[server0]\r\nname=a\r\nurl=http://a\r\n", {}},
      {"negative count", "[servers]\r\ncount=-1\r\n[server0]\r\nname=a\r\nurl=http://a\r\n", {}},
      {"huge count", "[servers]\r\ncount=2000000000\r\n[server0]\r\nname=a\r\nurl=http://a\r\n"
                     "[server1999999999]\r\nname=b\r\nurl=http://b\r\n", {"a", "b"}},
      {"not as %d writes it", "[servers]\r\ncount=3\r\n[server01]\r\nname=a\r\nurl=http://a\r\n"
                              "[server+2]\r\nname=b\r\nurl=http://b\r\n", {}},
      {"any case", "[servers]\r\ncount=2\r\n[SERVER1]\r\nname=a\r\nurl=http://a\r\n", {"a"}},
      {"no url", "[servers]\r\ncount=1\r\n[server0]\r\nname=a\r\n", {}},
      {"no name", "[servers]\r\ncount=1\r\n[server0]\r\nurl=http://a\r\n", {}},
  };
  defs_.SetPriorities("sfx");
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    // The case's index, taken from its address in kCases, gives each case its own file.
    const std::string path = folder_.File(std::string("sfx-") + std::to_string(&c - kCases) + ".def");
    WriteWholeFile(path, c.text);
    ServerDefinitions fresh(log_);
    fresh.SetPriorities("sfx");
    fresh.SetDefinitionFile(kServersSfx, path);
    fresh.LoadDefinitions("rx_pro");
    std::vector<std::string> names;
    for (const ServerRecord& record : fresh.Servers(kServersSfx)) names.push_back(record.name);
    EXPECT_EQ(names, c.expected);
  }

  // Values are read into 260 characters; "available" is 1 unless a number says otherwise.
  const std::string path = folder_.File("values.def");
  // Three values are tested here. An empty "available" keeps the default of 1, "no" reads as 0,
  // and 2 counts as available. The long url is cut to 259 characters, one short of the buffer's
  // size.
  WriteWholeFile(path, "[servers]\r\ncount=3\r\n[server0]\r\nname=a\r\nurl=" + long_url +
                           "\r\navailable=\r\n[server1]\r\nname=b\r\nurl=http://b\r\navailable=no\r\n"
                           "[server2]\r\nname=c\r\nurl=http://c\r\navailable=2\r\n");
  // Reuses defs_ with an sfx file. Its earlier main and mirror registrations stay, but only the
  // sfx records are checked.
  defs_.SetDefinitionFile(kServersSfx, path);
  defs_.LoadDefinitions("rx_pro");
  const std::vector<ServerRecord> records = defs_.Servers(kServersSfx);
  ASSERT_EQ(records.size(), 3u);
  EXPECT_EQ(records[0].url, long_url.substr(0, 259));
  EXPECT_TRUE(records[0].available);
  EXPECT_FALSE(records[1].available);
  EXPECT_TRUE(records[2].available);
}

// AddServer inserts a record without any file. The brace order is url then name, as the joined
// result "C:\Temp\x/setup.ini" shows. The first selection may use it directly.
TEST_F(ServerDefinitionsTest, SfxFolderEnteredByTheEngine) {
  defs_.SetPriorities("sfx");
  defs_.AddServer(kServersSfx, ServerRecord{"C:\\Temp\\x", "tmp sfx storage", "", true});
  EXPECT_EQ(defs_.TotalServerCount(), 1);
  ASSERT_TRUE(defs_.SelectAny(true));
  EXPECT_EQ(defs_.ServerUrl("setup.ini"), "C:\\Temp\\x/setup.ini");
  // Replaced by name.
  defs_.AddServer(kServersSfx, ServerRecord{"D:\\y", "tmp sfx storage", "", true});
  EXPECT_EQ(defs_.ServerUrl("a"), "D:\\y/a");
  EXPECT_EQ(defs_.ServerCount(kServersSfx), 1);
  EXPECT_EQ(defs_.ServerCount(kServersNone), 0);
}

// ApplyServerListSettings sets the priorities and the mirror URL, and places both definition files
// in the given folder under the names ServerKindFileName gives.
TEST_F(ServerDefinitionsTest, SettingsNameThePrioritiesTheMirrorAndTheFilesInTheStorageFolder) {
  ServerListSettings settings;
  settings.priorities = "main";
  settings.first_mirror_url = "http://mine/rx";
  ServerDefinitions servers(log_);
  ApplyServerListSettings(settings, folder_.path(), &servers);
  EXPECT_EQ(servers.priorities(), std::vector<int>{kServersMain});
  EXPECT_EQ(servers.DefinitionFile(kServersMain), main_path_);
  EXPECT_EQ(servers.DefinitionFile(kServersMirror), mirror_path_);
  // The mirror URL reaches the list: a missing mirror file gives way to it.
  servers.SetPriorities("mirror");
  // No mirror file exists in the folder, so the configured URL from the settings becomes the
  // single mirror record.
  servers.LoadDefinitions("rx_pro");
  ASSERT_EQ(servers.Servers(kServersMirror).size(), 1u);
  EXPECT_EQ(servers.Servers(kServersMirror)[0].url, "http://mine/rx");
}

}  // namespace
}  // namespace vrq
