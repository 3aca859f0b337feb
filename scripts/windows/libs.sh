# The libraries Quillmarch links on Windows, static, from Debian 12's source packages: read by
# scripts/windows-deps, which keys its cache on this file. Builds into $stage, for $dest.
libzip=libzip=1.7.3-1
pugixml=pugixml=1.13-0.2
libdeflate=libdeflate=1.14-1
googletest=googletest=1.12.1-0.2
libxlsxwriter=libxlsxwriter=1.1.4-2
openssl=openssl=3.0.20-1~deb12u2

echo "Building libzip, pugixml, libdeflate, GoogleTest, libxlsxwriter and libcrypto for Windows into $dest" >&2
src=$(fetch "$libzip")
cmake_lib libzip "$src" -DENABLE_COMMONCRYPTO=OFF -DENABLE_GNUTLS=OFF -DENABLE_MBEDTLS=OFF \
  -DENABLE_OPENSSL=OFF -DENABLE_WINDOWS_CRYPTO=OFF -DENABLE_BZIP2=OFF -DENABLE_LZMA=OFF -DBUILD_TOOLS=OFF \
  -DBUILD_REGRESS=OFF -DBUILD_EXAMPLES=OFF -DBUILD_DOC=OFF
src=$(fetch "$pugixml")
cmake_lib pugixml "$src" -DPUGIXML_BUILD_TESTS=OFF
src=$(fetch "$googletest")
cmake_lib googletest "$src" -DBUILD_GMOCK=ON -DINSTALL_GTEST=ON
src=$(fetch "$libxlsxwriter")
cmake_lib libxlsxwriter "$src" -DUSE_SYSTEM_MINIZIP=OFF -DBUILD_TESTS=OFF -DBUILD_EXAMPLES=OFF

# libdeflate 1.14 builds with its Makefile: the static library alone, which it names as
# Windows' own linker would.
src=$(fetch "$libdeflate")
step "libdeflate: build" make -C "$src" -j "$jobs" libdeflatestatic.lib CC=x86_64-w64-mingw32-gcc-posix \
  AR=x86_64-w64-mingw32-ar CFLAGS=-O2
install -D -m 644 "$src/libdeflatestatic.lib" "$stage/lib/libdeflate.a"
install -D -m 644 "$src/libdeflate.h" "$stage/include/libdeflate.h"
printf '%s\n' "prefix=$dest" 'libdir=${prefix}/lib' 'includedir=${prefix}/include' '' 'Name: libdeflate' \
  'Description: Fast implementation of DEFLATE, zlib, and gzip' "Version: ${libdeflate#*=}" \
  'Libs: -L${libdir} -ldeflate' 'Cflags: -I${includedir}' >"$stage/lib/pkgconfig/libdeflate.pc"

# OpenSSL's libcrypto alone (libssl is not linked), static, with the legacy provider built into it
# (no-module: there is no provider module to load beside a static program), so that RC4 is there.
# OpenSSL 3.0 has no switch for its programs or its manuals: neither is built, only the library.
# Its folders stay OpenSSL's defaults for Windows (C:/Program Files/...), where the library would
# look for a configuration file; only the .pc file names this folder.
src=$(fetch "$openssl")
step "libcrypto: configure" env -C "$src" CC=gcc-posix ./Configure mingw64 --cross-compile-prefix=x86_64-w64-mingw32- \
  no-shared no-module no-tests --libdir=lib
step "libcrypto: generated headers" make -C "$src" -j "$jobs" build_generated
step "libcrypto: build" make -C "$src" -j "$jobs" libcrypto.a libcrypto.pc
install -D -m 644 "$src/libcrypto.a" "$stage/lib/libcrypto.a"
sed "s|^prefix=.*|prefix=$dest|" "$src/libcrypto.pc" >"$stage/lib/pkgconfig/libcrypto.pc"
mkdir -p "$stage/include/openssl"
install -m 644 "$src"/include/openssl/*.h "$stage/include/openssl/"
