/*
 * Reads what a broker has stored, so that it can be compared with what clients recorded. A link is
 * opened first, holding a connection and a JetStream context that the query functions share, and
 * is closed last. Lookups of a message or a subject keep "not there" apart from "could not tell",
 * so a failed request is not taken for a lost message.
 */
#include "broker_record.h"

#include <algorithm>

namespace chaos {
namespace {

constexpr int64_t kRequestMs = 3000;

std::string StatusText(natsStatus s, jsErrCode jerr) {
    std::string text = natsStatus_GetText(s);
    if (jerr != 0)
        text += " (JetStream error " + std::to_string(int(jerr)) + ")";
    return text;
}

}  // namespace

// Pass a link whose handles are null: any failure closes whatever the link holds. The error text
// is written only on failure.
bool OpenBrokerLink(const std::string &servers, int64_t timeout_ms, BrokerLink *out,
                    std::string *error) {
    std::vector<std::string> urls;
    // For "a,b" the first pass takes "a" and moves to 2; the second finds no comma, uses the
    // length 3, takes "b" and moves to 4, which ends the loop.
    for (size_t at = 0; at <= servers.size();) {
        size_t comma = std::min(servers.find(',', at), servers.size());
        urls.push_back(servers.substr(at, comma - at));
        at = comma + 1;
    }
    // These pointers borrow from urls, which must stay unchanged until the options have taken the
    // list.
    std::vector<const char *> list;
    for (const std::string &u : urls)
        list.push_back(u.c_str());
    natsOptions *opts = nullptr;
    natsStatus s = natsOptions_Create(&opts);
    if (s == NATS_OK)
        s = natsOptions_SetServers(opts, list.data(), int(list.size()));
    if (s == NATS_OK)
        s = natsOptions_SetTimeout(opts, timeout_ms);
    // The first server that answers serves; one that does not is left soon.
    if (s == NATS_OK)
        s = natsOptions_SetNoRandomize(opts, false);
    if (s == NATS_OK)
        s = natsOptions_SetMaxReconnect(opts, 5);
    if (s == NATS_OK)
        s = natsOptions_SetReconnectWait(opts, 200);
    if (s == NATS_OK)
        s = natsConnection_Connect(&out->nc, opts);
    if (opts != nullptr)
        natsOptions_Destroy(opts);
    if (s == NATS_OK) {
        jsOptions jo;
        jsOptions_Init(&jo);
        jo.Wait = kRequestMs;
        s = natsConnection_JetStream(&out->js, out->nc, &jo);
    }
    if (s != NATS_OK) {
        *error = "no broker answers at " + servers + ": " + natsStatus_GetText(s);
        CloseBrokerLink(out);
        return false;
    }
    return true;
}

// The context goes before the connection it was made from. Clearing both handles makes a second
// call harmless.
void CloseBrokerLink(BrokerLink *link) {
    if (link->js != nullptr)
        jsCtx_Destroy(link->js);
    if (link->nc != nullptr)
        natsConnection_Destroy(link->nc);
    link->js = nullptr;
    link->nc = nullptr;
}

bool JetStreamAnswers(BrokerLink &link, std::string *error) {
    jsAccountInfo *ai = nullptr;
    jsErrCode jerr = static_cast<jsErrCode>(0);
    natsStatus s = js_GetAccountInfo(&ai, link.js, nullptr, &jerr);
    if (ai != nullptr)
        jsAccountInfo_Destroy(ai);
    if (s != NATS_OK)
        *error = StatusText(s, jerr);
    return s == NATS_OK;
}

// Pass a fresh StreamFacts: replicas are appended, and the lost list and leader are set only when
// the broker reports them. On failure it is left untouched.
bool ReadStreamFacts(BrokerLink &link, const std::string &stream, StreamFacts *out,
                     std::string *error) {
    jsStreamInfo *si = nullptr;
    jsErrCode jerr = static_cast<jsErrCode>(0);
    natsStatus s = js_GetStreamInfo(&si, link.js, stream.c_str(), nullptr, &jerr);
    if (s != NATS_OK) {
        *error = StatusText(s, jerr);
        return false;
    }
    out->messages = si->State.Msgs;
    out->first_seq = si->State.FirstSeq;
    out->last_seq = si->State.LastSeq;
    out->deleted = si->State.NumDeleted;
    if (si->State.Lost != nullptr)
        out->lost.assign(si->State.Lost->Msgs, si->State.Lost->Msgs + si->State.Lost->MsgsLen);
    if (si->Cluster != nullptr) {
        if (si->Cluster->Leader != nullptr)
            out->leader = si->Cluster->Leader;
        for (int i = 0; i < si->Cluster->ReplicasLen; i++) {
            const jsPeerInfo *p = si->Cluster->Replicas[i];
            out->replicas.push_back({p->Name != nullptr ? p->Name : "", p->Current, p->Offline});
        }
    }
    jsStreamInfo_Destroy(si);
    return true;
}

AtSequence ReadAtSequence(BrokerLink &link, const std::string &stream, uint64_t seq,
                          std::string *subject, std::string *data) {
    natsMsg *m = nullptr;
    jsErrCode jerr = static_cast<jsErrCode>(0);
    natsStatus s = js_GetMsg(&m, link.js, stream.c_str(), seq, nullptr, &jerr);
    // Absent needs a definite not-found; a timeout or other error becomes Unknown. The outputs are
    // written only for Stored.
    if (s == NATS_NOT_FOUND || jerr == JSNoMessageFoundErr)
        return AtSequence::Absent;
    if (s != NATS_OK)
        return AtSequence::Unknown;
    *subject = natsMsg_GetSubject(m) != nullptr ? natsMsg_GetSubject(m) : "";
    data->assign(natsMsg_GetData(m), size_t(natsMsg_GetDataLength(m)));
    natsMsg_Destroy(m);
    return AtSequence::Stored;
}

// The filter makes the broker list matching subjects with their message counts; one count above
// zero gives Some, and no listed subjects gives None.
Holding StreamHolds(BrokerLink &link, const std::string &stream, const std::string &filter) {
    jsOptions opts;
    jsOptions_Init(&opts);
    opts.Stream.Info.SubjectsFilter = filter.c_str();
    jsStreamInfo *si = nullptr;
    if (js_GetStreamInfo(&si, link.js, stream.c_str(), &opts, nullptr) != NATS_OK)
        return Holding::Unknown;
    bool some = false;
    if (si->State.Subjects != nullptr)
        for (int i = 0; i < si->State.Subjects->Count; i++)
            some = some || si->State.Subjects->List[i].Msgs > 0;
    jsStreamInfo_Destroy(si);
    return some ? Holding::Some : Holding::None;
}

// With direct access enabled, any replica may answer a direct get, so repeated reads can reach
// different copies. A missing message counts as a difference, other errors do not. False therefore
// means only that no difference was seen in the given tries.
bool CopiesDisagree(BrokerLink &link, const std::string &stream, uint64_t seq,
                    const std::string &data, int tries) {
    for (int i = 0; i < tries; i++) {
        jsDirectGetMsgOptions dg;
        jsDirectGetMsgOptions_Init(&dg);
        dg.Sequence = seq;
        natsMsg *m = nullptr;
        natsStatus s = js_DirectGetMsg(&m, link.js, stream.c_str(), nullptr, &dg);
        bool differs = s == NATS_NOT_FOUND ||
                       (s == NATS_OK &&
                        std::string(natsMsg_GetData(m), size_t(natsMsg_GetDataLength(m))) != data);
        if (m != nullptr)
            natsMsg_Destroy(m);
        if (differs)
            return true;
    }
    return false;
}

}  // namespace chaos
