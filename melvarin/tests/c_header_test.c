/* A caller in C, built against melvarin.h alone and linked with the shared
 * library. */
#include <string.h>

#include "melvarin.h"

/* Creates, reads back and rewrites a file at `path`; returns 0 when all went
 * as documented, or the number of the step that did not. */
int MelvarinCallerRoundTrip(const char *path) {
    char record[MELVARIN_RECORD_SIZE];
    char back[MELVARIN_RECORD_SIZE];
    char message[MELVARIN_MESSAGE_SIZE];
    char raw[MELVARIN_FILE_SIZE];
    char code[MELVARIN_CODE_SIZE];

    memset(record, 0, sizeof record);
    strcpy(record + MELVARIN_FIELD1_OFFSET, "user01");
    strcpy(record + MELVARIN_FIELD6_OFFSET, "last field");
    if (!CreatePasswordFile(path, record, message)) {
        return 1;
    }
    memset(back, '*', sizeof back);
    if (!ReadPasswordFile(path, back, message) ||
        strcmp(back + MELVARIN_FIELD1_OFFSET, "user01") != 0 ||
        strcmp(back + MELVARIN_FIELD2_OFFSET, "") != 0 ||
        strcmp(back + MELVARIN_FIELD6_OFFSET, "last field") != 0) {
        return 2;
    }
    strcpy(record + MELVARIN_FIELD5_OFFSET, "8 chars!");
    if (!WritePasswordFile(path, record, message) || !ReadPasswordFile(path, back, message) ||
        strcmp(back + MELVARIN_FIELD5_OFFSET, "8 chars!") != 0) {
        return 3;
    }
    if (!ReadPasswordFileBuffer(path, raw, MELVARIN_FILE_SIZE, message)) {
        return 4;
    }
    /* 用户信息文件<path>已经存在, in GBK. */
    if (CreatePasswordFile(path, record, message) ||
        strncmp(message, "\xd3\xc3\xbb\xa7\xd0\xc5\xcf\xa2\xce\xc4\xbc\xfe", 12) != 0) {
        return 5;
    }
    if (TxmmJiami("", "", code) != code || strcmp(code, "IAABDEDNMFIECBGNKIJK") != 0) {
        return 6;
    }
    return 0;
}
