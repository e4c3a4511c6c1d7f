#pragma once

// Large tables (a 10,000-row stock list and its frame, a few megabytes each) are built and dropped on
// every call. By default glibc maps such blocks afresh and gives them back to the system at once, so
// every call pays the page faults of touching new memory again: a fifth of a large search's time in the
// server. Called once at the start of a process (the server, the program), this keeps blocks under the
// frame limit on the heap and up to 64 MiB of freed memory with the process for the next call.
namespace tarvik {

void keepAnswerMemory();

} // namespace tarvik
