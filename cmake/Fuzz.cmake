# Fuzz targets. A target is one source file (or a few) defining
#   extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);
# and a folder of seed inputs kept in the repository beside it.
#
#   mini_add_fuzzer(<name> <source>... [LIBS <lib>...] [SEEDS <folder>])
#
# SEEDS defaults to <name>_seeds beside the calling CMakeLists.txt.
#  - In a tree configured with clang and -DMINI_FUZZ=ON (the sanitize step's build-fuzz),
#    <name> is a libFuzzer executable under ASan and UBSan, and the CTest test
#    fuzz.<name> (label "fuzz") runs it for MINI_FUZZ_SECONDS, starting from the seeds;
#    inputs it finds go to the build tree, crashes to <build>/fuzz-artifacts/.
#  - In every other tree the same source is linked with a small driver that runs each
#    seed once, as the test fuzz_seeds.<name>: under the ASan tree that keeps every seed
#    (and every crash input added to the seeds once fixed) clean.
# All fuzz executables hang off the target mini_fuzzers.
option(MINI_FUZZ "Build the fuzz targets with libFuzzer (needs clang)" OFF)
set(MINI_FUZZ_SECONDS 30 CACHE STRING "How long each fuzz test runs")
# A fixed seed makes a find reproducible from the log (same seed, same corpus);
# -DMINI_FUZZ_SEED=0 lets libFuzzer pick a new one for a longer campaign.
set(MINI_FUZZ_SEED 1 CACHE STRING "libFuzzer's -seed for the fuzz tests (0: a new one each run)")
if(NOT TARGET mini_fuzzers)
  add_custom_target(mini_fuzzers)
endif()
if(MINI_FUZZ)
  if(NOT CMAKE_CXX_COMPILER_ID MATCHES "Clang")
    message(FATAL_ERROR "MINI_FUZZ needs clang: configure with -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_C_COMPILER=clang")
  endif()
  # Everything the fuzz targets link is instrumented for coverage and checked.
  target_compile_options(mini_options INTERFACE -fsanitize=fuzzer-no-link,address,undefined
                         -fno-sanitize-recover=undefined -fno-omit-frame-pointer)
  target_link_options(mini_options INTERFACE -fsanitize=address,undefined)
endif()

function(mini_add_fuzzer name)
  cmake_parse_arguments(F "" "SEEDS" "LIBS" ${ARGN})
  set(sources ${F_UNPARSED_ARGUMENTS})
  if(NOT F_SEEDS)
    set(F_SEEDS ${CMAKE_CURRENT_SOURCE_DIR}/${name}_seeds)
  endif()
  add_executable(${name} ${sources})
  target_link_libraries(${name} PRIVATE mini_options ${F_LIBS})
  add_dependencies(mini_fuzzers ${name})
  if(MINI_FUZZ)
    target_link_options(${name} PRIVATE -fsanitize=fuzzer)
    set(corpus ${CMAKE_CURRENT_BINARY_DIR}/${name}_corpus)
    set(artifacts ${CMAKE_BINARY_DIR}/fuzz-artifacts)
    file(MAKE_DIRECTORY ${corpus} ${artifacts})
    # New inputs go to the first folder only; the seeds are read, never written.
    add_test(NAME fuzz.${name}
             COMMAND ${name} -seed=${MINI_FUZZ_SEED} -max_total_time=${MINI_FUZZ_SECONDS} -timeout=10 -rss_limit_mb=2048
                     -print_final_stats=1 -artifact_prefix=${artifacts}/${name}- ${corpus} ${F_SEEDS})
    set_tests_properties(fuzz.${name} PROPERTIES LABELS fuzz TIMEOUT 300)
  else()
    target_sources(${name} PRIVATE ${PROJECT_SOURCE_DIR}/cmake/fuzz_seed_driver.cpp)
    add_test(NAME fuzz_seeds.${name} COMMAND ${name} ${F_SEEDS})
    set_tests_properties(fuzz_seeds.${name} PROPERTIES LABELS fuzz_seeds TIMEOUT 120)
  endif()
endfunction()
