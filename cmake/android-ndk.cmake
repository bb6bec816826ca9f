# Device build for Android on AArch64 with the NDK (not testable here).
# Usage: cmake -DANDROID_NDK=/path/to/ndk -DCMAKE_TOOLCHAIN_FILE=cmake/android-ndk.cmake ...
if(NOT ANDROID_NDK)
  set(ANDROID_NDK $ENV{ANDROID_NDK_HOME})
endif()
if(NOT ANDROID_NDK)
  message(FATAL_ERROR "Set ANDROID_NDK to the NDK's folder")
endif()
set(ANDROID_ABI arm64-v8a CACHE STRING "")
set(ANDROID_PLATFORM android-29 CACHE STRING "")
set(ANDROID_STL c++_shared CACHE STRING "")
include(${ANDROID_NDK}/build/cmake/android.toolchain.cmake)
