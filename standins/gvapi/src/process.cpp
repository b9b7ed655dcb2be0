// Process-wide functions: start and end, debug level, environment, stamp, base
// directory.
#include <sys/time.h>

#include <cstdio>
#include <cstring>
#include <ctime>
#include <string>

#include "gvapi_ordinals.h"
#include "state.h"

extern "C" {
// Holds a path of up to 255 bytes and its terminator; gvapi_set_base_dir refuses longer ones.
GVAPI_EXPORT char gvapi_base_dir[256] = ".";
GVAPI_EXPORT int gvapi_debug_level = 0;
}

using gvapi::GetState;
using gvapi::Log;
using gvapi::Scripted;

namespace {

// The simple functions share one shape: log, then a scripted result or 0.
int Simple(int ordinal, const std::string &line) {
    // The lock ends with this function, so a caller that goes on to change the state has to take
    // it again.
    auto &st = GetState();
    std::lock_guard<std::mutex> lock(st.mu);
    Log(st, ordinal, line);
    if (auto r = Scripted(st, ordinal)) {
        return static_cast<int>(*r);
    }
    return GVAPI_OK;
}

}  // namespace

extern "C" int gvapi_proc_start(void) {
    int r = Simple(GVAPI_ORD_gvapi_proc_start, "proc_start()");
    // A scripted failure does not count as a start; a scripted result of 0 or more does.
    if (r >= 0) {
        auto &st = GetState();
        std::lock_guard<std::mutex> lock(st.mu);
        ++st.proc_starts;
    }
    return r;
}

extern "C" int gvapi_proc_end(void) {
    return Simple(GVAPI_ORD_gvapi_proc_end, "proc_end()");
}

extern "C" int gvapi_set_debug_level(int level) {
    int r =
        Simple(GVAPI_ORD_gvapi_set_debug_level, "set_debug_level(" + std::to_string(level) + ")");
    // A scripted failure leaves the level unchanged.
    if (r >= 0) {
        gvapi_debug_level = level;
    }
    return r;
}

extern "C" int gvapi_set_env(const char *first, const char *second) {
    auto &st = GetState();
    std::lock_guard<std::mutex> lock(st.mu);
    Log(st, GVAPI_ORD_gvapi_set_env,
        "set_env(" + gvapi::Quote(first) + ", " + gvapi::Quote(second) + ")");
    // Here any scripted result, even 0, returns before the values are stored, unlike in
    // gvapi_set_debug_level.
    if (auto r = Scripted(st, GVAPI_ORD_gvapi_set_env)) {
        return static_cast<int>(*r);
    }
    st.env_first = first ? first : "";
    st.env_second = second ? second : "";
    return GVAPI_OK;
}

extern "C" const char *gvapi_stamp(void) {
    // One buffer per thread: the returned text stays valid until the same thread asks again, and
    // other threads do not overwrite it.
    thread_local char buf[64];
    auto &st = GetState();
    {
        std::lock_guard<std::mutex> lock(st.mu);
        if (st.stamp) {
            snprintf(buf, sizeof buf, "%s", st.stamp->c_str());
            return buf;
        }
    }
    timeval tv;
    gettimeofday(&tv, nullptr);
    tm local;
#ifdef _WIN32
    time_t seconds = tv.tv_sec;
    localtime_s(&local, &seconds);
#else
    localtime_r(&tv.tv_sec, &local);
#endif
    char when[32];
    strftime(when, sizeof when, "%Y-%m-%d %H:%M:%S", &local);
    // Microseconds are cut down, not rounded, to three digits: 45678 becomes ".045".
    snprintf(buf, sizeof buf, "%s.%03ld", when, static_cast<long>(tv.tv_usec / 1000));
    return buf;
}

// A path that does not fit is refused instead of cut, and the old directory stays. This call is
// neither logged nor scripted.
extern "C" int gvapi_set_base_dir(const char *dir) {
    if (dir == nullptr || strlen(dir) >= sizeof gvapi_base_dir) {
        return GVAPI_EINVAL;
    }
    auto &st = GetState();
    std::lock_guard<std::mutex> lock(st.mu);
    snprintf(gvapi_base_dir, sizeof gvapi_base_dir, "%s", dir);
    return GVAPI_OK;
}
