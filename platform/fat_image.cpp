/*
 * Reads FAT12 and FAT16 diskette images through a caller's reader function. mount must succeed
 * first: it works out the geometry, then loads one FAT copy into memory, and the other methods
 * rely on both. Files and subdirectories go the same way: a start cluster is followed through the
 * loaded FAT into a cluster list, and each cluster is turned into a sector number and fetched with
 * a bounds check. Failures come back as critical error codes, with 0 for success.
 */
#include "platform/fat_image.h"

#include <algorithm>
#include <cstring>

#include "platform/critical.h"

namespace kiv {
namespace {

constexpr uint32_t kBootBytes = 512;
constexpr uint32_t kEntryBytes = 32;
constexpr uint8_t kEndOfDir = 0x00;
constexpr uint8_t kDeleted = 0xE5;
constexpr uint8_t kKanjiE5 = 0x05;  // stored for a name whose first byte really is 0xE5
constexpr uint8_t kLongName = 0x0F;
constexpr uint8_t kVolume = 0x08;
constexpr uint32_t kMaxFat12Clusters = 4084;
constexpr uint32_t kMaxFat16Clusters = 65524;
constexpr uint32_t kBad = 0xFFF7;
constexpr uint32_t kEndMark = 0xFFF8;
constexpr uint32_t kFirstCluster = 2;

uint32_t le16(const uint8_t* p) { return static_cast<uint32_t>(p[0] | p[1] << 8); }
uint32_t le32(const uint8_t* p) { return le16(p) | le16(p + 2) << 16; }
bool power_of_two(uint32_t v) { return v && !(v & (v - 1)); }

// Formats of the first DOS, whose boot sector holds no parameter block: known
// by the image's size and the media byte that opens the FAT.
struct OldFormat {
  uint8_t media;
  uint32_t sectors, sectors_per_cluster, root_entries, sectors_per_fat;
};
constexpr OldFormat kOldFormats[] = {
    {.media = 0xFE, .sectors = 320, .sectors_per_cluster = 1, .root_entries = 64, .sectors_per_fat = 1},
    {.media = 0xFC, .sectors = 360, .sectors_per_cluster = 1, .root_entries = 64, .sectors_per_fat = 2},
    {.media = 0xFF, .sectors = 640, .sectors_per_cluster = 2, .root_entries = 112, .sectors_per_fat = 1},
    {.media = 0xFD, .sectors = 720, .sectors_per_cluster = 2, .root_entries = 112, .sectors_per_fat = 2},
};

// Fills g from the parameter block and says whether the values are plausible. g is overwritten
// even when the answer is false, so a caller must not use it then.
bool bpb_geometry(const uint8_t* b, FatGeometry& g) {
  g.bytes_per_sector = le16(b + 11);
  g.sectors_per_cluster = b[13];
  g.reserved_sectors = le16(b + 14);
  g.fat_count = b[16];
  g.root_entries = le16(b + 17);
  g.total_sectors = le16(b + 19) ? le16(b + 19) : le32(b + 32);
  g.media = b[21];
  g.sectors_per_fat = le16(b + 22);
  return g.bytes_per_sector >= kBootBytes && g.bytes_per_sector <= 4096 && power_of_two(g.bytes_per_sector) &&
         power_of_two(g.sectors_per_cluster) && g.reserved_sectors >= 1 && g.fat_count >= 1 && g.fat_count <= 2 &&
         g.root_entries > 0 && g.total_sectors > 0 && g.sectors_per_fat > 0 && (g.media == 0xF0 || g.media >= 0xF8);
}

// The size must match to the byte: 320 sectors of 512 make 163,840 bytes, and only that size with
// media byte 0xFE picks the first row. g is left alone when no row fits.
bool old_geometry(uint64_t image_size, uint8_t fat_media, FatGeometry& g) {
  for (const auto& f : kOldFormats) {
    if (f.media != fat_media || image_size != uint64_t{f.sectors} * kBootBytes) continue;
    g = FatGeometry{.bytes_per_sector = kBootBytes, .sectors_per_cluster = f.sectors_per_cluster,
                    .reserved_sectors = 1, .fat_count = 2, .root_entries = f.root_entries,
                    .total_sectors = f.sectors, .sectors_per_fat = f.sectors_per_fat, .media = f.media};
    return true;
  }
  return false;
}

// Derives the layout; false when the numbers cannot describe a FAT12 or
// FAT16 disk.
bool complete_geometry(FatGeometry& g) {
  uint32_t root_bytes = g.root_entries * kEntryBytes;
  // Rounded up to whole sectors. With 112 entries, 3,584 bytes fill 7 sectors; after one boot
  // sector and two FATs of 2 sectors the root starts at sector 5 and the data at 12, so 720
  // sectors leave 708 / 2 = 354 clusters.
  uint32_t root_sectors = (root_bytes + g.bytes_per_sector - 1) / g.bytes_per_sector;
  g.root_sector = g.reserved_sectors + g.fat_count * g.sectors_per_fat;
  g.data_sector = g.root_sector + root_sectors;
  if (g.data_sector >= g.total_sectors) return false;
  g.cluster_count = (g.total_sectors - g.data_sector) / g.sectors_per_cluster;
  if (g.cluster_count == 0 || g.cluster_count > kMaxFat16Clusters) return false;
  // The cluster count alone decides the width, as in DOS: 4,084 clusters are still FAT12, 4,085
  // are FAT16.
  g.fat_bits = g.cluster_count <= kMaxFat12Clusters ? 12 : 16;
  // Each copy must have room for an entry per cluster plus the two reserved ones; fat_entry
  // indexes the loaded FAT without a check of its own and relies on this.
  uint64_t fat_entries = uint64_t{g.sectors_per_fat} * g.bytes_per_sector * 8 / static_cast<uint32_t>(g.fat_bits);
  return fat_entries >= g.cluster_count + kFirstCluster;
}

uint32_t fat_bytes_needed(const FatGeometry& g) {
  uint32_t entries = g.cluster_count + kFirstCluster;
  // Two 12-bit entries share 3 bytes, so an odd count rounds up: 356 entries need 534 bytes, 355
  // need 533.
  return g.fat_bits == 12 ? (entries * 3 + 1) / 2 : entries * 2;
}

}  // namespace

bool fat_boot_known(const uint8_t* head, size_t have, uint64_t image_size) {
  FatGeometry g;
  if (have < kBootBytes || image_size < kBootBytes) return false;
  if (bpb_geometry(head, g) && complete_geometry(g)) return true;
  return have > kBootBytes && old_geometry(image_size, head[kBootBytes], g) && complete_geometry(g);
}

std::string fat_entry_name(const uint8_t* field) {
  std::string base(reinterpret_cast<const char*>(field), 8), ext(reinterpret_cast<const char*>(field + 8), 3);
  if (!base.empty() && static_cast<uint8_t>(base[0]) == kKanjiE5) base[0] = static_cast<char>(kDeleted);
  while (!base.empty() && base.back() == ' ') base.pop_back();
  while (!ext.empty() && ext.back() == ' ') ext.pop_back();
  return ext.empty() ? base : base + "." + ext;
}

int FatImage::read_sectors(uint64_t sector, uint32_t count, uint8_t* out) const {
  uint64_t offset = sector * geo_.bytes_per_sector;
  uint64_t bytes = uint64_t{count} * geo_.bytes_per_sector;
  // Both limits count: the boot sector may claim more sectors than the image holds, and an image
  // may be longer than its file system. The 64-bit sums keep large sector numbers from wrapping
  // past the check.
  if (sector + count > geo_.total_sectors || offset + bytes > size_) return kCritSectorNotFound;
  return reader_(offset, out, bytes);
}

uint32_t FatImage::fat_entry(uint32_t cluster) const {
  if (geo_.fat_bits == 16) return le16(&fat_[cluster * 2]);
  // Entry n starts at byte n * 3 / 2. Clusters 2 and 3 begin at bytes 3 and 4 and share byte 4:
  // the even one takes the low 12 bits of its word, the odd one the high 12.
  uint32_t v = le16(&fat_[cluster + cluster / 2]);
  v = cluster & 1 ? v >> 4 : v & 0xFFF;
  // Marks read alike for both widths.
  return v >= 0xFF0 ? v | 0xF000 : v;
}

// Entry 0 must repeat the media byte, and each cluster's entry must be 0, a cluster on the disk,
// or a bad or end mark. Chains are not followed, so a loop passes here and is caught in chain.
bool FatImage::fat_consistent() const {
  if ((fat_entry(0) & 0xFF) != geo_.media) return false;
  uint32_t last = geo_.cluster_count + 1;
  for (uint32_t c = kFirstCluster; c <= last; ++c) {
    uint32_t v = fat_entry(c);
    if (v == 1 || (v > last && v < kBad)) return false;
  }
  return true;
}

int FatImage::mount(FatReader reader, uint64_t image_size) {
  reader_ = std::move(reader);
  size_ = image_size;
  geo_ = FatGeometry{};
  fat_.clear();
  uint8_t boot[kBootBytes];
  if (image_size < kBootBytes || reader_(0, boot, sizeof boot) != 0) return kCritUnknownMedia;
  uint8_t fat_media = 0;
  bool known = bpb_geometry(boot, geo_) && complete_geometry(geo_);
  if (!known && image_size > kBootBytes && reader_(kBootBytes, &fat_media, 1) == 0)
    known = old_geometry(image_size, fat_media, geo_) && complete_geometry(geo_);
  if (!known) {
    geo_ = FatGeometry{};
    return kCritUnknownMedia;
  }
  uint32_t need = fat_bytes_needed(geo_);
  uint32_t fat_sectors = (need + geo_.bytes_per_sector - 1) / geo_.bytes_per_sector;
  std::vector<uint8_t> fallback;
  int first_error = 0;
  // The first copy that reads and is consistent wins. The first readable but inconsistent one is
  // kept as the fallback, and a read error is reported only if no copy could be read at all.
  for (uint32_t copy = 0; copy < geo_.fat_count; ++copy) {
    std::vector<uint8_t> bytes(size_t{fat_sectors} * geo_.bytes_per_sector);
    int r = read_sectors(geo_.reserved_sectors + uint64_t{copy} * geo_.sectors_per_fat, fat_sectors, bytes.data());
    if (r) {
      if (!first_error) first_error = r;
      continue;
    }
    fat_ = std::move(bytes);
    if (fat_consistent()) return 0;
    if (fallback.empty()) fallback = std::move(fat_);
  }
  // No copy agrees with itself: DOS goes by the first it can read.
  if (fallback.empty()) return first_error ? first_error : kCritUnknownMedia;
  fat_ = std::move(fallback);
  return 0;
}

int FatImage::chain(uint32_t first, std::vector<uint16_t>& clusters) const {
  clusters.clear();
  uint32_t last = geo_.cluster_count + 1;
  uint32_t c = first;
  for (;;) {
    // Also catches a link to 0 or 1, so a chain that runs into a free cluster ends in an error.
    if (c < kFirstCluster || c > last) return kCritSectorNotFound;
    // Longer than the disk has clusters: the chain runs in a circle.
    if (clusters.size() >= geo_.cluster_count) return kCritDataError;
    clusters.push_back(static_cast<uint16_t>(c));
    uint32_t next = fat_entry(c);
    if (next >= kEndMark) return 0;
    if (next == kBad) return kCritDataError;
    c = next;
  }
}

int FatImage::raw_dir(uint32_t dir_cluster, std::vector<uint8_t>& bytes) const {
  if (dir_cluster == 0) {
    uint32_t sectors = geo_.data_sector - geo_.root_sector;
    bytes.assign(size_t{sectors} * geo_.bytes_per_sector, 0);
    return read_sectors(geo_.root_sector, sectors, bytes.data());
  }
  std::vector<uint16_t> clusters;
  if (int r = chain(dir_cluster, clusters)) return r;
  uint32_t cb = geo_.cluster_bytes();
  bytes.assign(size_t{cb} * clusters.size(), 0);
  for (size_t i = 0; i < clusters.size(); ++i) {
    uint64_t sector = geo_.data_sector + uint64_t{clusters[i] - kFirstCluster} * geo_.sectors_per_cluster;
    if (int r = read_sectors(sector, geo_.sectors_per_cluster, bytes.data() + i * cb)) return r;
  }
  return 0;
}

int FatImage::list(uint32_t dir_cluster, std::vector<FatEntry>& out) const {
  out.clear();
  std::vector<uint8_t> bytes;
  if (int r = raw_dir(dir_cluster, bytes)) return r;
  for (size_t off = 0; off + kEntryBytes <= bytes.size(); off += kEntryBytes) {
    const uint8_t* e = &bytes[off];
    if (e[0] == kEndOfDir) break;
    if (e[0] == kDeleted || e[11] == kLongName || (e[11] & kVolume)) continue;
    out.push_back(FatEntry{.name = fat_entry_name(e), .attrib = e[11], .time = static_cast<uint16_t>(le16(e + 22)),
                           .date = static_cast<uint16_t>(le16(e + 24)),
                           .start = le16(e + 26), .size = le32(e + 28)});
  }
  return 0;
}

int FatImage::open(const FatEntry& entry, FatFile& file) const {
  file = FatFile{.entry = entry, .clusters = {}, .stream = nullptr};
  // An empty file owns no cluster, so its start is not followed; read returns before it touches
  // the empty list.
  if (entry.size == 0) return 0;
  if (int r = chain(entry.start, file.clusters)) return r;
  // A longer chain than needed is accepted, a shorter one refused; read indexes the list
  // unchecked, so it must only be given a file that open returned 0 for.
  return uint64_t{file.clusters.size()} * geo_.cluster_bytes() < entry.size ? kCritSectorNotFound : 0;
}

int FatImage::read(const FatFile& file, uint32_t offset, void* buffer, uint32_t count, uint32_t& got) const {
  got = 0;
  uint32_t size = file.entry.size;
  if (offset >= size || count == 0) return 0;
  count = std::min(count, size - offset);
  const auto& clusters = file.clusters;
  uint32_t cb = geo_.cluster_bytes();
  std::vector<uint8_t> data(cb);
  auto* out = static_cast<uint8_t*>(buffer);
  while (got < count) {
    uint32_t pos = offset + got;
    uint32_t index = pos / cb, within = pos % cb;
    uint64_t sector = geo_.data_sector + uint64_t{clusters[index] - kFirstCluster} * geo_.sectors_per_cluster;
    // Whole clusters are fetched even for a few bytes. With 1,024-byte clusters, 100 bytes from
    // offset 1,000 take 24 from cluster index 0 and 76 from index 1. After an error got holds what
    // was copied before it.
    if (int r = read_sectors(sector, geo_.sectors_per_cluster, data.data())) return r;
    uint32_t n = std::min(cb - within, count - got);
    std::memcpy(out + got, data.data() + within, n);
    got += n;
  }
  return 0;
}

int FatImage::label(std::string& text, uint16_t& date, uint16_t& time) const {
  text.clear();
  date = time = 0;
  std::vector<uint8_t> bytes;
  if (int r = raw_dir(0, bytes)) return r;
  for (size_t off = 0; off + kEntryBytes <= bytes.size(); off += kEntryBytes) {
    const uint8_t* e = &bytes[off];
    if (e[0] == kEndOfDir) break;
    // Long-name parts carry attribute 0x0F, which includes the volume bit 0x08, so they must be
    // ruled out before that bit is tested.
    if (e[0] == kDeleted || e[11] == kLongName || !(e[11] & kVolume)) continue;
    text.assign(reinterpret_cast<const char*>(e), 11);
    while (!text.empty() && text.back() == ' ') text.pop_back();
    time = static_cast<uint16_t>(le16(e + 22));
    date = static_cast<uint16_t>(le16(e + 24));
    return 0;
  }
  return 0;
}

DosFreeSpace FatImage::space() const {
  // The casts lose nothing: complete_geometry caps the clusters at 65,524 and bpb_geometry the
  // sector size at 4,096 bytes.
  return DosFreeSpace{.avail_clusters = static_cast<uint16_t>(free_clusters()),
                      .total_clusters = static_cast<uint16_t>(geo_.cluster_count),
                      .bytes_per_sector = static_cast<uint16_t>(geo_.bytes_per_sector),
                      .sectors_per_cluster = static_cast<uint16_t>(geo_.sectors_per_cluster)};
}

uint32_t FatImage::free_clusters() const {
  uint32_t n = 0;
  for (uint32_t c = kFirstCluster; c <= geo_.cluster_count + 1; ++c)
    if (fat_entry(c) == 0) ++n;
  return n;
}

}  // namespace kiv
