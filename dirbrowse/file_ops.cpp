/*
 * Deletes, copies or moves the file under the bar, asking the user first. Both commands start at
 * operable_entry(), which refuses what must not be touched, and do their dialogue in a small
 * window of their own. For a copy, complete_destination() fills in what the user left out and
 * copy_file() does the work; a move is a copy followed by deleting the source. Failures are
 * reported in one place each: copy_file() answers -1 when it has already told the user, and a
 * positive DOS code when its caller still has to.
 */
#include <cctype>
#include <cstdio>
#include <string>
#include <vector>

#include "dirbrowse/dirbrowse.h"
#include "dirbrowse/pattern_parts.h"

namespace kiv {

namespace {

constexpr int kDeleteWidth = 34, kCopyWidth = 65, kOpHeight = 7;
constexpr int kShadowSide = 3, kShadowChar = 219;
constexpr int kDestWidth = 40;
// Follows from the text in the window: 65 columns centred on 80 start at column 7, the text at 7 +
// 3, and the 19 characters of "DESTINATION path> [" lead to 29, or 30 counted from 1. On 25 rows
// the window starts at row 9, so its row 3 is 12, or 13 from 1. Moving the text or resizing the
// window means changing these as well.
constexpr int kDestCol = 30, kDestRow = 13;  // 1-based, the window centred
constexpr int kTextCol = 3, kTextRow = 3;
// Interior columns of a window with a left shadow and a border: the text of
// the row must end before the right border.
constexpr int kCopyRowRoom = kCopyWidth - 1 - kTextCol;
constexpr int kMsgRoom = 78;
constexpr uint32_t kCopyChunk = 64 * 1024;
constexpr int kErrorCol = 0, kErrorRow = 21;  // just above the message line
constexpr int kNoMemoryCode = 8;

const char* const kNoMemory = "Cannot allocate more memory ... Press any key to continue";
const char* const kOwnFile = "DISK Kiv's own file (catalog or settings) is left alone ... Press any key";

// Cuts the text to the room on the line and waits for a key, so nothing goes on until the user has
// seen it.
void notice(const std::string& text) {
  msg_line(text.substr(0, kMsgRoom).c_str());
  key_wait();
  msg_line("");
}

// Waits for y or n (or Esc when allowed): 'Y', 'N' or 27.
int ask_yes_no(bool esc) {
  for (;;) {
    const int k = key_wait();
    if (k == 'y' || k == 'Y') return 'Y';
    if (k == 'n' || k == 'N') return 'N';
    if (esc && k == 27) return 27;
  }
}

// Null when the index lies outside the table, as it does for an empty listing.
ListingEntry* selected_entry() {
  DirBrowser& s = dir_state;
  if (s.selected < 0 || s.selected >= static_cast<int>(s.table.size())) return nullptr;
  return s.table[static_cast<size_t>(s.selected)];
}

// With no hook installed no file counts as the application's own.
bool own_file(const std::string& path) { return dir_state.own_file && dir_state.own_file(path.c_str()); }

// Sub-directories and the volume label are no files to delete, copy or move;
// the catalogue open meanwhile and the settings must stay where they are.
ListingEntry* operable_entry() {
  ListingEntry* e = selected_entry();
  if (!e || (e->found.attrib & (kAttrDirectory | kAttrVolume))) {
    error_beep();
    notice("Cannot perform this operation on ITEM selected ... Press any key");
    return nullptr;
  }
  if (own_file(path_in_pattern_dir(dir_state.file_pattern, e->found.name))) {
    error_beep();
    notice(kOwnFile);
    return nullptr;
  }
  return e;
}

// Returns the window still hidden, so the caller can write its title and text before showing it.
// Null means the user has already been told.
Window* op_window(int width, int border_bg) {
  Window* w = nullptr;
  if (win_create(&w, width, kOpHeight) < 0) {
    error_beep();
    notice(kNoMemory);
    return nullptr;
  }
  win_add_shadow(w, nullptr, kShadowSide, 0, kShadowChar);
  win_add_border(w, nullptr, 's', 's', clr_black, border_bg);
  win_fill(w, nullptr, clr_black, clr_cyan, ' ');
  return w;
}

void close_window(Window*& w) {
  win_hide(w);
  win_destroy(&w);
}

bool starts_with_nocase(const std::string& text, const std::string& prefix) {
  if (text.size() < prefix.size()) return false;
  for (size_t i = 0; i < prefix.size(); ++i)
    if (std::toupper(static_cast<unsigned char>(text[i])) !=
        std::toupper(static_cast<unsigned char>(prefix[i])))
      return false;
  return true;
}

// A path whose attributes cannot be read counts as no directory, so a name that does not exist yet
// is taken as the new file's name.
bool is_directory(const std::string& path) {
  uint8_t attr = 0;
  return dos_get_attributes(path.c_str(), attr) == 0 && (attr & kAttrDirectory);
}

// The destination with what the user left out taken from the source.
std::string complete_destination(const std::string& typed, const std::string& source) {
  PatternParts d = split_pattern(typed);
  const PatternParts s = split_pattern(source);
  // A destination naming a directory copies into it under the same name.
  if (!(d.name + d.ext).empty() && is_directory(typed)) d = split_pattern(typed + "\\");
  if (d.dir.empty() && !d.drive.empty()) {
    // A drive alone stands for that drive's current directory.
    std::string cwd;
    // Clearing bit 0x20 makes the letter a capital, and A counts as 1: "c:" gives 3.
    const int drive = (d.drive[0] & ~0x20) - 'A' + 1;
    // The source's directory stands in when the drive's current one cannot be read.
    d.dir = dos_get_cwd(drive, cwd) == 0 ? "\\" + cwd : s.dir;
  }
  // Must come after the test for a drive alone. Filled in earlier, the source's drive would make a
  // bare B.TXT look like one, and the copy would go to that drive's current directory instead of
  // the source's.
  if (d.drive.empty()) d.drive = s.drive;
  if (d.dir.empty()) d.dir = s.dir;
  // Name and extension are taken over together or not at all, so a name typed without an extension
  // stays without one.
  if (d.name.empty() && d.ext.empty()) {
    d.name = s.name;
    d.ext = s.ext;
  }
  return join_pattern(d);
}

bool onto_itself(const std::string& source, const std::string& dest) {
  // Comparing the text ignores letter case; dos_same_file() is asked as well, for one file reached
  // by two different paths.
  return starts_with_nocase(dest, source) || dos_same_file(source.c_str(), dest.c_str());
}

std::string dos_error_sentence(int code) {
  switch (code) {
    case kDosErrFileNotFound: return "File not found";
    case kDosErrPathNotFound: return "Destination directory not found";
    case kDosErrTooManyFiles: return "Too many open files";
    case kDosErrAccessDenied: return "Access denied";
    case kDosErrBadDrive: return "Invalid drive";
    case kDosErrWriteProtect: return "Disk is write protected";
    case kDosErrNotReady: return "Drive not ready";
    case kNoMemoryCode: return "Not enough memory";
    default: return "DOS error " + std::to_string(code);
  }
}

// A read or write that failed part-way: the Part's terse report.
int copy_failed(int in, int out) {
  // A handle of -1 stands for a file that is not open or has already been closed.
  if (in >= 0) (void)dos_close(in);
  if (out >= 0) (void)dos_close(out);
  msg_line("");
  error_beep();
  // Keeps the five cells that "Error" covers, so the screen can be put back after the key.
  Cell saved[5];
  for (int i = 0; i < 5; ++i) saved[i] = console_get(kErrorCol + i, kErrorRow);
  cur_goto(kErrorCol, kErrorRow);
  scr_puts(kErrorCol, kErrorRow, clr_white, clr_black, "Error");
  key_wait();
  for (int i = 0; i < 5; ++i) put_cell(kErrorCol + i, kErrorRow, saved[i]);
  return -1;
}

}  // namespace

int delete_selected_file() {
  ListingEntry* e = operable_entry();
  if (!e) return -1;
  Window* w = op_window(kDeleteWidth, clr_light_red);
  if (!w) return 0;
  msg_line("");
  win_puts(w, -1, 0, clr_black, clr_light_red, "┤ DELETE FILE ├");
  win_printf(w, -1, 2, clr_white, clr_cyan, "DELETE %8.8s.%3.3s", e->name_part, e->ext_part);
  beep();
  win_puts(w, -1, 3, clr_yellow, clr_cyan, "ARE YOU SURE? <Y/N>");
  win_show(w, -1, -1, 1);
  // Esc is not taken here; the question stays until y or n.
  if (ask_yes_no(false) == 'Y') {
    const std::string path = path_in_pattern_dir(dir_state.file_pattern, e->found.name);
    if (dos_delete(path.c_str()) != 0) {
      error_beep();
      notice("Error in deleting file ... Press any key");
    }
  }
  close_window(w);
  // Also 0 when the user declined or the deletion failed: the directory is simply read again.
  return 0;
}

int copy_or_move_selected_file(int mode) {
  ListingEntry* e = operable_entry();
  if (!e) return -1;
  const bool move = mode == kMoveMode;
  const std::string source = path_in_pattern_dir(dir_state.file_pattern, e->found.name);
  // Each turn opens a new window and asks from the beginning. Answering N to the completed path
  // comes back here; the other answers leave the function.
  for (;;) {
    Window* w = op_window(kCopyWidth, clr_light_cyan);
    if (!w) return 0;
    win_puts(w, -1, 0, clr_black, clr_light_cyan, move ? "┤ MOVE FILE ├" : "┤ COPY FILE ├");
    win_printf(w, -1, 2, clr_white, clr_cyan, "%s <%8.8s.%3.3s>", move ? "MOVE" : "COPY",
               e->name_part, e->ext_part);
    win_show(w, -1, -1, 1);

    std::string dest;
    for (;;) {
      // The field is emptied for every try, so its old text goes too.
      win_puts(w, kTextCol, kTextRow, clr_white, clr_cyan,
               ("DESTINATION path> [" + std::string(kDestWidth, '_') + "]").c_str());
      msg_line("Enter 'DESTINATION PATH & Filename to copy file TO ...");
      char typed[kDestWidth + 1] = "";
      const int code = edit_field(kDestCol, kDestRow, kDestWidth, typed, kInputText);
      msg_line("");
      if (code == kFieldEsc) {
        close_window(w);
        return 0;
      }
      std::string text = typed;
      while (!text.empty() && text.back() == ' ') text.pop_back();
      // Enter on an empty field completes to the source itself, which the next test refuses, so
      // the user is asked again.
      dest = complete_destination(text, source);
      if (onto_itself(source, dest)) {
        error_beep();
        notice("Cannot COPY FILE onto itself ... Press any key");
      } else if (own_file(dest)) {
        error_beep();
        notice(kOwnFile);
      } else {
        break;
      }
    }

    std::string to = "              TO> [" + dest;
    // The row holds 65 - 1 - 3 = 61 characters. Padding to that length also wipes the 60
    // characters of the prompt and field beneath. The cut affects the display alone; dest keeps
    // its full length.
    to.resize(kCopyRowRoom, ' ');  // a long path is cut at the border
    win_puts(w, kTextCol, kTextRow, clr_white, clr_cyan, to.c_str());
    msg_line("Is TO correct? <Y/N> ... <ESC> cancels");
    beep();
    const int answer = ask_yes_no(true);
    if (answer == 'N') {
      beep();
      close_window(w);
      continue;
    }
    if (answer == 'Y') {
      const int result = copy_file(source.c_str(), dest.c_str(), mode);
      // Just the positive codes are reported here; after -1 the user has already seen a message,
      // and 0 needs none.
      if (result > 0) {
        error_beep();
        notice(dos_error_sentence(result) + " ... Press any key");
      }
    }
    close_window(w);
    msg_line("");
    return 0;
  }
}

int copy_file(const char* source, const char* destination, int mode) {
  std::vector<uint8_t> buffer(kCopyChunk);
  // Tested here too, before anything is created: creating the destination over the source would
  // empty the file about to be read.
  if (dos_same_file(source, destination)) {
    error_beep();
    notice("Cannot COPY FILE onto itself ... Press any key");
    return -1;
  }
  int in = dos_open(source, kDosRead);
  if (in < 0) return dos_last_error();
  const int32_t length = dos_file_length(in);
  (void)dos_close(in);  // opened only to learn the length

  const PatternParts d = split_pattern(destination);
  // Drive 0 is DOS's number for the current drive, used when the destination names none.
  const int drive = d.drive.empty() ? 0 : (d.drive[0] & ~0x20) - 'A' + 1;
  DosFreeSpace space{};
  if (dos_get_free_space(drive, space) != 0) return dos_last_error();
  // Widening the first factor makes the whole product 64 bits wide, so a large drive does not
  // overflow it.
  const uint64_t free_bytes = uint64_t{space.avail_clusters} * space.sectors_per_cluster *
                              space.bytes_per_sector;
  // The length is tested for being positive before the cast, which would turn a negative one into
  // a huge number.
  if (length > 0 && free_bytes < static_cast<uint64_t>(length)) {
    beep();
    notice("Not enough disk space available .. Press any key");
    return -1;
  }

  in = dos_open(source, kDosRead);
  if (in < 0) return dos_last_error();
  uint16_t date = 0, time = 0;
  // The source's date and time are fetched before copying and given to the copy at the end.
  if (dos_get_file_time(in, date, time) != 0) return copy_failed(in, -1);
  // dos_create_new() fails on an existing file, so nothing is overwritten before the user agrees;
  // dos_create() then replaces the old contents.
  int out = dos_create_new(destination);
  if (out < 0 && dos_last_error() == kDosErrFileExists) {
    error_beep();
    const std::string question = " exists .. OVERWRITE? <Y/N> ..";
    // The question is 30 characters long, which leaves 48 for the path, so a long path is cut and
    // <Y/N> stays visible.
    msg_line((std::string(destination).substr(0, kMsgRoom - question.size()) + question).c_str());
    const int answer = ask_yes_no(false);
    msg_line("");
    if (answer == 'N') {
      (void)dos_close(in);
      // Declining ends the function here, so in a move the source is kept.
      return 0;
    }
    out = dos_create(destination);
  }
  if (out < 0) {
    // The code is saved first because closing the source is another DOS call and may change the
    // last error.
    const int code = dos_last_error();
    (void)dos_close(in);
    return code;
  }

  for (;;) {
    const int32_t got = dos_read(in, buffer.data(), kCopyChunk);
    if (got < 0) return copy_failed(in, out);
    // The normal end of the file. An empty source stops here on the first turn and leaves an empty
    // copy.
    if (got == 0) break;
    // A short write is a full disk: the copy is not whole.
    if (dos_write(out, buffer.data(), static_cast<uint32_t>(got)) != got) return copy_failed(in, out);
  }
  (void)dos_close(in);  // read to its end: closing it changes nothing on disk
  // A failed close can mean data that did not reach the disk, so it counts as a failed copy. Both
  // handles are given up by now, hence the two -1.
  if (dos_close(out) != 0) return copy_failed(-1, -1);

  // The copy is opened again to set its date and time after the last write is finished, so that
  // writing cannot stamp it anew.
  out = dos_open(destination, kDosWrite);
  if (out < 0 || dos_set_file_time(out, date, time) != 0 || dos_close(out) != 0)
    return copy_failed(out, -1);
  // The source is deleted last, when the copy is complete, closed and dated; each failure above
  // returns with the source still in place. If the deletion itself fails, both files exist and the
  // answer is -1.
  if (mode == kMoveMode && dos_delete(source) != 0) {
    error_beep();
    notice("File copied, but the source could not be deleted ... Press any key");
    return -1;
  }
  return 0;
}

}  // namespace kiv
