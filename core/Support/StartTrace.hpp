// A trace of the browser's start, for finding where the time goes before the first page
// has loaded: with TAVRIN_TRACE_START set, each mark writes one line to standard error,
// "tavrin-start <milliseconds> <what>". The milliseconds count from the value of
// TAVRIN_TRACE_START when it is a CLOCK_MONOTONIC time in nanoseconds (a benchmark passes
// the moment it started the process), else from the first mark. Without the variable a
// mark costs one test of a flag.
//
//   startTrace::mark("session read");
//   startTrace::markOnce("web process started"); // only the first time

#pragma once

#include <string>

namespace tavrin::startTrace {

bool isOn();
void mark(const std::string& what);
// Marks `what` the first time it is given in this process and never again.
void markOnce(const std::string& what);

} // namespace tavrin::startTrace
