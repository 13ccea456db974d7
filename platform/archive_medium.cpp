/*
 * Reads zip, 7z and tar archives and CD-ROM images through libarchive and gives them out as a
 * member list, as one extracted member, or as a whole directory tree. Listing and archive_extract
 * run in a contained child, whose answer comes back as bytes that Wire packs and Unwire checks.
 * For a tree, a CD-ROM's descriptor is read first, then load builds the nodes, and list, open and
 * read work on the finished nodes. File data is not kept: read opens the archive again and counts
 * headers up to the entry's index, so both passes must see the same file.
 */
#include "platform/archive_medium.h"

#include <archive.h>
#include <archive_entry.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <map>

#include "platform/contained.h"
#include "platform/critical.h"
#include "platform/names83.h"

namespace kiv {
namespace {

// Bounds the nodes of a tree, directories implied by paths included, and separately the members
// that archive_members collects.
constexpr size_t kMaxEntries = 200000;
constexpr size_t kMaxDepth = 64;
constexpr int kMaxRetries = 16;
constexpr size_t kBlock = 10240;
constexpr uint64_t kCdDescriptor = 0x8000;
constexpr size_t kMemberHeadBytes = 1024;  // enough to know a diskette image
constexpr size_t kMaxListingBytes = 64u << 20;
constexpr int kListingSeconds = 10;
constexpr uint8_t kDirAttr = 0x10, kArchiveAttr = 0x20, kReadOnlyAttr = 0x01, kHiddenAttr = 0x02;

// One reading of an archive from its start; libarchive reads forward only.
struct Reader {
  struct archive* a = archive_read_new();
  Reader(const std::string& path, bool cdrom) {
    if (!a) return;
    if (cdrom) {
      archive_read_support_format_iso9660(a);
    } else {
      archive_read_support_format_zip(a);
      archive_read_support_format_7zip(a);
      archive_read_support_format_tar(a);
      archive_read_support_filter_gzip(a);
      archive_read_support_filter_bzip2(a);
      archive_read_support_filter_xz(a);
    }
    opened = archive_read_open_filename(a, path.c_str(), kBlock) == ARCHIVE_OK;
  }
  ~Reader() {
    if (a) archive_read_free(a);
  }
  Reader(const Reader&) = delete;
  Reader& operator=(const Reader&) = delete;
  // ARCHIVE_OK with the next entry, ARCHIVE_EOF, or ARCHIVE_FATAL.
  int next(struct archive_entry*& e) {
    // ARCHIVE_WARN still delivers a usable entry and counts as success. Only ARCHIVE_RETRY is
    // tried again, up to 16 calls in all. The entry belongs to libarchive and is reused by the
    // following call.
    for (int tries = 0; tries < kMaxRetries; ++tries) {
      int r = archive_read_next_header(a, &e);
      if (r == ARCHIVE_OK || r == ARCHIVE_WARN) return ARCHIVE_OK;
      if (r == ARCHIVE_EOF) return ARCHIVE_EOF;
      if (r != ARCHIVE_RETRY) break;
    }
    return ARCHIVE_FATAL;
  }
  // Up to n bytes of the current entry; -1 when its data is damaged.
  ssize_t data(void* buffer, size_t n) {
    // Goes on until n bytes are there or the entry ends, so a result shorter than n means the end
    // of the data. An error after some bytes still gives -1.
    size_t have = 0;
    while (have < n) {
      la_ssize_t got = archive_read_data(a, static_cast<char*>(buffer) + have, n - have);
      if (got < 0) return -1;
      if (got == 0) break;
      have += static_cast<size_t>(got);
    }
    return static_cast<ssize_t>(have);
  }
  // Stays false when archive_read_new gave nothing or the open failed; next and data may be called
  // only when it is true.
  bool opened = false;
};

// The components of a stored path; empty when it climbs out of the archive.
std::vector<std::string> components(const char* path) {
  // Empty parts and "." are dropped, so "/docs//./a.txt" gives docs and a.txt. A ".." empties the
  // result, even in "a/../b", and so does a 65th component; both callers skip such an entry.
  std::vector<std::string> out;
  if (!path) return out;
  std::string p = path;
  size_t at = 0;
  while (at <= p.size()) {
    size_t slash = std::min(p.find('/', at), p.size());
    std::string part = p.substr(at, slash - at);
    at = slash + 1;
    if (part.empty() || part == ".") continue;
    if (part == ".." || out.size() >= kMaxDepth) return {};
    out.push_back(part);
  }
  return out;
}

// A damaged header may carry no name at all.
const char* path_of(struct archive_entry* e) {
  const char* p = archive_entry_pathname_utf8(e);
  if (!p) p = archive_entry_pathname(e);
  return p ? p : "";
}

uint32_t clamp32(int64_t v) { return v < 0 ? 0 : v > 0xFFFFFFFF ? 0xFFFFFFFFu : static_cast<uint32_t>(v); }

// The listing as the child hands it over.
struct Wire {
  std::vector<uint8_t>& out;
  void u32(uint64_t v) {
    // Low byte first, and only the low 32 bits: 258 goes out as 02 01 00 00.
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<uint8_t>(v >> (8 * i)));
  }
  void text(const std::string& t) {
    u32(t.size());
    out.insert(out.end(), t.begin(), t.end());
  }
};
struct Unwire {
  const std::vector<uint8_t>& in;
  size_t at = 0;
  // Once false it stays false, so several fields can be read before one test. at moves only past
  // bytes that exist, which keeps in.size() - at from wrapping.
  bool ok = true;
  uint32_t u32() {
    if (in.size() - at < 4) {
      ok = false;
      return 0;
    }
    uint32_t v = uint32_t{in[at]} | uint32_t{in[at + 1]} << 8 | uint32_t{in[at + 2]} << 16 | uint32_t{in[at + 3]} << 24;
    at += 4;
    return v;
  }
  std::string text() {
    uint32_t n = u32();
    if (!ok || in.size() - at < n) {
      ok = false;
      return "";
    }
    std::string t(in.begin() + static_cast<std::ptrdiff_t>(at), in.begin() + static_cast<std::ptrdiff_t>(at + n));
    at += n;
    return t;
  }
};

// One open file's place in the archive. pos counts the bytes of the entry already taken from
// reader and means nothing while reader is empty.
struct Stream {
  std::unique_ptr<Reader> reader;
  uint64_t pos = 0;
};

// The tree of an archive or a CD-ROM: node 0 is the root.
class TreeMedium : public Medium {
 public:
  struct Node {
    std::string host;          // its name in the archive
    MediumEntry entry;         // the name is set once its directory is complete
    uint32_t parent = 0;
    std::vector<uint32_t> children;
    int64_t index = -1;        // its place in the archive, -1 for a directory only implied
  };

