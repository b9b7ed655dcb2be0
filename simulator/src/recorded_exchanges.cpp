/*
 * Reads trace files and pairs each sent record with the received packets that follow it, which
 * gives the exchanges a replay answers from. The file is loaded whole, split into records, and the
 * records go through a Pairing one by one in file order, because it remembers which request is
 * still awaiting packets. Damaged records and stray bytes become notes and do not stop the
 * reading. A file fails when it cannot be read, holds no record or leaves no request, and then the
 * caller's list of exchanges is untouched.
 */
#include "recorded_exchanges.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "vrsqwire/msg_header.h"
#include "vrsqwire/session_requests.h"
#include "vrsqwire/trace_record.h"

namespace simulator {
namespace {

using vrsqwire::kHeaderSize;

// Why a record cannot be replayed, or "" when it can. `cut` tells that no
// line feed ends it.
std::string Damage(const vrsqwire::TraceRecord &r, bool cut) {
    // The order of the checks matters: the size is known to cover a header before BodyLen is
    // looked at.
    if (cut)
        return "no line feed ends it (the trace was cut off)";
    if (r.tag != vrsqwire::kTraceSend && r.tag != vrsqwire::kTraceRecv)
        return "tag \"" + r.tag + "\" is neither send nor recv";
    if (r.data.size() < static_cast<size_t>(kHeaderSize))
        return "only " + std::to_string(r.data.size()) + " bytes, shorter than a header";
    // The digits are compared as text, not as a number, so a packet too long for the field still
    // passes when its length was cut the same way.
    if (r.tag == vrsqwire::kTraceRecv) {
        // A packet's BodyLen holds its whole length, cut to five digits.
        char expected[vrsqwire::kBodyLen.width];
        vrsqwire::WriteNumber(expected, static_cast<int>(r.data.size()), vrsqwire::kBodyLen.width);
        if (memcmp(expected, r.data.data() + vrsqwire::kBodyLen.offset, sizeof expected) != 0) {
            return "BodyLen says " +
                   std::to_string(vrsqwire::ReadNumber(r.data.data() + vrsqwire::kBodyLen.offset,
                                                       vrsqwire::kBodyLen.width)) +
                   ", the packet holds " + std::to_string(r.data.size()) + " bytes";
        }
    }
    return "";
}

// Reads at a fixed offset without a length check, so the message must hold a whole header. Add
// calls it only on records that Damage has passed.
int Number(const std::string &message, vrsqwire::HeaderField field) {
    return vrsqwire::ReadNumber(message.data() + field.offset, field.width);
}

// Pairs the records of one file. `open` is the request whose answer is
// being gathered; `dropping` skips the rest of a dropped request's answer.
class Pairing {
  public:
    // Keeps a reference to `name` and the two pointers, so all three must outlive the object.
    Pairing(const std::string &name, std::vector<RecordedExchange> *out,
            std::vector<std::string> *notes)
        : name_(name), out_(out), notes_(notes) {}

    // Takes the records in file order and moves the data out of `r`; whatever the caller needs
    // from r.data it must read before the call.
    void Add(vrsqwire::TraceRecord &r, bool cut) {
        std::string damage = Damage(r, cut);
        if (!damage.empty()) {
            Note(r.offset, damage + ": skipped");
            // A record with an unknown tag is noted but leaves the open request as it is, so the
            // packets after it still join that request.
            if (r.tag == vrsqwire::kTraceSend || r.tag == vrsqwire::kTraceRecv)
                DropOpen(r.tag == vrsqwire::kTraceSend);
            return;
        }
        if (r.tag == vrsqwire::kTraceSend) {
            RecordedExchange e;
            e.file = name_;
            e.offset = r.offset;
            e.request = std::move(r.data);
            // Reads from e.request because r.data has been moved from by now.
            bool one_way = vrsqwire::IsOneWay(Number(e.request, vrsqwire::kMsgMode));
            out_->push_back(std::move(e));
            // A request sent one way awaits nothing, so it is stored but never open. A new request
            // also closes the one before it, even if its last packet never came: that one stays in
            // the list with the packets it has.
            open_ = one_way ? kNone : out_->size() - 1;
            dropping_ = false;
            return;
        }
        // No note here: the damaged record that began the dropping has already been reported.
        if (dropping_)
            return;
        if (open_ == kNone) {
            Note(r.offset, "a packet that follows no request awaiting an answer: skipped");
            return;
        }
        RecordedExchange &e = (*out_)[open_];
        // PacketFlag is tested as a bit mask, so other bits set beside kFlagLast do not hide the
        // end of the answer.
        const bool last = (Number(r.data, vrsqwire::kPacketFlag) & vrsqwire::kFlagLast) != 0;
        e.packets.push_back(std::move(r.data));
        if (last) {
            e.complete = true;
            open_ = kNone;
        }
    }

