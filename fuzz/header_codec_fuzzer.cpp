// The header codec on any bytes: parsing reads every field of a 126-byte
// header whatever it holds, a header built from what was parsed reads back
// as itself, and the checksum reads no byte past the message.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "vrsqwire/msg_header.h"

using namespace vrsqwire;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    // The header's bytes: the input, space-filled up to 126.
    std::vector<char> message(data, data + size);
    if (message.size() < static_cast<size_t>(kHeaderSize))
        message.resize(kHeaderSize, ' ');

    MsgHeader parsed;
    ParseHeader(parsed, message.data());

    // Building normalises a header (numbers zero-filled, texts trimmed and
    // space-filled); a normalised header is a fixed point.
    char once[kHeaderSize], twice[kHeaderSize];
    BuildHeader(once, parsed);
    MsgHeader again;
    ParseHeader(again, once);
    BuildHeader(twice, again);
    if (memcmp(once, twice, kHeaderSize) != 0)
        abort();

    // The checksum reads BodyLen bytes behind the header: only when the
    // message holds them.
    int body = ReadNumber(message.data() + kBodyLen.offset, kBodyLen.width);
    if (body <= static_cast<int>(message.size()) - kHeaderSize) {
        int sum = ComputeChecksum(message.data());
        if (sum < 0 || sum > 254)
            abort();
        std::vector<char> stamped(message);
        StampChecksum(stamped.data());
        if (ChecksumMismatch(stamped.data()))
            abort();
    }

    // The field readers on every field at its own width and at the widest.
    char text[32];
    for (const HeaderField &f : {kMsgClass, kSerialNo, kMacAddr, kAuxText, kAuxTail, kCheckSum}) {
        ReadNumber(message.data() + f.offset, f.width);
        ReadText(text, message.data() + f.offset, f.width);
        if (strlen(text) > static_cast<size_t>(f.width))
            abort();
    }
    return 0;
}
