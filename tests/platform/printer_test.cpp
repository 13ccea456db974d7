#include "platform/printer.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "fixture.h"

namespace kiv {
namespace {

using test::DosReset;
using test::TempDir;

std::string slurp(const std::string& host) {
  std::ifstream in(host, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

TEST(Printer, BytesArriveUnchangedAfterWhatWasThere) {
  DosReset reset;
  TempDir t;
  t.file("out.prn", "old run\n");
  printer_set_device(t.at("out.prn"));
  EXPECT_EQ(printer_status(), kPrnReady);
  std::string sent;
  for (int b = 0; b < 256; ++b) {
    EXPECT_EQ(printer_send(b), kPrnReady) << b;
    sent += static_cast<char>(b);
  }
  EXPECT_EQ(slurp(t.at("out.prn")), "old run\n" + sent);
}

TEST(Printer, FullDeviceShowsOutOfPaperAndRetryKeepsTheByte) {
  DosReset reset;
  TempDir t;
  printer_set_device("/dev/full");
  EXPECT_EQ(printer_send('X'), kPrnOutOfPaper);
  EXPECT_EQ(printer_status(), kPrnOutOfPaper);
  printer_set_device(t.at("out.prn"));  // the user fixed it and pressed Enter
  EXPECT_EQ(printer_status(), kPrnReady);
  EXPECT_EQ(printer_send('Y'), kPrnReady);
  EXPECT_EQ(slurp(t.at("out.prn")), "XY");
}

TEST(Printer, UnwritableDeviceShowsAnIoErrorUntilItCanBeOpened) {
  DosReset reset;
  TempDir t;
  printer_set_device(t.at("spool/out.prn"));
  EXPECT_EQ(printer_status(), kPrnIoError);
  EXPECT_EQ(printer_send('Z'), kPrnIoError);
  t.dir("spool");
  EXPECT_EQ(printer_status(), kPrnReady);
  EXPECT_EQ(slurp(t.at("spool/out.prn")), "Z");
}

TEST(Printer, DefaultsToAFileInTheStartDirectory) {
  DosReset reset;
  printer_set_device("/dev/null");
  printer_reset();
  EXPECT_EQ(printer_device(), dos_start_dir() + "/kivprn.prn");
}

}  // namespace
}  // namespace kiv