    void Note(size_t offset, const std::string &what) {
        notes_->push_back(name_ + ": record at byte " + std::to_string(offset) + ": " + what);
    }

  private:
    // The largest size_t, which cannot be an index into the list. An index is kept and not a
    // pointer because push_back may move the elements.
    static constexpr size_t kNone = static_cast<size_t>(-1);

    // A damaged record ends the answer being gathered: a damaged request
    // leaves its packets without one, a damaged packet leaves its request
    // with part of an answer. Either way the request goes.
    void DropOpen(bool damaged_request) {
        // After a damaged request, the one that was open before it stays in the list with what it
        // has gathered; only a damaged packet erases its request.
        if (!damaged_request && open_ != kNone) {
            const RecordedExchange &e = (*out_)[open_];
            notes_->push_back(name_ + ": the request at byte " + std::to_string(e.offset) +
                              " is dropped: its answer holds a damaged packet");
            // The open request is the last element, since each push_back either opens the new
            // request or leaves none open. Erasing it therefore shifts no other index.
            out_->erase(out_->begin() + static_cast<std::ptrdiff_t>(open_));
        }
        open_ = kNone;
        // Lasts until the next intact request, so the rest of this answer cannot be attached to
        // anything else.
        dropping_ = true;
    }

    const std::string &name_;
    std::vector<RecordedExchange> *out_;
    std::vector<std::string> *notes_;
    size_t open_ = kNone;
    bool dropping_ = false;
};

}  // namespace

bool ParseRecordedTrace(const std::string &name, const std::string &bytes,
                        std::vector<RecordedExchange> *exchanges, std::vector<std::string> *notes,
                        std::string *error) {
    std::vector<RecordedExchange> found;
    Pairing pairing(name, &found, notes);
    std::vector<vrsqwire::TraceRecord> records = vrsqwire::ParseTrace(bytes, nullptr);
    if (records.empty()) {
        *error = name + ": not a trace (no record in it)";
        return false;
    }
    size_t expected = 0;  // where the next record would start
    for (vrsqwire::TraceRecord &r : records) {
        // A gap before this record. If the last one began at byte 0 with a prefix of 20 and data
        // of 100 bytes, its line feed is at 120 and `expected` is 121; a record found at 130
        // leaves 9 bytes to report.
        if (r.offset > expected) {
            notes->push_back(name + ": " + std::to_string(r.offset - expected) + " bytes at byte " +
                             std::to_string(expected) + " outside any record: skipped");
        }
        // Has to be worked out before pairing.Add, which empties r.data.
        size_t prefix =
            vrsqwire::ParseTracePrefix(bytes.data() + r.offset, bytes.size() - r.offset, nullptr);
        size_t end = r.offset + prefix + r.data.size();  // where its line feed stands
        expected = end + 1;
        // When `end` lies at or past the end of the bytes there is no line feed, which marks the
        // record as cut.
        pairing.Add(r, end >= bytes.size());
    }
    // After a cut last record `expected` is already past the end, so the cut is not reported a
    // second time here.
    if (bytes.size() > expected) {
        notes->push_back(name + ": " + std::to_string(bytes.size() - expected) + " bytes at byte " +
                         std::to_string(expected) + " outside any record: skipped");
    }
    if (found.empty()) {
        *error = name + ": no recorded request in it (every one damaged)";
        return false;
    }
    // Appends, so that several files can be read one after another into the same list, in their
    // order.
    exchanges->insert(exchanges->end(), std::make_move_iterator(found.begin()),
                      std::make_move_iterator(found.end()));
    return true;
}

bool ReadRecordedTrace(const std::string &path, std::vector<RecordedExchange> *exchanges,
                       std::vector<std::string> *notes, std::string *error) {
    FILE *f = fopen(path.c_str(), "rb");
    if (f == nullptr) {
        *error = "cannot read the trace " + path + ": " + strerror(errno);
        return false;
    }
    std::string bytes;
    char chunk[65536];
    size_t n;
    while ((n = fread(chunk, 1, sizeof chunk, f)) > 0)
        bytes.append(chunk, n);
    // fread returns 0 both at the end of the file and on an error; ferror tells them apart. errno
    // is saved at once because fclose may change it.
    const bool failed = ferror(f) != 0;
    const int why = errno;
    fclose(f);
    if (failed) {
        *error = "cannot read the trace " + path + ": " + strerror(why);
        return false;
    }
    return ParseRecordedTrace(path, bytes, exchanges, notes, error);
}

}  // namespace simulator
