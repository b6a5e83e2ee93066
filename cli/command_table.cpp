/*
 * Builds the command line from one table, whose rows tie a command to its option setup, its rules,
 * its help text and the function that runs it. While the line is parsed, the Read functions turn
 * option text into fields of the shared Arguments, or throw BadValue with a message naming the
 * option. Rules between options can be judged only once they are all read, so the Check functions
 * hold them and return a refusal, or "" for none. RunCommand then finds the row and runs it,
 * inside a JSON report where --json was given and the row lists report fields.
 */
#include "cli/command_table.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>

#include "cli/command_json.h"
#include "cli/commands.h"
#include "cli/integrity_commands.h"
#include "cli/par2_commands.h"
#include "cli/piece_commands.h"
#include "engine/format/partset.h"

namespace kelvora::cli {

// Stores the parsed value before testing it, so a refused text leaves the field empty as the
// exception goes out. It stands outside the unnamed namespace, so other option tables can use it
// too.
void ReadRecovery(Arguments& arguments, const std::string& text) {
  arguments.recovery = ParseRecovery(text);
  if (!arguments.recovery) {
    // Picks between two messages for a refused text. With "150%" the part before the sign reads as
    // a count, so the share was too large; with "x%" or "abc" there was no number to begin with.
    // The empty test must come first, since back() needs a character.
    const bool percent = !text.empty() && text.back() == '%';
    throw BadValue("--recovery: " + Quote(text, true) +
                   (percent && ParsePartCount(text.substr(0, text.size() - 1))
                        ? " is more than the whole set; give at most 100%"
                        : " is not a number of recovery parts (3) or a share of the parts (10%)"));
  }
}

namespace {

// The 4096 bytes stated here and in ReadSize's message are plain text, apart from MIN_PART_SIZE,
// which does the check: change one and the others must follow.
constexpr const char* SIZE_HELP =
    "Part size: a number with an optional unit, as coreutils reads it. No unit means kilobytes "
    "as the window takes them (100 is 102400 bytes, 39.0625 is 40000); B bytes; K, M, G, T (or "
    "KiB, MiB, GiB, TiB) powers of 1024; KB, MB, GB, TB powers of 1000 (10MB is 10000000 bytes). "
    "Or the size of a medium: fat32 (4294967295 bytes, the largest file FAT32 holds), cd (700 "
    "MiB), dvd (4700372992 bytes, a single-layer DVD). Every file of the set but the last is "
    "this long: at least 4096 bytes; a .dlv set has at most 100 files of less than 4 GiB in all, "
    "and a split it cannot hold is written as numbered pieces";
constexpr const char* PARTS_HELP =
    "Number of files, all of one size but the last: the smallest size that gives N files (a "
    ".dlv set has 2 to 100; more are written as numbered pieces). l/N: N numbered pieces of "
    "whole lines, as split -n l/N cuts them";
constexpr const char* SET_FILE_HELP =
    "Any file of the set: the head part (.dlv), a continuation part (.d01 ...), or a piece of a "
    "set from another tool";
constexpr const char* CHECKED_FILE_HELP =
    "Any file of the set, its checksum file (.sha256), or a PAR2 file (.par2) of any PAR2 set";

// The figures in the examples are worked out: 1 GiB in pieces of 10 MiB is 102.4, so 103 files,
// more than the 100 a .dlv set may have, and the result is numbered pieces. The 5 GiB image is
// numbered because it passes the 4 GiB limit, not for its count of files.
constexpr const char* SPLIT_EXAMPLES =
    "Examples:\n"
    "  kelvora-cli split report.doc --size 1.25M      # report.dlv, report.d01, ...\n"
    "  kelvora-cli split report.doc --parts 7         # 7 files of one size\n"
    "  kelvora-cli split report.doc -s 100KiB -o /mnt/stick/report.dlv\n"
    "  kelvora-cli split big.iso --size 1GiB --force  # replace an earlier set\n"
    "  kelvora-cli split report.doc -s 1M --recovery 10%\n"
    "  kelvora-cli split report.doc -s 1M --par2      # and report.par2, for par2\n"
    "  kelvora-cli split disk.img --size fat32        # 5 GiB: disk.img.001 ...\n"
    "  kelvora-cli split video.mp4 --size 10M         # 1 GiB: video.mp4.001 ... .103\n"
    "  tar c photos | kelvora-cli split - -s 16M -o photos.tar  # photos.tar.001 ...\n"
    "  kelvora-cli split big.iso -s dvd -o /mnt/stick/  # the set in that folder\n"
    "  kelvora-cli split app.log --lines 100000    # app.log.001 ... of whole lines\n"
    "  kelvora-cli split data.csv -C 10MB --filter 'gzip > \"$FILE.gz\"'\n"
    "\n"
    "A .dlv set holds at most 100 files of less than 4 GiB in all (4 GiB - 9 bytes of source). "
    "What it cannot hold is written as numbered pieces NAME.EXT.001, NAME.EXT.002, ... "
    "(NAME.EXT.1000 "
    "after .999): nothing but data, which cat, 7-Zip and kelvora-cli join put back together; "
    "with the checksum file NAME.EXT.sha256 and, for up to 10000 pieces, recovery parts "
    "NAME.EXT.r01 ...\n"
    "\n"
    "A split that fails or is stopped leaves nothing that joins: the files of a source it wrote "
    "are removed; the pieces of standard input are kept for cat, beside NAME.EXT.incomplete, "
    "which makes join refuse them.\n";
// The JSON fields are listed here because info's row has no field list of its own, so HelpFooterOf
// adds nothing before this text. A change to info's report has to be made here by hand.
constexpr const char* INFO_EXAMPLES =
    "A set from another tool is given by any of its pieces: NAME.001, NAME.002, ... or GNU "
    "split's pieces in any of its namings (xaa, x00 with -d, -x, -a N, --additional-suffix; the "
    "first piece beside them). Missing pieces in the middle are found and named; a piece "
    "missing at the end cannot be seen.\n"
    "\n"
    "With --json each FILE gives one JSON object on a line of its own, with the fields:\n"
    "  version        1: the fields keep their names and meanings while it stays\n"
    "  kind           \"kelvora\", \"numbered\" (NAME.001 ...) or \"gnu-split\" (xaa ...)\n"
    "  head           the head part, or the first piece\n"
    "  extension      the extension kept in the head part; null for other tools\n"
    "  part_count     the number of files of the set, present or not\n"
    "  rebuilt_name   the file a join writes unless told; null when not kept\n"
    "  part_size      the size in bytes of the head part or first piece\n"
    "  present_size   the size in bytes of the files present, together\n"
    "  rebuilt_size   the size in bytes of the rebuilt file; null while files are\n"
    "                 missing or the set is damaged\n"
    "  present_count  the number of files present\n"
    "  missing_count  the number of files missing\n"
    "  parts          each file of the set in order: name, present (true or\n"
    "                 false), size (bytes; null when missing)\n"
    "  outcome        \"complete\", \"parts-missing\" or \"part-wrong-size\"\n"
    "\n"
    "A FILE that is no set gives version, path, outcome (\"not-opened\", \"no-head-part\", "
    "\"unsigned-head-part\" or \"not-a-set\") and error, the reason.\n"
    "\n"
    "Examples:\n"
    "  kelvora-cli info report.dlv\n"
    "  kelvora-cli info report.d05 --json\n"
    "  kelvora-cli info backup.tar.001 report.dlv   # one report each\n";
constexpr const char* JOIN_EXAMPLES =
    "A set from another tool is given by any of its pieces: NAME.001, NAME.002, ... (the "
    "rebuilt file is NAME) or GNU split's pieces in any of its namings (xaa, x00 with -d, -x, "
    "-a N, --additional-suffix; the first piece beside them; give the rebuilt name with "
    "--output). Missing pieces in the middle are found and named; a piece missing at the end "
    "cannot be seen.\n"
    "\n"
    "Examples:\n"
    "  kelvora-cli join report.dlv                    # writes report.doc\n"
    "  kelvora-cli join report.d03 -o copy.doc -f     # any file of the set; replace\n"
    "  kelvora-cli join report.dlv -o - | gzip > report.doc.gz\n"
    "  kelvora-cli join backup.tar.001                # writes backup.tar\n"
    "  kelvora-cli join xaa --output photo.jpg        # GNU split's pieces\n"
    "  kelvora-cli join x07 --output photo.jpg        # split -d, from any piece\n";
constexpr const char* VERIFY_EXAMPLES =
    "Examples:\n"
    "  kelvora-cli verify report.dlv\n"
    "  kelvora-cli verify report.sha256\n"
    "  sha256sum -c --ignore-missing report.sha256    # the same check with coreutils\n";
constexpr const char* REPAIR_EXAMPLES =
    "A PAR2 set is repaired from its recovery volumes, whoever wrote it; a set that has both is "
    "repaired from the PAR2 set and its recovery parts, and is whole only when every file matches "
    "its checksum line and its MD5.\n"
    "\n"
    "Examples:\n"
    "  kelvora-cli repair report.sha256\n"
    "  kelvora-cli repair report.d04                  # any file of the set\n"
    "  kelvora-cli repair photos.par2                 # a PAR2 set, whoever wrote it\n";
// Reads a part size once into its bytes; a size below the smallest part is refused here.
void ReadSize(Arguments& arguments, const std::string& text) {
  // The names of media are tried before the number parser, so "dvd" is taken as a preset and never
  // reaches it.
  const std::optional<std::uint64_t> bytes =
      SizePresetBytes(text) ? SizePresetBytes(text) : ParsePartSize(text);
  if (!bytes) {
    throw BadValue("--size: " + Quote(text, true) +
                   " is not a size (a number, then none, B, K, KB, KiB, M, MB, MiB, G, GB, GiB, T, "
                   "TB or TiB)");
  }
  // Zero ends here as well, since it is below the smallest part. Without a unit the number means
  // kilobytes: "3" is 3072 bytes and is refused, while "4" is 4096 and just passes.
  if (*bytes < MIN_PART_SIZE) {
    throw BadValue("--size: " + Quote(text, true) +
                   " is below the smallest part size, 4096 bytes (4 KiB)");
  }
  arguments.partSize = bytes;
}

// Fills one of two fields, never both: "7" sets partCount to 7, while "l/7" sets lines with the
// LineParts rule and a count of 7. Later checks rely on this to tell a cut by size from a cut at
// line ends.
void ReadParts(Arguments& arguments, const std::string& text) {
  const bool byLines = text.starts_with("l/");
  const std::optional<int> count = ParsePartCount(byLines ? text.substr(2) : text);
  if (!count) {
    throw BadValue("--parts: " + Quote(text, true) +
                   " is not a number of files (a whole number from 1, or l/N for N pieces of "
                   "whole lines)");
  }
  if (byLines) {
    // The newline is only the default. ReadSeparator keeps its character in a separate field
    // rather than changing this one, so --separator may come before or after the option that sets
    // the cut.
    arguments.lines = LineCut{LineRule::LineParts, static_cast<std::uint64_t>(*count), '\n'};
  } else {
    arguments.partCount = count;
  }
}

// Shares the parser of part counts, so the number of lines is held to the range of an int before
// it is widened to 64 bits.
void ReadLines(Arguments& arguments, const std::string& text) {
  const std::optional<int> count = ParsePartCount(text);
  if (!count) {
    throw BadValue("--lines: " + Quote(text, true) +
                   " is not a number of lines (a whole number from 1)");
  }
  arguments.lines = LineCut{LineRule::Lines, static_cast<std::uint64_t>(*count), '\n'};
}

// Differs from ReadSize in two ways: it knows no names of media, and it has no 4096-byte floor,
// because numbered pieces cut at lines may be small. "1B" is taken, and "10" means 10240 bytes.
void ReadLineBytes(Arguments& arguments, const std::string& text) {
  const std::optional<std::uint64_t> bytes = ParsePartSize(text);
  // Zero is a size the parser may return, but a piece of no bytes would never get through the
  // source, so it is refused together with unreadable text.
  if (!bytes || *bytes == 0) {
    throw BadValue("--line-bytes: " + Quote(text, true) +
                   " is not a size of at least 1 byte (a number, then none for kilobytes, B, K, "
                   "KB, KiB, M, MB, MiB, G, GB, GiB, T, TB or TiB)");
  }
  arguments.lines = LineCut{LineRule::LineBytes, *bytes, '\n'};
}

void ReadSeparator(Arguments& arguments, const std::string& text) {
  // Compares with two characters, a backslash and a zero, because an argument of a command line
  // ends at its first NUL and cannot hold one.
  if (text == "\\0") {
    arguments.separator = '\0';
  } else if (text.size() == 1) {
    // The size counts bytes, not letters: a character that UTF-8 writes in two or more bytes is
    // refused below, as is an empty text.
    arguments.separator = text[0];
  } else {
    throw BadValue("--separator: " + Quote(text, true) +
                   " is not one character (or \\0 for the NUL character)");
  }
}

// A folder is taken when its name ends in '/'; whether the name must end in dlv depends on the
// layout, told once every option is read (HeadPartRefusal).
void ReadHeadPart(Arguments& arguments, const std::string& text) {
  // The overload with an error code keeps is_directory from throwing; a path that cannot be looked
  // up then counts as no folder and is accepted here. For an existing folder, "/mnt/stick" is
  // refused and "/mnt/stick/" passes unchanged.
  std::error_code ignored;
  if (!text.empty() && text.back() != '/' && std::filesystem::is_directory(text, ignored)) {
    throw BadValue("--output: " + Quote(text) +
                   " is a folder; give the head part's name in it, ending in dlv");
  }
  arguments.output = text;
}

void AddJsonOption(CLI::App& parser, Arguments& arguments) {
  parser.add_flag("--json", arguments.json, JSON_HELP);
}

// The bound fields and the callbacks refer to the caller's Arguments and are used when the line is
// parsed, after this function has returned. That object must therefore outlive the parsing.
void AddSplitOptions(CLI::App& parser, Arguments& arguments) {
  parser
      .add_option("SOURCE", arguments.path,
                  "The file to split: a regular file of 4 KiB or more, or - for standard input "
                  "(read to its end, as numbered pieces named by --output)")
      ->required();
  // Takes the value as text through a callback, so that ReadSize does the conversion and words the
  // error, rather than the library's own number conversion.
  CLI::Option* size = parser.add_option_function<std::string>(
      "-s,--size", [&](const std::string& text) { ReadSize(arguments, text); }, SIZE_HELP);
  size->type_name("SIZE");
  // An exclusion in CLI11 works both ways, so a pair is declared once, on the option added later.
  // The pointers are kept for that purpose, and the order of these blocks follows from it.
  CLI::Option* parts =
      parser
          .add_option_function<std::string>(
              "-n,--parts", [&](const std::string& text) { ReadParts(arguments, text); },
              PARTS_HELP)
          ->type_name("N")
          ->excludes(size);
  CLI::Option* lines =
      parser
          .add_option_function<std::string>(
              "-l,--lines", [&](const std::string& text) { ReadLines(arguments, text); },
              "N lines a piece, as split -l: numbered pieces of whole lines")
          ->type_name("N")
          ->excludes(size)
          ->excludes(parts);
  parser
      .add_option_function<std::string>(
          "-C,--line-bytes", [&](const std::string& text) { ReadLineBytes(arguments, text); },
          "As many whole lines a piece as fit in SIZE (units as for --size; no unit means "
          "kilobytes), a longer line cut at SIZE, as split -C: numbered pieces")
      ->type_name("SIZE")
      ->excludes(size)
      ->excludes(parts)
      ->excludes(lines);
  // Nothing here ties it to the line options: --parts counts as one only in its l/N form, which
  // the parser cannot see. CheckSplitOptions makes that check.
  parser
      .add_option_function<std::string>(
          "-t,--separator", [&](const std::string& text) { ReadSeparator(arguments, text); },
          "What ends a line for --lines, --line-bytes and --parts l/N: one character, or \\0 "
          "for NUL (default: newline)")
      ->type_name("SEP");
  parser
      .add_option("--filter", arguments.filter,
                  "Write each numbered piece to the standard input of sh -c COMMAND instead of "
                  "to a file, with FILE set to the piece's name (--filter 'gzip > $FILE.gz'); the "
                  "checksum file lists, under each piece's name, the digest of the bytes given to "
                  "its command, and the source's digest. A command that fails stops the split")
      ->type_name("COMMAND");
  parser
      .add_option_function<std::string>(
          "-o,--output", [&](const std::string& text) { ReadHeadPart(arguments, text); },
          "Head part to write, ending in dlv (default: SOURCE up to its file name's first '.', "
          "then dlv); the other files of the set go beside it. A folder ending in '/' takes the "
          "set under SOURCE's name. Numbered pieces are named after it: HEAD.001 ...")
      ->type_name("HEAD");
  parser.add_flag("-f,--force", arguments.force,
                  "Replace files of the set that exist (without it nothing is written when any "
                  "does)");
  parser.add_flag("--verbose", arguments.verbose,
                  "Say each file as it is created (creating file 'report.d01'), as GNU split "
                  "--verbose does, instead of drawing the progress bar");
  parser.add_flag("--no-checksum", arguments.noChecksum,
                  "Write no checksum file (<name>.sha256, which sha256sum -c checks)");
  // The two layout flags write the same field, and giving neither leaves it at its initial value,
  // so that the size of the source can decide.
  CLI::Option* pieces = parser.add_flag_callback(
      "--pieces", [&arguments] { arguments.layout = LayoutRequest::Pieces; },
      "Write numbered pieces (NAME.EXT.001 ...) even where a .dlv set would hold the source");
  // Without the exclusion, --pieces and --dlv together would be settled silently by whichever
  // callback ran last.
  parser
      .add_flag_callback(
          "--dlv", [&arguments] { arguments.layout = LayoutRequest::PartSet; },
          "Write a .dlv set or nothing: refuse a source a .dlv set cannot hold")
      ->excludes(pieces);
  // The number is kept as parsed, because what it counts depends on --par2, which may come later
  // on the line: recovery parts without it, recovery blocks with it.
  parser
      .add_option_function<std::string>(
          "--recovery", [&](const std::string& text) { ReadRecovery(arguments, text); },
          "Also write N recovery parts (<name>.r01 ...), or N% of the part count: repair "
          "rebuilds any N lost or damaged files, and more while no stripe row (64 KiB at one "
          "offset of every file) has over N damaged blocks, even without the checksum file. "
          "With --par2: N recovery blocks of the PAR2 set, or N% of its blocks (default 5%)")
      ->type_name("N");
  AddJsonOption(parser, arguments);
  AddPar2Options(parser, arguments,
                 "Protect the set with a PAR2 set instead, once it is written. ");
}

// Returns the first refusal that applies, or "" when the options fit together. The rules for
// standard input come first, so that its user is told about the missing size or name and not about
// a general rule further down.
std::string CheckSplitOptions(const Arguments& arguments) {
  if (arguments.path == "-") {
    if (arguments.layout == LayoutRequest::PartSet) {
      return "-: cannot split standard input: the source must be a regular file whose size is "
             "known, since a set's head part holds its part count; save it to a file first";
    }
    // Dividing into N files needs the total size in advance, whether by bytes or by l/N. Cuts by
    // --size, --lines or --line-bytes need only what has been read so far, so they pass.
    if (arguments.partCount || (arguments.lines && arguments.lines->rule == LineRule::LineParts)) {
      return "--parts: the size of standard input is not known; give the pieces' size with "
             "--size";
    }
    // A folder is not enough here, because it takes the set under the source's name, and "-" gives
    // none. The empty test guards back().
    if (arguments.output.empty() || arguments.output.back() == '/') {
      return "-: standard input has no name; give the pieces' name with --output "
             "(--output backup.tar writes backup.tar.001 ...)";
    }
  }
  // Only --dlv makes the layout certain from the options alone. Otherwise a source too large for a
  // set becomes numbered pieces, whose name need not end in dlv, so a name is not refused for that
  // at this point.
  if (arguments.layout == LayoutRequest::PartSet) {
    if (std::string refusal = HeadPartRefusal(arguments); !refusal.empty()) {
      return refusal;
    }
  }
  // The parser lets at most one of these through, so past this line there is exactly one way to
  // cut. "l/N" passes because it fills lines, although partCount stays empty.
  if (!arguments.partSize && !arguments.partCount && !arguments.lines) {
    return "split: give the part size with --size or the number of files with --parts";
  }
  // With ';' as separator, "--parts l/7" passes, but "--parts 7" is refused, since it cuts by size
  // and would ignore the character.
  if (arguments.separator && !arguments.lines) {
    return "--separator: give --lines, --line-bytes or --parts l/N to cut at lines";
  }
  if (arguments.lines && arguments.layout == LayoutRequest::PartSet) {
    return "--dlv: a .dlv set has parts of one size; pieces cut at lines are numbered pieces";
  }
  if (!arguments.filter.empty() && arguments.layout == LayoutRequest::PartSet) {
    return "--dlv: --filter writes numbered pieces";
  }
  // Must stay ahead of the --recovery rules: they skip their test when --par2 is given, so this is
  // the only line that stops --filter combined with --par2 and --recovery.
  if (arguments.par2 && !arguments.filter.empty()) {
    return "--par2: a PAR2 set protects files; pieces given to --filter are none";
  }
  if (arguments.recovery && !arguments.par2 && (arguments.lines || !arguments.filter.empty())) {
    return "--recovery: recovery parts need pieces of one size, written to files; leave out "
           "--lines, --line-bytes, --parts l/N and --filter";
  }
  // With --par2 the same pair passes, since the recovery blocks then belong to the PAR2 set.
  if (arguments.recovery && !arguments.par2 && arguments.noChecksum) {
    return "--recovery needs the checksum file: leave out --no-checksum";
  }
  return "";
}

// Fills paths, the list, where the other commands set up here fill the single path; a runner must
// read the field that its option setup fills.
void AddInfoOptions(CLI::App& parser, Arguments& arguments) {
  parser
      .add_option("FILE", arguments.paths,
                  std::string(SET_FILE_HELP) +
                      "; several for one "
                      "report each")
      ->required();
  // Adds the flag itself rather than through AddJsonOption, whose help speaks of a single object,
  // while info prints one for each FILE.
  parser.add_flag("--json", arguments.json,
                  "Print one JSON object for each FILE, on a line of its own (fields below)");
}

void AddJoinOptions(CLI::App& parser, Arguments& arguments) {
  parser.add_option("FILE", arguments.path, SET_FILE_HELP)->required();
  // Bound directly to the field, without split's ReadHeadPart: here the name is that of a finished
  // file, and "-" has a meaning of its own.
  parser
      .add_option("-o,--output", arguments.output,
                  "File to write (default: the rebuilt name stored in the set); '-' writes to "
                  "standard output, checked as it passes: a damaged part is named at the end "
                  "with exit status 1 (in a pipeline, use set -o pipefail)")
      ->type_name("FILE");
  parser.add_flag("-f,--force", arguments.force,
                  "Replace the output file if it exists (never a file of the set)");
  parser.add_flag("--repair", arguments.repair,
                  "Rebuild lost or damaged files from the recovery parts first");
  parser.add_flag("--no-verify", arguments.noVerify,
                  "Join without checking the set against its checksum file");
  AddJsonOption(parser, arguments);
}

// The rebuilt file and the report would be mixed on one stream, and neither could be read back.
// Only an explicit "-" can cause this, since the default output is a file.
std::string CheckJoinOptions(const Arguments& arguments) {
  if (arguments.json && arguments.output == "-") {
    return "--json: the report goes to standard output, which --output - gives the file to; "
           "give --output FILE";
  }
  return "";
}

// Serves both verify and repair, which take the same operand and have no options of their own
// beyond --json.
void AddCheckedSetOption(CLI::App& parser, Arguments& arguments) {
  parser.add_option("FILE", arguments.path, CHECKED_FILE_HELP)->required();
  AddJsonOption(parser, arguments);
}

// Gives rows without rules a function that answers "", the same "no refusal" as the other checks,
// so that the column holds a function in all rows.
std::string NoRules(const Arguments& /*arguments*/) {
  return "";
}

// The rows are filled by position, so a new member of CommandEntry must be placed alike in all of
// them. Their order is also the order in which Commands and CommandNames give the commands. A null
// field list, as for info and protect, means that --json is not wrapped by RunCommand.
constexpr CommandEntry COMMANDS[] = {
    {Command::Split, "split", "Split SOURCE into a part set, or into numbered pieces",
     "SOURCE, the file to split", AddSplitOptions, CheckSplitOptions, SPLIT_EXAMPLES,
     SPLIT_JSON_FIELDS, RunSplit},
    {Command::Info, "info", "Show what a set holds and which of its files are present",
     "FILE, any file of a set", AddInfoOptions, NoRules, INFO_EXAMPLES, nullptr, RunInfoOfEach},
    {Command::Join, "join", "Join a set back into the file it was cut from",
     "FILE, any file of a set", AddJoinOptions, CheckJoinOptions, JOIN_EXAMPLES, JOIN_JSON_FIELDS,
     RunJoin},
    {Command::Verify, "verify",
     "Check every file of a set against its checksum file (exit 1: damaged or missing)",
     "FILE, any file of a set or its checksum file", AddCheckedSetOption, NoRules, VERIFY_EXAMPLES,
     VERIFY_JSON_FIELDS,
     [](const Arguments& arguments, const Console& console) {
       // RunVerify takes a path and not the whole Arguments, so the lambda fits it to the column's
       // signature. Nothing about --json is passed on here: the console given by RunCommand is
       // already the reporting one.
       return RunVerify(arguments.path, console);
     }},
    {Command::Repair, "repair",
     "Rebuild the lost or damaged files of a set from its recovery parts",
     "FILE, any file of a set or its checksum file", AddCheckedSetOption, NoRules, REPAIR_EXAMPLES,
     REPAIR_JSON_FIELDS,
     [](const Arguments& arguments, const Console& console) {
       return RunRepair(arguments.path, console);
     }},
    {Command::Protect, "protect",
     "Add recovery parts or a PAR2 set to a set that exists, once it verifies",
     "FILE, any file of a set", AddProtectOptions, NoRules, PROTECT_EXAMPLES, nullptr, RunProtect},
};

}  // namespace

// The span points at a constant table with static storage, so callers may keep it, and references
// to its rows, for as long as the program runs.
std::span<const CommandEntry> Commands() {
  return COMMANDS;
}

// The result of the search is used without a test for the end, so a value of Command needs its row
// in COMMANDS before it is passed in. The reference is to the table itself, not to a copy.
const CommandEntry& SpecOf(Command command) {
  return *std::find_if(std::begin(COMMANDS), std::end(COMMANDS),
                       [&](const CommandEntry& entry) { return entry.command == command; });
}

// Joins the names for use in a sentence, in table order: "split, info, join, verify, repair and
// protect". A new row shows up here without further change.
std::string CommandNames() {
  std::string names;
  const std::size_t count = std::size(COMMANDS);
  for (std::size_t i = 0; i < count; ++i) {
    // The first name is tested before the last, so a table of one row would give its bare name
    // with no " and " before it. With six rows, index 5 is the last and gets the " and ".
    names += (i == 0 ? "" : i + 1 == count ? " and " : ", ") + std::string(COMMANDS[i].name);
  }
  return names;
}

// Puts the field list ahead of the examples, with the shared fields first and the note on names
// after the command's own. The constants end in a newline already, so the single "\n" added makes
// the blank line before the examples.
std::string HelpFooterOf(const CommandEntry& entry) {
  if (entry.jsonFields == nullptr) {
    return entry.examples;
  }
  return std::string(JSON_COMMON_FIELDS) + entry.jsonFields + JSON_NAMES + "\n" + entry.examples;
}

int RunCommand(const Arguments& arguments, const Console& console) {
  const CommandEntry& entry = SpecOf(arguments.command);
  // A --json for a row without a field list still reaches the runner through arguments. This
  // matters for info, which prints its own objects: wrapping it would put one more object around
  // several.
  if (!arguments.json || entry.jsonFields == nullptr) {
    return entry.run(arguments, console);
  }
  // The runner gets the reporting console in place of the caller's, so its messages go into the
  // report. The exit status is the one RunWithJsonReport returns, not necessarily the runner's
  // own.
  return RunWithJsonReport(entry.name, console, [&](const Console& reporting) {
    return entry.run(arguments, reporting);
  });
}

}  // namespace kelvora::cli
