// The printer device: the status byte and byte output of the first parallel
// port, over a host file or device (a PRN line of kivhost.ini; by default
// kivprn.prn in the start directory, appended to).
#pragma once

#include <cstddef>
#include <string>

namespace kiv {

enum : int {
  kPrnTimeout = 0x01,
  kPrnIoError = 0x08,
  kPrnSelected = 0x10,
  kPrnOutOfPaper = 0x20,
  kPrnNotBusy = 0x80,
  kPrnReady = kPrnSelected | kPrnNotBusy,
};

// 0x90 when the device is writable; 0x08 when it cannot be opened or a write
// failed; 0x20 when it is full; 0x10 while it is busy, 0x11 once it has been
// busy longer than the busy time-out (20 seconds unless set).
//
// Bytes are collected and written in large pieces: when the buffer fills,
// and at printer_flush. A write that fails keeps every byte it did not
// write, and the next status poll or send writes them again, so a retry
// after the user fixes the device loses nothing. Between failures a status
// poll costs no system call.
int printer_status();
// Takes one byte; the status after it.
int printer_send(int byte);
// Writes what the buffer holds; the status that results. At a line end
// (at_line_end) only a device a person watches print, a character device,
// is written: a file or a pipe waits for the page end or a full buffer.
// Page targets (pdf, lp) have nothing to write before their job ends.
int printer_flush(bool at_line_end);

// The user gave up on the device: the bytes a failed write left go, and
// bytes no write refused yet are written once more if the device takes them.
void printer_discard_kept();

// write() calls made on the device since the program started.
long printer_writes();
// Bytes collected before a write; tests use small pieces.
void printer_set_buffer_size(size_t bytes);

// A new device: what the old one still holds is written to it first, and
// bytes it refused go on to the new one.
void printer_set_device(const std::string& host_path);
std::string printer_device();

// Print jobs delivered as pages: "PRN pdf DIR" writes each job as a PDF file
// in DIR, "PRN lp QUEUE" hands each job's PDF to the system's print queue.
// While DIR cannot be written the status is an I/O error, so the user gets
// the printer's not-ready notice and nothing is lost.
void printer_set_pdf_target(const std::string& host_dir);
void printer_set_lp_target(const std::string& queue);
// Turns one job's bytes into a PDF at pdf_path (the stock is "paper" or a
// label stock); 0, or -1 with the reason. The program installs it.
using PrinterJobRenderer = int (*)(const std::string& bytes, const std::string& stock,
                                   const std::string& pdf_path, std::string& error);
void printer_set_job_renderer(PrinterJobRenderer renderer);
// The stock the current job is printed on; "paper" again after every job.
void printer_set_job_stock(const std::string& stock);
// Ends the current job. 0 when it was delivered (message says where) or
// there was nothing to deliver; -1 when delivery failed: message says why
// and where the job is kept, and the next call tries again. A file or
// device target writes what its buffer holds.
[[nodiscard]] int printer_job_end(std::string& message);
void printer_set_busy_timeout(int milliseconds);
// Closes the device and forgets kept bytes; the default device again.
void printer_reset();

}  // namespace kiv
