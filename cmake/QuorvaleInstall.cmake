# Install tree of libquorvale for its C and C++ callers: the library (with its SONAME links), the
# header, a CMake package (find_package(Quorvale CONFIG) gives the imported target Quorvale::quorvale)
# and a pkg-config file. Included from src/CMakeLists.txt, where the quorvale target is defined.

include(CMakePackageConfigHelpers)

set(QUORVALE_INSTALL_CMAKEDIR ${CMAKE_INSTALL_LIBDIR}/cmake/Quorvale CACHE STRING
    "Where the CMake package files of Quorvale are installed, relative to the prefix")

install(TARGETS quorvale EXPORT QuorvaleTargets LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR})
install(FILES ${PROJECT_SOURCE_DIR}/include/quorvale/quorvale.h DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/quorvale)

install(EXPORT QuorvaleTargets NAMESPACE Quorvale:: FILE QuorvaleTargets.cmake
        DESTINATION ${QUORVALE_INSTALL_CMAKEDIR})
configure_package_config_file(${PROJECT_SOURCE_DIR}/cmake/QuorvaleConfig.cmake.in
                              ${PROJECT_BINARY_DIR}/cmake/QuorvaleConfig.cmake
                              INSTALL_DESTINATION ${QUORVALE_INSTALL_CMAKEDIR})
# The library keeps its interface within a major version: 0.x releases are compatible with one another
# only within the same minor version, as usual before 1.0.
if(PROJECT_VERSION_MAJOR EQUAL 0)
  set(quorvale_compatibility SameMinorVersion)
else()
  set(quorvale_compatibility SameMajorVersion)
endif()
write_basic_package_version_file(${PROJECT_BINARY_DIR}/cmake/QuorvaleConfigVersion.cmake
                                 VERSION ${PROJECT_VERSION} COMPATIBILITY ${quorvale_compatibility})
install(FILES ${PROJECT_BINARY_DIR}/cmake/QuorvaleConfig.cmake ${PROJECT_BINARY_DIR}/cmake/QuorvaleConfigVersion.cmake
        DESTINATION ${QUORVALE_INSTALL_CMAKEDIR})

# pkg-config: paths relative to the prefix the file is found under, so that a relocated tree still works.
file(RELATIVE_PATH quorvale_pc_to_prefix ${CMAKE_INSTALL_FULL_LIBDIR}/pkgconfig ${CMAKE_INSTALL_PREFIX})
set(QUORVALE_PC_PREFIX "\${pcfiledir}/${quorvale_pc_to_prefix}")
string(REGEX REPLACE "/$" "" QUORVALE_PC_PREFIX "${QUORVALE_PC_PREFIX}")
if(IS_ABSOLUTE "${CMAKE_INSTALL_LIBDIR}" OR IS_ABSOLUTE "${CMAKE_INSTALL_INCLUDEDIR}")
  set(QUORVALE_PC_PREFIX "${CMAKE_INSTALL_PREFIX}")
endif()
configure_file(${PROJECT_SOURCE_DIR}/cmake/quorvale.pc.in ${PROJECT_BINARY_DIR}/quorvale.pc @ONLY)
install(FILES ${PROJECT_BINARY_DIR}/quorvale.pc DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig)
