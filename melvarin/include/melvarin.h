/* melvarin: the user information file and the communication password encoder.
 *
 * A user information file is exactly 1024 bytes: a marker text and six text
 * fields in slots of 128 bytes, enciphered byte by byte with the file key.
 * The library keeps no state between calls; every call opens and closes the
 * file itself. Nothing is logged and nothing is raised.
 *
 * Results. The four file functions return true on success. On failure they
 * return false and write one NUL-terminated message into `message`, in the
 * GBK code page (code page 936), naming the file. On success `message` is not
 * written.
 *
 * Buffers the caller provides:
 * - `message`: MELVARIN_MESSAGE_SIZE bytes. No message is ever longer, NUL
 *   included: a path too long to fit is cut at the end (at a byte boundary)
 *   so that the rest of the message stays whole.
 * - a user information record: MELVARIN_RECORD_SIZE bytes, six NUL-terminated
 *   texts at the offsets below. Field 6 has MELVARIN_FIELD6_CAPACITY bytes,
 *   as much as a slot of the file holds.
 * - `out` of TxmmJiami: MELVARIN_CODE_SIZE bytes.
 *
 * Texts longer than their room are cut, never refused, and no copy runs past
 * a field or a slot:
 * - writing (CreatePasswordFile, WritePasswordFile) takes from each record
 *   field at most its capacity less one bytes, up to its first NUL, so a
 *   field without a NUL does not run on into the next one;
 * - reading (ReadPasswordFile) takes from each slot at most 127 bytes, up to
 *   its first NUL, and then at most the field's capacity less one bytes, and
 *   always stores a NUL. Bytes of a field after its NUL are not written.
 *
 * Null arguments. A null path, record or buffer, or a negative size, makes a
 * file function return false with the message "参数<name>为空" or
 * "参数size无效" (GBK) and touch nothing. A null `message` makes it return
 * false and do nothing at all, since there is nowhere to say why.
 * TxmmJiami with a null `out` returns NULL; with a null text it writes an
 * empty string to `out` and returns NULL.
 *
 * The file key. A text of decimal digits, the same for writing and reading a
 * file: a file can be read only with the key it was written with (a wrong key
 * is not detected; the texts read are then meaningless). Its default is
 * "80314572". When the environment variable MELVARIN_FILE_KEY is set it
 * replaces the default; its value must be 1 to 32 decimal digits. Any other
 * value (empty included) is refused, never used: CreatePasswordFile,
 * ReadPasswordFile and WritePasswordFile then fail with the message
 * "文件密钥设置MELVARIN_FILE_KEY无效：只能是1到32位十进制数字" (GBK) before
 * touching the file. ReadPasswordFileBuffer does not use the key.
 *
 * Messages, with the file path in place of %s:
 *   "用户信息文件%s已经存在"  CreatePasswordFile: the path already exists
 *   "独占打开文件%s失败"      CreatePasswordFile: the exclusive creation fails;
 *                             WritePasswordFile: opening the existing file fails
 *   "只读打开文件%s失败"      reading: opening the file fails
 *   "写文件%s失败"            writing: fewer than 1024 bytes written, or read
 *                             back by WritePasswordFile
 *   "读文件%s失败"            reading: fewer bytes read than asked for
 *
 * "Exists" is an existence test of the path alone (a directory or a dangling
 * symbolic link counts). A close that fails after writing counts as a failed
 * write. A creation that fails while writing leaves the new, partly written
 * file in place.
 *
 * Only regular files are read or rewritten: a FIFO, a device or a directory
 * at the path fails as a file that cannot be opened ("只读打开文件%s失败",
 * or "独占打开文件%s失败" for WritePasswordFile), and no call ever waits on
 * one.
 *
 * A rewrite replaces the file as one step. WritePasswordFile opens the file
 * for reading and writing (so a file its caller may not write is refused),
 * reads its first 1024 bytes, and writes the new block followed by every
 * byte the old file held after its first 1024 to a new temporary file in the
 * same directory ("<file>.XXXXXX"); that file is flushed to disk and renamed
 * over the old one, and the directory is flushed where the system allows. A
 * rewrite that fails at any step removes the temporary file and leaves the
 * old file whole; a reader at the same time sees the old record or the new
 * one, never a mix. The file it leaves is a new file: readable and writable
 * by its owner only (mode 0600), owned by the caller, and no longer shared
 * with other hard links to the old one. A symbolic link is followed: its
 * target is replaced and the link stays. The directory must be writable.
 *
 * errno. After a failure errno holds the system's reason when a system call
 * failed (ENOENT, EACCES, EFBIG, ENOSPC, ...; EISDIR for a directory, EINVAL
 * for another file that is not a regular file), and 0 when none did (the
 * path exists, the file is too short, an argument or the file key is
 * refused).
 *
 * Files are created readable and writable by their owner only (mode 0600).
 * No locks: when two callers rewrite one file at once, the last rename wins
 * and the file holds one of the two records whole.
 * On Windows files have no mode bits: a new file gets nothing more than the
 * system's default ACL (inherited from its directory). A rewrite there fails
 * (and leaves the file whole) while another caller has the file open, since
 * Windows replaces no open file, and a link in the path is not resolved.
 *
 * The plain block of a file: slot 0 holds the marker text "MELVARIN-UIF"
 * and its NUL, slots 1 to 6 fields 1 to 6, slot 7 only filler. The marker is
 * written at creation and at every rewrite and never checked when reading.
 *
 * TxmmJiami's constants: the suffix "XQ", the pad text "Kp3Vx8Rm2Q", and the
 * seed bytes 0x5A, 0xC3 (for T[-1] and T[-2] at position 0) and 0x1E, 0x84
 * (for T[0] and T[-1] at position 1). Codes agree with those of another
 * installation only if all three are the same.
 *
 * Threads: every function may be called from several threads at once on
 * different files. The filler of a new file comes from the standard
 * library's rand(), which this library never seeds.
 */
