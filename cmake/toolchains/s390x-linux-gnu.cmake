# 64-bit IBM Z, big-endian. Debian: g++-s390x-linux-gnu qemu-user.
set(melody_triplet s390x-linux-gnu)
set(melody_processor s390x)
set(melody_qemu qemu-s390x)
include(${CMAKE_CURRENT_LIST_DIR}/debian-cross.cmake)
