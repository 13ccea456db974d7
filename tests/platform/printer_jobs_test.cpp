/*
 * Checks how bytes sent to the printer become a job and what printer_job_end does with it: a PDF
 * in a directory, a PDF handed to lp, or the held bytes written to a file or device. Target,
 * renderer and pending bytes are shared state behind free functions, so each test starts with a
 * DosReset, then sets the target, sends and ends the job. When the end fails the data is kept, and
 * calling printer_job_end again is the retry.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "fixture.h"
#include "platform/hostini.h"
#include "platform/printer.h"

namespace kiv {
namespace {

using test::DosReset;
using test::TempDir;
using test::slurp;
namespace fs = std::filesystem;

// Stands in for the page renderer: the "PDF" holds the stock and the bytes.
int fake_renderer(const std::string& bytes, const std::string& stock, const std::string& path,
                  std::string& error) {
  std::FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) {
    // The text goes back through error together with -1; 0 means the file was written.
    error = "cannot create";
    return -1;
  }
  // fputs stops at a zero byte, so jobs in these tests must not contain one.
  std::fputs((stock + ":" + bytes).c_str(), f);
  std::fclose(f);
  return 0;
}

// The order of the names is unspecified; callers use the count, or the name when there is just
// one.
std::vector<std::string> files_in(const std::string& dir) {
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(dir)) names.push_back(e.path().filename().string());
  return names;
}

void send(const std::string& bytes) {
  // The status is dropped on purpose: a target that is not ready reports an error but still keeps
  // the byte, as the first test shows.
  for (char c : bytes) (void)printer_send(static_cast<unsigned char>(c));
}

TEST(PrinterJobs, PdfTargetIsNotReadyUntilItsDirectoryCanBeWrittenAndLosesNothing) {
  DosReset reset;
  TempDir t;
  // The second line names no queue, so it gives the one expected problem and the pdf target of the
  // first line stays in force.
  t.file("kivhost.ini", "PRN pdf jobs\nPRN lp\n");
  const auto problems = dos_load_host_ini(t.at("kivhost.ini"), false);
  ASSERT_EQ(problems.size(), 1u);
  EXPECT_NE(problems[0].find("needs a print queue"), std::string::npos) << problems[0];
  printer_set_job_renderer(fake_renderer);
  printer_set_job_stock("label-B");

  EXPECT_EQ(printer_status() & kPrnIoError, kPrnIoError);  // no directory yet
  // Sent while the directory is missing; these bytes must still come first in the finished file.
  send("first ");
  t.dir("jobs");
  EXPECT_EQ(printer_status(), kPrnReady);
  send("second\x0c");
  std::string message;
  ASSERT_EQ(printer_job_end(message), 0) << message;
  const auto made = files_in(t.at("jobs"));
  ASSERT_EQ(made.size(), 1u);
  EXPECT_EQ(made[0].substr(0, 4), "kiv-");
  EXPECT_EQ(slurp(t.at("jobs/" + made[0])), "label-B:first second\x0c");
  EXPECT_NE(message.find(made[0]), std::string::npos) << message;

  // The next job is a file of its own, on paper again; an empty job makes none.
  send("third");
  ASSERT_EQ(printer_job_end(message), 0);
  EXPECT_EQ(files_in(t.at("jobs")).size(), 2u);
  // Nothing was sent since the last end, so this succeeds without a new file.
  ASSERT_EQ(printer_job_end(message), 0);
  EXPECT_EQ(files_in(t.at("jobs")).size(), 2u);
}

TEST(PrinterJobs, LpGetsThePdfAsArgumentsAndAFailureKeepsTheJob) {
  DosReset reset;
  TempDir t;
  t.dir("bin");
  // A stand-in lp: records its arguments one a line, fails while "fail" exists.
  t.file("bin/lp",
         "#!/bin/sh\n"
         "for a in \"$@\"; do echo \"$a\"; done > \"" + t.at("args") + "\"\n"
         "if [ -e \"" + t.at("fail") + "\" ]; then echo 'lp: The printer or class does not exist.'; exit 1; fi\n"
         "echo 'request id is q-1 (1 file(s))'\n");
  // Without the execute bit the search through PATH would pass over the script.
  fs::permissions(t.at("bin/lp"), fs::perms::owner_all);
  // The script's directory goes in front of PATH so that it is found before a real lp; the old
  // value is put back at the end.
  const std::string old_path = std::getenv("PATH") ? std::getenv("PATH") : "";
  ::setenv("PATH", (t.at("bin") + ":" + old_path).c_str(), 1);
  t.file("fail");
  // A shell would split this at the blanks and the semicolon. The script writes one argument per
  // line, so the name must come back as a single line.
  const std::string queue = "office; rm -rf x";
  printer_set_lp_target(queue);
  printer_set_job_renderer(fake_renderer);

  send("report");
  std::string message;
  EXPECT_EQ(printer_job_end(message), -1);
  EXPECT_NE(message.find("does not exist"), std::string::npos) << message;
  const size_t at = message.find("kept in ");
  ASSERT_NE(at, std::string::npos) << message;
  // "kept in " has 8 characters, and the path must be the last thing in the message.
  const std::string kept = message.substr(at + 8);
  // "paper" is the stock of a job for which none was set.
  EXPECT_EQ(slurp(kept), "paper:report");

  fs::remove(t.at("fail"));
  // Nothing is sent again: this call hands over the kept PDF.
  ASSERT_EQ(printer_job_end(message), 0) << message;
  // The script overwrites its record on each run, so this shows the second call, with the same
  // path as the failed one.
  EXPECT_EQ(slurp(t.at("args")), "-d\n" + queue + "\n" + kept + "\n");
  EXPECT_FALSE(fs::exists(kept));
  ::setenv("PATH", old_path.c_str(), 1);
}

TEST(PrinterJobs, AFileOrDeviceTargetHasNoJobs) {
  DosReset reset;
  TempDir t;
  printer_set_device(t.at("out.prn"));
  send("abc");
  std::string message;
  EXPECT_EQ(printer_job_end(message), 0);
  EXPECT_TRUE(message.empty());
  // The bytes arrive as sent, without the "stock:" prefix a renderer would have added.
  EXPECT_EQ(slurp(t.at("out.prn")), "abc");
}

// The end of a command writes what a file or device target still holds; a
// failure there keeps it for the retry.
TEST(PrinterJobs, AFullDeviceAtTheJobsEndKeepsItsBytesForTheRetry) {
  DosReset reset;
  TempDir t;
  // Linux lets this device be opened but fails every write with "no space left".
  printer_set_device("/dev/full");
  send("abc");
  std::string message;
  EXPECT_EQ(printer_job_end(message), -1);
  EXPECT_EQ(message, "cannot write /dev/full; 3 bytes are kept for a retry");
  // Changing the device does not drop the three held bytes; they go to the new target.
  printer_set_device(t.at("out.prn"));  // the user made room
  EXPECT_EQ(printer_job_end(message), 0) << message;
  EXPECT_EQ(slurp(t.at("out.prn")), "abc");
}

}  // namespace
}  // namespace kiv
