// The option codes of VRSQLink_SetOption and VRSQLink_GetOption.
#include <atomic>
#include <cstring>

#include "connection_handle.h"
#include "vrsqlink.h"

namespace vrsq {
namespace {

// Atomic because handles used on different threads reach this one value without a common lock. It
// is 1 until the first SetProcessOption.
std::atomic<int32_t> g_process_option{1};

constexpr size_t kTableSize = sizeof(ConnectionHandle::Servers);
// The table is copied to and from the caller as one block, so padding between entries would shift
// each slot after the first. 16 times 173 gives 2768 bytes.
static_assert(kTableSize == VRSQLINK_SERVER_TABLE_SIZE, "16 slots of 173 bytes, no gaps");

// The integer field behind codes 1 to 6, 8 and 9; null for the others.
int32_t *IntegerField(ConnectionHandle &h, int code) {
    switch (code) {
        case VRSQLINK_OPT_TIMEOUT:
            return &h.Timeout;
        case VRSQLINK_OPT_TRACE:
            return &h.TraceOn;
        case VRSQLINK_OPT_DESCRIPTOR_BYTE272:
            return &h.DescriptorByte272;
        case VRSQLINK_OPT_DESCRIPTOR_BYTE271:
            return &h.DescriptorByte271;
        case VRSQLINK_OPT_VERIFY_CHECKSUM:
            return &h.VerifyChecksum;
        case VRSQLINK_OPT_CHECK_SEQUENCE:
            return &h.CheckSequence;
        case VRSQLINK_OPT_CONNECTION_MODE:
            return &h.ConnectionMode;
        case VRSQLINK_OPT_PUT_MODE:
            return &h.PutMode;
        default:
            return nullptr;
    }
}

char *TextField(ConnectionHandle &h, int code) {
    if (code == VRSQLINK_OPT_USER)
        return h.User;
    if (code == VRSQLINK_OPT_PASSWORD)
        return h.Password;
    return nullptr;
}

}  // namespace

int32_t GetProcessOption() {
    return g_process_option.load();
}
void SetProcessOption(int32_t value) {
    g_process_option.store(value);
}

int ConnectionHandle::SetOption(int code, const void *value, int length) {
    const size_t size = static_cast<unsigned>(length);
    // The minimum holds for text too: a three-character user name passed with length 3 is refused,
    // while length 4, which counts its terminator, is accepted.
    if (size < 4)
        return VRSQLINK_BAD_LENGTH;

    if (int32_t *field = IntegerField(*this, code)) {
        memcpy(field, value, sizeof *field);
    } else if (char *text = TextField(*this, code)) {
        // The text ends at its first NUL, at `length` or at 32 characters, whichever comes first.
        // Clearing the field before the copy keeps the tail of a longer earlier text from
        // surviving.
        size_t n = strnlen(static_cast<const char *>(value), size < 32 ? size : 32);
        memset(text, 0, kTextField);
        memcpy(text, value, n);
    } else if (code == VRSQLINK_OPT_SERVERS) {
        memset(Servers, 0, kTableSize);
        // A shorter block fills the leading slots and leaves the others zero: 346 bytes set slots
        // 0 and 1 and empty the remaining 14.
        memcpy(Servers, value, size < kTableSize ? size : kTableSize);
    } else if (code == VRSQLINK_OPT_CURRENT_SERVER) {
        if (size < sizeof(ServerEntry))
            return VRSQLINK_BAD_LENGTH;
        // Writes into the slot CurrentServer names and leaves that index as it is. Bytes beyond
        // one entry are ignored.
        memcpy(&CurrentEntry(), value, sizeof(ServerEntry));
    } else if (code == VRSQLINK_OPT_PROCESS) {
        int32_t v;
        memcpy(&v, value, sizeof v);
        SetProcessOption(v);
    }
    // A code that no branch matches also ends here, with nothing changed.
    return 0;
}

int ConnectionHandle::GetOption(int code, void *value, int *length) {
    if (*length < 0)
        return VRSQLINK_BAD_LENGTH;
    const size_t size = static_cast<size_t>(*length);
    if (size < 4)
        return VRSQLINK_BAD_LENGTH;

    if (int32_t *field = IntegerField(*this, code)) {
        memcpy(value, field, sizeof *field);
        *length = 4;
    } else if (code == VRSQLINK_OPT_PROCESS) {
        int32_t v = GetProcessOption();
        memcpy(value, &v, sizeof v);
        *length = 4;
    } else if (const char *text = TextField(*this, code)) {
        // `*length` receives the full text length even when the copy was cut, which is how a
        // caller notices. "operator" read into 5 bytes gives "opera" without a terminator and a
        // length of 8.
        size_t n = strlen(text);
        size_t copied = n < size ? n : size;
        memcpy(value, text, copied);
        memset(static_cast<char *>(value) + copied, 0, size - copied);
        *length = static_cast<int>(n);
    } else if (code == VRSQLINK_OPT_SERVERS) {
        memset(value, 0, size);
        // The area must be larger than one entry, so 174 bytes is the least accepted. A refused
        // call has already zeroed the caller's area.
        if (size <= sizeof(ServerEntry))
            return VRSQLINK_BAD_LENGTH;
        size_t n = size < kTableSize ? size : kTableSize;
        memcpy(value, Servers, n);
        *length = static_cast<int>(n);
    } else if (code == VRSQLINK_OPT_CURRENT_SERVER) {
        memset(value, 0, size);
        // Unlike SetOption, this needs exactly one entry's size, so `*length` is already right on
        // success.
        if (size != sizeof(ServerEntry))
            return VRSQLINK_BAD_LENGTH;
        memcpy(value, &CurrentEntry(), sizeof(ServerEntry));
    }
    return 0;
}

}  // namespace vrsq
