#pragma once

// Two C++20 library functions that the engine uses and that emscripten 3.1.6's C++ library (an
// older libc++) lacks. The WebAssembly build includes this header in front of every C++ file
// (cmake/web.cmake); with a library that has them it declares nothing.

#include <cstddef>
#include <memory>
#include <type_traits>
#include <version>

namespace std {

#if !defined(__cpp_lib_bit_cast)
template <class To, class From>
    requires(sizeof(To) == sizeof(From) && is_trivially_copyable_v<To> && is_trivially_copyable_v<From>)
constexpr To bit_cast(const From& from) noexcept {
    return __builtin_bit_cast(To, from);
}
#endif

#if !defined(__cpp_lib_smart_ptr_for_overwrite)
template <class T>
    requires is_unbounded_array_v<T>
unique_ptr<T> make_unique_for_overwrite(size_t count) {
    return unique_ptr<T>(new remove_extent_t<T>[count]);  // default-initialised, as the standard's
}
#endif

}  // namespace std
