// Serving until stopped, for a program whose main thread has nothing else to
// do: the host works in threads of its own, this one only waits.
#include <chrono>
#include <thread>

#include "gvapi.h"

extern "C" int gvapi_serve(const char *address, int port, const volatile int *stop) {
    gvapi_host *host = nullptr;
    int r = gvapi_host_start(address, port, &host);
    if (r < 0) {
        return r;
    }
    while (stop == nullptr || *stop == 0) {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return gvapi_host_stop(host);
}
