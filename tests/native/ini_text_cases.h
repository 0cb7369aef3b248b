// Initialisation files and what the profile functions read from them: the portable reader is
// held to these natively, and the profile functions themselves under Wine.
#pragma once

#include <string>
#include <vector>

namespace vrq {
namespace test {

// One lookup against a case's content, with the answer expected from each of the two readers.
struct IniQuery {
  const char* section;
  const char* key;
  // Returned when the key is not found. The "none" case shows that spaces at the end of a default
  // are trimmed: "default   " comes back as "default".
  const char* default_text;
  std::string text;  // GetString with default_text
  unsigned number;   // GetUnsigned with the default 77: a text without digits reads as 0
};

// One file's text, the lookups made on it, and the section names the reader must list.
struct IniTextCase {
  const char* name;
  std::string content;
  std::vector<IniQuery> queries;
  // Listed in file order, with names that differ only in case listed separately ("a", "A"). "[b"
  // with no closing bracket and the empty "[]" are left out. Text after the first closing bracket
  // is dropped, but a second bracket stays, so "[c]]" is named "c]".
  std::vector<std::string> sections;
};

// Lookups ignore case and the space around names. Quotes are stripped only as a matching pair
// around the whole value. A line starting with ';' is an ordinary key named ";comment". A line
// without '=' is no key. Keys above the first section are found under none. Numbers stop at the
// first non-digit ("12abc" is 12), wrap modulo 2^32 ("4294967297" is 1, "-1" is 0xFFFFFFFF) and
// take lower-case 0x, 0b and 0o prefixes; "0X10" is 0.
inline const std::vector<IniTextCase> kIniTextCases = {
    {"plain",
     "[servers]\r\ncount=3\r\nname=main one\r\n",
     {{"servers", "count", "", "3", 3},
      {"SERVERS", "Count", "", "3", 3},
      {" servers ", " count ", "", "3", 3},
      {"servers", "name", "", "main one", 0},
      {"servers", "missing", "dflt", "dflt", 77},
      {"missing", "count", "", "", 77}},
     {"servers"}},
    {"white space and quotes",
     "  [a]  \r\n  key 1  =  value one  \r\n\tq1=\"quoted\"\r\nq2='single'\r\nq3=\"open\r\n"
     "q4=\"mixed'\r\nq5=\"\"\r\nq6=\"\r\nn1=\" 12\"\r\n",
     {{"a", "key 1", "", "value one", 0},
      {"a", "q1", "", "quoted", 0},
      {"a", "q2", "", "single", 0},
      {"a", "q3", "", "\"open", 0},
      {"a", "q4", "", "\"mixed'", 0},
      {"a", "q5", "", "", 77},
      {"a", "q6", "", "\"", 0},
      {"a", "n1", "", " 12", 12},
      {"a", "none", "default   ", "default", 77}},
     {"a"}},
    {"lines that are not keys",
     "top=1\r\n[a]\r\n;comment=2\r\n# hash=3\r\nlonely\r\n=nokey\r\n[b\r\nafter=4\r\n",
     {{"a", ";comment", "", "2", 2},
      {"a", "comment", "", "", 77},
      {"a", "lonely", "d", "d", 77},
      {"a", "after", "", "4", 4},
      {"a", "top", "", "", 77},
      {"b", "after", "", "", 77}},
     {"a"}},
    {"first section and key of a name",
     "[a]\r\nk=1\r\nk=2\r\n[A]\r\nk=3\r\nonly=4\r\n",
     {{"a", "k", "", "1", 1}, {"a", "only", "", "", 77}},
     {"a", "A"}},
    {"section names",
     "[a] trailing\r\n[ b ]\r\n[c]]\r\n[]\r\n[x]\r\nk=1\r\n",
     {{"a", "k", "", "", 77},
      {"b", "k", "", "", 77},
      {"c]", "k", "", "", 77},
      {"x", "k", "", "1", 1}},
     {"a", "b", "c]", "x"}},
    {"line ends",
     "[a]\nlf=1\n[b]\rcr=2\r\n[c]\r\nmixed=3\rnext=4\r\n",
     {{"a", "lf", "", "1", 1},
      {"b", "cr", "", "2", 2},
      {"c", "mixed", "", "3", 3},
      {"c", "next", "", "4", 4}},
     {"a", "b", "c"}},
    {"cr only",
     "[a]\rk=1\r[b]\rk=2",
     {{"a", "k", "", "1", 1}, {"b", "k", "", "2", 2}},
     {"a", "b"}},
    {"numbers",
     "[n]\r\nempty=\r\nword=abc\r\ntail=12abc\r\nneg=-1\r\nplus=+5\r\nhex=0x10\r\n"
     "big=4294967297\r\nspace=- 3\r\nlong=" + std::string(29, '0') + "1\r\n"
     "upperhex=0X10\r\nbinary=0b101\r\noctal=0o17\r\nneghex=-0x10\r\nlead=08\r\n"
     "badhex=0xg\r\nhexcase=0xfF\r\n",
     {{"n", "empty", "", "", 77},
      {"n", "word", "", "abc", 0},
      {"n", "tail", "", "12abc", 12},
      {"n", "neg", "", "-1", 0xFFFFFFFFu},
      {"n", "plus", "", "+5", 5},
      {"n", "hex", "", "0x10", 16},
      {"n", "upperhex", "", "0X10", 0},
      {"n", "binary", "", "0b101", 5},
      {"n", "octal", "", "0o17", 15},
      {"n", "neghex", "", "-0x10", 0xFFFFFFF0u},
      {"n", "lead", "", "08", 8},
      {"n", "badhex", "", "0xg", 0},
      {"n", "hexcase", "", "0xfF", 255},
      {"n", "big", "", "4294967297", 1},
      {"n", "space", "", "- 3", 0},
      {"n", "long", "", std::string(29, '0') + "1", 0}},  // read into 30 characters
     {"n"}},
};

}  // namespace test
}  // namespace vrq
