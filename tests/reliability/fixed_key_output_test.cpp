// Every output of the command line, byte for byte, on a fixed key: the rows as text, with
// numbers, names, masks, Unicode, look-alikes left out and every class at least once, and the
// records of each format. The expected bytes were written by the release before the run's rows
// became data, and the passwords in them made again when draws began to share 16-bit words (the
// same draws from other keystream bytes); any other change to what a user gets shows up here.
// The runs are small enough to stay on one thread, where a fixed key gives fixed rows.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/reliability/reliability_support.h"

namespace morvane::reliability {
namespace {

// One command-line run: its name (used for the test name and by PrintTo), the arguments it gets,
// and the exact standard output and standard error bytes it must produce.
struct FixedKeyCase {
  const char* name;
  std::vector<std::string> arguments;  // NAMES stands for a user list of three names
  std::string out;
  std::string err;
};
// Prints only the case name, so a failure message names the case instead of dumping the argument
// vector and the long expected strings.
void PrintTo(const FixedKeyCase& c, std::ostream* os) {
  *os << c.name;
}

class FixedKeyOutput : public testing::TestWithParam<FixedKeyCase> {};

TEST_P(FixedKeyOutput, IsTheSameBytesAsBefore) {
  // The folder is made fresh for each case, so every run reads the same three-line names file.
  const TempFolder folder;
  const std::string names = folder / "names.txt";
  WriteBytes(names, "ann\nbob\nc\u00e9 dric\n");
  // This is a copy, because GetParam() is const and the "NAMES" placeholder has to be replaced
  // with the real path.
  std::vector<std::string> arguments = GetParam().arguments;
  for (auto& argument : arguments) {
    // Only an argument equal to "NAMES" as a whole is replaced; every other argument is passed
    // through unchanged.
    if (argument == "NAMES")
      argument = names;
  }
  // The command line runs as its own process with MORVANE_TEST_GETRANDOM=fixed added to its
  // environment. That setting is what makes its kernel reads repeat from run to run, so the rows
  // can be compared as bytes.
  const auto result =
      RunProgram(MORVANE_FAILING_KERNEL_CLI, arguments, {{"MORVANE_TEST_GETRANDOM", "fixed"}});
  // Standard error is streamed with the exit-code check, so a failed run shows its message; the
  // output and error comparisons still run after it.
  EXPECT_EQ(result.exitCode, 0) << result.err;
  EXPECT_EQ(result.out, GetParam().out);
  // Standard error is empty in every case but "entropy", where -E writes the estimate there and
  // standard output keeps only the password.
  EXPECT_EQ(result.err, GetParam().err);
}

// Cases with the same classes read one stream of characters. The entropy row
// "tcVc43rJQ4:,.!~t,TP;" is the three 12-character all_classes rows joined and cut at 20
// characters. The three 8-character users_json passwords are that same stream cut every 8. In the
// same way, default, numbers_csv and crlf_to_standard_output share "vdoqalovt" and "odjehxtmk",
// because numbering, CSV and the line ending leave the draws alone. The last argument names each
// test after its case, so case names must be unique and made only of letters, digits and
// underscores.
INSTANTIATE_TEST_SUITE_P(Formats, FixedKeyOutput,
                         testing::ValuesIn(std::vector<FixedKeyCase>{
                             {"default",
                              {},
                              "vdoqalovt\n"
                              "odjehxtmk\n"
                              "tnkrotsyq\n"
                              "hrjfsjflz\n"
                              "sdktfxvfm\n"
                              "jutuprbwl\n"
                              "ynyudayyj\n"
                              "jgevifcxv\n"
                              "ylsnkmhdw\n"
                              "tpfccysgz\n"
                              "",
                              ""},
                             {"all_classes_enumerated",
                              {"-c", "ULNS", "-l", "12", "-n", "3", "-e"},
                              "1 - tcVc43rJQ4:,\n"
                              "2 - .!~t,TP;&<23\n"
                              "3 - HA2Rn#SLG|<X\n"
                              "",
                              ""},
                             {"mask",
                              {"-c", "UN", "-m", "LLLL-NNNN ?S", "-n", "3", "-e"},
                              "1 - vdoq-9104 N!\n"
                              "2 - nani-6639 F$\n"
                              "3 - wphu-0585 E#\n"
                              "",
                              ""},
                             {"unicode_special_set",
                              {"-c", "LS", "-s", "äö€", "-l", "6", "-n", "3"},
                              "tcvcöä\n"
                              "rjpä€ä\n"
                              "vur€ä€\n"
                              "",
                              ""},
                             {"exclude_similar_each_class",
                              {"-c", "ULNS", "-l", "10", "-n", "3", "-B", "-a"},
                              "_)DR^hs3sP\n"
                              "rjE8/>AMe~\n"
                              "5?9z.xH4hZ\n"
                              "",
                              ""},
                             {"users_text",
                              {"-c", "ULN", "-l", "8", "-e", "-u", "NAMES"},
                              "1 - ann       tCVc4irJ\n"
                              "2 - bob       Q496600t\n"
                              "3 - cé dric       6TP927fi\n"
                              "",
                              ""},
                             {"users_csv",
                              {"-c", "ULN", "-l", "8", "-e", "-u", "NAMES", "-f", "csv"},
                              "number,name,password\r\n"
                              "1,ann,tCVc4irJ\r\n"
                              "2,bob,Q496600t\r\n"
                              "3,cé dric,6TP927fi\r\n"
                              "",
                              ""},
                             {"users_tsv",
                              {"-c", "ULN", "-s", "#+", "-l", "8", "-e", "-u", "NAMES", "-f",
                               "tsv"},
                              "number\tname\tpassword\n"
                              "1\tann\ttCVc4irJ\n"
                              "2\tbob\tQ496600t\n"
                              "3\tcé dric\t6TP927fi\n"
                              "",
                              ""},
                             {"users_json",
                              {"-c", "ULNS", "-l", "8", "-u", "NAMES", "-f", "json"},
                              "{\"name\":\"ann\",\"password\":\"tcVc43rJ\"}\n"
                              "{\"name\":\"bob\",\"password\":\"Q4:,.!~t\"}\n"
                              "{\"name\":\"cé dric\",\"password\":\",TP;&<23\"}\n"
                              "",
                              ""},
                             {"numbers_csv",
                              {"-n", "2", "-e", "-f", "csv"},
                              "number,password\r\n"
                              "1,vdoqalovt\r\n"
                              "2,odjehxtmk\r\n"
                              "",
                              ""},
                             {"crlf_to_standard_output",
                              {"-n", "2", "-e", "-o", "-"},
                              "1 - vdoqalovt\r\n"
                              "2 - odjehxtmk\r\n"
                              "",
                              ""},
                             {"entropy",
                              {"-c", "ULNS", "-l", "20", "-n", "1", "-E"},
                              "tcVc43rJQ4:,.!~t,TP;\n"
                              "",
                              "entropy: 126.83 bits per password\n"
                              ""}}),
                         [](const auto& test) { return std::string(test.param.name); });

}  // namespace
}  // namespace morvane::reliability
