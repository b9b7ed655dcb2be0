/*
 * Drives one client handle through connect, send, receive and disconnect, handing each library
 * call as a lambda to a helper that times it and collects what the wire tap saw. The handle is the
 * state the steps share: a successful connect leaves it set and the other steps pass it on, so
 * connecting comes first. Two free functions build the message the demo sends.
 */
#include "demo_session.h"

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "ostrel.h"
#include "vrsqlink.h"
#include "vrsqwire/answer_block.h"
#include "vrsqwire/msg_header.h"
#include "vrsqwire/trace_name.h"

namespace vrsqcli {

DemoSession::DemoSession(const DemoEndpoints &endpoints, WireTap *tap)
    : endpoints_(endpoints), tap_(tap) {}

DemoSession::~DemoSession() {
    // The handle is null after a failed connect or an explicit disconnect, so the session is not
    // closed a second time here.
    if (handle_ != nullptr)
        VRSQ_DisConnect(handle_);
}

template <typename Call>
StepResult DemoSession::Step(Call call) {
    using Clock = std::chrono::steady_clock;
    // The tap is started before the clock is read and queried after it is read again, so its own
    // work does not count in `ms`.
    if (tap_ != nullptr)
        tap_->Start();
    StepResult r;
    Clock::time_point start = Clock::now();
    r.rc = call();
    r.ms = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
    if (tap_ != nullptr) {
        r.sent = tap_->Sent();
        r.got = tap_->Got();
    }
    return r;
}

StepResult DemoSession::Connect(const std::string &user, const std::string &password) {
    // The call takes pointers to writable characters, so it gets local copies instead of the
    // caller's const strings.
    std::string u = user, p = password, address = endpoints_.address,
                request = endpoints_.request_queue, answer = endpoints_.answer_queue;
    StepResult r = Step([&] {
        return VRSQ_Connect(&handle_, 0, &address[0], endpoints_.port, &u[0], &p[0], &request[0],
                            &answer[0]);
    });
    // Blanks only this copy; the caller's string is const here and stays as it was.
    p.assign(p.size(), '\0');
    if (r.rc != 0)
        handle_ = nullptr;
    return r;
}

std::string DemoSession::CheckAnswers(bool trace, bool fresh) {
    // (The sequence check counts on from the login answer's fragment, so it
    // would refuse an answer numbered from 0.)
    int32_t on = 1;
    VRSQ_SetOption(handle_, VRSQLINK_OPT_VERIFY_CHECKSUM, &on, sizeof on);
    if (!trace)
        return "";
    // Trace files are appended to, and a handle of an earlier run may have
    // had this address.
    std::string name = vrsqwire::TraceFileName(handle_);
    if (fresh)
        remove(name.c_str());
    VRSQ_SetOption(handle_, VRSQLINK_OPT_TRACE, &on, sizeof on);
    return name;
}

StepResult DemoSession::Send(const std::string &message, std::string *msg_id) {
    std::string m = message;
    char id[VRSQLINK_MSG_ID_SIZE + 1] = {};
    StepResult r = Step([&] { return VRSQ_Send(handle_, &m[0], static_cast<int>(m.size()), id); });
    // Takes the fixed length instead of stopping at a zero byte, so an id with zero bytes inside
    // stays whole. This also runs when the send failed, so `rc` must be looked at before the id is
    // used.
    msg_id->assign(id, VRSQLINK_MSG_ID_SIZE);
    return r;
}

StepResult DemoSession::Receive(const std::string &msg_id, std::vector<std::string> *packets) {
    std::string id = msg_id;
    char *block = nullptr;
    int length = 0;
    StepResult r = Step([&] { return VRSQ_Recv(handle_, &block, &length, &id[0]); });
    packets->clear();
    if (r.rc == 0)
        *packets = vrsqwire::AnswerBlockPackets(block, length);
    // Runs on success and failure alike: the packets are strings with their own bytes by now, and
    // freeing the initial null does nothing.
    free(block);
    return r;
}

StepResult DemoSession::Disconnect() {
    StepResult r = Step([&] { return VRSQ_DisConnect(handle_); });
    // Cleared whatever the code was, so the destructor does not try again after a failed
    // disconnect.
    handle_ = nullptr;
    return r;
}

std::string EchoRequest(const std::string &user, const std::string &body) {
    vrsqwire::MsgHeader header;
    memset(&header, 0, sizeof header);
    // snprintf cuts a text that is too long for its field and still terminates it.
    snprintf(header.FuncID, sizeof header.FuncID, "%s", "ECHO");
    snprintf(header.UserID, sizeof header.UserID, "%s", user.c_str());
    snprintf(header.AuxText, sizeof header.AuxText, "%s", "vrsqcli demo");
    header.BodyLen = static_cast<int32_t>(body.size());
    std::string m(vrsqwire::kHeaderSize, ' ');
    vrsqwire::BuildHeader(&m[0], header);
    return m + body;
}

std::string DemoBody(int n) {
    std::string body(static_cast<size_t>(n), ' ');
    // Wraps after 26 letters: 28 gives "a" to "z" and then "ab".
    for (int i = 0; i < n; ++i)
        body[static_cast<size_t>(i)] = static_cast<char>('a' + i % 26);
    return body;
}

}  // namespace vrsqcli
