# The alpha pipeline's test: the one target that includes CGAL (header-only,
# Debian's libcgal-dev) and links GMP and MPFR. Skipped with a message when
# they are not installed.
find_path(KVEL_CGAL_INCLUDE_DIR CGAL/Delaunay_triangulation_3.h)
find_library(KVEL_GMP_LIBRARY gmp)
find_library(KVEL_MPFR_LIBRARY mpfr)
kvel_builds_test(test_alpha KVEL_BUILDS_ALPHA)
if(NOT KVEL_BUILDS_ALPHA)
  # not a test of this build (see KVEL_THREAD_TESTS)
elseif(KVEL_CGAL_INCLUDE_DIR AND KVEL_GMP_LIBRARY AND KVEL_MPFR_LIBRARY)
  kvel_add_gtest(test_alpha "${KVEL_NATIVE_DIR}/test_alpha.cpp")
  target_include_directories(test_alpha SYSTEM PRIVATE "${KVEL_CGAL_INCLUDE_DIR}")
  # CGAL's interval arithmetic needs the rounding mode kept.
  target_compile_options(test_alpha PRIVATE -frounding-math)
  target_link_libraries(test_alpha PRIVATE ${KVEL_MPFR_LIBRARY} ${KVEL_GMP_LIBRARY})
else()
  message(STATUS "CGAL, GMP or MPFR not found (install libcgal-dev): the alpha test is not built")
endif()
