# 32-bit Linux on an x86_64 Debian machine (gcc-multilib/g++-multilib): the build in which the host's binary
# records have their real 32-bit layout. Same system, so the tests run directly.
#
# The flags go into the *_INIT variables, for C too (GoogleTest's project() enables C). A -DCMAKE_CXX_FLAGS=...
# on the command line replaces the INIT value and silently drops -m32: extra flags must repeat it.
set(CMAKE_C_FLAGS_INIT "-m32")
set(CMAKE_CXX_FLAGS_INIT "-m32")
set(CMAKE_EXE_LINKER_FLAGS_INIT "-m32")
set(CMAKE_SHARED_LINKER_FLAGS_INIT "-m32")
set(CMAKE_MODULE_LINKER_FLAGS_INIT "-m32")
