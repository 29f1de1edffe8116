# 32-bit Arm (ARMv7, hard float), little-endian. Debian:
# g++-arm-linux-gnueabihf qemu-user.
set(melody_triplet arm-linux-gnueabihf)
set(melody_processor armv7l)
set(melody_qemu qemu-arm)
include(${CMAKE_CURRENT_LIST_DIR}/debian-cross.cmake)
