# Cross build for 64-bit Arm with Debian's cross compiler and :arm64 packages;
# tests run under qemu-aarch64.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR aarch64)
set(CMAKE_C_COMPILER aarch64-linux-gnu-gcc)
set(CMAKE_CXX_COMPILER aarch64-linux-gnu-g++)
set(CMAKE_LIBRARY_ARCHITECTURE aarch64-linux-gnu)
set(CMAKE_FIND_ROOT_PATH /usr/aarch64-linux-gnu /usr/lib/aarch64-linux-gnu)
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY BOTH)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE BOTH)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE BOTH)
# The tests run on the arm64 multiarch C library (/lib/ld-linux-aarch64.so.1,
# installed with the :arm64 packages): pointing qemu at the cross package's
# loader pairs it with the multiarch libc.so.6 of another build, and then
# every pthread_create hangs.
# -cpu max: the emulated CPU has the optional instructions (dot product among
# them), so the kernel tests run the paths chosen by CPU feature too.
set(CMAKE_CROSSCOMPILING_EMULATOR qemu-aarch64 -cpu max)
