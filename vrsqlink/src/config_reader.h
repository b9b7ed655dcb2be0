// The reader of the library's sectioned configuration files ("VRSQCli.ini",
// "dqmxapi.ini"): "[name]" section headers, "key=value" lines.
//
// Every file operation reads its file completely again (nothing is cached)
// and then works on the text in memory. Only a regular file is read: a FIFO,
// a device or a directory of that name is a file not opened, refused at
// once rather than waited on. The *InText functions are the second half,
// for text that PrepareConfigText has already prepared. Results are codes, 0
// for success:
//
//   code  ReadSectionName                     ReadKey
//   1     null argument, or file not opened   null argument, or file not opened
//   2     -                                   section empty or over 32 characters,
//                                             or the file is empty
//   3     the file is empty                   key empty or over 32 characters,
//                                             or memory runs out
//   4     memory runs out                     the section is not in the file
//   5     fewer than n + 1 "[" characters     nothing follows the section's header
//   6     -                                   the key is not in the section
//
// How text is read:
// - A carriage return right before a line feed is dropped, so files with
//   Windows line ends read the same as files with plain line feeds.
// - Every space and tab anywhere is removed; keys, values and section names
//   never hold them. Every BEL (code 7) becomes a line feed.
// - A NUL byte ends the text: whatever follows it in the file is not read.
// - Sections are counted by "[" characters wherever they stand. A section's
//   body runs from its header to the next "[" (or the end of the text), and a
//   key's value runs to the end of its line or of the body, whichever comes
//   first: a value that holds "[" is cut there.
// - Keys and section names are case-sensitive. A key is found by a plain
//   search for "key=" in the body, so "XGroupName=" also answers "GroupName";
//   the first occurrence wins.
// - Copies are bounded by `out_length` (taken as 0 when negative). A text of
//   `out_length` characters or more is cut without a terminator, so callers
//   pass an area one byte longer than `out_length`, zeroed beforehand.
#ifndef VRSQLINK_CONFIG_READER_H
#define VRSQLINK_CONFIG_READER_H

namespace vrsq {

constexpr int kMaxConfigName = 32;  // longest section name or key ReadKey accepts

// The codes of the table above, by reader.
constexpr int kConfigOk = 0;
constexpr int kConfigNotOpened = 1;  // a null argument, or the file cannot be opened
constexpr int kSectionFileEmpty = 3;
constexpr int kSectionNoMemory = 4;
constexpr int kSectionNotFound = 5;  // fewer than n + 1 "[" characters
constexpr int kKeyBadSection = 2;    // empty or over 32 characters
constexpr int kKeyFileEmpty = 2;
constexpr int kKeyBadKey = 3;  // empty or over 32 characters
constexpr int kKeyNoMemory = 3;
constexpr int kKeySectionNotFound = 4;
constexpr int kKeySectionBodyEmpty = 5;  // nothing follows the section's header
constexpr int kKeyNotFound = 6;

// ExtractField's codes for what it cannot copy.
constexpr int kFieldNoOutput = -1;
constexpr int kFieldMissing = -2;

// Removes from `text`, in place, every character that occurs in `chars`,
// keeping the order of the others. Null or empty `chars` (or a null `text`)
// changes nothing.
void StripChars(char *text, const char *chars);

// Copies field `n` (counting from 1) of `text`, fields being separated by the
// text `delimiter`, into `out`, and returns the number of characters copied.
// kFieldNoOutput for a null `out`; kFieldMissing when the text has fewer
// fields than asked for (`out` is then empty). A null `text` has no fields; a null or empty
// `delimiter` makes the whole text field 1. An `n` below 1 is taken as 1.
int ExtractField(const char *text, int n, char *out, int out_length, const char *delimiter);

// Applies the reading rules above to a NUL-terminated text, in place.
void PrepareConfigText(char *text);

// The halves that work on prepared text. SectionNameInText returns
// kConfigOk or kSectionNotFound; KeyInText kConfigOk, kKeySectionNotFound,
// kKeySectionBodyEmpty or kKeyNotFound (arguments are not checked here: the file
// operations check them).
int SectionNameInText(const char *text, int n, char *out, int out_length);
int KeyInText(const char *text, const char *section, const char *key, char *out, int out_length);

// The name of section `n` (counting from 0; a negative `n` finds none): the
// characters after the (n + 1)-th "[" up to the next "]", or to the end of
// the text when none follows.
int ReadSectionName(const char *file, int n, char *out, int out_length);

// The value of `key` in `section`.
int ReadKey(const char *file, const char *section, const char *key, char *out, int out_length);

// Searches the queue-manager sections "QMgr", "QMgr1", "QMgr2", ... in that
// order for the one whose "QMgrName" equals `qmgr_name` exactly and copies
// the value of `key` in it. The first non-zero code of ReadKey ends the
// search and is returned (kKeySectionNotFound once the sections have run
// out, kKeyNotFound for a section without "QMgrName"); a null `qmgr_name`
// gives kConfigNotOpened.
int ReadQMgrKey(const char *file, const char *qmgr_name, const char *key, char *out,
                int out_length);

// As ReadQMgrKey with at most 19 characters of the value, converted to an
// integer as the standard conversion reads a leading sign and digits (0 when
// there are none; values beyond the 32-bit range are clamped to it). A null
// `out_int` gives kConfigNotOpened.
int ReadQMgrInt(const char *file, const char *qmgr_name, const char *key, int *out_int);

}  // namespace vrsq

#endif  // VRSQLINK_CONFIG_READER_H
