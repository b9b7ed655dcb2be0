#include "demo.h"

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "dqmxapi_testing.h"
#include "ostrel.h"
#include "platform_sim.h"
#include "vrsqwire/msg_header.h"
#include "vrsqwire/trace_name.h"
#include "wire_view.h"

namespace vrsqcli {
namespace {

using Clock = std::chrono::steady_clock;
using dqmx_testing::Op;

constexpr char kAddress[] = "127.0.0.1";
constexpr char kRequestQ[] = "VRSQ.REQUEST";
constexpr char kAnswerQ[] = "VRSQ.ANSWER";

double MillisSince(Clock::time_point start) {
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// The fragments the client put on the request queue, or got from the answer
// queue, since the call log was last reset: the wire as the client saw it.
std::vector<std::string> ClientFragments(bool sent) {
    std::vector<std::string> out;
    for (const auto &c : dqmx_testing::Calls()) {
        bool put = c.op == Op::Put || c.op == Op::Put2;
        if (c.completion != DQMX_CC_OK)
            continue;
        if (sent && put && c.queue == kRequestQ)
            out.emplace_back(c.data.begin(), c.data.end());
        if (!sent && c.op == Op::Get && c.queue == kAnswerQ) {
            out.emplace_back(c.data.begin(), c.data.end());
        }
    }
    return out;
}

class Steps {
  public:
    Steps(std::ostream &out) : out_(out) {}

    void Begin() {
        dqmx_testing::Reset();
        start_ = Clock::now();
    }
    void Done(const std::string &what) {
        double ms = MillisSince(start_);
        char head[16];
        snprintf(head, sizeof head, "[%d] ", ++number_);
        std::string line = head + what;
        char time[32];
        snprintf(time, sizeof time, "%9.2f ms", ms);
        if (line.size() < 70)
            line.append(70 - line.size(), ' ');
        out_ << line << time << "\n";
    }
    void Wire() {
        for (const std::string &f : ClientFragments(true))
            out_ << "      sent  " << FragmentLine(f) << "\n";
        for (const std::string &f : ClientFragments(false))
            out_ << "      got   " << FragmentLine(f) << "\n";
    }
    std::ostream &out() { return out_; }

  private:
    std::ostream &out_;
    Clock::time_point start_;
    int number_ = 0;
};

std::string EchoRequest(const std::string &body) {
    vrsq::MsgHeader header;
    memset(&header, 0, sizeof header);
    strcpy(header.FuncID, "ECHO");
    strcpy(header.UserID, platform_sim::kDefaultDemoUser);
    strcpy(header.AuxText, "vrsqcli demo");
    header.BodyLen = static_cast<int32_t>(body.size());
    std::string m(vrsq::kHeaderSize, ' ');
    vrsq::BuildHeader(&m[0], header);
    return m + body;
}

std::string DemoBody(int n) {
    std::string body(static_cast<size_t>(n), ' ');
    for (int i = 0; i < n; ++i)
        body[static_cast<size_t>(i)] = static_cast<char>('a' + i % 26);
    return body;
}

int Fail(std::ostream &err, const std::string &why) {
    err << "vrsqcli demo: " << why << "\n";
    return 1;
}

}  // namespace

int RunDemo(const DemoConfig &config, std::ostream &out, std::ostream &err) {
    Steps steps(out);
    out << "vrsqcli demo: one session against the simulated platform, all in this process\n"
        << "  queue manager " << kAddress << ":" << config.port << " (embedded), request queue "
        << kRequestQ << ", answer queue " << kAnswerQ << "\n"
        << "  user \"" << platform_sim::kDefaultDemoUser
        << "\" (the simulator's demo user; its password is not shown)\n\n";

    steps.Begin();
    platform_sim::SimConfig sim_config;
    sim_config.address = kAddress;
    sim_config.port = config.port;
    sim_config.request_queue = kRequestQ;
    std::string error;
    platform_sim::PlatformSim *sim = platform_sim::StartPlatformSim(sim_config, &error);
    if (sim == nullptr)
        return Fail(err, "the simulated platform did not start: " + error);
    steps.Done("platform simulator serving " + std::string(kRequestQ));

    std::string user = platform_sim::kDefaultDemoUser;
    std::string password = platform_sim::kDefaultDemoPassword;
    void *h = nullptr;
    steps.Begin();
    int rc = VRSQ_Connect(&h, 0, const_cast<char *>(kAddress), config.port, &user[0], &password[0],
                          const_cast<char *>(kRequestQ), const_cast<char *>(kAnswerQ));
    steps.Done(rc == 0 ? "VRSQ_Connect: two connections, both queues open, logged in"
                       : "VRSQ_Connect failed with " + std::to_string(rc));
    steps.Wire();
    if (rc != 0) {
        platform_sim::StopPlatformSim(sim);
        return Fail(err, "connect and login returned " + std::to_string(rc));
    }
    // The client checks every answer fragment's checksum from here on. (The
    // sequence check counts on from the login answer's fragment, so it would
    // refuse an answer numbered from 0.)
    int32_t on = 1;
    VRSQ_SetOption(h, 5, &on, 4);
    if (config.trace) {
        VRSQ_SetOption(h, 2, &on, 4);
        out << "      tracing the rest of the session to " << vrsq::TraceFileName(h)
            << " (vrsqcli inspect shows it)\n";
    }

    std::string body = DemoBody(config.body_bytes);
    std::string request = EchoRequest(body);
    char msg_id[25] = {};
    steps.Begin();
    rc = VRSQ_Send(h, &request[0], static_cast<int>(request.size()), msg_id);
    steps.Done("VRSQ_Send ECHO, body of " + std::to_string(body.size()) + " bytes" +
               (rc == 0 ? "" : ": failed with " + std::to_string(rc)));
    if (rc == 0)
        out << "      message id " << std::string(msg_id, 24) << "\n";
    steps.Wire();

    char *block = nullptr;
    int block_length = 0;
    int failures = rc != 0 ? 1 : 0;
    if (rc == 0) {
        steps.Begin();
        rc = VRSQ_Recv(h, &block, &block_length, msg_id);
        std::vector<std::string> packets;
        if (rc == 0)
            packets = AnswerBlockPackets(block, block_length);
        steps.Done(rc == 0 ? "VRSQ_Recv: " + std::to_string(packets.size()) + " packets, " +
                                 std::to_string(block_length) + " bytes in the block"
                           : "VRSQ_Recv failed with " + std::to_string(rc));
        steps.Wire();
        std::string echoed;
        for (size_t i = 0; i < packets.size(); ++i) {
            out << "      packet " << i + 1 << "  " << PacketLine(packets[i]) << "\n";
            echoed += packets[i].substr(vrsq::kHeaderSize);
        }
        if (rc != 0) {
            ++failures;
        } else if (echoed != body) {
            ++failures;
            out << "      the answer's body differs from the request's\n";
        } else {
            out << "      the answer's body is the request's, byte for byte\n";
        }
        free(block);
    }

    steps.Begin();
    VRSQ_DisConnect(h);
    steps.Done("VRSQ_DisConnect: logged out, disconnected");
    steps.Wire();

    steps.Begin();
    platform_sim::StopPlatformSim(sim);
    steps.Done("platform simulator stopped");

    if (failures != 0)
        return Fail(err, "the request did not come back whole");
    out << "\ndemo complete: every step succeeded\n";
    return 0;
}

}  // namespace vrsqcli
