// libFuzzer targets over diskette images, one executable per kind of
// format (KIV_FUZZ_MEDIA: fat, imd, dsk, archive, iso).
#include "image_fuzz_entry.h"

#ifndef KIV_FUZZ_MEDIA
#define KIV_FUZZ_MEDIA fat
#endif
#define KIV_WALK2(kind) fuzz_##kind##_walk
#define KIV_WALK(kind) KIV_WALK2(kind)

namespace kiv {
inline long fuzz_fat_walk(const uint8_t* data, size_t size) { return fuzz_image_walk(data, size); }
}  // namespace kiv

// libdsk's child may then die of its own signals, unreported.
extern "C" const char* __asan_default_options() { return "allow_user_segv_handler=1"; }

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  kiv::KIV_WALK(KIV_FUZZ_MEDIA)(data, size);
  return 0;
}
