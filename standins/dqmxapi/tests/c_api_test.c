/* A caller's view: the operations from C, through the public header alone. */
#include <stdio.h>
#include <string.h>

#include "dqmxapi.h"

static int failures = 0;

/* A failed check is counted and the run goes on, so one run can report several failed steps; main
   turns the count into the exit status. */
static void check(int ok, const char *what) {
    if (!ok) {
        fprintf(stderr, "failed: %s\n", what);
        failures++;
    }
}

int main(void) {
    int32_t conn = -1, req = -1, completion = -1, reason = -1, length = -1;
    unsigned char od[DQMX_OD_SIZE] = {0}, md[DQMX_MD_SIZE] = {0};
    unsigned char pmo[DQMX_PMO_SIZE] = {0}, gmo[DQMX_GMO_SIZE] = {0};
    char buffer[32] = {0};

    DQMX_Connx("127.0.0.1", 1414, "user", "secret", &conn, &completion, &reason);
    check(completion == DQMX_CC_OK && conn > 0, "connect");
    /* The descriptor starts zeroed, so three copied bytes leave the rest of the name field as
       zeros and no terminator needs copying. */
    memcpy(od + DQMX_OD_QUEUE_NAME, "C.Q", 3);
    DQMX_Open(conn, od, DQMX_OPEN_OPTIONS, &req, &completion, &reason);
    check(completion == DQMX_CC_OK && req > 0, "open");

    pmo[DQMX_PMO_OPTIONS] = DQMX_PMO_NEW_MSG_ID; /* little-endian 64 */
    DQMX_Put(conn, req, md, pmo, 5, "hello", &completion, &reason);
    check(completion == DQMX_CC_OK, "put");
    check(memcmp(md + DQMX_MD_MSG_ID, "DQMX", 4) == 0, "new message id");

    /* md still holds the id that the put wrote into it, so this get asks for exactly the message
       just stored. */
    gmo[DQMX_GMO_MATCH] = DQMX_MATCH_MSG_ID;
    DQMX_Get(conn, req, md, gmo, (int32_t)sizeof buffer, buffer, &length, &completion, &reason);
    check(completion == DQMX_CC_OK && length == 5 && memcmp(buffer, "hello", 5) == 0, "get");

    DQMX_Disconn(&conn, 0, &completion, &reason);
    /* The handle goes in by address because a disconnect also resets it to -1. */
    check(completion == DQMX_CC_OK && conn == -1, "disconnect");
    return failures == 0 ? 0 : 1;
}
