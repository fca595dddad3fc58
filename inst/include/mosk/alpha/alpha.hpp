// alpha/: the alpha complex of points in the plane and in space, the one
// folder that needs CGAL, GMP and MPFR: the Delaunay triangulation from CGAL
// (exact predicates, inexact constructions) and the alpha value of every
// Delaunay simplex, as a radius, handed over as a graded complex
// (complex/graded_complex.hpp) in alpha_complex.hpp.
//
// Not included by mosk.hpp: only alpha_pipeline.hpp, next to mosk.hpp,
// includes this folder, so that the rest of the library needs none of CGAL.
// Whoever includes it compiles with -frounding-math and links -lmpfr -lgmp.
//
// May include: detail/, legacy/, runtime/, metric/, complex/ and alpha/
// itself; never persistence/ or the pipelines.
#ifndef MOSK_ALPHA_ALPHA_HPP
#define MOSK_ALPHA_ALPHA_HPP

#include "alpha_complex.hpp"

#endif
