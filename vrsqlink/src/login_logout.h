// The session's login and logout exchanges with the platform.
#ifndef VRSQLINK_LOGIN_LOGOUT_H
#define VRSQLINK_LOGIN_LOGOUT_H

#include "connection_handle.h"

namespace vrsq {

// The login (class 1, code 0) and logout (class 1, code 1) requests with the
// handle's user, password and time-out; their result is Request's
// (request_exchange.h).
int Login(ConnectionHandle &handle);
int Logout(ConnectionHandle &handle);

}  // namespace vrsq

#endif  // VRSQLINK_LOGIN_LOGOUT_H
