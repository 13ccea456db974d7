/*
 * Checks how host file names become DOS 8.3 names and how typed names and wildcards are read.
 * Aliases depend on the other names in the directory, so n83_assign takes the whole list at once,
 * with aliases given earlier if there are any. Typed names go through n83_normalize, which cuts or
 * rejects but makes no alias. Matching needs both sides in the padded eleven-character form first,
 * the pattern by n83_fcb_pattern and the name by n83_fcb.
 */
#include "platform/names83.h"

#include <gtest/gtest.h>

#include <map>

namespace kiv {
namespace {

std::string dos_name_of(const std::vector<NameEntry>& names, const std::string& host) {
  for (const auto& e : names)
    if (e.host == host) return e.dos;
  // Holds characters no DOS name may have, so an entry dropped from the result fails the
  // comparison instead of matching by chance.
  return "<missing>";
}

TEST(Names83, HostNamesGetExactNamesOrAliases) {
  struct Case {
    const char* host;
    const char* dos;
  } cases[] = {
      {"readme.txt", "README.TXT"},       {"Makefile", "MAKEFILE"},
      {"LongFileName.txt", "LONGFI~1.TXT"}, {"my file.doc", "MYFILE~1.DOC"},
      {"a+b=c.txt", "A_B_C~1.TXT"},        {".profile", "PROFIL~1"},
      {"archive.tar.gz", "ARCHIV~1.GZ"},   {"caf\xc3\xa9.txt", "CAF_~1.TXT"},
      // One "_" per character, whatever its UTF-8 length; a stray byte is one too.
      {"\xe2\x82\xac\xf0\x9f\x98\x80z.t\xc3\xa9x", "__Z~1.T_X"}, {"l\xe9\xa0.txt", "L__~1.TXT"},
      {"x.jpeg", "X~1.JPE"},               {"trailing.", "TRAILI~1"},
      {"ok_~$!.a-b", "OK_~$!.A-B"},
  };
  std::vector<std::string> hosts;
  for (const auto& c : cases) hosts.push_back(c.host);
  // All rows share one directory, so a new row must not have the same alias prefix as another, or
  // its number would no longer be ~1.
  auto names = n83_assign(hosts);
  for (const auto& c : cases) EXPECT_EQ(dos_name_of(names, c.host), c.dos) << c.host;
}

TEST(Names83, CollisionsCountUpInSortedOrderAndNeverHideRealNames) {
  // LONGFI~1.TXT exists on the host, so the aliases skip it; README.TXT
  // and readme.txt differ only in case, so the second one needs an alias.
  auto names = n83_assign({"LongFileNameB.txt", "LONGFI~1.TXT", "LongFileNameA.txt", "readme.txt",
                           "README.TXT", "LongFileNameC.doc"});
  EXPECT_EQ(dos_name_of(names, "LONGFI~1.TXT"), "LONGFI~1.TXT");
  // A comes before B although B stands first in the list; ~1 is taken by the real name, so the
  // count starts at 2.
  EXPECT_EQ(dos_name_of(names, "LongFileNameA.txt"), "LONGFI~2.TXT");
  EXPECT_EQ(dos_name_of(names, "LongFileNameB.txt"), "LONGFI~3.TXT");
  // LONGFI~1.DOC would be free, yet the number goes on from the .TXT aliases: the count belongs to
  // the prefix, not to the full name.
  EXPECT_EQ(dos_name_of(names, "LongFileNameC.doc"), "LONGFI~4.DOC");
  EXPECT_EQ(dos_name_of(names, "README.TXT"), "README.TXT");
  EXPECT_EQ(dos_name_of(names, "readme.txt"), "README~1.TXT");
  // The same directory in another order gives the same names.
  auto again = n83_assign({"readme.txt", "LongFileNameC.doc", "README.TXT", "LongFileNameA.txt",
                           "LONGFI~1.TXT", "LongFileNameB.txt"});
  for (const auto& e : names) EXPECT_EQ(dos_name_of(again, e.host), e.dos);
}

TEST(Names83, AliasesGivenEarlierStayUntilARealNameClaimsThem) {
  // Without this entry LongFileNameA.txt would sort first and take ~1, and a name already in use
  // would change its file.
  const std::map<std::string, std::string> given = {{"LongFileNameB.txt", "LONGFI~1.TXT"}};
  auto names = n83_assign({"LongFileNameA.txt", "LongFileNameB.txt"}, given);
  EXPECT_EQ(dos_name_of(names, "LongFileNameB.txt"), "LONGFI~1.TXT");
  EXPECT_EQ(dos_name_of(names, "LongFileNameA.txt"), "LONGFI~2.TXT");
  // Now a host file really bears the alias, so it wins over the earlier grant and
  // LongFileNameB.txt moves to ~2.
  names = n83_assign({"LONGFI~1.TXT", "LongFileNameB.txt"}, given);
  EXPECT_EQ(dos_name_of(names, "LONGFI~1.TXT"), "LONGFI~1.TXT");
  EXPECT_EQ(dos_name_of(names, "LongFileNameB.txt"), "LONGFI~2.TXT");
}

TEST(Names83, TenthAliasShortensThePrefix) {
  std::vector<std::string> hosts;
  for (int i = 0; i < 11; ++i) hosts.push_back("longname" + std::string(1, static_cast<char>('a' + i)) + ".c");
  auto names = n83_assign(hosts);
  EXPECT_EQ(names[8].dos, "LONGNA~9.C");
  // A two-digit number needs one more place, so the prefix shrinks from six characters to five and
  // the base stays at eight.
  EXPECT_EQ(names[9].dos, "LONGN~10.C");
  EXPECT_EQ(names[10].dos, "LONGN~11.C");
}

TEST(Names83, TypedComponentsAreReadAsDosReadsThem) {
  struct Case {
    const char* typed;
    bool wild;
    const char* want;
  } cases[] = {
      {"file.db", false, "FILE.DB"},         {"LONGFILENAME.TEXT", false, "LONGFILE.TEX"},
      {"a.b.c", false, ""},                  {"bad|name", false, ""},
      {"with space", false, ""},             {"*.*", false, ""},
      {"*.*", true, "*.*"},                  {"f???.db", true, "F???.DB"},
      {".hidden", false, ""},                {"noext", false, "NOEXT"},
  };
  // An empty result means the name was rejected. "*.*" appears twice to show that wildcards pass
  // only when wild is true.
  for (const auto& c : cases) EXPECT_EQ(n83_normalize(c.typed, c.wild), c.want) << c.typed;
}

TEST(Names83, WildcardsMatchOnTheElevenCharacterForm) {
  struct Case {
    const char* pattern;
    const char* name;
    bool match;
  } cases[] = {
      {"*.*", "README.TXT", true}, {"*.*", "MAKEFILE", true},  {"*.*", "..", true},
      {"*", "MAKEFILE", true},     {"*", "README.TXT", false}, {"F???.*", "FOO.C", true},
      {"F???.*", "FOOBA.C", false}, {"*.T?T", "A.TXT", true},  {"*.T?T", "A.TX", false}, {"*.TX?", "A.TX", true},
      {"R*.TXT", "README.TXT", true}, {"R*E.TXT", "RX.TXT", true}, {"?.*", "AB", false},
  };
  // A star fills the rest of its field with "?", so the E in "R*E.TXT" is lost and RX.TXT matches.
  // "?" also matches the padding blank, hence "*.TX?" takes A.TX, while a bare "*" leaves the
  // extension blank and refuses README.TXT.
  for (const auto& c : cases)
    EXPECT_EQ(n83_match(n83_fcb_pattern(c.pattern), n83_fcb(c.name)), c.match) << c.pattern << " " << c.name;
}

}  // namespace
}  // namespace kiv
