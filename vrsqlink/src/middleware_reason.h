// What a failed queue middleware call gives the caller: the call's reason
// code, or VRSQLINK_NO_REASON when the middleware gave none.
#ifndef VRSQLINK_MIDDLEWARE_REASON_H
#define VRSQLINK_MIDDLEWARE_REASON_H

#include <cstdint>

#include "vrsqlink.h"

namespace vrsq {

inline int MiddlewareReason(int32_t reason) {
    return reason != 0 ? reason : VRSQLINK_NO_REASON;
}

}  // namespace vrsq

#endif  // VRSQLINK_MIDDLEWARE_REASON_H
