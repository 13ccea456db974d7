#include "browse_fixture.h"

namespace kiv {
namespace {

using ThumbSearch = BrowseTest;

struct SearchCase {
  int mode;
  const char* typed;
  bool closest;          // the exact-or-closest question comes up
  const char* expected;  // the record on display
};

TEST_F(ThumbSearch, ExactAndClosestMatchInEachMode) {
  const SearchCase cases[] = {
      {kThumbDiskTray, "3\r2\r", false, "3/2/H"},
      {kThumbDiskTray, "4\r2\r", true, "5/2/H"},
      // Typed in lower case; the key stored in upper case is found exactly.
      {kThumbCategory, "util\r", false, "1/1/H"},
      {kThumbCategory, "V\r", true, "5/2/H"},
      {kThumbSubject, "arcade\r", false, "7/1/H"},
      {kThumbSubject, "C\r", true, "1/1/H"},
      {kThumbFilename, "readme.txt\r", false, "1/1/README.TXT"},
      {kThumbFilename, "Q\r", true, "1/1/README.TXT"},
      // Blank: the closest key is a diskette header, stepped over to the
      // first file.
      {kThumbFilename, "\r", true, "7/1/PACMAN.EXE"},
      // A full-width category.
      {kThumbCategory, "UTILITIESXXXXXX\r", true, "5/2/H"},
  };
  add_fixture();
  for (const SearchCase& c : cases) {
    SCOPED_TRACE(c.typed);
    std::deque<std::function<void()>> script;
    script.push_back([&] { keys(c.typed); });
    if (c.closest)
      script.push_back([&] {
        EXPECT_TRUE(message_has("Exact MATCH not found .... Display Closest MATCH? <Y/N>"));
        keys("xY");  // x is refused
      });
    script.push_back([&] {
      EXPECT_EQ(on_display(), c.expected);
      EXPECT_TRUE(message_has("│<E>dit │<D>elete │<N>ext│<M>atch│<P>revious│p<R>int│<Home>│<End>│<ESC> cancel"));
      EXPECT_EQ(row(0).rfind("Current mode=THUMB│", 0), 0u);
      EXPECT_NE(row(0).find("0000008 records in database"), std::string::npos);
      key(kKeyEsc);
    });
    steps(std::move(script));
    run_thumb(c.mode);
  }
}

// Ctrl-D leaves the subject field forwards, as Enter does, but asks for the
// category again.
TEST_F(ThumbSearch, CtrlDSearchesFromTheSubjectButNotFromTheCategory) {
  add_fixture();
  steps({[] {
           keys("arcade");
           key(kKeyCtrlD);
         },
         [] {
           EXPECT_EQ(on_display(), "7/1/H");
           key(kKeyEsc);
         }});
  run_thumb(kThumbSubject);

  steps({[] {
           keys("util");
           key(kKeyCtrlD);
         },
         [] {
           EXPECT_TRUE(message_has("Enter 'CATEGORY'...  <ESC> to cancel"));
           EXPECT_STREQ(catalog_fields().disk_cat, "Util");  // nothing was looked up
           key(kKeyEsc);
         }});
  run_thumb(kThumbCategory);
}

TEST_F(ThumbSearch, NoAtTheClosestMatchAsksForNewCriteria) {
  add_fixture();
  steps({[] { keys("V\r"); },
         [] { keys("n"); },
         [] {
           EXPECT_TRUE(message_has("Enter 'CATEGORY'...  <ESC> to cancel"));
           EXPECT_EQ(catalog_fields().disk_cat[0], '\0');  // the form starts empty again
           key(kKeyEsc);
         }});
  run_thumb(kThumbCategory);
}

TEST_F(ThumbSearch, PastTheLastKeyEndsTheViewerWithNothingShown) {
  add_fixture();
  steps({[] { keys("Zzz\r"); },
         [] { keys("y"); },
         [] {
           EXPECT_TRUE(message_has("BOI, EOI, or ERROR encountered ... Press any key"));
           keys(" ");
         },
         [] {
           EXPECT_TRUE(message_has("Enter 'FILENAME'"));
           key(kKeyEsc);
         }});
  run_thumb(kThumbFilename);
}

TEST_F(ThumbSearch, EmptyCatalogueRefusesEveryMode) {
  for (int mode = kThumbDiskTray; mode <= kThumbFilename; ++mode) {
    SCOPED_TRACE(mode);
    steps({[] {
      EXPECT_TRUE(message_has(
          "Database is EMPTY ... Cannot perform this service. <ESC> to continue"));
      keys("\r ");  // only Esc goes on
    }, [] { key(kKeyEsc); }});
    run_thumb(mode);
  }
}

struct EscCase {
  int mode;
  const char* before;  // typed before Esc
  const char* prompt;  // the prompt Esc is pressed at
};

TEST_F(ThumbSearch, EscAtEveryPromptClosesTheCatalogue) {
  const EscCase cases[] = {
      {kThumbDiskTray, "", "Enter 'DISK NUMBER'...  <ESC> cancel"},
      {kThumbDiskTray, "1\r", "Enter 'TRAY NUMBER' ... <ESC> cancel"},
      {kThumbCategory, "Ut", "Enter 'CATEGORY'...  <ESC> to cancel"},
      {kThumbSubject, "", "Enter 'SUBJECT'...     <ESC> to cancel"},
      {kThumbFilename, "X", "Enter 'FILENAME'...     <ESC> cancel"},
  };
  add_fixture();
  for (const EscCase& c : cases) {
    SCOPED_TRACE(c.prompt);
    std::deque<std::function<void()>> script;
    if (*c.before) script.push_back([&] { keys(c.before); });
    script.push_back([&] {
      EXPECT_TRUE(message_has(c.prompt));
      key(kKeyEsc);
    });
    steps(std::move(script));
    run_thumb(c.mode);
    EXPECT_FALSE(session.windows.disk_info.win->level > 0);
    EXPECT_FALSE(session.windows.file_heading.win->level > 0);
    EXPECT_GT(session.windows.msgline.win->level, 0);
  }
}

// Esc typed while the records are counted (the count polls now and then)
// ends the command before any criteria are asked for.
TEST_F(ThumbSearch, EscWhileCheckingTheDatabaseLeavesAtOnce) {
  add_fixture();
  std::vector<Record> files;
  for (int i = 0; i < 200; ++i) files.push_back(entry("1", "1", ("F" + std::to_string(i)).c_str(), ""));
  add(files);
  for (int mode : {kThumbDiskTray, kThumbFilename}) {
    SCOPED_TRACE(mode);
    int polls = 0;
    console_memory_set_key_source([&polls](bool polling, KeyEvent& k) {
      if (!polling || ++polls != 2) return false;
      k = KeyEvent{.bios = 0x011B, .code = kKeyEsc};
      return true;
    });
    steps({});  // any wait for a key fails the test
    run_thumb(mode);
    console_memory_set_key_source(nullptr);
    EXPECT_EQ(polls, 3);  // the Esc, then one finding nothing more: the count went no further
    EXPECT_FALSE(session.windows.disk_info.win->level > 0);
    EXPECT_GT(session.windows.msgline.win->level, 0);
  }
}

TEST_F(ThumbSearch, FileModeStartsWithoutWhatTheLastCommandLeftInItsWindows) {
  add_fixture();
  // The cataloguing leaves its last entry and comment in the shared windows.
  win_puts(session.windows.file_heading.win, 2, 3, clr_blue, clr_white, " SUB   <DIR>  12/21/26");
  win_puts(session.windows.comments.win, 1, 1, clr_black, clr_white, "an old comment");
  steps({[] {
    const Window* h = session.windows.file_heading.win;
    EXPECT_EQ(window_text(h, 15, 3, 20), std::string(20, ' '));
    // Shadow and border stay on the blanked row as on the rule's row above.
    EXPECT_EQ(window_text(h, 0, 3, 2), window_text(h, 0, 2, 2));
    EXPECT_EQ(window_text(h, h->width - 1, 3, 1), window_text(h, h->width - 1, 2, 1));
    EXPECT_EQ(window_text(session.windows.comments.win, 1, 1, 14), std::string(14, ' '));
    key(kKeyEsc);
  }});
  run_thumb(kThumbFilename);
}

TEST_F(ThumbSearch, UpInTheTrayFieldGoesBackToTheDiskNumber) {
  add_fixture();
  steps({[] { keys("9\r"); },
         [] {
           EXPECT_TRUE(message_has("Enter 'TRAY NUMBER'"));
           key(kKeyUp);
         },
         [] {
           EXPECT_TRUE(message_has("Enter 'DISK NUMBER'"));
           key(kKeyDel);  // the field keeps what was typed: clear it
           keys("7\r1\r");
         },
         [] {
           EXPECT_EQ(on_display(), "7/1/H");
           key(kKeyEsc);
         }});
  run_thumb(kThumbDiskTray);
}

TEST_F(ThumbSearch, TrayNumberWithAMinusIsSearchedAsTyped) {
  add_fixture();
  add({header("2", "-1", "MISC", "NEGATIVE", "S")});
  steps({[] { keys("2\r-1\r"); },
         [] {
           EXPECT_EQ(on_display(), "2/-1/H");
           key(kKeyEsc);
         }});
  run_thumb(kThumbDiskTray);
}

TEST_F(ThumbSearch, DamagedIndexFileShowsTheEngineErrorAndChangesNothing) {
  add_fixture();
  const std::string idx = disk.at("DATA/KIVDAT.IDX");
  std::string bytes = test::slurp(idx);
  ASSERT_GT(bytes.size(), 1024u);
  // Every tree page after the header becomes noise.
  for (size_t i = 512; i < bytes.size(); ++i) bytes[i] = static_cast<char>(0xA5);
  disk.file("DATA/KIVDAT.IDX", bytes);
  const std::string data = test::slurp(disk.at("DATA/KIVDAT.DB"));

  bool error_shown = false;
  console_memory_set_exhausted_handler([&] {
    for (int r = 0; r < 25; ++r)
      if (row(r).find("ERROR ERROR") != std::string::npos) error_shown = true;
    // Whatever is asked (a key for the error, creating the catalogue, the
    // criteria), the answer declines it.
    if (message_has("<Y/N>")) keys("n");
    else key(kKeyEsc);
  });
  (void)thumb_thru(kThumbDiskTray);
  console_memory_set_exhausted_handler(nullptr);
  EXPECT_TRUE(error_shown);
  EXPECT_EQ(session.catalog_db, nullptr);
  EXPECT_EQ(test::slurp(idx), bytes);
  EXPECT_EQ(test::slurp(disk.at("DATA/KIVDAT.DB")), data);
}

}  // namespace
}  // namespace kiv
