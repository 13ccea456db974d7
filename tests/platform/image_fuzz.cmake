# libFuzzer targets over diskette images (clang, -DKIV_FUZZ=ON), one a
# format: raw FAT images, ImageDisk, libdsk's formats (TeleDisk, CopyQM ...),
# archives, CD-ROM images.
if(KIV_FUZZ)
  set(kiv_image_fuzz_flags -fsanitize=address,undefined -fno-omit-frame-pointer)
  target_compile_options(kiv_platform PRIVATE -fsanitize=fuzzer-no-link ${kiv_image_fuzz_flags})
  target_link_options(kiv_platform INTERFACE ${kiv_image_fuzz_flags})
  foreach(kind image imd dsk archive iso)
    set(target kiv_${kind}_fuzz)
    add_executable(${target} ${CMAKE_CURRENT_SOURCE_DIR}/image_fuzz_main.cpp)
    if(NOT kind STREQUAL "image")
      target_compile_definitions(${target} PRIVATE KIV_FUZZ_MEDIA=${kind})
    endif()
    target_compile_options(${target} PRIVATE -fsanitize=fuzzer ${kiv_image_fuzz_flags})
    target_link_options(${target} PRIVATE -fsanitize=fuzzer ${kiv_image_fuzz_flags})
    target_link_libraries(${target} PRIVATE kiv_platform)
    target_include_directories(${target} PRIVATE ${CMAKE_CURRENT_SOURCE_DIR})
  endforeach()
endif()
