/* A whole session from C with VRSQLink: connect and log in, send one "ECHO"
 * request, gather every packet of its answer, log out and disconnect.
 *
 * With the embedded queue manager the platform must run in this process, so
 * the program starts the simulated platform first (vrsqsim); against a real
 * queue manager, drop vrsqsim and pass its address, port and your user. */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "vrsqlink.h"
#include "vrsqlink_version.h"
#include "vrsqsim.h"

#define ADDRESS "127.0.0.1"
#define PORT 1414
#define REQUEST_QUEUE "VRSQ.REQUEST"
#define ANSWER_QUEUE "VRSQ.ANSWER"
#define BODY_SIZE 37000

/* Header fields the caller fills (offset, width): numbers are decimal,
 * zero-filled; texts are left-aligned, space-filled. The library sets the
 * packet fields and the checksum of each fragment it sends. */
static void put_text(char *header, int offset, int width, const char *text) {
    size_t n = strlen(text);
    memcpy(header + offset, text, n < (size_t)width ? n : (size_t)width);
}

static void put_number(char *header, int offset, int width, long value) {
    char digits[16];
    snprintf(digits, sizeof digits, "%0*ld", width, value);
    memcpy(header + offset, digits, (size_t)width);
}

static void build_request(char *message, const char *func, const char *user, int body_size) {
    /* MsgClass, MsgCode, MsgMode, SerialNo, PacketNo, PacketFlag, Spare1, Spare2, AuxNo,
     * BodyLen, RetCode, CheckSum */
    static const int numbers[][2] = {{0, 2},  {2, 1},  {3, 1},  {4, 10},  {14, 6},  {20, 1},
                                     {21, 5}, {26, 5}, {31, 5}, {102, 5}, {107, 6}, {123, 3}};
    memset(message, ' ', VRSQLINK_HEADER_SIZE);
    for (size_t i = 0; i < sizeof numbers / sizeof numbers[0]; ++i)
        put_number(message, numbers[i][0], numbers[i][1], 0);
    put_text(message, 48, 8, user);                  /* UserID */
    put_text(message, 68, 26, "C example");          /* AuxText */
    put_text(message, 94, 8, func);                  /* FuncID */
    put_number(message, 102, 5, body_size % 100000); /* BodyLen */
    for (int i = 0; i < body_size; ++i)
        message[VRSQLINK_HEADER_SIZE + i] = (char)('a' + i % 26);
}

int main(void) {
    static char message[VRSQLINK_HEADER_SIZE + BODY_SIZE];
    static char packet[65536];
    char error[256];
    char msg_id[VRSQLINK_MSG_ID_SIZE];
    char address[] = ADDRESS, request_queue[] = REQUEST_QUEUE, answer_queue[] = ANSWER_QUEUE;
    char user[] = VRSQSIM_DEMO_USER, password[] = VRSQSIM_DEMO_PASSWORD;
    void *handle = NULL;
    int rc, failed = 0;

    printf("VRSQLink %s, C example\n", VRSQLINK_VERSION);
    vrsqsim *sim = vrsqsim_start(ADDRESS, PORT, REQUEST_QUEUE, NULL, error, sizeof error);
    if (sim == NULL) {
        fprintf(stderr, "the simulated platform did not start: %s\n", error);
        return 1;
    }

    rc = VRSQLink_Connect(&handle, 0, address, PORT, user, password, request_queue, answer_queue);
    if (rc != 0) {
        fprintf(stderr, "VRSQLink_Connect: %d\n", rc);
        vrsqsim_stop(sim);
        return 1;
    }
    printf("connected and logged in as %s\n", user);

    build_request(message, "ECHO", user, BODY_SIZE);
    rc = VRSQLink_Send(handle, message, (int)sizeof message, msg_id);
    if (rc != 0) {
        fprintf(stderr, "VRSQLink_Send: %d\n", rc);
        failed = 1;
    }

    /* The answer comes in packets; the last one has PacketFlag bit 1. */
    long body_bytes = 0;
    int packets = 0;
    while (!failed) {
        int length = 0;
        rc = VRSQLink_Recv(handle, packet, (int)sizeof packet, &length, msg_id);
        if (rc != 0) {
            fprintf(stderr, "VRSQLink_Recv: %d\n", rc);
            failed = 1;
            break;
        }
        int body = length - VRSQLINK_HEADER_SIZE;
        if (memcmp(packet + VRSQLINK_HEADER_SIZE, message + VRSQLINK_HEADER_SIZE + body_bytes,
                   (size_t)body) != 0) {
            fprintf(stderr, "packet %d differs from the request's body\n", packets + 1);
            failed = 1;
        }
        body_bytes += body;
        printf("packet %d: %d bytes\n", ++packets, length);
        if (VRSQLink_PackeOver(packet))
            break;
    }
    if (!failed && body_bytes != BODY_SIZE) {
        fprintf(stderr, "the answer holds %ld body bytes, not %d\n", body_bytes, BODY_SIZE);
        failed = 1;
    }

    VRSQLink_DisConnect(handle);
    vrsqsim_stop(sim);
    if (failed)
        return 1;
    printf("answer: %d packets, %ld body bytes, the request's own\n", packets, body_bytes);
    return 0;
}
