/*
 * Checks how drive and host failures reach the critical error handler and what its answer does. A
 * drive whose directory is absent, or is an empty mount point, counts as not ready; the handler is
 * then asked, and retry, ignore or abort decides whether the call is repeated, fails or ends the
 * program. With no handler installed the call simply fails.
 */
#include "platform/critical.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <vector>

#include "fixture.h"
#include "platform/dos.h"
#include "platform/dos_internal.h"

namespace kiv {
namespace {

using test::DosReset;
using test::TempDir;

struct Call {
  int device_error, code;
  bool operator==(const Call&) const = default;
};

TEST(Critical, MissingFloppyIsNotReadyUntilItsDirectoryExists) {
  struct Case {
    int answer;
    bool insert_on_second_call;
    int want_calls;
    bool want_success;
  } cases[] = {
      {kCritRetry, true, 2, true},     // door closed, then R
      {kCritIgnore, false, 1, false},  // I: the operation fails
      {-1, false, 0, false},           // no handler installed
  };
  // The handler refers to this iteration's locals, so each case sets up its own state and the
  // handler must not be called after the case ends.
  for (const auto& c : cases) {
    DosReset reset;
    TempDir t;
    dos_map_drive('A', t.at("floppy"));
    std::vector<Call> calls;
    if (c.answer >= 0)
      dos_set_critical_handler([&](int device_error, int code, const void*) {
        calls.push_back({device_error, code});
        if (c.insert_on_second_call && calls.size() == 2) t.dir("floppy");
        return c.answer;
      });
    // In the first case the check fails, call 1 says retry, the check fails again, and call 2
    // makes the directory before its retry succeeds.
    int h = dos_create("A:\\CAT.DB");
    EXPECT_EQ(h >= 0, c.want_success) << c.answer;
    EXPECT_EQ(calls, std::vector<Call>(c.want_calls, Call{0, kCritNotReady})) << c.answer;
    if (h >= 0) {
      dos_close(h);
      EXPECT_TRUE(dos_exists("A:\\CAT.DB"));
    } else {
      EXPECT_EQ(dos_last_error(), kDosErrNotReady);
    }
  }
}

TEST(Critical, EmptyMountPointIsNotReady) {
  DosReset reset;
  TempDir t;
  t.dir("floppy");
  dos_map_drive('A', t.at("floppy"));
  // The directory exists but is empty, which matters only while it is listed as a mount point;
  // with the list cleared the same directory is a ready drive.
  dos_state().mount_points.insert(t.at("floppy"));  // as if the file-system table named it
  EXPECT_FALSE(dos_exists("A:\\"));
  EXPECT_EQ(dos_last_error(), kDosErrNotReady);
  dos_state().mount_points.clear();
  EXPECT_TRUE(dos_exists("A:\\"));
}

TEST(Critical, EveryDriveServiceChecksReadiness) {
  DosReset reset;
  TempDir t;
  dos_map_drive('B', t.at("none"));
  int calls = 0;
  dos_set_critical_handler([&](int, int code, const void*) {
    EXPECT_EQ(code, kCritNotReady);
    ++calls;
    return kCritIgnore;
  });
  DosFindRecord r;
  DosFreeSpace space;
  std::string label;
  EXPECT_EQ(dos_find_first("B:\\*.*", kAttrAll, r), -1);
  // Drive numbers differ by call: here B is 2, as 0 means the current drive, while dos_set_drive
  // counts from A as 0.
  EXPECT_EQ(dos_get_free_space(2, space), -1);
  EXPECT_EQ(dos_get_volume_label(2, label), -1);
  EXPECT_EQ(dos_chdir("B:\\"), -1);
  EXPECT_EQ(dos_open("B:\\X", kDosRead), -1);
  EXPECT_EQ(calls, 5);
  EXPECT_EQ(dos_set_drive(1), 0);  // selecting a drive does not touch it
  EXPECT_EQ(calls, 5);
}

TEST(Critical, HostErrorsMapToCriticalCodes) {
  struct Case {
    int err, code;
  } cases[] = {{EROFS, kCritWriteProtect}, {ENOMEDIUM, kCritNotReady}, {EIO, kCritGeneralFailure},
               {ENOENT, -1},              {EACCES, -1},              {ENOSPC, -1}};
  // A code of -1 marks an ordinary failure, which is reported to the caller without asking the
  // handler.
  for (const auto& c : cases) EXPECT_EQ(dos_critical_code_for_errno(c.err), c.code) << c.err;
}

TEST(Critical, RetryRepeatsTheFailedHostCall) {
  DosReset reset;
  std::vector<Call> calls;
  dos_set_critical_handler([&](int device_error, int code, const void*) {
    calls.push_back({device_error, code});
    return kCritRetry;
  });
  int attempts = 0;
  // The 3 is handed to the handler as device_error. The critical code comes from errno, so errno
  // must be set just before the -1; attempts 1 and 2 fail, and attempt 3 returns 7.
  int result = dos_with_retry(3, [&] {
    if (++attempts < 3) {
      errno = EROFS;  // write-protected until the user moves the tab
      return -1;
    }
    return 7;
  });
  EXPECT_EQ(result, 7);
  EXPECT_EQ(calls, (std::vector<Call>{{3, kCritWriteProtect}, {3, kCritWriteProtect}}));
}

TEST(CriticalDeathTest, AbortEndsTheProgram) {
  // The whole setup sits inside the statement because it runs in a child process, which must exit
  // with code 255.
  EXPECT_EXIT(
      {
        DosReset reset;
        dos_map_drive('A', "/nonexistent-kiv-floppy");
        dos_set_critical_handler([](int, int, const void*) { return kCritAbort; });
        dos_open("A:\\X", kDosRead);
      },
      ::testing::ExitedWithCode(255), "");
}

}  // namespace
}  // namespace kiv
