// A writer killed at a random moment of a bulk add: the data file it leaves
// rebuilds into indexes holding every record whose add had returned.
#include "engine_fixture.h"

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <random>
#include <set>

namespace kiv {
namespace {

const Values kFields{"id", "name", "note"};

void define_indexes(db_handle db) {
  ASSERT_EQ(db_create_index(db, "ById", Values{"id"}.get()), 1);
  ASSERT_EQ(db_create_index(db, "ByName", Values{"name", "id"}.get()), 1);
}

// The writer: adds records (deleting some as it goes, so that freed space is
// reused) and reports each finished add, and each delete before it starts.
[[noreturn]] void writer(int out, unsigned seed) {
  db_reset();
  std::mt19937 rng(seed);
  db_handle db = db_open("T:\\CRASH");
  index_handle by_id = db ? db_get_index(db, "ById") : nullptr;
  if (!by_id) _exit(3);
  for (int i = 0; i < 1000000; ++i) {
    std::string id = std::to_string(i);
    std::string note(rng() % 120, static_cast<char>('a' + i % 26));
    if (db_add(db, nullptr, Values{id, "n" + std::to_string(rng() % 50), note}.get()) != 1) _exit(4);
    char line[16];
    int n = std::snprintf(line, sizeof line, "A%d\n", i);
    if (write(out, line, static_cast<size_t>(n)) != n) _exit(5);
    if (i % 4 == 3) {
      std::string victim = std::to_string(rng() % static_cast<unsigned>(i));
      n = std::snprintf(line, sizeof line, "D%s\n", victim.c_str());
      if (write(out, line, static_cast<size_t>(n)) != n) _exit(5);
      if (db_find(db, by_id, Values{victim}.get()) == 2 && db_delete(db, by_id) != 1) _exit(6);
    }
  }
  _exit(0);
}

class CrashTest : public EngineTest {};

TEST_F(CrashTest, KilledWriterLosesNoFinishedAdd) {
  std::mt19937 rng(20261220);
  for (int round = 0; round < 6; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    db_reset();
    std::filesystem::remove(dir_ + "/CRASH.DB");
    std::filesystem::remove(dir_ + "/CRASH.IDX");
    db_handle db = db_create("T:\\CRASH", 0, kFields.get());
    ASSERT_NE(db, nullptr);
    define_indexes(db);
    ASSERT_EQ(db_close(db), 1);
    db_reset();

    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      close(fds[0]);
      writer(fds[1], static_cast<unsigned>(round));
    }
    close(fds[1]);
    // The kill comes at a random moment after the first finished add, however
    // slowly a loaded machine starts the writer.
    std::string log;
    char buffer[4096];
    ssize_t n = 0;
    while (log.find('\n') == std::string::npos && (n = read(fds[0], buffer, sizeof buffer)) > 0)
      log.append(buffer, static_cast<size_t>(n));
    usleep(static_cast<useconds_t>(rng() % 60000));
    kill(pid, SIGKILL);
    while ((n = read(fds[0], buffer, sizeof buffer)) > 0) log.append(buffer, static_cast<size_t>(n));
    close(fds[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    ASSERT_TRUE(WIFSIGNALED(status)) << "writer stopped by itself, status " << status;

    std::set<std::string> added, deleted;
    size_t at = 0;
    for (size_t end; (end = log.find('\n', at)) != std::string::npos; at = end + 1)
      (log[at] == 'A' ? added : deleted).insert(log.substr(at + 1, end - at - 1));
    ASSERT_GT(added.size(), 0u);

    db = db_open("T:\\CRASH");
    ASSERT_NE(db, nullptr);
    ASSERT_EQ(db_recreate_index_file(db, 512, 1), 1);
    define_indexes(db);
    std::set<std::string> listed;
    for (const std::string& id : list_field(db, db_get_index(db, "ById"), 0)) {
      EXPECT_TRUE(listed.insert(id).second) << "twice: " << id;
      EXPECT_LE(std::stoul(id), added.size()) << "stray " << id;  // at most one add was in flight
    }
    for (const std::string& id : added)
      if (!deleted.count(id)) {
        EXPECT_TRUE(listed.count(id)) << "lost " << id;
      }
    EXPECT_EQ(check_text(db), "");
    if (HasFailure()) return;
  }
}

}  // namespace
}  // namespace kiv
