// The name of a handle's trace file: the handle's address as the system's C
// library prints "%p", then ".dat". On Windows that is eight upper-case
// hexadecimal digits ("00AB12CD.dat"), which MinGW's own stdio would print in
// lower case, so the digits are formed here; elsewhere "%p" prints itself
// ("0xab12cd.dat" with glibc).
#ifndef VRSQWIRE_TRACE_NAME_H
#define VRSQWIRE_TRACE_NAME_H

#include <cstdint>
#include <cstdio>
#include <string>

namespace vrsqwire {

inline std::string TraceFileName(const void *handle) {
    char name[32];
#ifdef _WIN32
    snprintf(name, sizeof name, "%0*llX.dat", static_cast<int>(2 * sizeof handle),
             static_cast<unsigned long long>(reinterpret_cast<uintptr_t>(handle)));
#else
    snprintf(name, sizeof name, "%p.dat", handle);
#endif
    return name;
}

}  // namespace vrsqwire

#endif  // VRSQWIRE_TRACE_NAME_H