  TreeMedium(std::string path, bool cdrom) : path_(std::move(path)), cdrom_(cdrom) {
    Node root;
    root.entry = MediumEntry{.name = "", .attrib = kDirAttr, .date = kEpoch};
    nodes_.push_back(std::move(root));
  }

  // The listing is read in a child: libarchive may loop, or take without
  // end, on a damaged directory.
  int load() {
    std::vector<uint8_t> bytes;
    const bool read = run_contained(
        [this](std::vector<uint8_t>& to) {
          Wire w{to};
          // scan has to run before the count is written, since it fills nodes_. The root is not
          // sent; the receiver already has it as node 0.
          w.u32(static_cast<uint32_t>(scan()));
          w.u32(nodes_.size());
          for (size_t i = 1; i < nodes_.size(); ++i) {
            const Node& n = nodes_[i];
            w.u32(n.parent);
            // Shifted by one so that -1, a directory only implied, travels as 0.
            w.u32(static_cast<uint64_t>(n.index + 1));
            w.u32(n.entry.attrib);
            w.u32(n.entry.date);
            w.u32(n.entry.time);
            w.u32(n.entry.size);
            w.text(n.host);
          }
          return true;
        },
        kMaxListingBytes, kListingSeconds, bytes);
    if (!read) return kCritDataError;
    Unwire u{bytes};
    if (int code = static_cast<int>(u.u32())) return code;
    const uint32_t count = u.u32();
    if (!u.ok || count == 0 || count > kMaxEntries + 1) return kCritDataError;
    // nodes_ holds the root alone at this point, so the record of id lands at nodes_[id]; a second
    // load on the same object would break that match.
    for (uint32_t id = 1; id < count; ++id) {
      Node n;
      n.parent = u.u32();
      n.index = static_cast<int64_t>(u.u32()) - 1;
      n.entry.attrib = static_cast<uint8_t>(u.u32());
      n.entry.date = static_cast<uint16_t>(u.u32());
      n.entry.time = static_cast<uint16_t>(u.u32());
      n.entry.size = u.u32();
      n.entry.start = id;
      n.host = u.text();
      // A parent must come before its child and be a directory, so nodes_[n.parent] exists and the
      // links cannot form a loop.
      if (!u.ok || n.parent >= id || !nodes_[n.parent].entry.is_dir()) return kCritDataError;
      nodes_[n.parent].children.push_back(id);
      nodes_.push_back(std::move(n));
    }
    for (auto& n : nodes_) name_children(n);
    // A CD-ROM tells its own size; an archive fills what its files need.
    if (!cdrom_) {
      uint64_t total = 0;
      for (const auto& n : nodes_) total += n.entry.size;
      space_ = dos_clamp_free_space(0, total);
    }
    return 0;
  }

