/*
 * Turns the program's arguments into a StartRequest, leaving the printing and exiting to the
 * caller. A parse error, help and version are tested in that order, and each sets an exit code.
 * The file arguments are looked at only when none of the three applied. A problem with a file
 * fills `errors` but leaves the exit code unset, which is how the window still opens.
 */
#include "app/command_line.h"

#include <QCommandLineParser>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

#include "res/version.h"

namespace kelvora {

namespace {

constexpr int USAGE_ERROR = 2;

std::string Text(const QString& text) {
  return text.toLocal8Bit().toStdString();
}

// Why `path` cannot be opened in the window; empty when it can.
QString Unopenable(const QString& path) {
  const QFileInfo info(path);
  if (!info.exists()) {
    return QStringLiteral("no such file");
  }
  if (info.isDir()) {
    return QStringLiteral("a folder, not a file");
  }
  // Opening the file is the test itself, so the reason given is the system's own. It is closed
  // again when `file` goes out of scope.
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly)) {
    return file.errorString();
  }
  return {};
}

}  // namespace

StartRequest ParseCommandLine(const QStringList& arguments) {
  QCommandLineParser parser;
  parser.setApplicationDescription(QStringLiteral(
      "Kelvora cuts one file into a numbered part set (<name>.dlv, <name>.d01, ...) and puts "
      "such a set back together, byte for byte.\n"
      "A file of a set given as FILE (a head part, a continuation part, a piece, a checksum "
      "file or a recovery part) is opened in the join panel with its set, any other file in the "
      "split panel."));
  const QCommandLineOption help = parser.addHelpOption();
  const QCommandLineOption version = parser.addVersionOption();
  parser.addPositionalArgument(QStringLiteral("FILE"), QStringLiteral("A file to open."),
                               QStringLiteral("[FILE]"));

  StartRequest request;
  // parse() only reports failure, where process() would print a message and end the program
  // itself.
  if (!parser.parse(arguments)) {
    request.exitCode = USAGE_ERROR;
    request.errors = "kelvora: " + Text(parser.errorText()) + "\nTry 'kelvora --help'.\n";
    return request;
  }
  // addHelpOption also registers --help-all, which the returned option does not cover.
  if (parser.isSet(help) || parser.isSet(QStringLiteral("help-all"))) {
    request.exitCode = 0;
    // Named as installed, whatever path started it.
    QString text = parser.helpText();
    // "Usage: /usr/bin/kelvora [options]" becomes "Usage: kelvora [options]".
    text.replace(QRegularExpression(QStringLiteral("^Usage: \\S+")),
                 QStringLiteral("Usage: kelvora"));
    request.output = Text(text);
    return request;
  }
  if (parser.isSet(version)) {
    request.exitCode = 0;
    request.output = "kelvora " + DottedVersion(LoadVersionInfo().fileVersion) + "\n";
    return request;
  }
  const QStringList files = parser.positionalArguments();
  // With two or more files none is picked, so `file` stays empty.
  if (files.size() > 1) {
    request.errors = "kelvora: one file at a time, " + std::to_string(files.size()) +
                     " were given; the window opens without any.\n";
  } else if (files.size() == 1) {
    const QString why = Unopenable(files.constFirst());
    if (why.isEmpty()) {
      request.file = Text(QFileInfo(files.constFirst()).absoluteFilePath());
    } else {
      request.errors = "kelvora: " + Text(files.constFirst()) + ": " + Text(why) +
                       "; the window opens without it.\n";
    }
  }
  return request;
}

}  // namespace kelvora
