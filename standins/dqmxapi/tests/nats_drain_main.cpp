// dqmx_nats_drain PORT QUEUE OUTPUT: takes messages from QUEUE on the broker
// at 127.0.0.1:PORT (DQMX_TRANSPORT=nats) until a one-second wait brings
// none, writing each message's bytes as a line of OUTPUT. A competing getter
// for the tests that run several at once.
#include <cstdio>
#include <cstdlib>
#include <string>

#include "records_for_test.h"

int main(int argc, char **argv) {
    if (argc != 4) {
        std::fprintf(stderr, "usage: dqmx_nats_drain PORT QUEUE OUTPUT\n");
        return 2;
    }
    using namespace dqmx_test;
    int32_t conn = -1;
    Result r;
    DQMX_Connx("127.0.0.1", std::atoi(argv[1]), "", "", &conn, &r.completion, &r.reason);
    if (r.reason != DQMX_RC_NONE) {
        std::fprintf(stderr, "dqmx_nats_drain: connect failed with %d\n", int(r.reason));
        return 1;
    }
    ObjDesc od = MakeObjDesc(argv[2]);
    int32_t object = -1;
    DQMX_Open(conn, od.data(), DQMX_OPEN_OPTIONS, &object, &r.completion, &r.reason);
    FILE *out = std::fopen(argv[3], "w");
    if (out == nullptr || r.reason != DQMX_RC_NONE)
        return 1;
    int rc = 0;
    for (;;) {
        MsgDesc md = MakeMsgDesc();
        Got g = Get(conn, object, &md, 1, DQMX_MATCH_NONE, 1024);
        if (g.result.reason == DQMX_RC_NO_MESSAGE)
            break;
        if (g.result.reason != DQMX_RC_NONE) {
            std::fprintf(stderr, "dqmx_nats_drain: get failed with %d\n", int(g.result.reason));
            rc = 1;
            break;
        }
        std::fprintf(out, "%s\n", g.data.c_str());
    }
    std::fclose(out);
    DQMX_Disconn(&conn, 0, &r.completion, &r.reason);
    return rc;
}
