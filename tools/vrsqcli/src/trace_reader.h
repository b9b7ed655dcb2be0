// Reading a trace file record by record, as a stream.
//
// A record is "YYYYMMDDhhmmss [pid] [tid] tag:", its data bytes and a line
// feed. Its data ends where its header says (a "recv" packet: BodyLen bytes;
// a "send" message: 126 plus BodyLen) when a line feed stands there;
// otherwise at the first line feed that the end of the input or another
// record prefix follows. A record that no line feed ends (the trace was cut
// off) is returned with `cut` set. Only the record being read is held, with
// some bytes of look-ahead.
#ifndef VRSQCLI_TRACE_READER_H
#define VRSQCLI_TRACE_READER_H

#include <cstddef>
#include <string>
#include <vector>

#include "byte_stream.h"

namespace vrsqcli {

struct TraceRecord {
    std::string stamp;  // the 14 digits
    long pid = 0;
    long tid = 0;
    std::string tag;
    std::string data;
    size_t offset = 0;  // where the record starts in the input
    bool cut = false;   // the input ended before the record's line feed
};

// True when the stream's next bytes are a record prefix.
bool LooksLikeTrace(ByteStream &in);

class TraceReader {
  public:
    explicit TraceReader(ByteStream &in) : in_(in) {}

    // The next record; false at the end of the input. Bytes that no record
    // prefix starts (before the first record or between records) are
    // skipped up to the next line that starts one and counted in stray().
    bool Next(TraceRecord *record);
    size_t stray() const { return stray_; }

  private:
    size_t SkipStray();
    size_t EndByHeader(size_t data, const std::string &tag);
    size_t EndByLineFeed(size_t data, bool *cut);

    ByteStream &in_;
    size_t stray_ = 0;
};

// All records of `bytes`, for callers that hold a whole trace.
std::vector<TraceRecord> ParseTrace(const std::string &bytes, size_t *stray);

}  // namespace vrsqcli

#endif  // VRSQCLI_TRACE_READER_H
