/*
 * Runs the report menu items from the first question to the printed paper. The fixture fills the
 * catalogue and closes it again, so an item has to open it for itself, and the tests check that
 * the session's handle is null afterwards. Answers are given as steps: whenever an item waits with
 * no key queued, the next step looks at the screen and queues the reply. The paper is compared
 * with the golden files that the direct report tests use as well.
 */
#include "report_fixture.h"

namespace kiv {
namespace {

// The menu items open the catalogue themselves, as they do from the menu.
class ReportMenu : public ReportTest {
 protected:
  void SetUp() override {
    ReportTest::SetUp();
    catalog_close();
  }
  // Gives back a step and queues nothing until that step is run. Only the pointer is captured, so
  // the text must outlive the step.
  static auto type(const char* text) {
    return [text] {
      console_memory_push_text(text);
      console_memory_push_code(kKeyEnter);
    };
  }
  // The check does not stop the step: on a wrong screen the key is still queued, so the item can
  // run on to its end.
  static auto expect_then(const char* message, int key) {
    return [message, key] {
      EXPECT_TRUE(on_screen(message)) << message;
      console_memory_push_code(key);
    };
  }
};

TEST_F(ReportMenu, ItemsAskPrintAndCloseTheCatalogue) {
  struct Case {
    const char* name;
    void (*item)();
    const char* typed;
    const char* prompt;
    const char* file;
  };
  // "ga" is compared with a file whose heading says "Ga": the prompt capitalises the first letter,
  // so the report gets the value already changed.
  const Case cases[] = {
      {"tray", report_menu_tray_summary, "1", "Enter starting tray number ...", "tray_1.prn"},
      {"category", report_menu_category, "ga", "Enter 'CATEGORY' ... BLANK selects ALL", "category_ga.prn"},
      {"filename", report_menu_filename, "", "Enter Filename to search for ... BLANK selects ALL",
       "filenames_all.prn"},
  };
  for (const Case& c : cases) {
    printer.paper.clear();
    steps({[&c] {
             EXPECT_TRUE(on_screen(c.prompt)) << c.name;
             type(c.typed)();
           },
           expect_then("Please Ready Your Printer ..", kKeyEnter)});
    c.item();
    // Steps left over would mean that a question was not asked.
    EXPECT_TRUE(pending.empty()) << c.name;
    EXPECT_EQ(printer.paper, golden(c.file)) << c.name;
    EXPECT_EQ(session.catalog_db, nullptr) << c.name;
  }
}

TEST_F(ReportMenu, DetailItemRefusesABlankTrayOrDiskAndAsksAgainFromTheTray) {
  // A blank disk number leads back to the tray question, which is why two "1" answers follow the
  // second message: one for the tray, one for the disk.
  steps({expect_then("Enter tray number ... ", kKeyEnter),
         expect_then("You must enter a tray number ... Press any key", 'x'), type("1"),
         expect_then("Enter starting disk number ... ", kKeyEnter),
         expect_then("You must enter a disk number ... Press any key", 'x'), type("1"), type("1"),
         expect_then("Please Ready Your Printer ..", kKeyEnter)});
  report_menu_diskette_detail();
  EXPECT_TRUE(pending.empty());
  // No profile is selected in this test, so the Epson bytes also pin the one in force at the
  // start.
  EXPECT_EQ(printer.paper, golden("detail_1_1_epson.prn"));
  EXPECT_EQ(session.catalog_db, nullptr);
}

TEST_F(ReportMenu, EscAtAnyPromptPrintsNothing) {
  void (*const items[])() = {report_menu_diskette_detail, report_menu_tray_summary, report_menu_filename,
                             report_menu_category,        report_menu_subject,      report_menu_title};
  for (auto item : items) {
    console_memory_push_text("12");
    // Queued with the text in advance, so Esc meets the first question with "12" already in the
    // field, and that text must not start a report.
    console_memory_push_code(kKeyEsc);
    item();
    EXPECT_EQ(console_memory_keys_left(), 0u);
    // Not even a form feed, unlike Esc at the later printer prompt, where the closing lines are
    // still sent.
    EXPECT_EQ(printer.paper, "");
    EXPECT_EQ(session.catalog_db, nullptr);
  }
}

}  // namespace
}  // namespace kiv
