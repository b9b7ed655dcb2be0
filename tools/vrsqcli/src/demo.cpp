/*
 * Runs an ECHO session against the simulated platform and prints each step with its time. RunDemo
 * prints the heading and hands over to RunDemoWithPlatform, which starts the platform, runs
 * RunDemoSession against it and stops it again. The session connects, sends a request, joins the
 * bodies of the answer's packets and compares them with what was sent. One StepPrinter goes
 * through all the calls, so the step numbers run on, and a status of 1 travels back up after its
 * reason was written to `err`.
 */
#include "demo.h"

#include <chrono>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "demo_platform.h"
#include "demo_session.h"
#include "simulator.h"
#include "vrsqwire/answer_block.h"
#include "vrsqwire/msg_header.h"
#include "wire_view.h"

namespace vrsqcli {

// The steady clock does not follow changes of the system time, so a step's time cannot come out
// negative.
double MillisSince(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start)
        .count();
}

int DemoFailed(std::ostream &err, const std::string &why) {
    err << "vrsqcli demo: " << why << "\n";
    return 1;
}

void StepPrinter::Done(const std::string &what, double ms) {
    char head[16];
    snprintf(head, sizeof head, "[%d] ", ++number_);
    std::string line = head + what;
    char time[32];
    snprintf(time, sizeof time, "%9.2f ms", ms);
    // Pads to 70 columns so that the times line up: "[1] " and a text of 20 characters get 46
    // spaces. A longer line is not cut; its time just starts further right.
    if (line.size() < 70)
        line.append(70 - line.size(), ' ');
    out_ << line << time << "\n";
}

void StepPrinter::Done(const std::string &what, const StepResult &r) {
    Done(what, r.ms);
    for (const std::string &f : r.sent)
        out_ << "      sent  " << FragmentLine(f) << "\n";
    for (const std::string &f : r.got)
        out_ << "      got   " << FragmentLine(f) << "\n";
}

int RunDemo(const DemoConfig &config, std::ostream &out, std::ostream &err) {
    DemoEndpoints endpoints;
    endpoints.port = config.port;
    StepPrinter steps(out);
    out << "vrsqcli demo: one session against the simulated platform, all in this process\n"
        << "  queue manager " << endpoints.address << ":" << endpoints.port
        << " (embedded), request queue " << endpoints.request_queue << ", answer queue "
        << endpoints.answer_queue << "\n"
        << "  user \"" << simulator::kDefaultDemoUser
        << "\" (the simulator's demo user; its password is not shown)\n\n";

    // The empty list means no recorded traces. A failure has already been reported on `err`, so
    // only the status is passed on.
    if (int failed = RunDemoWithPlatform(config, endpoints, {}, steps, out, err))
        return failed;
    out << "\ndemo complete: every step succeeded\n";
    return 0;
}

int RunDemoWithPlatform(const DemoConfig &config, const DemoEndpoints &endpoints,
                        const std::vector<std::string> &platform_traces, StepPrinter &steps,
                        std::ostream &out, std::ostream &err, DemoOutcome *outcome,
                        long *unmatched) {
    auto start = std::chrono::steady_clock::now();
    std::string error;
    std::unique_ptr<DemoPlatform> platform = StartDemoPlatform(endpoints, &error, platform_traces);
    if (!platform)
        return DemoFailed(err, "the simulated platform did not start: " + error);
    steps.Done(platform_traces.empty() ? "platform simulator serving " + endpoints.request_queue
                                       : "platform simulator replaying " + platform_traces[0] +
                                             " on " + endpoints.request_queue,
               MillisSince(start));

    std::unique_ptr<WireTap> tap = EmbeddedWireTap(endpoints);
    int failed = RunDemoSession(config, endpoints, tap.get(), steps, out, err, outcome);
    // Has to be read before platform.reset() below, which destroys the object that is asked.
    if (unmatched != nullptr)
        *unmatched = platform->Unmatched();

    start = std::chrono::steady_clock::now();
    // Destroying the platform stops it, and doing so here rather than at the end of the scope lets
    // the stop be timed and printed. It happens after a failed session too, since `failed` is
    // returned only afterwards.
    platform.reset();
    steps.Done("platform simulator stopped", MillisSince(start));
    return failed;
}

int RunDemoSession(const DemoConfig &config, const DemoEndpoints &endpoints, WireTap *tap,
                   StepPrinter &steps, std::ostream &out, std::ostream &err, DemoOutcome *outcome) {
    DemoSession session(endpoints, tap);
    StepResult r = session.Connect(simulator::kDefaultDemoUser, simulator::kDefaultDemoPassword);
    steps.Done(r.rc == 0 ? "VRSQ_Connect: two connections, both queues open, logged in"
                         : "VRSQ_Connect failed with " + std::to_string(r.rc),
               r);
    // Without a login there is nothing to send or to log out from, so the session ends here and
    // Disconnect() is not called.
    if (r.rc != 0)
        return DemoFailed(err, "connect and login returned " + std::to_string(r.rc));
    // Comes after the login, so the trace does not hold it. The result is the trace file's name,
    // empty when there is no trace.
    std::string trace = session.CheckAnswers(config.trace, config.fresh_trace);
    if (outcome != nullptr)
        outcome->trace = trace;
    if (!trace.empty())
        out << "      tracing the rest of the session to " << trace
            << " (vrsqcli inspect shows it)\n";

    std::string body = DemoBody(config.body_bytes);
    std::string msg_id;
    r = session.Send(EchoRequest(simulator::kDefaultDemoUser, body), &msg_id);
    steps.Done("VRSQ_Send ECHO, body of " + std::to_string(body.size()) + " bytes" +
                   (r.rc == 0 ? "" : ": failed with " + std::to_string(r.rc)),
               r);
    // A failed request is counted rather than returned at once, so that the session still reaches
    // Disconnect() below.
    int failures = r.rc != 0 ? 1 : 0;
    if (r.rc == 0) {
        out << "      message id " << msg_id << "\n";
        std::vector<std::string> packets;
        r = session.Receive(msg_id, &packets);
        size_t block_length = 0;
        // Each packet counts with its length field: three packets of 100 bytes make 300 plus three
        // times kAnswerLengthSize.
        for (const std::string &p : packets)
            block_length += vrsqwire::kAnswerLengthSize + p.size();
        steps.Done(r.rc == 0 ? "VRSQ_Recv: " + std::to_string(packets.size()) + " packets, " +
                                   std::to_string(block_length) + " bytes in the block"
                             : "VRSQ_Recv failed with " + std::to_string(r.rc),
                   r);
        std::string echoed;
        if (outcome != nullptr)
            outcome->packets = packets;
        for (size_t i = 0; i < packets.size(); ++i) {
            out << "      packet " << i + 1 << "  " << PacketLine(packets[i]) << "\n";
            // Drops each packet's header and joins the rest in order. A packet no longer than its
            // header adds nothing, and the test keeps substr from throwing on a shorter one.
            if (packets[i].size() > static_cast<size_t>(vrsqwire::kHeaderSize))
                echoed += packets[i].substr(vrsqwire::kHeaderSize);
        }
        if (r.rc != 0) {
            ++failures;
        } else if (echoed != body) {
            ++failures;
            out << "      the answer's body differs from the request's\n";
        } else {
            out << "      the answer's body is the request's, byte for byte\n";
        }
    }

    r = session.Disconnect();
    steps.Done("VRSQ_DisConnect: logged out, disconnected", r);

    if (failures != 0)
        return DemoFailed(err, "the request did not come back whole");
    return 0;
}

}  // namespace vrsqcli
