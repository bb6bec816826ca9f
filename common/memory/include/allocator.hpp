// The CPU allocator (declared in allocator.h).
#ifndef QIV_COMMON_MEMORY_ALLOCATOR_HPP
#define QIV_COMMON_MEMORY_ALLOCATOR_HPP

#include "allocator.h"

#endif
