# 32-bit x86 with SSE2 arithmetic (see MelodyCompileOptions.cmake). Debian:
# g++-i686-linux-gnu qemu-user.
set(melody_triplet i686-linux-gnu)
set(melody_processor i686)
set(melody_qemu qemu-i386)
include(${CMAKE_CURRENT_LIST_DIR}/debian-cross.cmake)
