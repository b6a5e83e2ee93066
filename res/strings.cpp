// The string table.
#include <array>
#include <string>

#include "res/dialog_template.h"
#include "res/resource.h"

namespace kelvora {

namespace {

// The text points to a string literal, so an entry owns nothing and the table can be built at
// compile time.
struct StringEntry {
  int id;
  const char* text;
};

// The size must follow the number of entries. One entry too many does not compile, but one too few
// leaves a last entry with id 0 and a null text, which must not be turned into a string. Each "%s"
// is a place for the caller to fill, in the order written: IDS_PIECES_OFFER takes two piece names
// and then the checksum file. Numbers go in as text too, such as the count in IDS_PIECES_DONE.
constexpr std::array<StringEntry, 21> STRINGS = {{
    {IDS_ABOUT_MENU, "&About Kelvora"},
    {IDS_READY_TO_SPLIT, "Click on DALVE IT to split the file"},
    {IDS_HEAD_NOT_OPENED, "Invalid file format"},
    {IDS_BAD_SIGNATURE_STATUS, "Invalid File Format."},
    {IDS_READY_TO_JOIN, "Click on join it !!!! to build the original file"},
    {IDS_ALL_PARTS_FOUND, "All files found.Click on JOIN IT to join the files"},
    {IDS_PARTS_MISSING_STATUS, "File(s) Missing.Cannot build original file."},
    {IDS_CHECKSUM_FILE_DAMAGED,
     "%s is damaged: its lines cannot be read as the set's.\nThe original file was not "
     "built. Move it away to join without checking."},
    {IDS_PART_DAMAGED,
     "%s is damaged: it differs from its checksum in %s.\nThe original file was not built."},
    {IDS_REBUILT_DIFFERS,
     "The joined file differs from its checksum in %s.\nThe original file was not built."},
    {IDS_REPLACE_FILE, "%s already exists.\nReplace it?"},
    {IDS_STOP_COPY, "Stop?"},
    {IDS_REPAIR_OFFER,
     "The recovery files can rebuild the damaged or missing files.\nRepair them "
     "and build the original file?"},
    {IDS_REPAIR_FAILED, "%s could not be repaired.\nThe original file was not built."},
    {IDS_REPLACE_LINK,
     "%s is a symbolic link to %s: the link itself is replaced, and what it points to is left "
     "as it is."},
    {IDS_PART_IS_LINK,
     "%s is a symbolic link.\nNothing outside the folder of the set is joined; the original "
     "file was not built."},
    {IDS_RECORD_NOT_USED,
     "%s carries a record that cannot stand in for the missing checksum file.\nThe original file "
     "was not built. Move the recovery files away to join without checking."},
    {IDS_PIECES_OFFER,
     "It can be split into numbered pieces instead: %s, %s and so on, with the checksum file "
     "%s. Kelvora, 7-Zip and cat join them again.\nSplit it into numbered pieces?"},
    {IDS_PIECES_DONE,
     "%s split successfully into %s numbered pieces (%s to %s), with the checksum file %s."},
    {IDS_PIECES_READ_FAILED,
     "Failed to read the Selected File.\nIt may have changed or the Disc may be damaged.\nNo "
     "numbered piece was kept"},
    {IDS_PIECES_WRITE_FAILED,
     "Failed to write the numbered pieces.\nThe Disc may be full or write protected.\nNo "
     "numbered piece was kept"},
}};

}  // namespace

// Searches the table from the top and returns a copy of the text with its "%s" marks still in
// place. If an id were entered twice, the first entry would win.
std::string LoadResourceString(int id) {
  for (const StringEntry& entry : STRINGS) {
    if (entry.id == id) {
      return entry.text;
    }
  }
  // An id without an entry gives an empty string and no error, so a forgotten text shows up as an
  // empty message.
  return {};
}

}  // namespace kelvora
