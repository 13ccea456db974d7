// A memory console, the toolkit and session reset, and a scripted printer
// that records every byte it takes.
#pragma once

#include <gtest/gtest.h>

#include <deque>
#include <string>

#include "catalog/session.h"
#include "print/print.h"
#include "screen/toolkit_fixture.h"

namespace kiv {

// Behaves as the platform's device does: a byte sent while the device is
// failing is kept and goes out with the first poll that finds it working.
struct ScriptedPrinter {
  std::string paper;
  std::string kept;
  std::deque<int> statuses;  // answers of the coming polls; ready once empty
  int fail_at_send = -1;     // the send that finds the device failing (0-based)
  int fail_status = kPrnIoError;
  int fail_polls = 0;        // polls after the failed send that still find it failing
  int failing = 0;
  int sends = 0, polls = 0, discards = 0, flushes = 0;

  int poll() {
    ++polls;
    if (failing > 0) {
      --failing;
      return fail_status;
    }
    if (!statuses.empty()) {
      const int s = statuses.front();
      statuses.pop_front();
      if (s != kPrnReady) return s;
    }
    paper += kept;
    kept.clear();
    return kPrnReady;
  }
  int send(int byte) {
    if (sends++ == fail_at_send) {
      kept += static_cast<char>(byte);
      failing = fail_polls;
      return fail_status;
    }
    paper += static_cast<char>(byte);
    return kPrnReady;
  }
};

inline ScriptedPrinter* scripted = nullptr;

class PrinterTest : public ToolkitTest {
 protected:
  void SetUp() override {
    ToolkitTest::SetUp();
    session.reset();
    prn_state.reset();
    scripted = &printer;
    prn_state.device_status = [] { return scripted->poll(); };
    prn_state.device_send = [](int b) { return scripted->send(b); };
    // Every byte is on paper as it is sent: a flush has nothing to write.
    prn_state.device_flush = [](bool) -> int {
      ++scripted->flushes;
      return kPrnReady;
    };
    prn_state.device_discard = [] {
      scripted->kept.clear();
      ++scripted->discards;
    };
  }
  void TearDown() override {
    console_memory_set_exhausted_handler(nullptr);
    prn_state.reset();
    session.reset();
    scripted = nullptr;
    ToolkitTest::TearDown();
  }
  // A shared window as the shell builds it, for the progress lines.
  static Window* make_window(SharedWindow& slot, int w, int h) {
    EXPECT_EQ(win_create(&slot.win, w, h) > 0, true);
    win_fill(slot.win, &slot.colours, clr_black, clr_white, ' ');
    return slot.win;
  }
  // Runs when the code under test waits for a key and none is scripted.
  static void on_key_wait(std::function<void()> handler) {
    console_memory_set_exhausted_handler(std::move(handler));
  }

  ScriptedPrinter printer;
};

}  // namespace kiv
