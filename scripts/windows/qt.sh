# Qt for the window on Windows, static, from Debian 12's source package, with the patches beside
# this file: read by scripts/windows-deps, which keys its cache on this file and the patches.
# Builds into $stage, for $dest. About a quarter of an hour on two cores.
qtbase=qt6-base=6.4.2+dfsg-10

echo "Building Qt for Windows into $dest (about a quarter of an hour on two cores)" >&2
src=$(fetch "$qtbase")
for patch in "${patches[@]}"; do
  step "qtbase: $(basename "$patch")" patch -d "$src" -p1 -i "$patch"
done
# What the window uses (Core, Gui, Widgets; Test for its tests) and nothing more: no OpenGL,
# network, printing, SQL, XML or D-Bus, and the system's zlib. The window draws its text with
# Windows' own fonts (GDI); Qt's FreeType is built for the offscreen platform its tests run on,
# which has no other. Debian's tree leaves out the tablet library, hence no tablet events. Its
# tools (moc, rcc, uic) are Debian's own Qt of the same version.
mkdir -p "$work/build-qt"
step "qtbase: configure" bash -c 'cd "$1" && shift && "$@"' _ "$work/build-qt" "$src/configure" \
  -prefix "$dest" -xplatform win32-g++ -qt-host-path /usr -static -release \
  -nomake tests -nomake examples -system-zlib -qt-libpng -qt-pcre -no-opengl -no-dbus -no-icu \
  -no-fontconfig -qt-freetype -no-harfbuzz -no-openssl -no-zstd -no-libjpeg -no-feature-sql \
  -no-feature-network -no-feature-printsupport -no-feature-concurrent -no-feature-xml \
  -no-feature-vulkan -no-feature-direct2d -no-feature-windeployqt -no-feature-tabletevent \
  -- -G Ninja -DCMAKE_TOOLCHAIN_FILE="$toolchain" -DQT_HOST_PATH_CMAKE_DIR=/usr/lib/x86_64-linux-gnu/cmake
step "qtbase: build" cmake --build "$work/build-qt" -j "$jobs"
step "qtbase: install" cmake --install "$work/build-qt" --prefix "$stage"
