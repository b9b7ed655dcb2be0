// Whether a user information file decodes under the file key in effect as a
// record this library writes. The format has no check value, so the test is
// what every file written here holds once deciphered with its own key:
// - slot 0 holds the marker text and its NUL (written at creation and at
//   every rewrite);
// - each field's slot holds its text's NUL within the field's room, its
//   capacity less one bytes (30, 30, 32, 32, 8 and 127), since no longer
//   text is ever written.
// Field texts themselves are not judged: they are the caller's bytes, in
// whatever encoding and with whatever control bytes the caller gave.
//
// A wrong key garbles the marker whenever its digits, repeated, differ from
// the right key's within the first 13 positions: every wrong key of the same
// length up to 13 digits does. One that agrees there and differs only later
// is found only when it moves a field's NUL past the field's room.
//
// The exported functions do not make this test (a wrong key or a foreign
// file is not detected there); melvarin-tool makes it before it shows or
// rewrites a file.
#ifndef MELVARIN_RECORD_CHECK_H
#define MELVARIN_RECORD_CHECK_H

namespace melvarin {

enum class RecordFault {
    kNone,          // the block holds a record this library writes
    kNoMarker,      // slot 0 does not hold the marker text
    kFieldTooLong,  // a field's slot has no NUL within the field's room
};

struct RecordCheck {
    RecordFault fault = RecordFault::kNone;
    int field = 0;  // 1 to 6 with kFieldTooLong, else 0
};

// Checks a plain (deciphered) block of kFileSize bytes.
RecordCheck CheckPlainBlock(const unsigned char *block);

// Deciphers a copy of `file_bytes`, a file's first kFileSize bytes as they
// are in the file, with the file key in effect, and checks it into `check`.
// False, with `check` untouched, when the key setting is refused.
bool CheckFileBytes(const unsigned char *file_bytes, RecordCheck *check);

}  // namespace melvarin

#endif
