/*
 * Checks the status codes and the bytes that arrive when the printer writes to a file, a device or
 * a named pipe. printer_send mostly collects, printer_flush writes, and printer_status also tries
 * again to deliver what is held. A byte accepted before a failure is neither lost nor doubled,
 * even if the device is changed in between. The tests therefore provoke a failure, remove its
 * cause and then look at what arrived.
 */
#include "platform/printer.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "fixture.h"

namespace kiv {
namespace {

using test::DosReset;
using test::TempDir;
using test::slurp;

TEST(Printer, BytesArriveUnchangedAfterWhatWasThere) {
  DosReset reset;
  TempDir t;
  t.file("out.prn", "old run\n");
  printer_set_device(t.at("out.prn"));
  EXPECT_EQ(printer_status(), kPrnReady);
  std::string sent;
  // All 256 values, so any translation of line ends, zero or control bytes would show.
  for (int b = 0; b < 256; ++b) {
    EXPECT_EQ(printer_send(b), kPrnReady) << b;
    sent += static_cast<char>(b);
  }
  EXPECT_EQ(printer_flush(false), kPrnReady);
  EXPECT_EQ(slurp(t.at("out.prn")), "old run\n" + sent);
}

TEST(Printer, FullDeviceShowsOutOfPaperAndRetryKeepsTheByte) {
  DosReset reset;
  TempDir t;
  printer_set_device("/dev/full");
  EXPECT_EQ(printer_send('X'), kPrnReady);  // collected
  EXPECT_EQ(printer_flush(false), kPrnOutOfPaper);
  EXPECT_EQ(printer_status(), kPrnOutOfPaper);
  printer_set_device(t.at("out.prn"));  // the user fixed it and pressed Enter
  EXPECT_EQ(printer_status(), kPrnReady);
  EXPECT_EQ(printer_send('Y'), kPrnReady);
  EXPECT_EQ(printer_flush(false), kPrnReady);
  // X was sent once and failed once; it must arrive once, ahead of Y.
  EXPECT_EQ(slurp(t.at("out.prn")), "XY");
}

TEST(Printer, UnwritableDeviceShowsAnIoErrorUntilItCanBeOpened) {
  DosReset reset;
  TempDir t;
  printer_set_device(t.at("spool/out.prn"));
  EXPECT_EQ(printer_status(), kPrnIoError);
  // The byte is kept despite the error status, so the caller must not send it again.
  EXPECT_EQ(printer_send('Z'), kPrnIoError);
  t.dir("spool");
  EXPECT_EQ(printer_status(), kPrnReady);
  // There was no flush: the status call above opened the file and wrote the held byte.
  EXPECT_EQ(slurp(t.at("spool/out.prn")), "Z");
}

TEST(Printer, DeviceThatStaysBusyTimesOut) {
  DosReset reset;
  TempDir t;
  ASSERT_EQ(mkfifo(t.at("lp").c_str(), 0600), 0);
  // O_NONBLOCK lets the open return before a writer exists. The reader must be there first, as a
  // non-blocking open for writing fails on a pipe without one.
  int reader = open(t.at("lp").c_str(), O_RDONLY | O_NONBLOCK);  // a printer that never takes a byte
  ASSERT_GE(reader, 0);
  printer_set_device(t.at("lp"));
  printer_set_busy_timeout(50);
  int status = kPrnReady;
  // The limit of 1,048,576 bytes is far above the usual capacity of a pipe; it just ends the loop
  // if the printer never turns busy.
  for (int sent = 0; status == kPrnReady && sent < (1 << 20); ++sent) status = printer_send('x');
  EXPECT_EQ(status, kPrnSelected);  // busy: polled again without a window
  for (int polls = 0; status == kPrnSelected && polls < 5000; ++polls) status = printer_status();
  // The timeout bit joins the busy bit, it does not replace it.
  EXPECT_EQ(status, kPrnSelected | kPrnTimeout);
  char drain[4096];
  // Empties the pipe until read gives 0 or -1, which makes room for the held bytes.
  while (read(reader, drain, sizeof drain) > 0) {
  }
  EXPECT_EQ(printer_status(), kPrnReady);
  close(reader);
}

TEST(Printer, PipeWithoutAReaderIsAnIoErrorNotTheProgramsEnd) {
  DosReset reset;
  TempDir t;
  ASSERT_EQ(mkfifo(t.at("lp").c_str(), 0600), 0);
  int reader = open(t.at("lp").c_str(), O_RDONLY | O_NONBLOCK);
  ASSERT_GE(reader, 0);
  printer_set_device(t.at("lp"));
  EXPECT_EQ(printer_send('a'), kPrnReady);
  EXPECT_EQ(printer_flush(false), kPrnReady);
  // Writing to a pipe without a reader raises SIGPIPE, which by default ends the process; the
  // flush below must return an error status instead.
  close(reader);  // the spooler went away
  EXPECT_EQ(printer_send('b'), kPrnReady);  // collected, not yet written
  EXPECT_EQ(printer_flush(false), kPrnIoError);
  reader = open(t.at("lp").c_str(), O_RDONLY | O_NONBLOCK);  // and came back
  ASSERT_GE(reader, 0);
  EXPECT_EQ(printer_status(), kPrnReady);
  char got[4] = {};
  // Exactly one byte: "b" was held and sent once, and "a", delivered earlier, is not repeated.
  EXPECT_EQ(read(reader, got, sizeof got), 1);
  EXPECT_STREQ(got, "b");
  close(reader);
}

TEST(Printer, DefaultsToAFileInTheStartDirectory) {
  DosReset reset;
  // Another device is set first, so the default seen below must come from the reset.
  printer_set_device("/dev/null");
  printer_reset();
  EXPECT_EQ(printer_device(), dos_start_dir() + "/kivprn.prn");
}

}  // namespace
}  // namespace kiv
