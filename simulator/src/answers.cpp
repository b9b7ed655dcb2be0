/*
 * Works out what one request gets back and puts it on the reply queue. AnswerRequest turns the
 * request into an Answer, a plain value holding RetCode, body and the fault to inject, and
 * PutAnswer builds one message from it, cuts it into fragments and spoils each when a fault is
 * set. An Answer that points to a recorded exchange skips all that and goes to PutRecordedAnswer.
 * PutAnswer does not look at `send` or `stop`, so the caller must act on them.
 */
#include "answers.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "dqmxapi.h"
#include "recorded_answer.h"
#include "vrsqwire/dqmx_records.h"
#include "vrsqwire/fragments.h"
#include "vrsqwire/session_requests.h"

namespace simulator {
namespace {

constexpr long kMaxAnswerBytes = 64L << 20;

// A decimal number making up the whole text, or false.
bool ParseNumber(const std::string &text, long *value) {
    // strtol turns "" into 0 with `end` on the closing NUL, so an empty body would otherwise pass
    // as the number 0.
    if (text.empty())
        return false;
    // strtol sets errno on overflow but never clears it; a value left from an earlier call would
    // refuse a good number.
    errno = 0;
    char *end = nullptr;
    long v = strtol(text.c_str(), &end, 10);
    if (errno != 0 || *end != '\0')
        return false;
    *value = v;
    return true;
}

// Spoils the fragment of `length` bytes just cut, whose header is `header`
// and number `number`, the way `fault` asks. `fragment` has one byte more
// than the fragment, for the BodyLen that promises more.
void InjectFault(char *fragment, int length, const vrsqwire::MsgHeader &header, int number,
                 Fault fault) {
    vrsqwire::MsgHeader bad = header;
    if (fault == Fault::BadSequence)
        bad.PacketNo = static_cast<int16_t>(number + 1);
    if (fault == Fault::BadBodyLen)
        bad.BodyLen += 1;
    // The checksum is stamped after the header is rewritten, so a wrong PacketNo or BodyLen
    // arrives under a checksum made for it and the receiver's own check of that field is what gets
    // tested.
    vrsqwire::BuildHeader(fragment, bad);
    fragment[length] = '\0';
    vrsqwire::StampChecksum(fragment);
    if (fault == Fault::BadChecksum) {
        char *field = fragment + vrsqwire::kCheckSum.offset;
        int sum = vrsqwire::ReadNumber(field, vrsqwire::kCheckSum.width);
        // 999 wraps to 0, which is still a wrong sum but keeps to three digits.
        vrsqwire::WriteNumber(field, (sum + 1) % 1000, vrsqwire::kCheckSum.width);
    }
}

// The request's header with the answer's RetCode, the password blank and
// the spare fields zero.
vrsqwire::MsgHeader AnswerHeader(const vrsqwire::MsgHeader &request, int32_t ret_code) {
    vrsqwire::MsgHeader header = request;
    memset(header.UserPwd, 0, sizeof header.UserPwd);
    header.RetCode = ret_code;
    header.Spare1 = 0;
    header.Spare2 = 0;
    return header;
}

Answer Echo(const char *body, int length, Fault fault) {
    Answer a;
    a.body.assign(body, static_cast<size_t>(length));
    a.fault = fault;
    return a;
}

}  // namespace

// The order of the checks matters: a one-way request gets no answer even when it is a login, and a
// login is checked against `users` whatever its FuncID says.
Answer AnswerRequest(const UsersTable &users, const vrsqwire::MsgHeader &request, const char *body,
                     int body_length) {
    Answer a;
    if (vrsqwire::IsOneWay(request.MsgMode)) {
        a.send = false;
        return a;
    }
    if (vrsqwire::IsSessionRequest(request.MsgClass, request.MsgCode)) {
        bool known = CredentialsMatch(users, request.UserID, request.UserPwd);
        a.ret_code = known ? kRetOk : kRetLoginRefused;
        return a;
    }

    const std::string func = request.FuncID;
    const std::string text(body, static_cast<size_t>(body_length));
    long number = 0;
    if (func == "ECHO")
        return Echo(body, body_length, Fault::None);
    if (func == "BADSUM")
        return Echo(body, body_length, Fault::BadChecksum);
    if (func == "BADSEQ")
        return Echo(body, body_length, Fault::BadSequence);
    if (func == "BADLEN")
        return Echo(body, body_length, Fault::BadBodyLen);
    if (func == "NOANSWER") {
        a.send = false;
    } else if (func == "BYTES") {
        // The range is checked before the resize, so a huge or negative count allocates nothing. A
        // count of 28 gives A to Z, then "AB".
        if (ParseNumber(text, &number) && number >= 0 && number <= kMaxAnswerBytes) {
            a.body.resize(static_cast<size_t>(number));
            for (long i = 0; i < number; ++i)
                a.body[i] = static_cast<char>('A' + i % 26);
        } else {
            a.ret_code = kRetBadArgument;
        }
    } else if (func == "RETCODE") {
        // Both bounds fill six characters, the minus sign included. A body of "5" gives the same
        // RetCode as a body that is no number.
        a.ret_code = ParseNumber(text, &number) && number >= -99999 && number <= 999999
                         ? static_cast<int32_t>(number)
                         : kRetBadArgument;
    } else {
        a.ret_code = kRetUnknownFunction;
    }
    return a;
}

int32_t PutAnswer(int32_t conn, int32_t object, const vrsqwire::MsgHeader &request,
                  const char *msg_id, const Answer &answer) {
    if (answer.recorded != nullptr)
        return PutRecordedAnswer(conn, object, request, msg_id, *answer.recorded);
    vrsqwire::MsgHeader header = AnswerHeader(request, answer.ret_code);
    const int total = vrsqwire::kHeaderSize + static_cast<int>(answer.body.size());
    std::string message(static_cast<size_t>(total), ' ');
    memcpy(&message[vrsqwire::kHeaderSize], answer.body.data(), answer.body.size());

    vrsqwire::PutMsgOpts pmo = vrsqwire::MakePutMsgOpts();
    vrsqwire::MsgDesc md = vrsqwire::MakeMsgDesc();

    // One byte more than a fragment, for the BodyLen that promises more.
    char fragment[vrsqwire::kFragmentSizeMax + 1];
    vrsqwire::FragmentCursor cursor = vrsqwire::StartFragments(total);
    while (!cursor.done) {
        // Taken before CutFragment, which moves the cursor on to the next fragment.
        const int number = cursor.number;
        int length = vrsqwire::CutFragment(cursor, header, message.data(), fragment);
        if (answer.fault != Fault::None)
            InjectFault(fragment, length, header, number, answer.fault);
        vrsqwire::FillFragmentDesc(md, number, msg_id, length);

        int32_t completion = DQMX_CC_OK, reason = 0;
        DQMX_Put(conn, object, md.bytes, pmo.bytes, length, fragment, &completion, &reason);
        // A warning does not end the loop, a failure does, and fragments put earlier are not taken
        // back here. -1 stands for a failure without a reason, since 0 would read as success.
        if (completion == DQMX_CC_FAILED)
            return reason != 0 ? reason : -1;
    }
    return 0;
}

}  // namespace simulator
