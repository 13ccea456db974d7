/*
 * Drives a print job from the first byte sent to the PDF on disk, with the user's keys scripted on
 * a memory console. Bytes go to printer_send, and finish_print_job ends the job, which the
 * renderer installed by the fixture turns into a PDF in the target directory. One case ends a job
 * whose target does not exist yet, the other ends one with nothing sent.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>

#include "catalog/session.h"
#include "platform/dos.h"
#include "platform/printer.h"
#include "screen/toolkit_fixture.h"
#include "shell/print_jobs.h"
#include "shell/shell.h"

namespace kiv {
namespace {

namespace fs = std::filesystem;

class PrintJobsTest : public ToolkitTest {
 protected:
  void SetUp() override {
    ToolkitTest::SetUp();
    dos_reset();
    session.reset();
    ASSERT_EQ(create_program_windows(), 0);
    // Names the directory without creating it: each case sets up as much of the path as it needs.
    dir = fs::temp_directory_path() / ("kivjobs" + std::to_string(std::random_device{}()));
    printer_set_job_renderer(render_print_job);
  }
  void TearDown() override {
    // The handler refers to locals of the test body, which are gone by now, so it is dropped
    // first.
    console_memory_set_exhausted_handler(nullptr);
    fs::remove_all(dir);
    dos_reset();
    ToolkitTest::TearDown();
  }
  fs::path dir;
};

TEST_F(PrintJobsTest, AJobWaitsForItsDirectoryAndIsDeliveredWholeAsOnePdf) {
  printer_set_pdf_target((dir / "out").string());
  fs::create_directories(dir);
  for (char c : std::string("\x1b@Tray Index Summary\r\n\x0c")) (void)printer_send(c);

  std::string first_notice, second_notice;
  // Runs when the script has no key left, which is when a notice waits, and must push a key each
  // time.
  console_memory_set_exhausted_handler([&] {
    if (first_notice.empty()) {
      first_notice = row(23);
      fs::create_directories(dir / "out");  // the user makes the directory, then retries
      console_memory_push_code(13);
    } else {
      second_notice = row(23);
      console_memory_push_code(13);
    }
  });
  finish_print_job();
  EXPECT_NE(first_notice.find("Printer NOT READY .."), std::string::npos) << first_notice;
  EXPECT_NE(second_notice.find("Printed to "), std::string::npos) << second_notice;

  int pdfs = 0;
  for (const auto& e : fs::directory_iterator(dir / "out")) {
    ++pdfs;
    std::ifstream f(e.path(), std::ios::binary);
    const std::string bytes(std::istreambuf_iterator<char>(f), {});
    EXPECT_EQ(bytes.substr(0, 5), "%PDF-");
  }
  // One file shows that the failed first try left nothing beside the delivered job.
  EXPECT_EQ(pdfs, 1);
}

TEST_F(PrintJobsTest, NothingPrintedMeansNoNoticeAndNoFile) {
  fs::create_directories(dir);
  printer_set_pdf_target(dir.string());
  finish_print_job();  // a script with no keys fails the test if a notice waits
  EXPECT_TRUE(fs::is_empty(dir));
}

}  // namespace
}  // namespace kiv
