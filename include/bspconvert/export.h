#pragma once

// BSPCONVERT_API marks what the library exports: every public function and class. The shared
// library is built with everything else hidden, so that it exports its API and nothing more.
#if defined(_WIN32)
#if defined(BSPCONVERT_BUILDING_SHARED)
#define BSPCONVERT_API __declspec(dllexport)
#elif defined(BSPCONVERT_SHARED)
#define BSPCONVERT_API __declspec(dllimport)
#else
#define BSPCONVERT_API
#endif
#elif defined(__GNUC__)
#define BSPCONVERT_API __attribute__((visibility("default")))
#else
#define BSPCONVERT_API
#endif
