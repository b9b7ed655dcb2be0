// Replay: the simulated platform answering with what a trace recorded, so
// that a session once held with a platform can be served again, byte for
// byte, where that platform is not at hand.
//
// What is read. One or more trace files, as the client writes them with its
// trace option on ("send": each message as the caller handed it to sending;
// "recv": each packet gathered). A request is paired with the "recv"
// packets that follow it, up to the first one flagged last; a request sent
// one way (MsgMode bit value 8) takes none. Files are taken in the order
// given, records in file order. Damaged records are reported on standard
// error with their file and byte offset and skipped: a record that no line
// feed ends (the trace was cut off), a "send" or "recv" shorter than a
// header, a "recv" whose BodyLen does not give its length, a record of
// another tag, and bytes outside any record. A request whose own record or
// one of whose packets is damaged is dropped with its whole answer, since
// part of an answer would hand the application wrong bytes; a packet that
// follows no request awaiting one is reported and skipped. A file that
// cannot be read, or that leaves no request, keeps the simulator from
// starting. A session that sends several requests before receiving their
// answers records the answers behind the last request: such a trace pairs
// them wrongly, and the packets left over are reported.
//
// How a request finds its recorded answer (ReplayMatch):
//   ByContent (default)  the whole request, header and body, compared with
//                        the recorded ones, except what changes from run to
//                        run: SerialNo, MacAddr and the UserPwd field (which
//                        the trace masks), and the fields that sending sets
//                        for each fragment (PacketNo, PacketFlag, BodyLen,
//                        CheckSum). Numbers and texts are compared as the
//                        header codec reads them. The trace's time stamps
//                        and the message ids are not part of a request.
//                        The nth time a request comes, it gets the answer
//                        recorded for its nth recorded occurrence; after the
//                        last, the last again, or with fail_after_last
//                        nothing (it counts as matching nothing).
//   InOrder              the nth request gets the nth recorded answer, over
//                        the files in the order given, provided its
//                        MsgClass, MsgCode and FuncID are the recorded
//                        request's; its other fields and its body are not
//                        compared, so bodies that change from run to run
//                        (a date, a counter) still replay.
//
// Logins and logouts (MsgClass 1, MsgCode 0 and 1). With a users file they
// are answered by the users table, as without replay, and the recorded ones
// are not used. Without one, a login or logout that matches a recorded one
// gets the recorded answer (a refused login stays refused), and one that
// matches none is answered by the users table of the simulator's demo user.
// The trace masks the password, so a recorded login that was accepted
// accepts its user with any password; a users file checks it.
// A trace taken with the client's trace option holds no login, since the
// option can only be set on a connected handle; its logout is there.
//
// A request that matches nothing gets an empty answer with RetCode
// unmatched_ret_code (by default 4, as for an unknown function) and the
// request's header otherwise, or no answer when it was sent one way, and a
// line on standard error naming the nearest recorded request (the one that
// agrees with it over the most leading bytes, compared as above; in order,
// the request that was due) and the first byte where they differ. With
// strict, the simulator answers it so and then stops serving.
//
// Answers. Each recorded packet is cut again into fragments of at most 3958
// body bytes; the last fragment of a packet carries the recorded PacketFlag
// and the others 0, so the client gathers the packets as recorded. The
// fragments carry the new request's message id, PacketNo counting from 0
// over the whole answer, their own BodyLen and checksum. The other header
// fields are the recorded packet's, except that SerialNo and MacAddr are the
// new request's where the recorded answer carried the recorded request's
// value (the platform echoed it), and that the UserPwd field, masked in the
// trace, goes out blank. Bodies go out byte for byte as recorded.
#ifndef VRSQSIM_REPLAY_SETTINGS_H
#define VRSQSIM_REPLAY_SETTINGS_H

#include <cstdint>
#include <string>
#include <vector>

namespace simulator {

enum class ReplayMatch { ByContent, InOrder };

// The RetCode of the answer to a request that matches nothing.
constexpr int32_t kRetNotRecorded = 4;

struct ReplaySettings {
    std::vector<std::string> trace_files;  // empty: no replay
    ReplayMatch match = ReplayMatch::ByContent;
    bool fail_after_last = false;  // ByContent: a request asked more often than recorded
                                   // matches nothing
    int32_t unmatched_ret_code = kRetNotRecorded;
    bool strict = false;  // stop serving at the first request that matches nothing
};

}  // namespace simulator

#endif  // VRSQSIM_REPLAY_SETTINGS_H
