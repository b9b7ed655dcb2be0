// The exported C functions: the library's boundary. No exception leaves it.
#include "melvarin.h"
#include "password_file.h"
#include "txmm_jiami.h"

extern "C" {

MELVARIN_EXPORT bool MELVARIN_CALL CreatePasswordFile(const char *path, const char *record,
                                                      char *message) {
    try {
        return melvarin::CreatePasswordFile(path, record, message);
    } catch (...) {
        return false;
    }
}

MELVARIN_EXPORT bool MELVARIN_CALL ReadPasswordFile(const char *path, char *record, char *message) {
    try {
        // record is filled only after the whole block has been read and deciphered, so a failed
        // call leaves it untouched.
        return melvarin::ReadPasswordFile(path, record, message);
    } catch (...) {
        return false;
    }
}

MELVARIN_EXPORT bool MELVARIN_CALL WritePasswordFile(const char *path, const char *record,
                                                     char *message) {
    try {
        return melvarin::WritePasswordFile(path, record, message);
    } catch (...) {
        // ReplaceFile builds its paths in std::string, so an allocation failure can end here;
        // message then gets no text.
        return false;
    }
}

MELVARIN_EXPORT bool MELVARIN_CALL ReadPasswordFileBuffer(const char *path, char *buffer, int size,
                                                          char *message) {
    try {
        // No key is loaded: buffer gets the file's bytes still enciphered. A negative size is
        // refused inside; 0 succeeds once the file opens.
        return melvarin::ReadPasswordFileBuffer(path, buffer, size, message);
    } catch (...) {
        return false;
    }
}

MELVARIN_EXPORT char *MELVARIN_CALL TxmmJiami(const char *first, const char *second, char *out) {
    try {
        // Success returns out itself, holding 20 letters from A to P and a NUL, so it needs room
        // for 21 bytes.
        return melvarin::TxmmJiami(first, second, out);
    } catch (...) {
        return nullptr;
    }
}

}  // extern "C"
