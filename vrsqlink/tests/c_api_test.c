/* Compiled as C against vrsqlink.h alone, linked with the shared library. */
#include <stdio.h>

#include "vrsqlink.h"

static int failures = 0;

static void expect(int got, int want, const char *what) {
    if (got != want) {
        printf("%s: got %d, want %d\n", what, got, want);
        ++failures;
    }
}

int main(void) {
    int value = 7;
    int length = 4;
    /* Only the handle is null in these two calls; the value and length pointers refer to real
       variables, so the refusal is for the handle alone. */
    expect(VRSQLink_SetOption(NULL, VRSQLINK_OPT_TIMEOUT, &value, 4), VRSQLINK_BAD_ARGUMENT,
           "SetOption with a null handle");
    expect(VRSQLink_GetOption(NULL, VRSQLINK_OPT_TIMEOUT, &value, &length), VRSQLINK_BAD_ARGUMENT,
           "GetOption with a null handle");
    expect(VRSQLINK_SERVER_TABLE_SIZE, 2768, "server table size");
    /* One mismatch or more gives exit status 1, after all the checks have run. */
    return failures == 0 ? 0 : 1;
}
