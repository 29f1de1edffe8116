# 64-bit Arm, little-endian. Debian: g++-aarch64-linux-gnu qemu-user.
set(melody_triplet aarch64-linux-gnu)
set(melody_processor aarch64)
set(melody_qemu qemu-aarch64)
include(${CMAKE_CURRENT_LIST_DIR}/debian-cross.cmake)
