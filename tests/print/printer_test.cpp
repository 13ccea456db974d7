/*
 * Checks the print layer from profile selection down to the bytes that reach the device. Output
 * goes through the device functions held in prn_state: PrinterOutput leaves the scripted printer
 * there, so a test can fail a chosen send or poll, while DeviceRun installs the platform's
 * functions and reads the resulting file. Keys are queued beforehand or pushed by the on_key_wait
 * handler, which runs while a window waits and can look at the screen first. After Esc a run
 * prints nothing more until prn_start_run begins another.
 */
#include <signal.h>
#include <sys/resource.h>

#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>

#include "printer_fixture.h"

namespace kiv {
namespace {

// The expected codes of one profile, in the order current_codes() returns them. The two lists are
// compared index by index, so a role added or moved in one has to change in both.
struct ProfileCase {
  int type;
  const char* name;
  std::string codes[12];  // the nine role codes, then script on/off and line spacing
};

// Each entry stands at the index equal to its type, because the fallback test looks names up by
// printer type. An empty code is a role the profile has no bytes for.
const ProfileCase kProfileCases[] = {
    {0, "Epson Compatible",
     {"\x1B\x57\x31", "\x1B\x57\x30", "\x1B\x0F", "\x1B\x12", "\x1B\x47", "\x1B\x48",
      "\x1B\x2D\x31", "\x1B\x2D\x30", "\x1B\x40", "\x1B\x53\x31", "\x1B\x54", "\x1B\x41\x06"}},
    {1, "Brother M-1409",
     {"\x1B\x57\x31", "\x1B\x57\x30", "\x0F", "\x12", "\x1B\x47", "\x1B\x48", "\x1B\x2D\x31",
      "\x1B\x2D\x30", "\x1B\x40", "\x1B\x53\x31", "\x1B\x54", "\x1B\x41\x06"}},
    {2, "Tandy DMP200",
     {"\x1B\x0E", "\x1B\x0F", "\x1B\x14", "\x1B\x13", "\x1B\x1F", "\x1B\x20", "\x0F", "\x0E",
      "\x1B\x13", "", "", ""}},
    {3, "Toshiba P321/351",
     {"\x1B\x21", "\x1B\x22", "\x1B\x5B", "\x1B\x5D", "\x1B\x4B\x02", "\x1B\x4D", "\x1B\x49\x31",
      "\x1B\x4A\x30", "\x1B\x1A\x49", "", "", ""}},
};

// Copies the codes into strings of its own, so one profile's codes can be held while another is
// selected, as the Epson to Tandy test does.
std::array<std::string, 12> current_codes() {
  const PrinterCodes& c = prn_state.codes;
  return {c.wide_on,      c.wide_off,      c.condensed_on, c.condensed_off,
          c.bold_on,      c.bold_off,      c.underline_on, c.underline_off,
          c.reset,        c.script_on,     c.script_off,   c.line_spacing};
}

class PrinterOutput : public PrinterTest {};

TEST_F(PrinterOutput, EachProfileLoadsItsOwnCodesWhicheverWasSelectedBefore) {
  // Runs all 16 ordered pairs, a profile after itself included. A code left from the earlier
  // selection, such as Epson's script codes under Tandy, fails at its index; the label goes from 1
  // to 2 so that an unchanged label shows too.
  for (const ProfileCase& before : kProfileCases)
    for (const ProfileCase& after : kProfileCases) {
      select_printer(before.type, 1);
      select_printer(after.type, 2);
      SCOPED_TRACE(std::string(before.name) + " -> " + after.name);
      EXPECT_STREQ(prn_state.name, after.name);
      EXPECT_EQ(session.settings.printer_type, after.type);
      EXPECT_EQ(session.settings.label_type, 2);
      const auto codes = current_codes();
      for (int i = 0; i < 12; ++i) EXPECT_EQ(codes[static_cast<size_t>(i)], after.codes[i]) << "code " << i;
    }
}

TEST_F(PrinterOutput, EpsonToTandyChangesEveryRoleCode) {
  select_printer(kPrnEpson, 0);
  const auto epson = current_codes();
  select_printer(kPrnTandy, 0);
  const auto tandy = current_codes();
  // The last three Tandy codes are empty while Epson's are not, so selecting Tandy has to clear
  // script and line spacing rather than leave them standing.
  for (size_t i = 0; i < 12; ++i) EXPECT_NE(epson[i], tandy[i]) << "code " << i;
}

TEST_F(PrinterOutput, TypesOutOfRangeFallBackToProfileZero) {
  struct Case {
    int printer, label, want_printer, want_label;
  };
  // An unknown printer takes the label down with it: 7 with label 3 gives 0 and 0, though 3 is a
  // label in range. A bad label alone leaves the printer: 2 with 9 gives 2 and 0.
  const Case cases[] = {{7, 3, 0, 0}, {-1, 2, 0, 0}, {2, 9, 2, 0}, {3, -1, 3, 0}, {3, 5, 3, 5}};
  for (const Case& c : cases) {
    // Starts from a selection in which neither value is 0, so a call that ignored bad values would
    // leave 3 and 4 behind and be caught.
    select_printer(kPrnToshiba, 4);
    select_printer(c.printer, c.label);
    EXPECT_EQ(session.settings.printer_type, c.want_printer) << c.printer << "/" << c.label;
    EXPECT_EQ(session.settings.label_type, c.want_label) << c.printer << "/" << c.label;
    EXPECT_STREQ(prn_state.name, kProfileCases[c.want_printer].name);
  }
}

TEST_F(PrinterOutput, StatusLineShowsPrinterAndLabelNamesAndBlanksRowZero) {
  Window* backdrop = make_window(session.windows.backdrop, 80, 21);
  win_show(backdrop, 0, 1, 1);
  // Puts text on row 0 first, since blanking an empty row would prove nothing.
  scr_puts(0, 0, clr_black, clr_light_cyan, "Current mode=COUNT");
  select_printer(kPrnToshiba, 3);
  EXPECT_EQ(row(0), std::string(80, ' '));
  // An attribute is background * 16 + foreground; here both are light cyan.
  EXPECT_EQ(attr(0, 0), clr_light_cyan * 16 + clr_light_cyan);
  EXPECT_EQ(text(3, 1, 74), "┤ Selected printer is Toshiba P321/351     ▓▓▓ Label= 2-3/4 x 1-15/16  ├──");
  EXPECT_EQ(attr(3, 1), clr_white * 16 + clr_black);
}

TEST_F(PrinterOutput, StringsRepeatsAndLinesGoOutByteForByte) {
  prn_start_run();
  ASSERT_EQ(prn_string("Disk#"), 0);
  ASSERT_EQ(prn_string(""), 0);
  ASSERT_EQ(prn_repeat(3, '='), 0);
  // A count of zero or less prints nothing and still succeeds, so a computed padding may come out
  // negative.
  ASSERT_EQ(prn_repeat(0, '-'), 0);
  ASSERT_EQ(prn_repeat(-4, '-'), 0);
  ASSERT_EQ(prn_line_end(), 0);
  prn_append("%-5s|", "ab");
  prn_append("%3d", 7);
  ASSERT_EQ(prn_buffered_line(), 0);
  EXPECT_TRUE(prn_state.line_buffer.empty());
  ASSERT_EQ(prn_buffered_line(), 0);  // an empty buffer is an empty line
  EXPECT_EQ(printer.paper, "Disk#===\r\nab   |  7\r\n\r\n");
  // The count starts at 1 and grows with the three line ends; strings and repeats leave it alone.
  EXPECT_EQ(prn_state.line, 4);
}

TEST_F(PrinterOutput, LineEndThatReachesLineSixtyFeedsANewPage) {
  prn_start_run();
  for (int i = 0; i < 58; ++i) ASSERT_EQ(prn_line_end(), 0);
  EXPECT_EQ(prn_state.line, 59);
  EXPECT_EQ(printer.paper.find('\f'), std::string::npos);
  ASSERT_EQ(prn_line_end(), 0);
  EXPECT_EQ(printer.paper.substr(printer.paper.size() - 3), "\r\n\f");
  EXPECT_EQ(prn_state.line, 1);
  EXPECT_EQ(prn_state.page, 2);
  for (int i = 0; i < 59; ++i) ASSERT_EQ(prn_line_end(), 0);
  EXPECT_EQ(prn_state.page, 3);
  EXPECT_EQ(std::count(printer.paper.begin(), printer.paper.end(), '\f'), 2);
  ASSERT_EQ(prn_form_feed(), 0);
  EXPECT_EQ(prn_state.page, 4);
  EXPECT_EQ(prn_state.line, 1);
}

TEST_F(PrinterOutput, BusyPrinterIsPolledWithoutAWindow) {
  printer.statuses = {kPrnSelected, kPrnSelected, kPrnSelected, kPrnNotBusy | kPrnSelected};
  on_key_wait([] { FAIL() << "a busy printer asked the user"; });
  ASSERT_EQ(prn_string("OK"), 0);
  EXPECT_EQ(printer.paper, "OK");
  // Three busy answers, the fourth that lets 'O' go, and one more poll before 'K'.
  EXPECT_EQ(printer.polls, 5);
}

TEST_F(PrinterOutput, FailingPrinterAsksAndEnterRetriesWithoutLosingOrDoublingAByte) {
  // The third byte, 'C', meets the failure. The device keeps it and prints it at the next ready
  // poll, so sending it again after Enter would give "ABCCD" and discarding it "ABD".
  printer.fail_at_send = 2;
  printer.statuses = {kPrnReady, kPrnReady, kPrnReady, kPrnOutOfPaper};  // still out at the first retry
  int windows = 0;
  on_key_wait([&] {
    ++windows;
    EXPECT_EQ(text(10, 7, 40).substr(0, 1), " ");  // shadow column
    EXPECT_NE(row(8).find("Printer NOT READY .."), std::string::npos);
    EXPECT_NE(row(11).find("<ESC> to Abort    <ENTER> continue"), std::string::npos);
    EXPECT_EQ(text(11, 10, 39), "├─────────────────────────────────────┤");
    console_memory_push_code('x');  // refused
    console_memory_push_code(13);
    on_key_wait(nullptr);
  });
  ASSERT_EQ(prn_string("ABCD"), 0);
  EXPECT_EQ(windows, 1);
  EXPECT_EQ(printer.paper, "ABCD");
  EXPECT_EQ(row(8).find("NOT READY"), std::string::npos);  // hidden again
  // Closing has to free the window's slot as well as hide it: nothing but the background may stay
  // in the table.
  for (const auto& w : win_state.table) EXPECT_TRUE(w == nullptr || w.get() == win_background());
}

TEST_F(PrinterOutput, OneEscAtNotReadyEndsTheRestOfTheRun) {
  printer.fail_at_send = 1;
  // Two ready polls let 'A' out and 'B' try; the third, after the failed send of 'B', brings up
  // the window that the queued Esc answers.
  printer.statuses = {kPrnReady, kPrnReady, kPrnIoError};
  console_memory_push_code(27);
  EXPECT_EQ(prn_string("ABC"), -1);
  on_key_wait([] { FAIL() << "asked again after Esc"; });
  // The refusal is remembered: these calls return -1 without another question, so a report can
  // stop at whichever result it checks next.
  EXPECT_EQ(prn_line_end(), -1);
  EXPECT_EQ(prn_form_feed(), -1);
  EXPECT_EQ(prn_repeat(5, ' '), -1);
  EXPECT_EQ(printer.paper, "A");
  EXPECT_EQ(printer.discards, 1);  // the byte the user gave up does not start the next run
  prn_start_run();
  // Had 'B' not been discarded, the first ready poll of this run would have printed it and given
  // "ABZ".
  ASSERT_EQ(prn_string("Z"), 0);
  EXPECT_EQ(printer.paper, "AZ");
}

TEST_F(PrinterOutput, NotReadyBeforeTheFirstByteAndEscSendsNothing) {
  printer.statuses = {kPrnSelected | kPrnTimeout};
  console_memory_push_code(27);
  EXPECT_EQ(prn_wait_ready(), -1);
  // The Esc given to prn_wait_ready covers this byte too; no key is queued for a second window.
  EXPECT_EQ(prn_char('A'), -1);
  EXPECT_EQ(printer.paper, "");
  EXPECT_EQ(printer.sends, 0);
}

TEST_F(PrinterOutput, AbortKeysBetweenRecords) {
  struct Case {
    int key;
    int result;
  };
  const Case cases[] = {{27, -1}, {';', -1}, {'[', -1}, {'{', -1},
                        {'x', 0},  {13, 0},   {' ', 0},  {kKeyF1, 0}, {kKeyAltS, 0}};
  for (const Case& c : cases) {
    printer.paper.clear();
    // A new run for each case, so an abort in one does not carry over to the next.
    prn_start_run();
    console_memory_push_code(c.key);
    // A key that does not abort is taken as well, so it cannot answer a later window by accident.
    // An abort leaves its mark and a page end on the paper.
    EXPECT_EQ(check_user_abort(), c.result) << c.key;
    EXPECT_EQ(console_memory_keys_left(), 0u) << "key " << c.key << " not consumed";
    EXPECT_EQ(printer.paper, c.result ? "-Aborted by user-\f" : "") << c.key;
  }
  printer.paper.clear();
  EXPECT_EQ(check_user_abort(), 0);  // no key waiting
  EXPECT_EQ(printer.paper, "");
}

TEST_F(PrinterOutput, ReadyWindowAnswersEnterOrEscAndRefusesOtherKeys) {
  struct Case {
    std::vector<int> keys;
    int result;
    int beeps_at_least;
  };
  // The least number of beeps is one for the window and one for each refused key: 'a' and F1
  // before Enter make 3. Esc comes back as 27 here, not as the -1 of the printing calls.
  const Case cases[] = {{{13}, 0, 1}, {{27}, 27, 1}, {{'a', kKeyF1, 13}, 0, 3}, {{'y', 27}, 27, 2}};
  for (const Case& c : cases) {
    const int bells_before = console_memory_bells();
    bool seen = false;
    // Queues all but the last key. The window refuses these, finds none left and so runs the
    // handler below, which checks the screen before it gives the accepted key.
    for (size_t i = 0; i + 1 < c.keys.size(); ++i) console_memory_push_code(c.keys[i]);
    on_key_wait([&] {
      seen = true;
      EXPECT_NE(row(3).find("Please Ready Your Printer .."), std::string::npos);
      EXPECT_EQ(text(31, 5, 39), "├─────────────────────────────────────┤");
      EXPECT_NE(row(6).find("<ESC> to Abort    <ENTER> continue"), std::string::npos);
      EXPECT_EQ(attr(40, 3), clr_light_cyan * 16 + clr_black);
      console_memory_push_code(c.keys.back());
      on_key_wait(nullptr);
    });
    EXPECT_EQ(ask_printer_ready(), c.result);
    // Without this, a call that returned before waiting for a key would skip the checks in the
    // handler unnoticed.
    EXPECT_TRUE(seen);
    EXPECT_GE(console_memory_bells() - bells_before, c.beeps_at_least);
    EXPECT_EQ(row(3).find("Please Ready"), std::string::npos);
    for (const auto& w : win_state.table) EXPECT_TRUE(w == nullptr || w.get() == win_background());
  }
}

TEST_F(PrinterOutput, ProgressLinesSpinThroughFourCharacters) {
  Window* progress = make_window(session.windows.progress, 31, 6);
  Window* index_build = make_window(session.windows.index_build, 41, 8);
  win_show(progress, 5, 4, 1);
  win_show(index_build, 20, 12, 1);
  const char* spins[] = {"\\", "|", "/", "-", "\\"};
  for (int i = 0; i < 5; ++i) {
    show_records_printed(i + 1);
    // The number follows one blank in a field of four, so 1 stands behind four blanks in all; a
    // longer number widens the field instead of being cut.
    EXPECT_EQ(text(5 + 2, 5, 26), std::string("Record(s) printed [") + spins[i] + "]    " + std::to_string(i + 1));
    EXPECT_EQ(attr(10, 5), clr_light_cyan * 16 + clr_red);
  }
  show_processing_record(1234567);
  // This line has a spinner of its own: the fifth record above left the other at the backslash, so
  // a shared one would show the bar here.
  EXPECT_EQ(text(20 + 6, 12 + 5, 29), "[\\] Processing Record 1234567");
  show_processing_record(8);
  EXPECT_EQ(text(20 + 6, 12 + 5, 29), "[|] Processing Record       8");
}

// The platform's printer device behind the same operations: a full disk,
// then the user frees it and presses Enter.
TEST_F(PrinterOutput, RealDeviceRetriesTheKeptByteOnce) {
  prn_state.device_status = printer_status;
  prn_state.device_send = printer_send;
  prn_state.device_discard = printer_discard_kept;
  prn_state.device_flush = printer_flush;
  const auto dir = std::filesystem::path(::testing::TempDir()) /
                   ("kiv_prn_" + std::to_string(std::random_device{}()));
  std::filesystem::create_directories(dir);
  const std::string out = (dir / "out.prn").string();
  printer_set_device(out);
  ASSERT_EQ(prn_string("AB"), 0);
  printer_set_device("/dev/full");
  on_key_wait([&] {
    printer_set_device(out);
    console_memory_push_code(13);
    on_key_wait(nullptr);
  });
  ASSERT_EQ(prn_string("CD"), 0);
  ASSERT_EQ(prn_line_end(), 0);
  // Ends the run before the file is read, since bytes may still be waiting in a buffer.
  ASSERT_EQ(prn_end_run(0), 0);
  std::ifstream in(out, std::ios::binary);
  std::stringstream got;
  got << in.rdbuf();
  // "AB" was printed before the change of device and "CD" met the failing one. Each appears once,
  // so neither the changes of device nor the retry may cut the file, drop a byte or repeat one.
  EXPECT_EQ(got.str(), "ABCD\r\n");
  printer_reset();
  std::filesystem::remove_all(dir);
}


// The record counter of a run goes past what 16 bits hold, in the counter and
// in the progress line.
TEST_F(PrinterOutput, RecordCounterCountsPast32767) {
  Window* progress = make_window(session.windows.progress, 31, 6);
  win_show(progress, 5, 4, 1);
  set_record_counter(32767);
  // Shows the number it holds, then adds one: the first call shows 32767 with the backslash, the
  // second 32768 with the bar, and the counter ends at 32769.
  count_record();
  count_record();
  EXPECT_EQ(record_counter(), 32769);
  EXPECT_NE(row(5).find("Record(s) printed [|] 32768"), std::string::npos) << row(5);
  set_record_counter(100000);
  EXPECT_EQ(record_counter(), 100000);
}

// A run on the platform's device, in a fresh file of a scratch directory.
class DeviceRun : public PrinterOutput {
 protected:
  void SetUp() override {
    // The base goes first: it resets prn_state and installs the scripted printer, which the lines
    // below then replace.
    PrinterOutput::SetUp();
    prn_state.device_status = printer_status;
    prn_state.device_send = printer_send;
    prn_state.device_flush = printer_flush;
    prn_state.device_discard = printer_discard_kept;
    dir_ = std::filesystem::path(::testing::TempDir()) /
           ("kiv_run_" + std::to_string(::getpid()) + "_" + std::to_string(std::random_device{}()));
    std::filesystem::create_directories(dir_);
  }
  void TearDown() override {
    printer_reset();
    std::filesystem::remove_all(dir_);
    PrinterOutput::TearDown();
  }
  // The same n gives the same path, so a test that compares the files of several runs has to pass
  // a different number for each.
  std::string fresh_device(int n) {
    const std::string path = (dir_ / ("out" + std::to_string(n) + ".prn")).string();
    printer_set_device(path);
    return path;
  }
  // A file that cannot be opened reads as an empty string, so a run that failed before its first
  // byte matches the empty prefix whether or not its file exists.
  static std::string read(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream got;
    got << in.rdbuf();
    return got.str();
  }
  // A short report: lines, a repeat, a page end in the middle and a last
  // line without its end; the run's result.
  static int run() {
    prn_start_run();
    for (int i = 0; i < 6; ++i) {
      prn_append("line %d of the run", i);
      if (prn_buffered_line() < 0) return -1;
      if (i == 2 && (prn_repeat(5, '=') < 0 || prn_form_feed() < 0)) return -1;
    }
    if (prn_string("-End of report-") < 0) return -1;
    return prn_end_run(0);
  }
  std::filesystem::path dir_;
};

// The file may grow to `limit` bytes; a write past it fails as a full
// device does, until the user has made room.
struct FileSizeLimit {
  rlimit before{};
  void (*old_handler)(int);
  explicit FileSizeLimit(rlim_t limit) {
    // The default action of SIGXFSZ ends the process; once it is ignored, a write past the limit
    // returns an error instead.
    old_handler = ::signal(SIGXFSZ, SIG_IGN);
    ::getrlimit(RLIMIT_FSIZE, &before);
    set(limit);
  }
  // Changes the soft limit and keeps the hard one, because an ordinary user could not raise a
  // lowered hard limit again.
  void set(rlim_t limit) const {
    rlimit l = before;
    l.rlim_cur = limit;
    EXPECT_EQ(::setrlimit(RLIMIT_FSIZE, &l), 0);
  }
  // Puts back the saved limits whatever the current ones are, so the key handler, the loop and the
  // destructor can each call it.
  void lift() const { EXPECT_EQ(::setrlimit(RLIMIT_FSIZE, &before), 0); }
  // Lifts the limit before the signal gets its old handler back, so a write in between cannot end
  // the process.
  ~FileSizeLimit() {
    lift();
    ::signal(SIGXFSZ, old_handler);
  }
};

TEST_F(DeviceRun, FailureAtEveryByteOffsetLosesAndDoublesNothing) {
  printer_set_buffer_size(16);  // many pieces in one run
  fresh_device(0);
  ASSERT_EQ(run(), 0);
  // The output of an unhindered run is the measure for the others. Its six lines alone take 17
  // characters and a two-byte end each, 114 bytes, so the length check below holds.
  const std::string whole = read(printer_device());
  ASSERT_GT(whole.size(), 100u);
  for (size_t offset = 0; offset < whole.size(); ++offset) {
    for (const bool retry : {true, false}) {
      SCOPED_TRACE("fails at byte " + std::to_string(offset) + (retry ? ", Enter" : ", Esc"));
      // Offset 0 uses files 1 and 2, offset 1 uses 3 and 4: no two runs share a file, and 0 stays
      // the reference.
      const std::string path = fresh_device(static_cast<int>(offset) * 2 + retry + 1);
      // A write that crosses the limit stores what still fits. With 16-byte pieces and offset 20,
      // the first goes out whole and the second leaves 4 bytes in the file; its other 12 must
      // follow after Enter or be dropped after Esc.
      FileSizeLimit limit(offset);
      int windows = 0;
      on_key_wait([&] {
        ASSERT_NE(row(8).find("Printer NOT READY .."), std::string::npos);
        ++windows;
        if (retry) limit.lift();  // the user made room
        console_memory_push_code(retry ? 13 : 27);
      });
      const int result = run();
      // The handler refers to locals of this iteration, so it has to go before they do.
      on_key_wait(nullptr);
      // Lifted before the checks, since the limit holds for each file the process writes, not just
      // the printer's.
      limit.lift();
      EXPECT_EQ(windows, 1);
      if (retry) {
        EXPECT_EQ(result, 0);
        EXPECT_EQ(read(path), whole);
      } else {
        EXPECT_EQ(result, -1);
        EXPECT_EQ(read(path), whole.substr(0, offset));
      }
    }
  }
}

// What an earlier run left with the device is on paper before the user is
// asked to ready the printer for the next.
TEST_F(DeviceRun, ThePrinterReadyWindowComesAfterTheBytesBeforeIt) {
  const std::string path = fresh_device(0);
  prn_start_run();
  // No prn_end_run follows, so these bytes are still buffered when the window is asked for.
  ASSERT_EQ(prn_string("left over"), 0);
  std::string on_paper;
  on_key_wait([&] {
    // Read while the window waits; a read after ask_printer_ready returned could not tell whether
    // the bytes went out before the question or after it.
    on_paper = read(path);
    console_memory_push_code(13);
    on_key_wait(nullptr);
  });
  EXPECT_EQ(ask_printer_ready(), 0);
  EXPECT_EQ(on_paper, "left over");
}

// A file or pipe gets the run in large pieces; a character device, which a
// person may be watching print, gets every line as it ends.
TEST_F(DeviceRun, LinesAreWrittenOneByOneOnlyToACharacterDevice) {
  struct Case {
    const char* device;
    long writes;
  };
  // On the character device six line ends, the page end and the run's end make 8. The five '='
  // share the write of the page end, and the closing line goes out with the run's end.
  const Case cases[] = {{"", 2}, {"/dev/null", 8}};  // the page end, then the run's end; each line end
  for (const Case& c : cases) {
    SCOPED_TRACE(c.device[0] ? c.device : "a file");
    if (c.device[0]) {
      printer_set_device(c.device);
    } else {
      fresh_device(0);
    }
    const long before = printer_writes();
    ASSERT_EQ(run(), 0);
    EXPECT_EQ(printer_writes() - before, c.writes);
  }
}

}  // namespace
}  // namespace kiv
