// Every output of the command line, byte for byte, on a fixed key: the rows as text, with
// numbers, names, masks, Unicode, look-alikes left out and every class at least once, and the
// records of each format. The expected bytes were written by the release before the run's rows
// became data; any change to what a user gets shows up here. The runs are small enough to stay
// on one thread, where a fixed key gives fixed rows.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/reliability/reliability_support.h"

namespace morvane::reliability {
namespace {

struct FixedKeyCase {
  const char* name;
  std::vector<std::string> arguments;  // NAMES stands for a user list of three names
  std::string out;
  std::string err;
};
void PrintTo(const FixedKeyCase& c, std::ostream* os) {
  *os << c.name;
}

class FixedKeyOutput : public testing::TestWithParam<FixedKeyCase> {};

TEST_P(FixedKeyOutput, IsTheSameBytesAsBefore) {
  const TempFolder folder;
  const std::string names = folder / "names.txt";
  WriteBytes(names, "ann\nbob\nc\u00e9 dric\n");
  std::vector<std::string> arguments = GetParam().arguments;
  for (auto& argument : arguments) {
    if (argument == "NAMES")
      argument = names;
  }
  const auto result =
      RunProgram(MORVANE_FAILING_KERNEL_CLI, arguments, {{"MORVANE_TEST_GETRANDOM", "fixed"}});
  EXPECT_EQ(result.exitCode, 0) << result.err;
  EXPECT_EQ(result.out, GetParam().out);
  EXPECT_EQ(result.err, GetParam().err);
}

INSTANTIATE_TEST_SUITE_P(Formats, FixedKeyOutput,
                         testing::ValuesIn(std::vector<FixedKeyCase>{
                             {"default",
                              {},
                              "svvtktdpq\n"
                              "psstxkusk\n"
                              "ulzznupwm\n"
                              "hprjtwwwr\n"
                              "pgmzbnkah\n"
                              "gqkgmtuhf\n"
                              "wcjacmcfp\n"
                              "wqjsjiszs\n"
                              "umkxmkqwb\n"
                              "fxzbexqsf\n"
                              "",
                              ""},
                             {"all_classes_enumerated",
                              {"-c", "ULNS", "-l", "12", "-n", "3", "-e"},
                              "1 - MdT=mr5Uq:;|\n"
                              "2 - o`X#,p622k6Q\n"
                              "3 - LT$cgIO!XK,0\n"
                              "",
                              ""},
                             {"mask",
                              {"-c", "UN", "-m", "LLLL-NNNN ?S", "-n", "3", "-e"},
                              "1 - svvt-6566 9)\n"
                              "2 - ijzt-7737 5\\\n"
                              "3 - fhxi-4267 2~\n"
                              "",
                              ""},
                             {"unicode_special_set",
                              {"-c", "LS", "-s", "äö€", "-l", "6", "-n", "3"},
                              "mdtömr\n"
                              "öuq€€€\n"
                              "ovxäöl\n"
                              "",
                              ""},
                             {"exclude_similar_each_class",
                              {"-c", "ULNS", "-l", "10", "-n", "3", "-B", "-a"},
                              "MdT=mr5Uq:\n"
                              ";?fVX#,L62\n"
                              "2k6QLT$cgR\n"
                              "",
                              ""},
                             {"users_text",
                              {"-c", "ULN", "-l", "8", "-e", "-u", "NAMES"},
                              "1 - ann       MDT5mR5U\n"
                              "2 - bob       q99jo5X0\n"
                              "3 - cé dric       6LqhgkqQ\n"
                              "",
                              ""},
                             {"users_csv",
                              {"-c", "ULN", "-l", "8", "-e", "-u", "NAMES", "-f", "csv"},
                              "number,name,password\r\n"
                              "1,ann,MDT5mR5U\r\n"
                              "2,bob,q99jo5X0\r\n"
                              "3,cé dric,6LqhgkqQ\r\n"
                              "",
                              ""},
                             {"users_tsv",
                              {"-c", "ULN", "-s", "#+", "-l", "8", "-e", "-u", "NAMES", "-f",
                               "tsv"},
                              "number\tname\tpassword\n"
                              "1\tann\tMDT5mR5U\n"
                              "2\tbob\tq99jo5X0\n"
                              "3\tcé dric\t6LqhgkqQ\n"
                              "",
                              ""},
                             {"users_json",
                              {"-c", "ULNS", "-l", "8", "-u", "NAMES", "-f", "json"},
                              "{\"name\":\"ann\",\"password\":\"MdT=mr5U\"}\n"
                              "{\"name\":\"bob\",\"password\":\"q:;|o`X#\"}\n"
                              "{\"name\":\"cé dric\",\"password\":\",p622k6Q\"}\n"
                              "",
                              ""},
                             {"numbers_csv",
                              {"-n", "2", "-e", "-f", "csv"},
                              "number,password\r\n"
                              "1,svvtktdpq\r\n"
                              "2,psstxkusk\r\n"
                              "",
                              ""},
                             {"crlf_to_standard_output",
                              {"-n", "2", "-e", "-o", "-"},
                              "1 - svvtktdpq\r\n"
                              "2 - psstxkusk\r\n"
                              "",
                              ""},
                             {"entropy",
                              {"-c", "ULNS", "-l", "20", "-n", "1", "-E"},
                              "MdT=mr5Uq:;|o`X#,p62\n"
                              "",
                              "entropy: 126.83 bits per password\n"
                              ""}}),
                         [](const auto& test) { return std::string(test.param.name); });

}  // namespace
}  // namespace morvane::reliability
