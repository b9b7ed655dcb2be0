// The user information file: creating it from a record, reading it into a
// record, rewriting it from a record, and reading its raw bytes. The contract
// of each function is that of the exported function of the same name in
// melvarin.h.
#ifndef MELVARIN_PASSWORD_FILE_H
#define MELVARIN_PASSWORD_FILE_H

namespace melvarin {

bool CreatePasswordFile(const char *path, const char *record, char *message);
bool ReadPasswordFile(const char *path, char *record, char *message);
bool WritePasswordFile(const char *path, const char *record, char *message);
bool ReadPasswordFileBuffer(const char *path, char *buffer, int size, char *message);

}  // namespace melvarin

#endif
