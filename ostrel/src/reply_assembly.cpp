// VRSQ_Recv: a whole answer, packet after packet, in one block of
// length-prefixed packets.
#include <climits>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "block_allocation.h"
#include "ostrel.h"
#include "vrsqlink.h"
#include "vrsqwire/answer_block.h"

namespace {

constexpr int kPacketArea = 32000;

// The most bytes the block may take: the setting, when it is a number in
// range, else the default.
size_t BlockLimit() {
    // Zero stands for "no usable setting": an unset variable, "0" and a rejected text all end in
    // the default.
    const char *setting = getenv(OSTREL_RECV_LIMIT_VARIABLE);
    uint64_t limit = 0;
    for (const char *c = setting; c != nullptr && *c != '\0'; ++c) {
        limit = limit * 10 + static_cast<uint64_t>(*c - '0');
        // Checking after each digit keeps limit small enough that the next multiplication cannot
        // overflow 64 bits. "12x" gives 1, then 12, then is rejected whole at the x.
        if (*c < '0' || *c > '9' || limit > INT_MAX) {
            limit = 0;
            break;
        }
    }
    return limit > 0 ? static_cast<size_t>(limit) : OSTREL_RECV_LIMIT_DEFAULT;
}

}  // namespace

int VRSQ_Recv(void *handle, char **answer, int *answer_length, char *msg_id) {
    if (answer == nullptr || answer_length == nullptr)
        return OSTREL_BAD_ARGUMENT;
    static_assert(kPacketArea <= INT_MAX - vrsqwire::kAnswerLengthSize,
                  "a packet and its length fit an int");
    char packet[kPacketArea];
    const size_t limit = BlockLimit();
    char *block = nullptr;
    size_t total = 0;
    int rc = 0;
    for (;;) {
        int n = 0;
        // The length is checked even on success, because it becomes the size of the copy below.
        if (VRSQLink_Recv(handle, packet, kPacketArea, &n, msg_id) != 0 || n < 0 ||
            n > kPacketArea) {
            rc = OSTREL_RECV_FAILED;
            break;
        }
        // A first packet of 131 bytes gives 0 + 131 + 4 = 135. Since total never exceeds INT_MAX,
        // the sum cannot wrap even a 32-bit size_t.
        size_t grown = total + static_cast<size_t>(n) + vrsqwire::kAnswerLengthSize;
        if (grown > INT_MAX || grown > limit) {
            rc = OSTREL_BLOCK_TOO_LARGE;
            break;
        }
        char *bigger = static_cast<char *>(block == nullptr ? ostrel::AllocateBlock(grown)
                                                            : ostrel::ResizeBlock(block, grown));
        // A failed resize leaves the old block valid, so block keeps its pointer until the cleanup
        // after the loop frees it.
        if (bigger == nullptr) {
            rc = OSTREL_NO_MEMORY;
            break;
        }
        block = bigger;
        vrsqwire::WriteAnswerLength(block + total, n);
        memcpy(block + total + vrsqwire::kAnswerLengthSize, packet, static_cast<size_t>(n));
        total = grown;
        // Tested after the append, so that the closing packet is part of the answer.
        if (VRSQLink_PackeOver(packet) != 0)
            break;
    }
    if (rc != 0) {
        // block is still null when the first receive fails, which free accepts.
        free(block);
        return rc;
    }
    *answer = block;
    *answer_length = static_cast<int>(total);
    return 0;
}