#ifndef MELVARIN_H
#define MELVARIN_H

#ifndef __cplusplus
#include <stdbool.h>
#endif

/* The platform's default calling convention: the caller removes the
 * arguments. */
#if defined(_WIN32) && !defined(_WIN64)
#define MELVARIN_CALL __cdecl
#else
#define MELVARIN_CALL
#endif

#if defined(_WIN32)
#if defined(MELVARIN_BUILD)
#define MELVARIN_EXPORT __declspec(dllexport)
#else
#define MELVARIN_EXPORT __declspec(dllimport)
#endif
#else
#define MELVARIN_EXPORT __attribute__((visibility("default")))
#endif

#ifdef __cplusplus
extern "C" {
#endif

#define MELVARIN_MESSAGE_SIZE 512  /* the message buffer callers provide */
#define MELVARIN_FILE_SIZE 1024    /* a user information file */
#define MELVARIN_SLOT_TEXT_MAX 127 /* text bytes a slot of the file holds */
#define MELVARIN_CODE_SIZE 21      /* TxmmJiami: 20 letters and a NUL */

/* User information record: offset and capacity (NUL included) of each field. */
#define MELVARIN_FIELD1_OFFSET 0
#define MELVARIN_FIELD1_CAPACITY 31
#define MELVARIN_FIELD2_OFFSET 31
#define MELVARIN_FIELD2_CAPACITY 31
#define MELVARIN_FIELD3_OFFSET 62
#define MELVARIN_FIELD3_CAPACITY 33
#define MELVARIN_FIELD4_OFFSET 95
#define MELVARIN_FIELD4_CAPACITY 33
#define MELVARIN_FIELD5_OFFSET 128
#define MELVARIN_FIELD5_CAPACITY 9
#define MELVARIN_FIELD6_OFFSET 137
#define MELVARIN_FIELD6_CAPACITY 128
#define MELVARIN_RECORD_SIZE 265

/* Creates a new file at `path` from `record`; fails if the path exists. */
MELVARIN_EXPORT bool MELVARIN_CALL CreatePasswordFile(const char *path, const char *record,
                                                      char *message);

/* Fills `record` from the file at `path`: only its first 1024 bytes count. */
MELVARIN_EXPORT bool MELVARIN_CALL ReadPasswordFile(const char *path, char *record, char *message);

/* Rewrites the existing file at `path` from `record`. The file's other bytes
 * (those of each slot after its new text's NUL, and everything after the
 * first 1024 bytes) stay as they were. The file is replaced as one step
 * through a temporary file beside it (see above). */
MELVARIN_EXPORT bool MELVARIN_CALL WritePasswordFile(const char *path, const char *record,
                                                     char *message);

/* Copies the first `size` bytes of the file at `path` into `buffer`, as they
 * are in the file (enciphered). Fails if the file has fewer. */
MELVARIN_EXPORT bool MELVARIN_CALL ReadPasswordFileBuffer(const char *path, char *buffer, int size,
                                                          char *message);

/* Encodes two texts into a code of 20 letters "A" to "P" and a NUL in `out`
 * (MELVARIN_CODE_SIZE bytes) and returns `out`. The same two texts always
 * give the same code; it does not depend on the file key. */
MELVARIN_EXPORT char *MELVARIN_CALL TxmmJiami(const char *first, const char *second, char *out);

#ifdef __cplusplus
}
#endif

#endif
