# Fuzz targets: a source file with LLVMFuzzerTestOneInput and a seed corpus folder.
#
#   mini_fuzz_target(<name> SOURCE <file> LIBS <libs...> CORPUS <folder>)
#
# Every build gets <name>_replay, which runs the corpus through the target once, as
# the test fuzz_<name>_corpus (under ASan and UBSan in the sanitizer builds).
# With -DMINI_FUZZ=ON and clang (a tree of its own: CC=clang CXX=clang++), <name> is
# the libFuzzer program, and the test fuzz_<name> fuzzes it for MINI_FUZZ_SECONDS
# from a copy of the corpus; every input it finds that fails is left in the test's
# folder (crash-*, timeout-*, oom-*).
include_guard(GLOBAL)

option(MINI_FUZZ "Build the libFuzzer targets (clang only)" OFF)
set(MINI_FUZZ_SECONDS 30 CACHE STRING "How long each fuzz_<name> test fuzzes")

if(MINI_FUZZ)
  if(NOT CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
    message(FATAL_ERROR "MINI_FUZZ needs clang: configure with CC=clang CXX=clang++")
  endif()
  # Coverage for the fuzzer in every library, and the sanitizers that turn a bad
  # read into a finding.
  target_compile_options(mini_options INTERFACE -fsanitize=fuzzer-no-link,address,undefined -fno-omit-frame-pointer
                         -fno-sanitize-recover=undefined)
  target_link_options(mini_options INTERFACE -fsanitize=address,undefined)
endif()

function(mini_fuzz_target name)
  cmake_parse_arguments(F "" "SOURCE;CORPUS" "LIBS" ${ARGN})
  add_executable(${name}_replay ${F_SOURCE} ${PROJECT_SOURCE_DIR}/tools/fuzz/replay_main.cpp)
  target_link_libraries(${name}_replay PRIVATE mini_options ${F_LIBS})
  add_test(NAME fuzz_${name}_corpus COMMAND ${name}_replay ${F_CORPUS})
  set_tests_properties(fuzz_${name}_corpus PROPERTIES TIMEOUT 120)
  if(MINI_FUZZ)
    add_executable(${name} ${F_SOURCE})
    target_link_libraries(${name} PRIVATE mini_options ${F_LIBS})
    target_link_options(${name} PRIVATE -fsanitize=fuzzer)
    set(work ${CMAKE_CURRENT_BINARY_DIR}/fuzz_${name})
    add_test(NAME fuzz_${name}
      COMMAND ${CMAKE_COMMAND} -E chdir ${work}
              sh -c "rm -rf corpus && cp -r '${F_CORPUS}' corpus && exec '$<TARGET_FILE:${name}>' -max_total_time=${MINI_FUZZ_SECONDS} -timeout=10 -rss_limit_mb=2048 -print_final_stats=1 corpus")
    file(MAKE_DIRECTORY ${work})
    set_tests_properties(fuzz_${name} PROPERTIES TIMEOUT 300)
  endif()
endfunction()
