// How a benchmark reports its goal, in the one form that `make bench`
// collects into the table it ends with (scripts/bench-goals.sh):
//
//   <benchmark name> ... goal: <what was measured> | <the goal> | <verdict>
//
// a line of the benchmark's output whose first word is the benchmark's
// name, with " goal: " further on and then three fields apart by " | ". The
// verdict is "met", "NOT MET" or "reported" (no goal: measured to give a
// scale only). The measured field holds no " | ". A benchmark that reports
// the same name twice is listed once, with its last line.
//
// A Google Benchmark row carries it as its label (ReportGoal and
// ReportGoalAtLeast in ratio.h set it), so the row is the line; a program of
// its own, or a benchmark with more than one goal, prints the line with
// PrintGoalLine.
#ifndef BENCH_GOAL_REPORT_H
#define BENCH_GOAL_REPORT_H

#include <cstdio>
#include <string>

namespace bench {

enum class GoalKind { AtMost, AtLeast, None };

struct Goal {
    GoalKind kind = GoalKind::None;
    double target = 0;
};

inline Goal AtMost(double target) {
    return Goal{GoalKind::AtMost, target};
}
inline Goal AtLeast(double target) {
    return Goal{GoalKind::AtLeast, target};
}
inline Goal NoGoal() {
    return Goal{};
}

inline bool GoalMet(const Goal &goal, double value) {
    switch (goal.kind) {
        case GoalKind::AtMost:
            return value <= goal.target;
        case GoalKind::AtLeast:
            return value >= goal.target;
        case GoalKind::None:
            break;
    }
    return true;
}

// "goal: ratio 1.20 | at most 1.50 | met": `what` and `value` name the
// measure, `note` (may be empty) follows it, say the machine it ran on.
inline std::string GoalText(const char *what, double value, const Goal &goal,
                            const std::string &note = "") {
    char measured[160], target[64];
    snprintf(measured, sizeof measured, "%s %.2f%s%s", what, value, note.empty() ? "" : " ",
             note.c_str());
    const char *verdict = "reported";
    switch (goal.kind) {
        case GoalKind::AtMost:
            snprintf(target, sizeof target, "at most %.2f", goal.target);
            break;
        case GoalKind::AtLeast:
            snprintf(target, sizeof target, "at least %.2f", goal.target);
            break;
        case GoalKind::None:
            snprintf(target, sizeof target, "none");
            break;
    }
    if (goal.kind != GoalKind::None)
        verdict = GoalMet(goal, value) ? "met" : "NOT MET";
    return std::string("goal: ") + measured + " | " + target + " | " + verdict;
}

// The goal line of `name` on standard output, at once.
inline void PrintGoalLine(const std::string &name, const std::string &goal_text) {
    printf("%s %s\n", name.c_str(), goal_text.c_str());
    fflush(stdout);
}

}  // namespace bench

#endif  // BENCH_GOAL_REPORT_H
