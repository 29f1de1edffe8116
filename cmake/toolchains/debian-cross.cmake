# Linux on another processor with Debian's cross compilers; tests run under
# qemu-user with the cross libraries as the root of absolute paths. Set
# melody_triplet (the compilers' prefix, also the directory of the cross
# libraries under /usr), melody_processor and melody_qemu before including.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR ${melody_processor})
set(CMAKE_C_COMPILER ${melody_triplet}-gcc)
set(CMAKE_CXX_COMPILER ${melody_triplet}-g++)
# The target's loader also reads the build machine's /etc/ld.so.cache, which
# may list the build machine's own libraries of that processor (Debian's
# libc6-i386 in /lib32), of another glibc release than the loader: the
# library path puts the cross libraries first.
set(CMAKE_CROSSCOMPILING_EMULATOR ${melody_qemu} -L /usr/${melody_triplet}
  -E LD_LIBRARY_PATH=/usr/${melody_triplet}/lib)

set(CMAKE_FIND_ROOT_PATH /usr/${melody_triplet})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
