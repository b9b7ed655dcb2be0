// The demo's protocol steps, apart from their printing: a connect with login,
// a send, a receive of the whole answer and a disconnect, each timed and with
// the fragments it put and got when a wire tap can see them. Any queue
// middleware the client runs on will do; only the tap is middleware-specific.
#ifndef VRSQCLI_DEMO_SESSION_H
#define VRSQCLI_DEMO_SESSION_H

#include <string>
#include <vector>

namespace vrsqcli {

// Where the demo's session goes.
struct DemoEndpoints {
    std::string address = "127.0.0.1";
    int port = 1414;
    std::string request_queue = "VRSQ.REQUEST";
    std::string answer_queue = "VRSQ.ANSWER";
};

// What went over the queues during one step: the fragments the client put
// on the request queue and got from the answer queue, in order.
class WireTap {
  public:
    virtual ~WireTap() = default;
    virtual void Start() = 0;  // forget what was seen before this step
    virtual std::vector<std::string> Sent() = 0;
    virtual std::vector<std::string> Got() = 0;
};

// One step's outcome: the client's code, its time, and the fragments (empty
// without a tap).
struct StepResult {
    int rc = 0;
    double ms = 0;
    std::vector<std::string> sent, got;
};

class DemoSession {
  public:
    // `tap` may be null; it must outlive the session.
    DemoSession(const DemoEndpoints &endpoints, WireTap *tap);
    ~DemoSession();  // disconnects when still connected
    DemoSession(const DemoSession &) = delete;
    DemoSession &operator=(const DemoSession &) = delete;

    StepResult Connect(const std::string &user, const std::string &password);
    // From here on the client checks every answer fragment's checksum; with
    // `trace` it writes the handle's trace file, whose name is returned
    // (with `fresh`, an earlier file of that name is removed first).
    std::string CheckAnswers(bool trace, bool fresh = false);
    // Sends `message` (a header and its body); the message id comes back in
    // `msg_id`.
    StepResult Send(const std::string &message, std::string *msg_id);
    // Receives the whole answer to `msg_id`, its packets in `packets`.
    StepResult Receive(const std::string &msg_id, std::vector<std::string> *packets);
    StepResult Disconnect();

  private:
    template <typename Call>
    StepResult Step(Call call);

    DemoEndpoints endpoints_;
    WireTap *tap_;
    void *handle_ = nullptr;
};

// The ECHO request the demo sends: a header (FuncID "ECHO", the user) and
// `body`; and a body of `n` letters "abc...z" repeated.
std::string EchoRequest(const std::string &user, const std::string &body);
std::string DemoBody(int n);

}  // namespace vrsqcli

#endif  // VRSQCLI_DEMO_SESSION_H
