// Resource identifiers: dialog templates, controls, strings, icons and menu commands.
#pragma once

namespace kelvora {

inline constexpr int IDD_ABOUT = 100;
// A string id in spite of its place among the dialogs: its text is in the same table as those from
// 200 up.
inline constexpr int IDS_ABOUT_MENU = 101;
inline constexpr int IDD_MAIN = 102;
inline constexpr int IDI_APP = 128;
inline constexpr int IDD_HELP = 137;
// The low four bits are zero and the value is below 0xF000, as Windows asks of a command added to
// a system menu.
inline constexpr unsigned IDM_ABOUT = 0x0010;

// Texts of the main dialog's panels; "%s" stands for a path.
inline constexpr int IDS_READY_TO_SPLIT = 200;
inline constexpr int IDS_HEAD_NOT_OPENED = 201;
// Differs from the text before it in capitals and a full stop. This is the one the join status
// shows for a file of no set.
inline constexpr int IDS_BAD_SIGNATURE_STATUS = 202;
inline constexpr int IDS_READY_TO_JOIN = 203;
// Shown in a box when a new check finds the missing files, while IDS_READY_TO_JOIN stands in the
// status line.
inline constexpr int IDS_ALL_PARTS_FOUND = 204;
inline constexpr int IDS_PARTS_MISSING_STATUS = 205;
inline constexpr int IDS_CHECKSUM_FILE_DAMAGED = 206;
inline constexpr int IDS_PART_DAMAGED = 207;
inline constexpr int IDS_REBUILT_DIFFERS = 208;
inline constexpr int IDS_REPLACE_FILE = 209;
inline constexpr int IDS_STOP_COPY = 210;
// Follows the damage message in the same box after an empty line, which turns that message into a
// yes or no question.
inline constexpr int IDS_REPAIR_OFFER = 211;
inline constexpr int IDS_REPAIR_FAILED = 212;
inline constexpr int IDS_REPLACE_LINK = 213;
inline constexpr int IDS_PART_IS_LINK = 214;
inline constexpr int IDS_RECORD_NOT_USED = 215;
// Texts of what the classic panels refuse and numbered pieces hold: a source of 4 GB less 9
// bytes or more, a cut into more than 100 files.
inline constexpr int IDS_PIECES_OFFER = 216;
inline constexpr int IDS_PIECES_DONE = 217;
inline constexpr int IDS_PIECES_READ_FAILED = 218;
inline constexpr int IDS_PIECES_WRITE_FAILED = 219;

inline constexpr int IDC_PRESET_1_25MB = 1002;
inline constexpr int IDC_PRESET_1MB = 1003;
inline constexpr int IDC_PRESET_500KB = 1004;
inline constexpr int IDC_PRESET_100KB = 1005;
inline constexpr int IDC_SPLIT_BROWSE = 1006;
inline constexpr int IDC_CUSTOM_SIZE = 1008;
// Counted in units of 1024 bytes: 150 typed here gives a part size of 153600.
inline constexpr int IDC_SIZE_KB = 1010;
inline constexpr int IDC_SPLIT_OUTPUT = 1011;
inline constexpr int IDC_SPLIT_GO = 1012;
inline constexpr int IDC_JOIN_BROWSE = 1014;
inline constexpr int IDC_JOIN_OUTPUT = 1016;
inline constexpr int IDC_JOIN_GO = 1017;
inline constexpr int IDC_SPLIT_PROGRESS = 1020;
inline constexpr int IDC_JOIN_PROGRESS = 1021;
inline constexpr int IDC_SOURCE_SIZE = 1022;
inline constexpr int IDC_PART_COUNT = 1023;
inline constexpr int IDC_SET_COUNT = 1026;
inline constexpr int IDC_SPLIT_STATUS = 1027;
// Enabled while a file of the chosen set is missing and disabled when the set is whole.
inline constexpr int IDC_RECHECK = 1028;
inline constexpr int IDC_JOIN_STATUS = 1029;
// Compared with IDC_SET_COUNT: a set of three with one file gone shows 3 there and 2 here.
inline constexpr int IDC_FOUND_COUNT = 1030;
inline constexpr int IDC_ORIGINAL_SIZE = 1031;
inline constexpr int IDC_SET_PART_SIZE = 1032;
inline constexpr int IDC_ABOUT_BUTTON = 1033;
inline constexpr int IDC_EXIT_BUTTON = 1034;
inline constexpr int IDC_HELP_BUTTON = 1035;
inline constexpr int IDC_SOURCE_PATH = 1036;
inline constexpr int IDC_SET_PATH = 1037;

}  // namespace kelvora
