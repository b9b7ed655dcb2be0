// A service call as the tests make it: gvapi_tpcall with the answer's result
// and bytes taken together.
#ifndef GVAPI_TEST_SERVICE_CALL_H
#define GVAPI_TEST_SERVICE_CALL_H

#include <cstddef>
#include <string>

#include "gvapi.h"

namespace gvapi_test {

struct Answer {
    int result;
    std::string data;  // empty when the call failed
};

inline Answer Call(void *s, const char *service, const std::string &request) {
    char *answer = nullptr;
    long length = 0;
    int files = 0;
    int r = gvapi_tpcall(service, request.data(), static_cast<long>(request.size()), &answer,
                         &length, &files, s);
    return Answer{r, r < 0 ? "" : std::string(answer, static_cast<size_t>(length))};
}

}  // namespace gvapi_test

#endif  // GVAPI_TEST_SERVICE_CALL_H
