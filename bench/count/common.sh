# Shared by bench/count_arm.sh and bench/count_ort.sh (sourced; sets nothing but functions). Expects root,
# build_root, build (the AArch64 tree), work and jobs.

# The instruction counter, built with the host compiler into $work/insn_count.so when its source is newer.
build_counter() {
  mkdir -p "$work"
  local src=$root/bench/count/insn_count.cpp so=$work/insn_count.so
  if [ ! -f "$so" ] || [ "$src" -nt "$so" ]; then
    g++ -O2 -Wall -Wextra -shared -fPIC -o "$so" "$src"
  fi
}

# build_aarch64 TARGET...: the AArch64 tree of bench/count (the library and the counted drivers, without the tests),
# configured once; compiled through ccache where it is installed.
build_aarch64() {
  if [ ! -f "$build/CMakeCache.txt" ]; then
    echo "=== configure $build"
    local launcher=()
    if command -v ccache >/dev/null; then
      launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache -DCMAKE_C_COMPILER_LAUNCHER=ccache)
    fi
    cmake -S "$root/bench/count" -B "$build" -DCMAKE_TOOLCHAIN_FILE="$root/cmake/aarch64-linux-gnu.cmake" \
      -DCMAKE_BUILD_TYPE=RelWithDebInfo "${launcher[@]}" \
      >"$build_root/count-aarch64.configure.log" 2>&1 || { tail -30 "$build_root/count-aarch64.configure.log"; exit 1; }
  fi
  echo "=== build $build ($*)"
  cmake --build "$build" -j "$jobs" --target "$@" >"$build_root/count-aarch64.build.log" 2>&1 ||
    { tail -30 "$build_root/count-aarch64.build.log"; exit 1; }
}
