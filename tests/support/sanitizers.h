#pragma once

// Whether this build runs under a sanitizer, whose shadow memory needs far more address space
// than the limits some tests set and which runs many times slower.

#if defined(__has_feature)
#define RNA_FOLD_HAS_FEATURE(x) __has_feature(x)
#else
#define RNA_FOLD_HAS_FEATURE(x) 0
#endif

// Gives true under AddressSanitizer.
constexpr bool Under_Address_Sanitizer() {
#if defined(__SANITIZE_ADDRESS__) || RNA_FOLD_HAS_FEATURE(address_sanitizer)
    return true;
#else
    return false;
#endif
}

// Gives true under ThreadSanitizer, whose runtime also cannot write past a file-size limit.
constexpr bool Under_Thread_Sanitizer() {
#if defined(__SANITIZE_THREAD__) || RNA_FOLD_HAS_FEATURE(thread_sanitizer)
    return true;
#else
    return false;
#endif
}

// Gives true under either sanitizer.
constexpr bool Under_Sanitizer() {
    return Under_Address_Sanitizer() || Under_Thread_Sanitizer();
}
