# Sourced by scripts/test and scripts/run: CMake's compiler launcher, ccache
# when it is installed (none in CI, whose builds start clean).
launcher=()
if command -v ccache >/dev/null; then
  launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache -DCMAKE_C_COMPILER_LAUNCHER=ccache)
fi
