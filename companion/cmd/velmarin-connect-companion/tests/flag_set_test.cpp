/*
 * Pins down the command-line grammar of FlagSet with tables of arguments: what is accepted, the
 * exact text of each refusal, the help requests and the limits of the integer parser. ParseInto
 * registers the same four flags each time and lets the parser write into a Flags object. Every
 * case starts with a new one, so a value from one case cannot hide a failure in the next.
 */
#include "companion/cmd/velmarin-connect-companion/flag_set.h"

#include <gtest/gtest.h>

namespace vc::cmd {
namespace {

struct Flags {
  std::string db, name;
  bool verbose = false;
  int64_t port = 0;
};

FlagSet::Outcome ParseInto(Flags& f, const std::vector<std::string>& args) {
  FlagSet fs;
  // The parser writes through these pointers, so the values remain in f after the FlagSet is gone.
  // f.db starts empty, and a run without "-db" still yields "default.db".
  fs.String("db", &f.db, "default.db", "");
  fs.String("name", &f.name, "", "");
  fs.Bool("verbose", &f.verbose, false, "");
  fs.Int("port", &f.port, 0, "");
  return fs.Parse(args);
}

TEST(FlagSetTest, AcceptsTheSyntaxUsersWrite) {
  struct Case {
    std::vector<std::string> args;
    std::string db;
    bool verbose;
    int64_t port;
    std::vector<std::string> rest;
  };
  // Flags end at the first plain word, and what follows goes to rest unread. "--" ends them too
  // and is dropped, while a lone "-" is kept as a plain word. In numbers a leading 0 means octal,
  // so "010" is 8, and single underscores may stand between digits.
  const Case cases[] = {
      {{}, "default.db", false, 0, {}},
      {{"-db", "a.db"}, "a.db", false, 0, {}},
      {{"--db", "a.db"}, "a.db", false, 0, {}},
      {{"-db=a.db"}, "a.db", false, 0, {}},
      {{"--db=x=y"}, "x=y", false, 0, {}},
      {{"-db="}, "", false, 0, {}},
      {{"-db", "-verbose"}, "-verbose", false, 0, {}},  // a text flag takes the next argument whatever it is
      {{"-verbose"}, "default.db", true, 0, {}},
      {{"--verbose=false"}, "default.db", false, 0, {}},
      {{"-verbose=T"}, "default.db", true, 0, {}},
      {{"-verbose", "false"}, "default.db", true, 0, {"false"}},  // a boolean never takes the next argument
      {{"-db", "a", "-db", "b"}, "b", false, 0, {}},               // the last one wins
      {{"-db", "a", "stop", "-verbose"}, "a", false, 0, {"stop", "-verbose"}},
      {{"--", "-verbose"}, "default.db", false, 0, {"-verbose"}},
      {{"-", "-verbose"}, "default.db", false, 0, {"-", "-verbose"}},
      {{"-port", "010"}, "default.db", false, 8, {}},
      {{"-port=0x1F"}, "default.db", false, 31, {}},
      {{"-port", "-1"}, "default.db", false, -1, {}},
      {{"-port", "1_000"}, "default.db", false, 1000, {}},
      {{"-port", "0b101"}, "default.db", false, 5, {}},
  };
  for (const auto& c : cases) {
    Flags f;
    auto outcome = ParseInto(f, c.args);
    SCOPED_TRACE(::testing::PrintToString(c.args));
    EXPECT_FALSE(outcome.error) << outcome.error.Text();
    EXPECT_FALSE(outcome.help);
    EXPECT_EQ(f.db, c.db);
    EXPECT_EQ(f.verbose, c.verbose);
    EXPECT_EQ(f.port, c.port);
    EXPECT_EQ(outcome.rest, c.rest);
  }
}

TEST(FlagSetTest, RefusesWithTheFamiliarMessages) {
  // Messages name the flag with one dash even when two were typed. "08" fails because 8 is not an
  // octal digit, and 9223372036854775808 is one above the largest 64-bit value, which has its own
  // message.
  const std::pair<std::vector<std::string>, std::string> cases[] = {
      {{"-nope"}, "flag provided but not defined: -nope"},
      {{"--nope=1"}, "flag provided but not defined: -nope"},
      {{"-db"}, "flag needs an argument: -db"},
      {{"---db"}, "bad flag syntax: ---db"},
      {{"-=x"}, "bad flag syntax: -=x"},
      {{"-verbose=maybe"}, "invalid boolean value \"maybe\" for -verbose: parse error"},
      {{"-verbose="}, "invalid boolean value \"\" for -verbose: parse error"},
      {{"-port", "abc"}, "invalid value \"abc\" for flag -port: parse error"},
      {{"-port", "1__0"}, "invalid value \"1__0\" for flag -port: parse error"},
      {{"-port", "_1"}, "invalid value \"_1\" for flag -port: parse error"},
      {{"-port", "0x"}, "invalid value \"0x\" for flag -port: parse error"},
      {{"-port", "08"}, "invalid value \"08\" for flag -port: parse error"},
      {{"-port", "9223372036854775808"}, "invalid value \"9223372036854775808\" for flag -port: value out of range"},
      {{"-port", "\x1b"}, "invalid value \"\\x1b\" for flag -port: parse error"},
  };
  for (const auto& [args, message] : cases) {
    Flags f;
    auto outcome = ParseInto(f, args);
    EXPECT_EQ(outcome.error.Text(), message) << ::testing::PrintToString(args);
  }
}

TEST(FlagSetTest, HelpRequests) {
  // Help needs no registered flag, and "-help=false" still asks for it. In the last case parsing
  // stops at "-h", so the undefined "-nope" after it is not reported.
  for (std::vector<std::string> args : {std::vector<std::string>{"-h"}, {"-help"}, {"--help"}, {"-help=false"},
                                        {"-verbose", "-h", "-nope"}}) {
    Flags f;
    auto outcome = ParseInto(f, args);
    EXPECT_TRUE(outcome.help) << ::testing::PrintToString(args);
    EXPECT_FALSE(outcome.error);
  }
}

TEST(FlagSetTest, ParseGoIntLimits) {
  // The negative range reaches one further than the positive one, so the sign has to count in the
  // range check. "+0o17" is 1 * 8 + 7 = 15.
  EXPECT_EQ(*ParseGoInt("-9223372036854775808"), INT64_MIN);
  EXPECT_EQ(*ParseGoInt("9223372036854775807"), INT64_MAX);
  EXPECT_EQ(*ParseGoInt("0"), 0);
  EXPECT_EQ(*ParseGoInt("+0o17"), 15);
  EXPECT_EQ(ParseGoInt("-9223372036854775809").error().Text(), "value out of range");
  EXPECT_EQ(ParseGoInt("").error().Text(), "parse error");
  EXPECT_EQ(ParseGoInt("1_").error().Text(), "parse error");
}

}  // namespace
}  // namespace vc::cmd
