// The login and logout requests: class 1, codes 0 and 1, an empty body, the
// handle's user, password and time-out.
#include "login_logout.h"

#include <cstring>

#include "request_exchange.h"
#include "vrsqlink.h"
#include "vrsqwire/session_requests.h"

namespace vrsq {
namespace {

int SessionRequest(ConnectionHandle &h, int32_t code) {
    RequestBlock b;
    memset(&b, 0, sizeof b);
    b.MsgClass = vrsqwire::kSessionClass;
    b.MsgCode = code;
    b.ExchangeKind = kSendAndAwait;
    int length = kTextField;
    h.GetOption(VRSQLINK_OPT_USER, b.UserID, &length);
    length = kTextField;
    h.GetOption(VRSQLINK_OPT_PASSWORD, b.UserPwd, &length);
    length = sizeof b.Timeout;
    h.GetOption(VRSQLINK_OPT_TIMEOUT, &b.Timeout, &length);
    b.UserID[kTextField - 1] = '\0';
    b.UserPwd[kTextField - 1] = '\0';
    b.Body = "";
    b.BodyLen = 0;
    return Request(h, b);
}

}  // namespace

int Login(ConnectionHandle &h) {
    return SessionRequest(h, vrsqwire::kLoginCode);
}
int Logout(ConnectionHandle &h) {
    return SessionRequest(h, vrsqwire::kLogoutCode);
}

}  // namespace vrsq
