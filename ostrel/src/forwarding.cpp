// The five operations that pass straight through to VRSQLink, and the
// exports that take no part in the messaging.
#include <cstdio>

#include "ostrel.h"
#include "vrsqlink.h"

#if defined(_WIN32)
#include <windows.h>
#endif

// The parameter types are part of the decorated name, so changing one here and in the header
// breaks the export name spelled out there for clients.
int VRSQ_Connect(void **handle_out, int server_param, char *qmgr_ip, int qmgr_port, char *user,
                 char *password, char *request_queue, char *answer_queue) {
    return VRSQLink_Connect(handle_out, server_param, qmgr_ip, qmgr_port, user, password,
                            request_queue, answer_queue);
}

int VRSQ_DisConnect(void *handle) {
    return VRSQLink_DisConnect(handle);
}

int VRSQ_Send(void *handle, char *message, int length, char *msg_id) {
    return VRSQLink_Send(handle, message, length, msg_id);
}

int VRSQ_GetOption(void *handle, int code, void *value, int *length) {
    return VRSQLink_GetOption(handle, code, value, length);
}

int VRSQ_SetOption(void *handle, int code, void *value, int length) {
    return VRSQLink_SetOption(handle, code, value, length);
}

int nOstrel = 0;

int fnOstrel() {
#if defined(_WIN32)
    // The call returns only once the user dismisses the box, so the caller's thread waits here.
    MessageBoxA(nullptr, "ok", "dll ok!", MB_OK);
#else
    fputs("dll ok!: ok\n", stderr);
#endif
    return 42;
}

// Defined out of line so that the symbol exists for the Windows constructor thunk to call.
COstrel::COstrel() {}

// There is no data to copy, so self-assignment needs no check.
COstrel &COstrel::operator=(const COstrel &) {
    return *this;
}
