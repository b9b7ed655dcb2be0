// The requests that open and close a session on the platform, and the mode
// bit of a request that wants no answer. The client sends them; the
// simulated platform recognises them.
//   login   MsgClass 1, MsgCode 0, an empty body, the user and password
//   logout  MsgClass 1, MsgCode 1, likewise
// A request whose MsgMode has the bit value 8 is sent one way: the platform
// puts no answer for it.
#ifndef VRSQWIRE_SESSION_REQUESTS_H
#define VRSQWIRE_SESSION_REQUESTS_H

namespace vrsqwire {

constexpr int kSessionClass = 1;
constexpr int kLoginCode = 0;
constexpr int kLogoutCode = 1;
constexpr int kOneWayMode = 8;

inline bool IsSessionRequest(int msg_class, int msg_code) {
    return msg_class == kSessionClass && (msg_code == kLoginCode || msg_code == kLogoutCode);
}

inline bool IsOneWay(int msg_mode) {
    return (msg_mode & kOneWayMode) != 0;
}

}  // namespace vrsqwire

#endif  // VRSQWIRE_SESSION_REQUESTS_H
