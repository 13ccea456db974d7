// Counts what SQLite asks of its host: a VFS in front of the default one
// that counts every call reaching the host's file functions, and the pages
// read and written (each xRead and xWrite is one page). The engine's
// counterpart is the pool's blocks and the file layer's host calls.
#pragma once

#include <sqlite3.h>

#include <cstdint>
#include <cstring>

namespace kiv {

struct LiteCounts {
  int64_t reads = 0, writes = 0, calls = 0, syncs = 0;
};
inline LiteCounts g_lite;

namespace lite_detail {

struct File {
  sqlite3_file base;
  sqlite3_file* real;  // right behind this record, in the same allocation
};

inline sqlite3_vfs* g_real = nullptr;

inline sqlite3_file* real(sqlite3_file* f) { return reinterpret_cast<File*>(f)->real; }
inline int host(int rc) {
  ++g_lite.calls;
  return rc;
}

inline int x_close(sqlite3_file* f) { return host(real(f)->pMethods->xClose(real(f))); }
inline int x_read(sqlite3_file* f, void* b, int n, sqlite3_int64 at) {
  ++g_lite.reads;
  return host(real(f)->pMethods->xRead(real(f), b, n, at));
}
inline int x_write(sqlite3_file* f, const void* b, int n, sqlite3_int64 at) {
  ++g_lite.writes;
  return host(real(f)->pMethods->xWrite(real(f), b, n, at));
}
inline int x_truncate(sqlite3_file* f, sqlite3_int64 n) { return host(real(f)->pMethods->xTruncate(real(f), n)); }
inline int x_sync(sqlite3_file* f, int flags) {
  ++g_lite.syncs;
  return host(real(f)->pMethods->xSync(real(f), flags));
}
inline int x_size(sqlite3_file* f, sqlite3_int64* n) { return host(real(f)->pMethods->xFileSize(real(f), n)); }
// Locks are not counted: both sides hold theirs for the whole run.
inline int x_lock(sqlite3_file* f, int l) { return real(f)->pMethods->xLock(real(f), l); }
inline int x_unlock(sqlite3_file* f, int l) { return real(f)->pMethods->xUnlock(real(f), l); }
inline int x_reserved(sqlite3_file* f, int* r) { return real(f)->pMethods->xCheckReservedLock(real(f), r); }
inline int x_control(sqlite3_file* f, int op, void* a) { return real(f)->pMethods->xFileControl(real(f), op, a); }
inline int x_sector(sqlite3_file* f) { return real(f)->pMethods->xSectorSize(real(f)); }
inline int x_device(sqlite3_file* f) { return real(f)->pMethods->xDeviceCharacteristics(real(f)); }
inline int x_shm_map(sqlite3_file* f, int i, int n, int w, void volatile** p) {
  return host(real(f)->pMethods->xShmMap(real(f), i, n, w, p));
}
inline int x_shm_lock(sqlite3_file* f, int o, int n, int fl) { return real(f)->pMethods->xShmLock(real(f), o, n, fl); }
inline void x_shm_barrier(sqlite3_file* f) { real(f)->pMethods->xShmBarrier(real(f)); }
inline int x_shm_unmap(sqlite3_file* f, int d) { return host(real(f)->pMethods->xShmUnmap(real(f), d)); }
inline int x_fetch(sqlite3_file* f, sqlite3_int64 at, int n, void** p) { return real(f)->pMethods->xFetch(real(f), at, n, p); }
inline int x_unfetch(sqlite3_file* f, sqlite3_int64 at, void* p) { return real(f)->pMethods->xUnfetch(real(f), at, p); }

inline const sqlite3_io_methods kMethods = {3,          x_close,   x_read,        x_write,    x_truncate, x_sync,
                                            x_size,     x_lock,    x_unlock,      x_reserved, x_control,  x_sector,
                                            x_device,   x_shm_map, x_shm_lock,    x_shm_barrier, x_shm_unmap,
                                            x_fetch,    x_unfetch};

inline int x_open(sqlite3_vfs*, sqlite3_filename name, sqlite3_file* f, int flags, int* out_flags) {
  auto* file = reinterpret_cast<File*>(f);
  file->real = reinterpret_cast<sqlite3_file*>(file + 1);
  int rc = host(g_real->xOpen(g_real, name, file->real, flags, out_flags));
  file->base.pMethods = rc == SQLITE_OK ? &kMethods : nullptr;
  return rc;
}
inline int x_delete(sqlite3_vfs*, const char* name, int sync) { return host(g_real->xDelete(g_real, name, sync)); }
inline int x_access(sqlite3_vfs*, const char* name, int flags, int* out) {
  return host(g_real->xAccess(g_real, name, flags, out));
}
inline int x_full(sqlite3_vfs*, const char* name, int n, char* out) { return g_real->xFullPathname(g_real, name, n, out); }

}  // namespace lite_detail

// Makes the counting VFS SQLite's default; once.
inline void count_sqlite_calls() {
  using namespace lite_detail;
  static sqlite3_vfs vfs;
  if (g_real) return;
  g_real = sqlite3_vfs_find(nullptr);
  vfs = *g_real;
  vfs.szOsFile = static_cast<int>(sizeof(File)) + g_real->szOsFile;
  vfs.zName = "counting";
  vfs.xOpen = x_open;
  vfs.xDelete = x_delete;
  vfs.xAccess = x_access;
  vfs.xFullPathname = x_full;
  vfs.pAppData = nullptr;
  sqlite3_vfs_register(&vfs, 1);
}

}  // namespace kiv
