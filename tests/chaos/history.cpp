/*
 * Writes the fault test's records as lines of words and parses such lines back into a History.
 * Each format function has its counterpart in ReadHistoryLine, which chooses by the first word and
 * expects the fields in the order they were written, so a change to one side needs the same change
 * on the other. A record joins the history only once its required fields have been read.
 */
#include "history.h"

#include <sstream>

namespace chaos {

std::string FormatPut(const PutRecord &r) {
    std::ostringstream o;
    o << "put " << r.putter << ' ' << r.n << ' ' << r.rc << ' ' << r.t0 << ' ' << r.t1 << ' '
      << r.seq;
    return o.str();
}

std::string FormatGet(const GetRecord &r) {
    std::ostringstream o;
    o << "get " << r.getter << ' ' << r.rc << ' ' << r.t0 << ' ' << r.t1 << ' ';
    if (r.delivered)
        o << r.putter << ' ' << r.n << ' ' << r.seq << ' ' << (r.redelivered ? 1 : 0) << ' '
          << BodyStateName(r.body) << ' ' << r.claim;
    else
        o << "- - 0 0 - 0";
    return o.str();
}

std::string FormatDrain(const DrainRecord &r) {
    return "drain " + std::to_string(r.getter) + ' ' + std::to_string(r.t);
}

std::string FormatEvent(const EventRecord &r) {
    return "event " + r.who + ' ' + std::to_string(r.t) + ' ' + r.line;
}

namespace {

bool ReadBodyState(const std::string &word, BodyState *out) {
    for (BodyState s : {BodyState::Ok, BodyState::Corrupt, BodyState::Foreign}) {
        if (word == BodyStateName(s)) {
            *out = s;
            return true;
        }
    }
    return false;
}

// Putter and number are read as text first, because a get that delivered nothing has "-" there,
// which would fail as a number. The placeholders keep the field count the same, so one read serves
// both cases.
bool ReadGet(std::istringstream &in, History *h) {
    GetRecord r;
    std::string putter, n, body;
    int redelivered = 0;
    if (!(in >> r.getter >> r.rc >> r.t0 >> r.t1 >> putter >> n >> r.seq >> redelivered >> body >>
          r.claim))
        return false;
    r.delivered = putter != "-";
    if (r.delivered) {
        // stoi and stoll throw on text that is no number or is out of range; that makes the line
        // unreadable instead of ending the checker.
        try {
            r.putter = std::stoi(putter);
            r.n = std::stoll(n);
        } catch (...) {
            return false;
        }
        r.redelivered = redelivered != 0;
        if (!ReadBodyState(body, &r.body))
            return false;
    }
    h->gets.push_back(r);
    return true;
}

}  // namespace

bool ReadHistoryLine(const std::string &line, History *h) {
    std::istringstream in(line);
    std::string kind;
    in >> kind;
    // Stays false for an empty line or an unknown kind, so these count as unreadable too.
    bool ok = false;
    if (kind == "put") {
        PutRecord r;
        ok = static_cast<bool>(in >> r.putter >> r.n >> r.rc >> r.t0 >> r.t1 >> r.seq);
        if (ok)
            h->puts.push_back(r);
    } else if (kind == "get") {
        ok = ReadGet(in, h);
    } else if (kind == "drain") {
        DrainRecord r;
        ok = static_cast<bool>(in >> r.getter >> r.t);
        if (ok)
            h->drains.push_back(r);
    } else if (kind == "event") {
        EventRecord r;
        ok = static_cast<bool>(in >> r.who >> r.t);
        if (ok) {
            // Takes the rest of the line with its spaces. The result was settled before this, so
            // an event with nothing after its time is still kept, with an empty line.
            std::getline(in >> std::ws, r.line);
            h->events.push_back(r);
        }
    }
    if (!ok)
        h->unreadable_lines++;
    return ok;
}

}  // namespace chaos
