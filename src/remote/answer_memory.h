#pragma once

// Large tables (a 10,000-row stock list and its frame, a few megabytes each) are built and dropped on
// every call. By default glibc maps such blocks afresh and gives them back to the system at once, so
// every call pays the page faults of touching new memory again: a fifth of a large search's time in the
// server. Called once at the start of a process, this keeps blocks under the frame limit on the heap and
// up to `keptBytes` of freed memory with the process for the next call. The server keeps
// kServerKeptMemory; the program, which holds its lists on screen as well, keeps less.
#include <cstddef>

namespace tarvik {

inline constexpr std::size_t kServerKeptMemory = 64 * 1024 * 1024;
inline constexpr std::size_t kProgramKeptMemory = 8 * 1024 * 1024;

void keepAnswerMemory(std::size_t keptBytes);

} // namespace tarvik
