/*
 * Starts the middleware's service host on the configured broker and turns a negative gvapi result
 * into a null return with a message that carries the result number.
 */
#include "service_host.h"

namespace simulator {

gvapi_host *StartServiceHost(const SimConfig &config, std::string *error) {
    gvapi_host *host = nullptr;
    int r = gvapi_host_start(config.address.c_str(), config.port, &host);
    if (r < 0) {
        *error = "cannot serve the middleware's services on the broker at " + config.address + ":" +
                 std::to_string(config.port) + " (gvapi result " + std::to_string(r) +
                 ", see gvapi.h)";
        return nullptr;
    }
    return host;
}

}  // namespace simulator
