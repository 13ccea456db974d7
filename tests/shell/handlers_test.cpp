/*
 * Tests what the user sees and what is left behind when a drive or printer error interrupts the
 * program, and when break is pressed. critical_error_handler shows its message in the message line
 * window, waits for abort, retry or ignore, and returns the choice, except that abort ends the
 * program. Some tests call it directly with a code; others install it and provoke the error
 * through a drive whose host directory does not exist yet.
 */
#include <cstring>
#include <string>

#include "platform/critical.h"
#include "shell/handlers.h"
#include "shell_fixture.h"

namespace kiv {
namespace {

using Handlers = ShellTest;

TEST_F(Handlers, EachErrorCodeShowsItsMessageAndRetryClearsTheLine) {
  const struct {
    int code;
    const char* message;
  } cases[] = {
      {0, "Write protect error... Please correct, │<A>bort│<R>etry│<I>gnore│"},
      {2, "Drive not ready... Please correct, │<A>bort│<R>etry│<I>gnore│"},
      {9, "Printer out of paper... Please correct, │<A>bort│<R>etry│<I>gnore│"},
      {12, "General failure... Please correct,│<A>bort│<R>etry│<I>gnore│"},
      {13, nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.code);
    // The window is shown first so that the handler has a banner to write over and a window to
    // take away.
    win_show(session.windows.msgline.win, 0, kMsgLineTop, 1);
    std::string shown;
    steps({[&] {
      shown = console_memory_row_text(23);
      press("x?R");  // other keys are read past
    }});
    video_state.bios_writes = 1;
    EXPECT_EQ(critical_error_handler(0, c.code, nullptr), kCritRetry);
    if (c.message) {
      // The message starts in the second column. A blank stands before it, so byte offset and
      // column agree at 1.
      EXPECT_EQ(shown.find(c.message), 1u) << shown;
    } else {
      EXPECT_NE(shown.find("DISK Kiv"), std::string::npos);  // the banner, untouched
    }
    EXPECT_EQ(video_state.bios_writes, 1);
    // Level 0 means hidden: the handler takes the whole window away, and its three rows become
    // blank.
    EXPECT_EQ(session.windows.msgline.win->level, 0);
    for (int r = 22; r < 25; ++r) {
      EXPECT_EQ(console_memory_row_text(r), std::string(80, ' '));
      EXPECT_EQ(console_memory_attr(40, r), 0x00);
    }
  }
  EXPECT_STREQ(critical_error_message(1), "Unknown unit... Please correct, │<A>bort│<R>etry│<I>gnore│");
  EXPECT_EQ(critical_error_message(-1), nullptr);
}

TEST_F(Handlers, IgnoreKeepsTheVideoOption) {
  // Set to 1 so that both halves show: the option is off while the handler waits, and back on when
  // it returns.
  video_state.bios_writes = 1;
  int during = -1;
  steps({[&] {
    during = video_state.bios_writes;
    press("i");
  }});
  EXPECT_EQ(critical_error_handler(0, kCritWriteProtect, nullptr), kCritIgnore);
  EXPECT_EQ(during, 0);
  EXPECT_EQ(video_state.bios_writes, 1);
}

TEST_F(Handlers, RetryAfterTheDirectoryAppearsCarriesOn) {
  install_critical_handler();
  // The host directory is missing, which makes the drive answer as not ready until the step
  // creates it.
  dos_map_drive('A', host("floppy").string());
  std::string message;
  steps({[&] {
    message = console_memory_row_text(23);
    std::filesystem::create_directory(host("floppy"));
    press("r");
  }});
  EXPECT_EQ(dos_mkdir("A:\\CAT"), 0);
  EXPECT_NE(message.find("Drive not ready... Please correct"), std::string::npos);
  EXPECT_TRUE(std::filesystem::is_directory(host("floppy/CAT")));
  // Pairs with the install above, so that the handler is not left in place for later tests.
  dos_critical_reset();
}

TEST_F(Handlers, ACatalogueOnADriveNotReadyIsMadeOnceTheDiskIsIn) {
  install_critical_handler();
  dos_map_drive('A', host("floppy").string());
  std::strcpy(session.settings.data_path, "A:");
  std::strcpy(session.settings.db_base_path, "A:\\kivdat");
  std::string asked;
  // Three waits in a row: the drive error, then, after the retry, the notice that no file is
  // there, and last the offer to create it.
  steps({[&] {
           asked = console_memory_row_text(23);
           std::filesystem::create_directory(host("floppy"));
           press("r");
         },
         [] { EXPECT_TRUE(on_screen("File not found ..")); press(" "); },
         [] { EXPECT_TRUE(on_screen("A:\\kivdat.db does not exist.")); press("y"); }});
  EXPECT_EQ(catalog_check(), 0);
  EXPECT_NE(asked.find("Drive not ready... Please correct, │<A>bort│<R>etry│<I>gnore│"), std::string::npos);
  EXPECT_TRUE(pending.empty());
  EXPECT_TRUE(std::filesystem::exists(host("floppy/KIVDAT.DB")));
  dos_critical_reset();
}

TEST_F(Handlers, AbortClosesTheCatalogueFirstSoItsRecordsSurvive) {
  std::strcpy(session.settings.data_path, "C:\\START");
  std::strcpy(session.settings.db_base_path, "C:\\START\\kivdat");
  ASSERT_EQ(catalog_create(), 0);
  // The child adds 30 records without closing the catalogue and then aborts. Exit code 255 is the
  // abort, 1 a failure in the preparation, 2 a handler that returned. The parent then opens the
  // same files to see whether the records reached them.
  EXPECT_EXIT(
      {
        install_critical_handler();
        if (catalog_open() != 0) std::exit(1);
        CatalogFields& f = catalog_fields();
        for (int i = 1; i <= 30; ++i) {
          f.reset();
          put(f.diskno, std::to_string(i));
          std::strcpy(f.header, "H");
          if (db_add(session.catalog_db, nullptr, field_buffers()) != kDbSuccess) std::exit(1);
        }
        console_memory_push_text("a");
        dos_critical_error(0, kCritNotReady);
        std::exit(2);  // not reached
      },
      ::testing::ExitedWithCode(255), "");
  ASSERT_EQ(catalog_open(), 0);
  EXPECT_EQ(count_records(), 30);
  EXPECT_TRUE(db_check(session.catalog_db).ok());
  catalog_close();
}

TEST_F(Handlers, BreakOnlyBeeps) {
  const int bells = console_memory_bells();
  ctrl_c_handler();
  EXPECT_GT(console_memory_bells(), bells);
  EXPECT_EQ(install_break_handler(), -1);  // installed: start-up goes on
  console_set_break_handler(nullptr);
}

}  // namespace
}  // namespace kiv
