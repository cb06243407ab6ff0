#!/usr/bin/env bash
# One entry point for a fresh Debian 12 machine and for every day after it:
#   ./dev.sh run     install what is missing, build, register the component, start the tuner;
#                    without a display, show it at work on a private Xvfb instead: it hears a
#                    bundled flute note, and its reading is printed and saved as a screenshot
#   ./dev.sh test    install what is missing, build, run all tests with the component registered
#                    in a registry of their own (a throwaway XDG_CONFIG_HOME), never in yours
#   ./dev.sh screenshots  the same set-up, then both programs' screenshots into docs/img
#   ./dev.sh sanitize  build and run the tests under ASan+UBSan and under TSan
#                      (tests that drive real X and SDL stacks are left to the plain build),
#                      then run each fuzz target for 30 s (clang, libFuzzer)
# Both are quick when everything is already in place.
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
build="${MINI_BUILD_DIR:-$here/build}"
cd "$here"

install_packages() {
  local missing=()
  while read -r pkg; do
    [[ -z "$pkg" || "$pkg" == \#* ]] && continue
    dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null | grep -q 'ok installed' || missing+=("$pkg")
  done < tools/packages.txt
  if ((${#missing[@]})); then
    echo "dev.sh: installing ${missing[*]}"
    local sudo=""; [[ $(id -u) -ne 0 ]] && sudo="sudo"
    $sudo apt-get update -qq
    DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
  fi
}

configure_and_build() {
  local extra=()
  [[ "${CI:-}" == "true" ]] && extra+=(-DMINI_WERROR=ON)
  # Configure every time: it is quick, and it picks up module folders added since.
  local gen=(-G Ninja)
  [[ -f "$build/CMakeCache.txt" ]] && gen=()
  cmake -S . -B "$build" "${gen[@]}" "${extra[@]}" >/dev/null
  cmake --build "$build" --parallel "$(nproc)"
}

register_component() {
  # Registers the freshly built library in the registry of XDG_CONFIG_HOME (or ~/.config);
  # fails when it is not built yet.
  [[ -x "$build/tools/regsvr/regsvr" && -f "$build/sonarix/libsonarix.so" ]] || return 1
  "$build/tools/regsvr/regsvr" "$build/sonarix/libsonarix.so" >/dev/null
}

cmd="${1:-}"
case "$cmd" in
  run)
    install_packages; configure_and_build
    if register_component; then
      echo "dev.sh: registered $build/sonarix/libsonarix.so for you in" \
           "${XDG_CONFIG_HOME:-$HOME/.config}/miniwin/registry.db;" \
           "undo with: $build/tools/regsvr/regsvr --unregister $build/sonarix/libsonarix.so"
    fi
    if [[ -x "$build/mini/tonaro/tonaro" ]]; then
      if [[ -z "${DISPLAY:-}" && -z "${WAYLAND_DISPLAY:-}" ]]; then
        echo "dev.sh: no display here, so the tuner runs on a private Xvfb and hears a recorded flute note."
        exec /usr/bin/python3 tools/showcase/showcase.py tonaro --build "$build" --out "$build/showcase"
      fi
      args=()
      if [[ "$(id -u)" == 0 ]]; then
        # The programs refuse to start as root unless told so on the command line.
        echo "dev.sh: running as root, so the tuner is started with --allow-root."
        args+=(--allow-root)
      fi
      exec "$build/mini/tonaro/tonaro" "${args[@]}"
    fi
    echo "dev.sh: set-up done; the tuner is not built yet, so there is nothing to start (it will be $build/mini/tonaro/tonaro)."
    ;;
  test)
    install_packages; configure_and_build
    # The build folder's library is registered only in a registry made for this run and
    # removed after it: nothing in your own registry, or root's on a CI machine, ever
    # names a library under a build folder that may be gone (or recreated by anyone).
    scratch="$(mktemp -d)"
    trap 'rm -rf "$scratch"' EXIT
    export XDG_CONFIG_HOME="$scratch/config"
    register_component || true
    cd "$build"
    # The end-to-end tests run real servers (PulseAudio, X) under deliberate CPU
    # load beside every other test; one can lose a round to the machine. Failed
    # tests get one more run, alone, where ctest names them again; a fault that
    # is ours fails that run too.
    if ! ctest --output-on-failure --timeout 300 -j "$(nproc)"; then
      echo "dev.sh: running the failed tests once more, one at a time" >&2
      ctest --output-on-failure --timeout 300 --rerun-failed
    fi
    ;;
  screenshots)
    install_packages; configure_and_build
    /usr/bin/python3 tools/showcase/showcase.py all --build "$build" --out docs/img
    ;;
  sanitize)
    install_packages
    for kind in address thread; do
      dir="$here/build-$kind"
      gen=(-G Ninja); [[ -f "$dir/CMakeCache.txt" ]] && gen=()
      cmake -S . -B "$dir" "${gen[@]}" -DMINI_SANITIZE=$kind -DMINI_WERROR=ON >/dev/null
      cmake --build "$dir" --parallel "$(nproc)"
      (cd "$dir" && ctest --output-on-failure --timeout 600 -j "$(nproc)" -E 'E2E|e2e|Xvfb')
    done
    # Fuzz targets (mini_add_fuzzer, cmake/Fuzz.cmake): libFuzzer under clang, each for a short fixed time.
    dir="$here/build-fuzz"
    gen=(-G Ninja); [[ -f "$dir/CMakeCache.txt" ]] && gen=()
    cmake -S . -B "$dir" "${gen[@]}" -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ -DMINI_FUZZ=ON >/dev/null
    cmake --build "$dir" --target mini_fuzzers --parallel "$(nproc)"
    (cd "$dir" && ctest --output-on-failure -j "$(nproc)" -L '^fuzz$')
    ;;
  *)
    echo "usage: ./dev.sh run | test | screenshots | sanitize" >&2; exit 2;;
esac
