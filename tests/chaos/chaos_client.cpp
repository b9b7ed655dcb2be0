#include "chaos_client.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <thread>

#include "dqmxapi.h"

namespace chaos {

int64_t NowMs() {
    using namespace std::chrono;
    return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

void SleepMs(int64_t ms) {
    if (ms > 0)
        std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

bool FileExists(const std::string &path) {
    struct stat st;
    return ::stat(path.c_str(), &st) == 0;
}

bool TouchFile(const std::string &path) {
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT, 0600);
    if (fd < 0)
        return false;
    ::close(fd);
    return true;
}

bool WaitForFile(const std::string &path, int64_t timeout_ms) {
    int64_t end = NowMs() + timeout_ms;
    while (!FileExists(path)) {
        if (NowMs() >= end)
            return false;
        SleepMs(10);
    }
    return true;
}

int32_t ConnectClient(const std::string &address, int port, const std::string &queue,
                      int64_t timeout_ms, Client *out) {
    int64_t end = NowMs() + timeout_ms;
    int32_t completion = 0, reason = 0;
    for (;;) {
        DQMX_Connx(address.c_str(), port, "", "", &out->conn, &completion, &reason);
        if (completion == DQMX_CC_OK)
            break;
        if (NowMs() >= end)
            return reason;
        SleepMs(200);
    }
    uint8_t od[DQMX_OD_SIZE] = {};
    std::memcpy(od + DQMX_OD_STRUCID, "OD     ", 8);
    std::memcpy(od + DQMX_OD_VERSION, "1.0.0.0", 8);
    std::strncpy(reinterpret_cast<char *>(od + DQMX_OD_QUEUE_NAME), queue.c_str(), DQMX_QNAME_LEN);
    od[DQMX_OD_OBJECT_TYPE] = 1;
    DQMX_Open(out->conn, od, DQMX_OPEN_OPTIONS, &out->object, &completion, &reason);
    if (completion != DQMX_CC_OK) {
        DisconnectClient(out);
        return reason;
    }
    return 0;
}

void DisconnectClient(Client *c) {
    int32_t completion = 0, reason = 0;
    if (c->conn != -1)
        DQMX_Disconn(&c->conn, 0, &completion, &reason);
    c->conn = -1;
    c->object = -1;
}

}  // namespace chaos
