/*
 * Stores blobs with their CR LFs made LF in git's object store and puts an index naming them in
 * place of the old one. stage shares a batch among threads, each turning one blob at a time into a
 * file of its own that git hash-object stores, while addCopy takes entries whose blob stays as it
 * is. Both append to record files: index lines for git, names to tell and working copies to
 * convert. finish then closes these, and commit applies the index lines under git's lock. The
 * first failure is kept in failure_ and stops later work, so until commit's last rename the index
 * stays as it was.
 */
#include "files/index/restage.h"

#include <fcntl.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <random>
#include <thread>

#include "engine/line_end_converter.h"
#include "files/system/child_process.h"
#include "files/system/io.h"
#include "files/system/system.h"
#include "files/text/stream_conversion.h"

namespace lnmap::files {

namespace {

// The least blobs a writer takes of a batch, so that a few start few.
constexpr std::size_t kLeastBlobsEach = 8;

// Whether the next bytes read from fd are these (size 0: whether it has
// ended), into room of at least size bytes.
bool holdsNext(int fd, const unsigned char* bytes, std::size_t size, std::vector<unsigned char>& room) {
    // At the end of a file a read gives 0. One byte more, or a read error, gives false.
    if (size == 0) {
        unsigned char more = 0;
        return readSome(fd, &more, 1) == 0;
    }
    // A read may give fewer bytes than asked, so it goes on until size is reached; a file that
    // ends sooner gives false. Each call moves fd on, so the pieces have to be compared in order,
    // without a gap.
    for (std::size_t at = 0; at < size;) {
        const ssize_t got = readSome(fd, room.data() + at, size - at);
        if (got <= 0) return false;
        at += static_cast<std::size_t>(got);
    }
    return std::memcmp(room.data(), bytes, size) == 0;
}

// Copies the file at from into a new file at to, of the mode git gives
// its index (0666 less the umask): 0 or the error number.
int copyFile(const std::string& from, const std::string& to) {
    const Descriptor in(sys().openat(AT_FDCWD, from.c_str(), O_RDONLY | O_CLOEXEC, 0));
    if (!in.open()) return errno;
    Descriptor out(sys().openat(AT_FDCWD, to.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666));
    if (!out.open()) return errno;
    std::vector<unsigned char> block(1 << 16);
    for (;;) {
        const ssize_t got = readSome(in.get(), block.data(), block.size());
        if (got < 0) return errno;
        if (got == 0) break;
        if (int err = writeAllTo(out.get(), block.data(), static_cast<std::size_t>(got)); err != 0) return err;
    }
    // The close is part of the result, since some file systems report a failed write only there.
    return out.close();
}

// A file put in place by a rename, as git does with its index, shows as another inode; one
// rewritten in place shows by its size or its time, compared to the nanosecond.
bool sameFile(const FileStatus& a, const FileStatus& b) {
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino && a.st_size == b.st_size &&
           a.st_mtim.tv_sec == b.st_mtim.tv_sec && a.st_mtim.tv_nsec == b.st_mtim.tv_nsec;
}

}  // namespace

// The index's status is taken here and compared in commit, so this object has to be made before
// the entries are read for a change during that reading to be noticed. A writers count of 0 is
// taken as 1.
Restage::Restage(std::string top, std::string gitDir, const std::atomic<int>& stop, std::size_t writers)
    : top_(std::move(top)), gitDir_(std::move(gitDir)), stop_(stop), writers_(std::max<std::size_t>(1, writers)) {
    // The index git reads: GIT_INDEX_FILE's where set, as git takes it.
    const char* const named = std::getenv("GIT_INDEX_FILE");
    indexPath_ = named != nullptr && *named != '\0' ? named : gitDir_ + "/index";
    // A missing index is no error: commit then expects it to be missing still.
    indexFound_ = sys().fstatat(AT_FDCWD, indexPath_.c_str(), &indexBefore_, 0) == 0;
}

// Run by the first stage or addCopy, so a run with nothing to do makes no files. started_ is set
// before anything can fail: a failed start is not tried again, and finish reports it.
bool Restage::start(std::string& error) {
    started_ = true;
    // Names of this run's own (each made with O_EXCL below).
    std::random_device random;
    ours_ = gitDir_ + "/lnmap-files-renormalize-" + std::to_string(random()) + std::to_string(random());
    const std::string& ours = ours_;
    infoPath_ = ours + ".info";
    listPath_ = ours + ".list";
    namesPath_ = ours + ".names";
    for (std::size_t k = 0; k < writers_.size(); ++k) writers_[k].path = ours + ".blob" + std::to_string(k);
    // Pointers to the members, not copies, so that clearing a path below also takes it from what
    // removeFiles deletes.
    std::vector<std::string*> paths{&infoPath_, &listPath_, &namesPath_};
    std::transform(writers_.begin(), writers_.end(), std::back_inserter(paths),
                   [](Writer& writer) { return &writer.path; });
    for (std::string* path : paths) {
        Descriptor fd(sys().openat(AT_FDCWD, path->c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600));
        if (!fd.open()) {
            error = *path + ": " + reasonOf(errno);
            path->clear();  // not ours to remove
            return false;
        }
        // The three record files stay open to be appended to. A writer's blob file is only made
        // here and closed at once, as write opens it again, emptied, for each blob.
        if (path == &listPath_) {
            list_ = std::move(fd);
        } else if (path == &infoPath_) {
            info_ = std::move(fd);
        } else if (path == &namesPath_) {
            names_ = std::move(fd);
        } else if (sys().close(fd.release()) != 0) {
            error = *path + ": " + reasonOf(errno);
            return false;
        }
    }
    return true;
}

// names[i] is the name told for entries[i], and readers[k] is used by writer k's thread alone.
// After an earlier failure nothing is done, and that failure is given again.
bool Restage::stage(const std::vector<Entry>& entries, const std::vector<std::string>& names,
                    const std::vector<GitBlobs*>& readers, std::string& error) {
    std::string why;
    if (!failed() && !started_ && !start(why)) fail(why);
    // A writer (its git hash-object started) for every few blobs.
    const std::size_t count =
        std::min({writers_.size(), readers.size(), (entries.size() + kLeastBlobsEach - 1) / kLeastBlobsEach});
    // The division rounds up: 20 entries with 4 writers and 4 readers give (20 + 7) / 8 = 3
    // threads, and no entries give none.
    if (!failed() && count != 0) {
        std::vector<std::vector<std::size_t>> shares(count);
        // Dealt in turn: 20 entries over 3 writers make shares of 7, 7 and 6, the first holding
        // entries 0, 3, 6 and so on to 18.
        for (std::size_t i = 0; i < entries.size(); ++i) shares[i % count].push_back(i);
        std::vector<std::thread> threads;
        threads.reserve(count);
        for (std::size_t k = 0; k < count; ++k) {
            threads.emplace_back([this, k, &shares, &entries, &names, &readers] {
                write(writers_[k], *readers[k], shares[k], entries, names);
            });
        }
        for (std::thread& t : threads) t.join();
    }
    const std::lock_guard<std::mutex> lock(mutex_);
    error = failure_;
    return failure_.empty();
}

// Has git store the writer's file and gives the object's name, or an empty string once the failure
// is recorded. Each writer keeps one git process, started at its first blob.
std::string Restage::hashed(Writer& writer) {
    std::string why;
    if (!writer.started) {
        writer.started = true;
        std::vector<std::string> args = gitCommand(top_);
        // The bytes are already as they should be stored, so --no-filters keeps git from
        // converting them by attributes. With --stdin-paths one process takes a path for each
        // blob.
        args.insert(args.end(), {"hash-object", "-w", "--no-filters", "--stdin-paths"});
        if (!writer.hasher.start(args, why, &stop_)) {
            fail("git hash-object: " + why);
            return {};
        }
    }
    std::string reply;
    // The same path is sent for every blob, so the whole answer line must be in before write
    // empties the file for the next one.
    if (!writer.hasher.exchangeUntil(
            writer.path + '\n', [](const std::string& r) { return r.find('\n') != std::string::npos; }, reply, why)) {
        fail("git hash-object: " + why);
        return {};
    }
    std::string object = reply.substr(0, reply.find('\n'));
    // The length is left open, so SHA-1 names of 40 digits and SHA-256 names of 64 both pass.
    if (object.empty() || object.find_first_not_of("0123456789abcdef") != std::string::npos) {
        fail("git hash-object: an unexpected answer");
        return {};
    }
    return object;
}

// Runs on a thread of its own: writer and blobs are touched without a lock, while the record
// files, their counts and failure_ are shared and need mutex_.
void Restage::write(Writer& writer, GitBlobs& blobs, const std::vector<std::size_t>& share,
                    const std::vector<Entry>& entries, const std::vector<std::string>& names) {
    std::vector<std::string> objects;
    objects.reserve(share.size());
    std::transform(share.begin(), share.end(), std::back_inserter(objects),
                   [&entries](std::size_t i) { return entries[i].object; });
    std::string why;
    // The whole share is asked for before the first read, and the loop below reads the blobs in
    // the order asked.
    if (!blobs.ask(objects, why)) {
        fail(why);
        return;
    }
    // Both buffers are sized for pieces of up to 65536 bytes; a larger piece from blobs.read would
    // overrun them.
    if (writer.converted.empty()) writer.converted.resize(LineEndConverter::outputRoom(1 << 16));
    if (writer.compared.empty()) writer.compared.resize(1 << 16);
    for (std::size_t i : share) {
        // Looked at between blobs, so another writer's failure or a stop ends this one too. A stop
        // is not recorded here: finish looks for it again.
        if (failed() || stopped(stop_)) return;
        const Entry& entry = entries[i];
        // The blob as git add stores it: each CR LF an LF.
        Descriptor out(sys().openat(AT_FDCWD, writer.path.c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC, 0));
        if (!out.open()) {
            fail(writer.path + ": " + reasonOf(errno));
            return;
        }
        // One converter for the whole blob, since a CR LF may be split between two pieces: "a\r"
        // and then "\nb" must give "a\nb".
        LineEndConverter converter(kCrLfPair, kLfLineEnd);
        unsigned char* const made = writer.converted.data();
        int written = 0;
        // Its working copy is as staged where it holds the old blob's
        // bytes, read beside them (no filter of git's is run to say so).
        Descriptor copy(sys().openat(AT_FDCWD, (top_ + entry.path).c_str(),
                                     O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC, 0));
        // A copy that is missing or is a symbolic link does not open and counts as changed, though
        // its blob is staged all the same. O_NONBLOCK keeps a FIFO at that path from holding up
        // the open.
        bool same = copy.open();
        // A copy of several links is left alone by the conversion: not listed.
        FileStatus st{};
        const bool linked = same && sys().fstat(copy.get(), &st) == 0 && st.st_nlink > 1;
        if (linked) same = false;
        const bool read = blobs.read(
            entry.object,
            [&](const unsigned char* piece, std::size_t size) {
                // After a failed write the remaining pieces are still taken but no longer written,
                // so written keeps the first error number.
                if (written == 0) written = writeAllTo(out.get(), made, converter.convert(piece, size, made));
                if (same) same = holdsNext(copy.get(), piece, size, writer.compared);
            },
            why);
        if (same) same = holdsNext(copy.get(), nullptr, 0, writer.compared);  // and no more
        if (!read) {
            fail(why);
            return;
        }
        // finish gives what the converter still held back, such as a CR that was the blob's last
        // byte.
        if (written == 0) written = writeAllTo(out.get(), made, converter.finish(made));
        if (written == 0 && sys().close(out.release()) != 0) written = errno;
        if (written != 0) {
            fail(writer.path + ": " + reasonOf(written));
            return;
        }
        // Only a file written and closed without error is handed to git.
        const std::string object = hashed(writer);
        if (object.empty()) return;
        // A line for git update-index -z --index-info: the mode, a space, the object, a tab, the
        // path and a NUL. The NUL is added as a char, since the string literal "\0" would add
        // nothing.
        const std::string info = entry.mode + ' ' + object + '\t' + entry.path + '\0';
        const std::string name = names[i] + '\0';
        // Held to the end of this round, so that records of two writers never mix and the counts
        // match them. Under it failure_ is set directly, and only where it is still empty.
        const std::lock_guard<std::mutex> lock(mutex_);
        if (int err = writeAllTo(info_.get(), reinterpret_cast<const unsigned char*>(info.data()), info.size());
            err != 0) {
            if (failure_.empty()) failure_ = infoPath_ + ": " + reasonOf(err);
            return;
        }
        ++staged_;
        if (int err = writeAllTo(names_.get(), reinterpret_cast<const unsigned char*>(name.data()), name.size());
            err != 0) {
            if (failure_.empty()) failure_ = namesPath_ + ": " + reasonOf(err);
            return;
        }
        if (linked) linkedCopies_.push_back(names[i]);
        // Each staged blob is in the names file, but only a copy that matched the old blob goes on
        // the list to be converted.
        if (!same) continue;
        if (int err = writeAllTo(list_.get(), reinterpret_cast<const unsigned char*>(name.data()), name.size());
            err != 0) {
            if (failure_.empty()) failure_ = listPath_ + ": " + reasonOf(err);
            return;
        }
        ++listed_;
    }
}

// For an entry whose blob needs no change but whose working copy is to be converted. It is counted
// in restated_ and left out of the names file, so finish does not tell it as staged.
bool Restage::addCopy(const Entry& entry, const std::string& name, std::string& error) {
    std::string why;
    if (!failed() && !started_ && !start(why)) fail(why);
    const std::lock_guard<std::mutex> lock(mutex_);
    // The same blob staged again: git's entry for it then records no size,
    // and git compares the copy's content once it is converted. (An
    // assume-unchanged entry keeps its bit: git never looks at its copy.)
    if (failure_.empty() && !entry.assumeUnchanged()) {
        const std::string info = entry.mode + ' ' + entry.object + '\t' + entry.path + '\0';
        if (int err = writeAllTo(info_.get(), reinterpret_cast<const unsigned char*>(info.data()), info.size());
            err != 0) {
            failure_ = infoPath_ + ": " + reasonOf(err);
        } else {
            ++restated_;
        }
    }
    if (failure_.empty()) {
        const std::string record = name + '\0';
        if (int err = writeAllTo(list_.get(), reinterpret_cast<const unsigned char*>(record.data()), record.size());
            err != 0) {
            failure_ = listPath_ + ": " + reasonOf(err);
        } else {
            ++listed_;
        }
    }
    error = failure_;
    return failure_.empty();
}

// To be called after every stage and addCopy has returned, as it reads failure_ and the counts
// without the lock. staged is called once for each record in the names file.
bool Restage::finish(std::string& error, std::string& list, const std::function<void(const std::string&)>& staged) {
    list.clear();
    if (!started_) return !failed();
    for (Writer& writer : writers_) writer.hasher.hangUp();
    for (Writer& writer : writers_) writer.hasher.finish();
    // Where anything failed, or the run was stopped, nothing is staged.
    const std::pair<Descriptor*, const std::string*> written[] = {
        {&info_, &infoPath_}, {&list_, &listPath_}, {&names_, &namesPath_}};
    // Closed before commit reads the index lines back by path. A failed close counts as a failure,
    // as records may be lost; after a start that failed partway some were never opened.
    for (const auto& [fd, path] : written) {
        if (fd->open() && sys().close(fd->release()) != 0 && failure_.empty())
            failure_ = *path + ": " + reasonOf(errno);
    }
    // The last look at the stop: once commit has begun, it runs to its end.
    if (failure_.empty() && stopped(stop_)) {
        error = "stopped; nothing staged";  // the caller tells the stop
        return false;
    }
    // Copies of assume-unchanged entries alone add no index line, so the index is left untouched
    // while their list is still given.
    if (failure_.empty() && staged_ + restated_ != 0) commit();
    if (!failure_.empty()) {
        error = failure_ + "; nothing staged";
        return false;
    }
    // Set before the names are read, so the caller has the list even if that reading fails. From
    // here on errors no longer say that nothing was staged, since the index may already be
    // replaced.
    if (listed_ != 0) list = listPath_;
    // Each name staged told, now that the index holds it.
    const Descriptor names(sys().openat(AT_FDCWD, namesPath_.c_str(), O_RDONLY | O_CLOEXEC, 0));
    if (!names.open()) {
        error = namesPath_ + ": " + reasonOf(errno);
        return false;
    }
    std::string pending;
    std::vector<unsigned char> block(1 << 16);
    for (;;) {
        const ssize_t got = readSome(names.get(), block.data(), block.size());
        if (got < 0) {
            error = namesPath_ + ": " + reasonOf(errno);
            return false;
        }
        if (got == 0) break;
        pending.append(reinterpret_cast<const char*>(block.data()), static_cast<std::size_t>(got));
        std::size_t from = 0;
        for (std::size_t end; (end = pending.find('\0', from)) != std::string::npos; from = end + 1)
            staged(pending.substr(from, end - from));
        // Keeps a name cut by the block's end: "a.txt\0b.t" tells a.txt, erases 6 bytes and leaves
        // "b.t" for the next block to complete.
        pending.erase(0, from);
    }
    return true;
}

bool Restage::gitOnIndex(const std::string& index, const std::vector<std::string>& command, int in) {
    // No working tree of the user's, and run from an empty folder: git's
    // check of racily clean entries, which looks from where it runs, finds
    // none of their files to hash (through a filter) again.
    std::vector<std::string> args = {"git",
                                     "-c",
                                     "core.fsmonitor=false",
                                     "-c",
                                     "core.hooksPath=/dev/null",
                                     "--no-pager",
                                     "-C",
                                     emptyTree_,
                                     "--git-dir=" + gitDir_,
                                     "--work-tree=" + emptyTree_};
    args.insert(args.end(), command.begin(), command.end());
    // Makes git read and write the index given, here commit's copy, with its lock beside that
    // copy, so the lock held on the real index does not block it.
    const std::vector<std::string> env = environmentWith({"GIT_INDEX_FILE=" + index});
    pid_t child = -1;
    int status = 0;
    int e = startChild(args, {in, -1, -1}, child, &env);
    if (e == 0) e = waitFor(child, status);
    // status is 0 only where git exited with 0, so a git ended by a signal fails here too.
    if (e != 0 || status != 0) {
        failure_ = "git " + command[0] + ": " + (e != 0 ? reasonOf(e) : endOf(status));
        return false;
    }
    return true;
}

// Git's own protocol: its lock made, the index checked to be the one read
// (another git command meanwhile fails the run rather than be undone), the
// entries written by git into a copy, which becomes the lock's content and
// then, renamed, the index.
void Restage::commit() {
    const std::string lock = indexPath_ + ".lock";
    // The same name git gives its own lock. O_EXCL lets only one process make it, and while it
    // exists other git commands refuse to write the index.
    Descriptor held(sys().openat(AT_FDCWD, lock.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666));
    if (!held.open()) {
        failure_ = errno == EEXIST ? "git's index is locked (" + lock +
                                         " exists: another git command is running, or one was killed)"
                                   : lock + ": " + reasonOf(errno);
        return;
    }
    // Each return on a failure past this point has to call this, or the lock stays and blocks
    // later git commands.
    const auto unlock = [&lock] { (void)sys().unlinkat(AT_FDCWD, lock.c_str(), 0); };  // ours
    FileStatus now{};
    const bool found = sys().fstatat(AT_FDCWD, indexPath_.c_str(), &now, 0) == 0;
    // Fails where the index has appeared, vanished or been changed since the constructor looked.
    if (found != indexFound_ || (found && !sameFile(now, indexBefore_))) {
        failure_ = "git's index changed while this run read it (another git command wrote it): run again";
        unlock();
        return;
    }
    copyPath_ = ours_ + ".index";
    emptyTree_ = ours_ + ".tree";
    // With no index there is nothing to copy, and git makes a new one at copyPath_.
    if (int err = found ? copyFile(indexPath_, copyPath_) : 0; err != 0) {
        failure_ = copyPath_ + ": " + reasonOf(err);
        unlock();
        return;
    }
    if (sys().mkdirat(AT_FDCWD, emptyTree_.c_str(), 0700) != 0) {
        failure_ = emptyTree_ + ": " + reasonOf(errno);
        // A folder that could not be made is not this run's, so removeFiles must not remove it.
        emptyTree_.clear();
        unlock();
        return;
    }
    const Descriptor info(sys().openat(AT_FDCWD, infoPath_.c_str(), O_RDONLY | O_CLOEXEC, 0));
    if (!info.open()) {
        failure_ = infoPath_ + ": " + reasonOf(errno);
        unlock();
        return;
    }
    if (!gitOnIndex(copyPath_, {"update-index", "-z", "--index-info"}, info.get())) {
        unlock();
        return;
    }
    if (int err = held.close(); err != 0) {
        failure_ = lock + ": " + reasonOf(err);
        unlock();
        return;
    }
    // Renamed over the lock rather than after removing it, so the lock's name exists throughout
    // and no other git command can slip in.
    if (sys().renameat(AT_FDCWD, copyPath_.c_str(), AT_FDCWD, lock.c_str()) != 0) {
        failure_ = lock + ": " + reasonOf(errno);
        unlock();
        return;
    }
    // A rename is atomic, so a reader finds either the old index or the new one whole. It also
    // takes the lock's name away, so success needs no unlock.
    if (sys().renameat(AT_FDCWD, lock.c_str(), AT_FDCWD, indexPath_.c_str()) != 0) {
        failure_ = indexPath_ + ": " + reasonOf(errno);
        unlock();
    }
}

// To be called only when the caller is done with the list finish gave, as that file is deleted
// too. Paths never set, or cleared because the file was not made here, are passed over.
void Restage::removeFiles() {
    if (!emptyTree_.empty()) (void)sys().unlinkat(AT_FDCWD, emptyTree_.c_str(), AT_REMOVEDIR);  // ours, empty
    std::vector<std::string> paths{infoPath_, listPath_, namesPath_, copyPath_};
    std::transform(writers_.begin(), writers_.end(), std::back_inserter(paths),
                   [](const Writer& writer) { return writer.path; });
    for (const std::string& path : paths) {
        if (!path.empty()) (void)sys().unlinkat(AT_FDCWD, path.c_str(), 0);  // ours; gone already is as well
    }
}

}  // namespace lnmap::files
