#!/bin/sh
# Compares a library's exported symbols (demangled) and its NEEDED entries with
# checked-in lists. The language runtimes and sanitizer runtimes that a build
# adds are left out of both. Usage: check_exports.sh LIB SYMBOLS NEEDED
set -eu
lib=$1 symbols=$2 needed=$3
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
nm -D --defined-only -C "$lib" | sed 's/^[0-9a-f]* [A-Za-z] //' \
  | grep -v -E '^(__asan|__odr_asan|__ubsan|__sanitizer|_init$|_fini$|_edata$|_end$|__bss_start$)' \
  | LC_ALL=C sort >"$tmp/symbols"
readelf -d "$lib" | sed -n 's/.*(NEEDED).*\[\(.*\)\]/\1/p' \
  | grep -v -E '^(libc|libm|libgcc_s|libstdc\+\+|libasan|libubsan|libtsan|libdl|libpthread)\.so' \
  | LC_ALL=C sort >"$tmp/needed"
status=0
if ! diff -u "$symbols" "$tmp/symbols"; then
  echo "exports of $lib differ from $symbols"; status=1
fi
if ! diff -u "$needed" "$tmp/needed"; then
  echo "NEEDED of $lib differs from $needed"; status=1
fi
[ $status -eq 0 ] && echo "$(wc -l <"$tmp/symbols") exports and $(wc -l <"$tmp/needed") libraries as listed"
exit $status
