// Creators for every shared object and array of the voiceprint module: they return an empty pointer instead
// of throwing when an allocation fails.
#ifndef QIV_MAKE_SHARED_NO_THROW_H
#define QIV_MAKE_SHARED_NO_THROW_H

#include <cstdio>
#include <memory>
#include <new>
#include <stdexcept>
#include <utility>

// Largest array that MakeSharedArrayNoThrow creates (500 * 2^20 elements).
constexpr int QIV_MAX_SHARED_ARRAY_SIZE = 524288000;

// Creates a T from the arguments, together with its shared count in one allocation.
template <typename T, typename... Args>
std::shared_ptr<T> MakeSharedNoThrow(Args &&...args)
{
    try {
        return std::make_shared<T>(std::forward<Args>(args)...);
    } catch (const std::bad_alloc &) {
        puts("Make shared bad alloc");
    } catch (const std::length_error &) {
        puts("Make shared length error");
    }
    return std::shared_ptr<T>();
}

// A new array of n elements of T (1 <= n <= QIV_MAX_SHARED_ARRAY_SIZE), left uninitialised.
template <typename T>
std::shared_ptr<T> MakeSharedArrayNoThrow(int n)
{
    if (n < 1 || n > QIV_MAX_SHARED_ARRAY_SIZE) {
        puts("Make shared array size is error");
        return std::shared_ptr<T>();
    }
    try {
        return std::shared_ptr<T>(new T[n], std::default_delete<T[]>());
    } catch (const std::bad_alloc &) {
        puts("Make shared array bad alloc");
    } catch (const std::length_error &) {
        puts("Make shared array length error");
    }
    return std::shared_ptr<T>();
}

#endif
