#pragma once

#include <cstdlib>
#include <memory>

// xcb hands out replies, errors and id lists allocated with malloc().
struct XcbFree {
    void operator()(void *p) const { std::free(p); }
};

template<typename T>
using XcbPtr = std::unique_ptr<T, XcbFree>;
