/*
 * Prints help or version text before any display opens, and rejects arguments left over once the
 * window's start-up has taken Qt's own. AsksForHelpOrVersion scans the raw argv, so a display-free
 * QCoreApplication is made only when help or version is asked for. Parser holds the options that
 * both entry points share. RefuseLeftoverArguments reads QCoreApplication::arguments(), so an
 * application object must already exist when it is called.
 */
#include "vcl/command_line.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QStringList>

#include <cstdio>
#include <string_view>

namespace morvane::vcl {
namespace {

constexpr int kUsageFailure = 2;

struct Parser {
  explicit Parser(const ProgramInfo& info)
      : help(parser.addHelpOption()),
        // -V as morvane-cli takes it, and -v as Qt programs do.
        version(QStringList{QStringLiteral("v"), QStringLiteral("V"), QStringLiteral("version")},
                QStringLiteral("Displays version information.")) {
    parser.addOption(version);
    parser.setApplicationDescription(QString::fromStdString(info.description));
  }
  QCommandLineParser parser;
  QCommandLineOption help;
  QCommandLineOption version;
};

bool AsksForHelpOrVersion(int argc, char** argv) {
  for (int i = 1; i < argc; ++i) {
    const std::string_view argument = argv[i];
    // Options end at "--": anything after it, even "-h", is a plain argument, so no help or
    // version is printed.
    if (argument == "--")
      return false;
    for (const std::string_view asked :
         {"-h", "--help", "-?", "--help-all", "-v", "-V", "--version"}) {
      if (argument == asked)
        return true;
    }
  }
  return false;
}

}  // namespace

std::optional<int> AnswerHelpOrVersion(int argc, char** argv, const ProgramInfo& info) {
  // Only then: the window's own start-up makes no application object twice.
  if (!AsksForHelpOrVersion(argc, argv))
    return std::nullopt;
  QCoreApplication core(argc, argv);  // reads the arguments; needs no display
  QCoreApplication::setApplicationName(QString::fromStdString(info.name));
  QCoreApplication::setApplicationVersion(QString::fromStdString(info.version));
  Parser read(info);
  // The result of parse is ignored, so an unknown option beside -h still prints the help text and
  // returns 0.
  read.parser.parse(QCoreApplication::arguments());  // help and version win over any mistake
  // --help-all is looked up by name, since Parser keeps no option object of its own for it.
  const bool help = read.parser.isSet(read.help) || read.parser.isSet(QStringLiteral("help-all"));
  const QString text =
      help ? read.parser.helpText() : QString::fromStdString(info.name + " " + info.version + "\n");
  std::fputs(text.toLocal8Bit().constData(), stdout);
  return 0;
}

std::optional<int> RefuseLeftoverArguments(const ProgramInfo& info) {
  Parser read(info);
  QString mistake;
  if (!read.parser.parse(QCoreApplication::arguments())) {
    mistake = read.parser.errorText();
  } else if (!read.parser.positionalArguments().isEmpty()) {
    mistake = QStringLiteral("Unexpected argument '%1'.")
                  .arg(read.parser.positionalArguments().constFirst());
  } else {
    return std::nullopt;
  }
  std::fprintf(stderr, "%s: %s\nTry '%s --help' for more information.\n", info.name.c_str(),
               mistake.toLocal8Bit().constData(), info.name.c_str());
  return kUsageFailure;
}

}  // namespace morvane::vcl
