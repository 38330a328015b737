// The nightly units of patterns: ignore rules, our own engine held to RE2's answers (a table and
// random patterns), and the secrets masked in every output.
#include <gtest/gtest.h>

#include <functional>
#include <iterator>
#include <random>

#include "archive/GitArchive.h"
#include "archive/LinearPattern.h"
#include "archive/SecretMask.h"
#include "fleet/IgnoreRules.h"
#include "fleet/NightlyRun.h"

namespace tarnwick::fleet {
namespace {

IgnoreRuleList Rules(const std::vector<std::string>& sources) {
  IgnoreRuleList rules;
  std::string error;
  EXPECT_TRUE(CompileIgnoreRules(sources, rules, error)) << error;
  return rules;
}

TEST(IgnoreRules, VolatileLinesIgnoredRealChangesKept) {
  const IgnoreRuleList ios = Rules({"^! Last configuration change at", "^ntp clock-period \\d+$"});
  struct Row {
    const char* a;
    const char* b;
    bool equivalent;
  } rows[] = {
      {"! Last configuration change at 01:00\nhostname a\n",
       "! Last configuration change at 02:00\nhostname a\n", true},
      {"ntp clock-period 17179\r\nx\r\n", "ntp clock-period 17180\r\nx\r\n", true},  // $ before CRLF
      {"! Last configuration change at 01:00\nhostname a\n", "hostname a\n", true},
      {"ntp clock-period 1\nhostname a\n", "ntp clock-period 2\nhostname b\n", false},
      {"x\r\n", "x\n", false},
      {"x\n", "x", false},
      {"ntp clock-period 17179 extra\n", "ntp clock-period 17180 extra\n", false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(std::string(row.a) + "|" + row.b);
    EXPECT_EQ(Equivalent(row.a, row.b, ios), row.equivalent);
  }
  EXPECT_EQ(WithoutIgnoredLines("ntp clock-period 5\nkeep\n! Last configuration change at\n", ios), "keep\n");
}

TEST(IgnoreRules, HostileRulesAndLinesCostLinearTime) {
  // A backtracking engine needs 2^48 steps for the first rule on the
  // description, and recurses once per byte of the 2 MB line.
  const IgnoreRuleList rules = Rules({"^ description (\\w+\\s?)*$", "(a|b)*@", ".*hostname", "^(a+)+$"});
  const std::string description = " description " + std::string(48, 'x') + "!";
  const std::string line(2'000'000, 'a');
  EXPECT_FALSE(IsIgnoredLine(description, rules));
  EXPECT_TRUE(IsIgnoredLine(line, rules));  // whole: no length past which rules stop applying
  EXPECT_TRUE(IsIgnoredLine(line + "hostname", rules));
  EXPECT_FALSE(IsIgnoredLine(line + "!", rules));
  EXPECT_TRUE(Equivalent(line + "\n", "x\n" + line + "c\n", Rules({"^a", "^x$"})));
  // A stop request ends a long comparison: "changed", so the copy is kept.
  std::string stamps;
  for (int i = 0; i < 10000; ++i) stamps += "uptime " + std::to_string(i) + "\n";
  int asked = 0;
  EXPECT_TRUE(Equivalent(stamps, "x\n" + stamps, Rules({"^uptime", "^x$"}), [&] { return ++asked > 100; }));
  EXPECT_FALSE(Equivalent(stamps, "x\n" + stamps, Rules({"^uptime", "^x$"}), [] { return true; }));
}

// One table for both engines: what RE2 answers (Pattern, native build) our
// own automaton (LinearPattern, the Windows build's engine) must answer too.
TEST(IgnoreRules, OurEngineAnswersAsRe2OnOneTable) {
  struct Row {
    const char* pattern;
    std::string text;
    int match;  // 1 matches, 0 does not, -1 the pattern does not compile
  } rows[] = {
      {"abc", "xxabcxx", 1},
      {"abc", "abx", 0},
      {"^abc$", "abc", 1},
      {"^abc$", "abcd", 0},
      {"a.c",
       "a\x01"
       "c",
       1},
      {"a.c", "a\nc", 0},
      {"[a-c]+x", "zzbcax", 1},
      {"[^a-c]", "abc", 0},
      {"[]a]", "]", 1},
      {"[a-]", "-", 1},
      {"[\\d.]+$", "1.2.3", 1},
      {"\\d\\s\\w", "1 _", 1},
      {"\\D\\S\\W", "a-!", 1},
      {"\\D", "123", 0},
      {"\\bword\\b", "a word.", 1},
      {"\\bword\\b", "swords", 0},
      {"\\Bor\\B", "word", 1},
      {"(?:ab|cd)+e$", "abcdabe", 1},
      {"(ab|cd){2}$", "xabab", 1},
      {"^(ab|cd){3}$", "abab", 0},
      {"^a{2,}$", "a", 0},
      {"^a{2,}$", "aaaa", 1},
      {"^a{1,3}b", "aaab", 1},
      {"^a{1,3}b", "aaaab", 0},
      {"^a{0}b", "b", 1},
      {"a{,2}", "a{,2}", 1},
      {"x*", "", 1},
      {"(a*)*b", "aaab", 1},
      {"(a|)+$", "aa", 1},
      {"^$", "", 1},
      {"a|b|c", "zzc", 1},
      {"colou?r", "color", 1},
      {"a+?b", "aab", 1},
      {"(?i)secret", "SeCrEt 5", 1},
      {"(?i:ab)c", "ABc", 1},
      {"(?i:ab)c", "ABC", 0},
      {"(?P<n>\\d+)x", "12x", 1},
      {"\\x41\\x{42}", "AB", 1},
      {"[[:digit:]]+x", "9x", 1},
      {"[[:^alpha:]]", "abc", 0},
      {"\\.\\*\\(", ".*(", 1},
      {"\\Aab\\z", "ab", 1},
      {"caf\xc3\xa9", "un caf\xc3\xa9", 1},
      {"^\\xff", "\xff", 1},
      {"^ description (\\w+\\s?)*$", " description " + std::string(48, 'x') + "!", 0},
      {".*hostname", std::string(40'000, 'a') + "hostname", 1},
      {"(x+x+)+y", std::string(5000, 'x'), 0},
      {"(", "", -1},
      {")", "", -1},
      {"a**", "", -1},
      {"*a", "", -1},
      {"[a", "", -1},
      {"a{2,1}", "", -1},
      {"a{1001}", "", -1},
      {"(a)\\1", "", -1},
      {"(?=a)", "", -1},
      {"\\", "", -1},
      {"[z-a]", "", -1},
      {"\\q", "", -1},
      {"((((((((((a{100}){100}){100}))))))))", "", -1},
      {"", "x", 1},
      {"()", "", 1},
      {"x\\b", "ax", 1},
      {"a*?b", "aab", 1},
      {"(?i)[x-z]+$", "aXyZ", 1},
      {"a{,}", "a{,}", 1},
      {"a{2}{3}", "", -1},
      {"a|*", "", -1},
      {"[[:foo:]]", "", -1},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.pattern);
    archive::Pattern ours;
    archive::LinearPattern linear;
    std::string error;
    EXPECT_EQ(archive::Pattern::Compile(row.pattern, ours, error), row.match >= 0) << error;
    EXPECT_EQ(archive::LinearPattern::Compile(row.pattern, linear, error), row.match >= 0) << error;
    if (row.match < 0) continue;
    EXPECT_EQ(ours.Search(row.text), row.match == 1);
    EXPECT_EQ(linear.Search(row.text), row.match == 1);
  }
  // Where the match is (what a --secret rule masks): leftmost, then longest.
  struct Span {
    const char* pattern;
    const char* text;
    std::size_t begin, end;
  } spans[] = {{"a+", "xaaay", 1, 4},
               {"a|ab", "xab", 1, 3},
               {"b*", "abc", 0, 0},
               {"\\d+$", "a12b345", 4, 7},
               {"(?i)key \\S+", "x KEY abc d", 2, 9},
               {"^x", "yx", 9, 9}};
  for (const Span& span : spans) {
    SCOPED_TRACE(span.pattern);
    archive::Pattern ours;
    archive::LinearPattern linear;
    std::string error;
    ASSERT_TRUE(archive::Pattern::Compile(span.pattern, ours, error) &&
                archive::LinearPattern::Compile(span.pattern, linear, error));
    std::size_t b1 = 9, e1 = 9, b2 = 9, e2 = 9;  // 9: no match, left as it was
    ours.Find(span.text, b1, e1);
    linear.Find(span.text, b2, e2);
    EXPECT_EQ(std::make_pair(b1, e1), std::make_pair(span.begin, span.end));
    EXPECT_EQ(std::make_pair(b2, e2), std::make_pair(span.begin, span.end));
  }
}

// Random patterns over a small alphabet, random lines: both engines give
// the same yes or no and the same leftmost-longest match.
TEST(IgnoreRules, OurEngineAnswersAsRe2OnRandomPatterns) {
  std::mt19937 random(22);
  const char* const atoms[] = {"a",   "b", ".",   "[ab]", "[^a]",   "\\w",    "\\s",         "^",     "$",
                               "\\b", " ", "\\B", "\\d",  "[a-c1]", "(?i:a)", "[[:upper:]]", "\\x41", "()"};
  const char* const quantifiers[] = {"", "", "*", "+", "?", "{2}", "{1,3}", "*?"};
  auto pick = [&](std::size_t n) { return static_cast<std::size_t>(random() % n); };
  std::function<std::string(int)> make = [&](int depth) {
    std::string out;
    for (std::size_t i = 0, n = 1 + pick(3); i < n; ++i) {
      const std::size_t kind = pick(depth > 0 ? 6 : 5);
      out += kind < 5 ? atoms[pick(std::size(atoms))] : "(" + make(depth - 1) + "|" + make(depth - 1) + ")";
      out += quantifiers[pick(std::size(quantifiers))];
    }
    return out;
  };
  for (int round = 0; round < 5000; ++round) {
    const std::string pattern = make(2);
    std::string text;
    for (std::size_t i = 0, n = pick(12); i < n; ++i) text += "abAB _1"[pick(7)];
    SCOPED_TRACE(pattern + " on \"" + text + "\"");
    archive::Pattern ours;
    archive::LinearPattern linear;
    std::string error, linearError;
    const bool compiles = archive::Pattern::Compile(pattern, ours, error);
    ASSERT_EQ(archive::LinearPattern::Compile(pattern, linear, linearError), compiles)
        << error << linearError;
    if (!compiles) continue;
    std::size_t b1 = 99, e1 = 99, b2 = 99, e2 = 99;
    ASSERT_EQ(linear.Search(text), ours.Search(text));
    ASSERT_EQ(linear.Find(text, b2, e2), ours.Find(text, b1, e1));
    ASSERT_EQ(std::make_pair(b2, e2), std::make_pair(b1, e1));
  }
}

// Secrets leave no output: every common syntax, a rule's own, in a line or
// a diff, and the keyed digest is SipHash-2-4's (its published vectors).
TEST(IgnoreRules, SecretsMaskedInLinesAndDiffs) {
  archive::Pattern rule;
  std::string error;
  ASSERT_TRUE(archive::Pattern::Compile("wpa-psk ascii \\d \\S+", rule, error)) << error;
  const archive::SecretMask mask({0x0706050403020100ull, 0x0f0e0d0c0b0a0908ull}, {rule});
  EXPECT_EQ(mask.Tag(""), "<secret:0e0e31>");
  EXPECT_EQ(mask.Tag(std::string("\x00\x01\x02\x03\x04\x05\x06\x07\x08\x09\x0a\x0b\x0c\x0d\x0e", 15)),
            "<secret:be45e5>");
  struct Row {
    std::string line, shown;  // in shown, %(v) stands for v's tag
  } rows[] = {
      {"snmp-server community S3cr3t RO", "snmp-server community %(S3cr3t) RO"},
      {"enable secret 5 $1$mERr$hx5rVt7rPNo", "enable secret 5 %($1$mERr$hx5rVt7rPNo)"},
      {"username bob privilege 15 password 7 0822455D0A16",
       "username bob privilege 15 password 7 %(0822455D0A16)"},
      {" pre-shared-key address 10.0.0.1 key Sh4red", " pre-shared-key address 10.0.0.1 key %(Sh4red)"},
      {"  key-string 7 104D000A0618\r", "  key-string 7 %(104D000A0618)\r"},
      {"crypto isakmp key 0 MyK3y address 10.1.1.1", "crypto isakmp key 0 %(MyK3y) address 10.1.1.1"},
      {"\tencrypted-password \"$6$abc$def\";", "\tencrypted-password %(\"$6$abc$def\";)"},
      {"set x $9$aBcD$eFgH", "set x %($9$aBcD$eFgH)"},
      {"  wpa-psk ascii 0 Passw0rdX extra", "  wpa-psk ascii 0 %(Passw0rdX) extra"},
      {"service password-encryption", "service password-encryption"},
      {"no enable secret", "no enable secret"},
      {"snmp-server location community hall", "snmp-server location community hall"},
      {"tacacs-server key 7 0802455D0A16", "tacacs-server key 7 %(0802455D0A16)"},
      {" ip ospf message-digest-key 1 md5 7 0A1B", " ip ospf message-digest-key 1 md5 7 %(0A1B)"},
      {" neighbor 10.0.0.1 password Pl4in", " neighbor 10.0.0.1 password %(Pl4in)"},
      {"snmp-server community", "snmp-server community"},
      {"", ""},
  };
  auto expand = [&](std::string text) {
    for (std::size_t at; (at = text.find("%(")) != std::string::npos;) {
      const std::size_t close = text.find(')', at);
      text.replace(at, close - at + 1, mask.Tag(text.substr(at + 2, close - at - 2)));
    }
    return text;
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.line);
    EXPECT_EQ(mask.Text(row.line), expand(row.shown));
  }
  EXPECT_EQ(mask.Message("wrong password in $1$ab$cd"), "wrong password in " + mask.Tag("$1$ab$cd"));
  // --git-push's remote wherever the run names it; a path or ssh remote holds none.
  const std::string url = "https://bob:t0k@git.example/x.git";
  EXPECT_EQ(archive::GitArchive::WithShownRemote("push to " + url + " failed: " + url, url),
            "push to https://bob:***@git.example/x.git failed: https://bob:***@git.example/x.git");
  EXPECT_EQ(archive::GitArchive::ShownRemote("ssh://git@host:22/a@b.git"), "ssh://git@host:22/a@b.git");
  // The ignore file's [secret] set adds rules and is no ignore set.
  IgnoreFile file;
  std::vector<archive::Pattern> rules;
  ASSERT_TRUE(ParseIgnoreFile("[ios]\n^!\n[secret]\n^ *wpa-psk \\S+\n", file, error)) << error;
  ASSERT_TRUE(SecretRules({"key-chain \\S+"}, file, rules, error)) << error;
  ASSERT_EQ(rules.size(), 2u);
  EXPECT_EQ(file.sets.count("secret"), 0u);
  EXPECT_EQ(archive::SecretMask({1, 2}, rules).Text(" wpa-psk Sesame key-chain K1"),
            " wpa-psk " + archive::SecretMask({1, 2}).Tag("Sesame") + " key-chain " +
                archive::SecretMask({1, 2}).Tag("K1"));
  EXPECT_FALSE(SecretRules({"(bad"}, file, rules, error));
  EXPECT_EQ(
      mask.Diff(
          "--- a/key x\n+++ b/key x\n@@ -1 +1 @@\n-snmp-server community Old RO\n+snmp-server community "
          "New RO\n\\ No newline at end of file\n"),
      expand(
          "--- a/key x\n+++ b/key x\n@@ -1 +1 @@\n-snmp-server community %(Old) RO\n+snmp-server community "
          "%(New) RO\n\\ No newline at end of file\n"));
}

TEST(IgnoreRules, FileSetsAndFaultsNamed) {
  struct Row {
    const char* text;
    std::string error;  // empty: parses
  } rows[] = {
      {"\xEF\xBB\xBF# vendor sets\n[ios]\n^! Last\r\n  # indented comment\n\n[junos]\n^## Last "
       "changed\n[ios]\nuptime\n",
       ""},
      {"^x\n[ios]\n", "ignore file line 1: rule before the first [set] header"},
      {"[i os]\n", "ignore file line 1: set name \"i os\""},
      {"[ios]\n^ok\n(unclosed\n", "ignore file line 3: [ios] ignore rule \"(unclosed\" does not compile"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.text);
    IgnoreFile file;
    std::string error;
    EXPECT_EQ(ParseIgnoreFile(row.text, file, error), row.error.empty());
    EXPECT_EQ(error.substr(0, row.error.size()), row.error);
    if (row.error.empty()) {
      EXPECT_EQ(file.sets.size(), 2u);
      EXPECT_EQ(file.sets["ios"].size(), 2u);
      EXPECT_EQ(file.sets["junos"].size(), 1u);
    }
  }
  IgnoreRuleList rules;
  std::string error;
  EXPECT_FALSE(CompileIgnoreRules({"^ok", ""}, rules, error));
  EXPECT_NE(error.find("empty"), std::string::npos);
}

}  // namespace
}  // namespace tarnwick::fleet
