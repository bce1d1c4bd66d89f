// What the rest of lnmap-files asks of the system beyond single calls: reads
// that a caught signal ends, a path resolved, and the descriptor limit.
#pragma once

#include <sys/types.h>

#include <atomic>
#include <cstddef>
#include <functional>
#include <string>

namespace lnmap::files {

// Whether a caught signal has asked the run to stop (the flag is nonzero);
// no flag, never.
inline bool stopped(const std::atomic<int>& stop) { return stop.load(std::memory_order_relaxed) != 0; }
inline bool stopped(const std::atomic<int>* stop) { return stop != nullptr && stopped(*stop); }

// read, and pread at `at`, again where a signal interrupted them, unless
// stop is set by then: -1 with errno EINTR.
ssize_t readSome(int fd, void* into, std::size_t size, const std::atomic<int>* stop = nullptr);
ssize_t readSomeAt(int fd, void* into, std::size_t size, off_t at, const std::atomic<int>* stop = nullptr);
// Whether readSomeAt may run in one thread while readSome runs in another
// on the same descriptor (Windows' moves the file's position meanwhile).
bool readAtBesideRead();

// Hands each entry of the folder open at fd (but . and ..) to each, with its
// kind as readdir tells it (DT_REG, DT_DIR, DT_UNKNOWN...): 0, or the error
// number of what failed, opened telling whether any was read at all. The
// descriptor stays open and is the caller's; the listing reads it from its
// start.
int listFolder(int fd, const std::function<void(const char* name, unsigned char type)>& each, bool& opened);

// A path from the root with its links resolved, in resolved: 0, or the
// error number.
int resolvePath(const std::string& path, std::string& resolved);

// Opens /dev/null on each of the standard descriptors 0, 1 and 2 that is
// closed, before anything else is opened: else the first files a run opens
// would take their numbers, and a message meant for standard error would be
// written into a file. false where one can't be opened.
bool openClosedStandardStreams();

// The most descriptors this process may open (0: no limit it meets).
std::size_t openFileLimit();
// The descriptors a run keeps for all but its files: the standard streams,
// git's commands, a listing being read, a list of names, a folder opened on
// the way to another, a few to spare.
inline constexpr std::size_t kSpareDescriptors = 16;
// Raises that limit as far as allowed; where refused, the old one stands.
void raiseOpenFileLimit();

}  // namespace lnmap::files