  // What the CD-ROM's primary volume descriptor says of itself.
  int read_descriptor() {
    int fd = ::open(path_.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return kCritNotReady;
    uint8_t d[2048];
    ssize_t n = ::pread(fd, d, sizeof d, static_cast<off_t>(kCdDescriptor));
    ::close(fd);
    // A short read counts as unknown media too, so the offsets used below all lie inside d.
    if (n != static_cast<ssize_t>(sizeof d) || d[0] != 1 || std::memcmp(d + 1, "CD001", 5) != 0)
      return kCritUnknownMedia;
    std::string id(reinterpret_cast<const char*>(d + 40), 32);
    while (!id.empty() && (id.back() == ' ' || id.back() == '\0')) id.pop_back();
    label_.clear();
    // Made to fit a DOS label: 11 characters, upper case, with '_' for control, non-ASCII and
    // forbidden characters. "Data/Disc 2024" becomes "DATA_DISC 2".
    for (char c : id.substr(0, 11)) {
      unsigned char u = static_cast<unsigned char>(c);
      label_ += u < 32 || u >= 127 || std::strchr("\"*+,./:;<=>?[\\]|", c) ? '_'
                : static_cast<char>(c >= 'a' && c <= 'z' ? c - 32 : c);
    }
    // The date is stored as text. A non-digit gives -1, which fails the range tests, so a blank
    // date leaves label_date_ and label_time_ at 0. A time is taken only beside a good date.
    auto digits = [&](int at, int width) {
      int v = 0;
      for (int i = 0; i < width; ++i) {
        if (d[at + i] < '0' || d[at + i] > '9') return -1;
        v = v * 10 + d[at + i] - '0';
      }
      return v;
    };
    int year = digits(813, 4), month = digits(817, 2), day = digits(819, 2);
    int hour = digits(821, 2), minute = digits(823, 2), second = digits(825, 2);
    if (year >= 1980 && month >= 1 && month <= 12 && day >= 1 && day <= 31) {
      label_date_ = dos_pack_date(year, month, day);
      if (hour >= 0 && hour < 24 && minute >= 0 && minute < 60 && second >= 0 && second < 60)
        label_time_ = dos_pack_time(hour, minute, second);
    }
    // Both numbers are read low byte first and multiplied in 64 bits: 4194304 blocks of 2048 bytes
    // make 8 GiB, which 32 bits could not hold.
    const uint64_t blocks = uint32_t{d[80]} | uint32_t{d[81]} << 8 | uint32_t{d[82]} << 16 | uint32_t{d[83]} << 24;
    const uint64_t block = uint32_t{d[128]} | uint32_t{d[129]} << 8;
    space_ = dos_clamp_free_space(0, blocks * block);
    return 0;
  }

  // The root gets no "." or "..". Elsewhere ".." carries the parent's node id in start, so a
  // caller walks up the same way it walks down. The children follow in the order name_children
  // left them.
  int list(uint32_t dir, std::vector<MediumEntry>& out) const override {
    out.clear();
    if (dir >= nodes_.size() || !nodes_[dir].entry.is_dir()) return kCritSectorNotFound;
    const Node& n = nodes_[dir];
    if (dir != 0) {
      MediumEntry self = n.entry, up = nodes_[n.parent].entry;
      self.name = ".";
      up.name = "..";
      up.start = n.parent;
      out.push_back(self);
      out.push_back(up);
    }
    for (uint32_t c : n.children) out.push_back(nodes_[c].entry);
    return 0;
  }

  // Checks the entry and hands out an empty Stream; the archive itself is opened by the first
  // read. entry.start is the node id that load put there.
  int open(const MediumEntry& entry, MediumFile& file) const override {
    file = MediumFile{.entry = entry, .clusters = {}, .stream = std::make_shared<Stream>()};
    return entry.start < nodes_.size() && !entry.is_dir() ? 0 : kCritSectorNotFound;
  }

  // Reads at rising offsets go on with the same Reader, while an offset behind pos opens the
  // archive anew and decodes the entry from its start. The file must come from a successful open,
  // which is where start is checked against the tree. Copies of a MediumFile share the Stream and
  // so its position.
  int read(const MediumFile& file, uint32_t offset, void* buffer, uint32_t count, uint32_t& got) const override {
    got = 0;
    const uint32_t size = file.entry.size;
    if (offset >= size || count == 0) return 0;
    count = std::min(count, size - offset);
    auto* s = static_cast<Stream*>(file.stream.get());
    const Node& n = nodes_[file.entry.start];
    if (!s->reader || s->pos > offset) {
      s->reader = std::make_unique<Reader>(path_, cdrom_);
      s->pos = 0;
      struct archive_entry* e;
      // Indexes count headers from 0, so an entry with index 2 takes three calls of next.
      for (int64_t i = 0; i <= n.index; ++i)
        if (!s->reader->opened || s->reader->next(e) != ARCHIVE_OK) {
          s->reader.reset();
          return kCritDataError;
        }
    }
    std::vector<uint8_t> skip(kBlock);
    // The bytes before offset are decoded and thrown away: from 0 to 25000 in steps of 10240,
    // 10240 and 4520. Meeting the end here means the entry is shorter than listed.
    while (s->pos < offset) {
      ssize_t k = s->reader->data(skip.data(), std::min<uint64_t>(skip.size(), offset - s->pos));
      if (k <= 0) return fail(s);
      s->pos += static_cast<uint64_t>(k);
    }
    ssize_t k = s->reader->data(buffer, count);
    // The archive promised more than it holds.
    if (k < static_cast<ssize_t>(count)) return fail(s);
    s->pos += count;
    got = count;
    return 0;
  }

  int label(std::string& text, uint16_t& date, uint16_t& time) const override {
    text = label_;
    date = label_date_;
    time = label_time_;
    return 0;
  }

  DosFreeSpace space() const override { return space_; }

 private:
  static constexpr uint16_t kEpoch = (0 << 9) | (1 << 5) | 1;  // 1980-01-01

  int scan() {
    Reader r(path_, cdrom_);
    if (!r.opened) return kCritUnknownMedia;
    struct archive_entry* e;
    // Counts the headers that add ignores as well, because read finds an entry by counting the
    // same headers again.
    for (int64_t index = 0;; ++index) {
      int rc = r.next(e);
      if (rc == ARCHIVE_EOF) return 0;
      // A failure on the first header is taken as no archive at all, a later one as a damaged
      // archive.
      if (rc != ARCHIVE_OK) return index == 0 ? kCritUnknownMedia : kCritDataError;
      if (nodes_.size() >= kMaxEntries) return kCritDataError;
      add(e, index);
    }
  }

  // Without its reader the Stream starts over at the next read instead of going on from an unknown
  // position.
  static int fail(Stream* s) {
    s->reader.reset();
    return kCritDataError;
  }

  // Finds the named child, letter case included, or appends a new directory node; made tells
  // which. The push_back can move nodes_, so no Node reference may be held across a call.
  uint32_t child(uint32_t parent, const std::string& name, bool& made) {
    made = false;
    for (uint32_t c : nodes_[parent].children)
      if (nodes_[c].host == name) return c;
    made = true;
    Node n;
    n.host = name;
    n.entry = MediumEntry{.name = "", .attrib = kDirAttr, .date = kEpoch};
    n.parent = parent;
    nodes_.push_back(std::move(n));
    const auto id = static_cast<uint32_t>(nodes_.size() - 1);
    nodes_.back().entry.start = id;
    nodes_[parent].children.push_back(id);
    return id;
  }

  void add(struct archive_entry* e, int64_t index) {
    // Symbolic links, devices and the like leave no node.
    const auto type = archive_entry_filetype(e);
    if (type != AE_IFREG && type != AE_IFDIR) return;
    if (type == AE_IFREG && archive_entry_hardlink(e)) return;  // its data is stored with another name
    auto parts = components(path_of(e));
    if (parts.empty()) return;
    uint32_t at = 0;
    bool made = false;
    for (size_t i = 0; i + 1 < parts.size(); ++i) {
      at = child(at, parts[i], made);
      // A plain file stands where the path needs a directory, so the entry is dropped.
      if (!nodes_[at].entry.is_dir()) return;
    }
    // When "docs/a.txt" is stored before "docs/", the first makes docs with index -1, and the
    // second finds it and fills in its time and attributes. Another "docs/" stops at the test
    // below, as the index is no longer negative.
    uint32_t id = child(at, parts.back(), made);
    Node& n = nodes_[id];
    // A name stored twice keeps its first entry; a directory's own entry
    // completes one its files implied.
    if (!made && (n.index >= 0 || type != AE_IFDIR)) return;
    MediumEntry& m = n.entry;
    uint16_t date, time;
    dos_pack_host_time(archive_entry_mtime(e), date, time);
    m.date = date;
    m.time = time;
    if (type == AE_IFDIR) {
      m.attrib = kDirAttr;
    } else {
      m.attrib = kArchiveAttr;
      // A size beyond 32 bits is cut to 4294967295, and read delivers nothing past that.
      m.size = clamp32(archive_entry_size(e));
      n.index = index;
    }
    // Marks the directory as stored, which is what turns away a second entry of its name; read
    // never gets to use it, since open refuses directories.
    if (type == AE_IFDIR) n.index = index;
    // The bits a host directory of the same files would show.
    if (!(archive_entry_perm(e) & S_IWUSR)) m.attrib |= kReadOnlyAttr;
    if (parts.back()[0] == '.') m.attrib |= kHiddenAttr;
  }

  // Passes all siblings to n83_assign at once and takes over the order of its result for the
  // listing. The map leads each result back to its node and relies on host names being unique
  // within a directory, which child ensures.
  void name_children(Node& dir) {
    if (dir.children.empty()) return;
    std::vector<std::string> names;
    std::map<std::string, uint32_t> by_host;
    for (uint32_t c : dir.children) {
      names.push_back(nodes_[c].host);
      by_host[nodes_[c].host] = c;
    }
    std::vector<uint32_t> ordered;
    for (const auto& ne : n83_assign(names)) {
      uint32_t c = by_host[ne.host];
      nodes_[c].entry.name = ne.dos;
      ordered.push_back(c);
    }
    dir.children = std::move(ordered);
  }

  // Kept because each new Reader opens the file again.
  std::string path_;
  bool cdrom_;
  // A node's position is its id, and parents stand before their children. Nothing changes the list
  // after load.
  std::vector<Node> nodes_;
  // Set by read_descriptor alone; for an archive the text stays empty and the date and time 0.
  std::string label_;
  uint16_t label_date_ = 0, label_time_ = 0;
  DosFreeSpace space_{};
};

// Runs body in a contained child over the archive opened for reading; body
// writes its answer through the wire, or straight into to.
template <class Body>
bool run_over_archive(const std::string& host_path, size_t max_bytes, std::vector<uint8_t>& bytes, Body body) {
  // The Reader is built inside the child, so opening happens there too. body has to test r.opened
  // itself, and what it writes through w or to lands in the same bytes, in the order written.
  return run_contained(
      [&](std::vector<uint8_t>& to) {
        Wire w{to};
        Reader r(host_path, false);
        return body(w, r, to);
      },
      max_bytes, kListingSeconds, bytes);
}

}  // namespace

// A head too short for a mark does not match. A tar is known by "ustar" 257 bytes into its first
// header, so one without it is not recognised. The gzip, bzip2 and xz marks tell the compression,
// not what is inside.
bool archive_signature(const uint8_t* h, size_t n) {
  auto at = [&](size_t off, const char* magic, size_t len) { return n >= off + len && std::memcmp(h + off, magic, len) == 0; };
  // The xz literal is split because a hex escape would swallow the 7 after FD; its sixth byte is
  // the literal's own closing zero.
  return at(0, "PK\x03\x04", 4) || at(0, "PK\x05\x06", 4) || at(0, "7z\xBC\xAF\x27\x1C", 6) ||
         at(257, "ustar", 5) || at(0, "\x1F\x8B", 2) || at(0, "BZh", 3) || at(0, "\xFD" "7zXZ", 6);
}

bool iso_signature(const uint8_t* h, size_t n) {
  // Needs 32768 + 6 = 32774 bytes, exactly kFormatHeadBytes.
  return n >= kCdDescriptor + 6 && h[kCdDescriptor] == 1 && std::memcmp(h + kCdDescriptor + 1, "CD001", 5) == 0;
}

// Damage midway does not lose what came before: out then holds the earlier members although the
// code is kCritDataError. With no member read, that code becomes kCritUnknownMedia.
int archive_members(const std::string& host_path, std::vector<ArchiveMember>& out) {
  out.clear();
  std::vector<uint8_t> bytes;
  const bool read = run_over_archive(
      host_path, kMaxListingBytes, bytes, [&](Wire& w, Reader& r, std::vector<uint8_t>&) {
        int code = 0;
        std::vector<ArchiveMember> found;
        struct archive_entry* e;
        while (r.opened) {
          int rc = r.next(e);
          if (rc == ARCHIVE_EOF) break;
          if (rc != ARCHIVE_OK || found.size() >= kMaxEntries) {
            code = kCritDataError;
            break;
          }
          if (archive_entry_filetype(e) != AE_IFREG || archive_entry_hardlink(e)) continue;
          if (components(path_of(e)).empty()) continue;
          // The path goes out as stored; archive_extract compares it exactly, so a caller has to
          // hand it back unchanged.
          ArchiveMember m{.path = path_of(e), .size = static_cast<uint64_t>(std::max<int64_t>(0, archive_entry_size(e))),
                          .head = std::vector<uint8_t>(kMemberHeadBytes)};
          ssize_t got = r.data(m.head.data(), m.head.size());
          // Damaged data empties the head but keeps the member in the list.
          m.head.resize(got > 0 ? static_cast<size_t>(got) : 0);
          found.push_back(std::move(m));
        }
        if (!r.opened) code = kCritUnknownMedia;
        w.u32(static_cast<uint32_t>(code));
        w.u32(found.size());
        for (const auto& m : found) {
          w.text(m.path);
          // The size goes in two halves, low one first: 5 GiB, 0x140000000, is sent as 0x40000000
          // and 1.
          w.u32(m.size);
          w.u32(m.size >> 32);
          w.text(std::string(m.head.begin(), m.head.end()));
        }
        return true;
      });
  if (!read) return kCritDataError;
  Unwire u{bytes};
  int code = static_cast<int>(u.u32());
  const uint32_t count = u.u32();
  for (uint32_t i = 0; u.ok && i < count; ++i) {
    ArchiveMember m;
    m.path = u.text();
    m.size = u.u32();
    m.size |= uint64_t{u.u32()} << 32;
    std::string head = u.text();
    m.head.assign(head.begin(), head.end());
    if (u.ok) out.push_back(std::move(m));
  }
  if (!u.ok) return kCritDataError;
  if (code == kCritDataError && out.empty()) code = kCritUnknownMedia;
  return code;
}

// The answer is a 4-byte code followed by the member's bytes, hence the room beyond limit. The
// first entry with a matching path is taken. out stays empty on failure, but an empty member also
// gives an empty out, with 0.
int archive_extract(const std::string& host_path, const std::string& member, size_t limit, std::vector<uint8_t>& out) {
  out.clear();
  std::vector<uint8_t> bytes;
  const bool read = run_over_archive(
      host_path, limit + 16, bytes, [&](Wire& w, Reader& r, std::vector<uint8_t>& to) {
        if (!r.opened) {
          w.u32(kCritNotReady);
          return true;
        }
        struct archive_entry* e;
        for (;;) {
          int rc = r.next(e);
          if (rc == ARCHIVE_EOF) {
            w.u32(kCritNotReady);  // the member has gone
            return true;
          }
          if (rc != ARCHIVE_OK) {
            w.u32(kCritDataError);
            return true;
          }
          if (archive_entry_filetype(e) != AE_IFREG || member != path_of(e)) continue;
          // One byte more than allowed tells too long from exactly full: with a limit of 1000,
          // 1000 bytes pass and 1001 give kCritUnknownMedia.
          std::vector<uint8_t> data(limit + 1);
          ssize_t got = r.data(data.data(), data.size());
          if (got < 0) {
            w.u32(kCritDataError);
          } else if (static_cast<size_t>(got) > limit) {
            w.u32(kCritUnknownMedia);
          } else {
            w.u32(0);
            to.insert(to.end(), data.begin(), data.begin() + got);
          }
          return true;
        }
      });
  if (!read || bytes.size() < 4) return kCritDataError;
  Unwire u{bytes};
  if (int code = static_cast<int>(u.u32())) return code;
  out.assign(bytes.begin() + 4, bytes.end());
  return 0;
}

// out is set only on success. The descriptor comes first, so an image without one is refused
// before the listing starts.
int archive_tree(const std::string& host_path, bool cdrom, std::shared_ptr<const Medium>& out) {
  auto tree = std::make_shared<TreeMedium>(host_path, cdrom);
  if (cdrom)
    if (int r = tree->read_descriptor()) return r;
  if (int r = tree->load()) return r;
  out = tree;
  return 0;
}

}  // namespace kiv
