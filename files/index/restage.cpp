/*
 * Turns batches of index entries into rewritten blobs, and stages them together at the end. The
 * first stage() makes the temporary files; every batch is then dealt out to threads, which pair
 * one writer with one blob reader, convert the blob, have git hash it and append a record to the
 * shared info file. The writers share the info and list files, the counts and the first failure
 * under one mutex, and that failure stops later work. finish() must come after the last stage(),
 * and the object must outlive use of the list, as its destructor removes the files.
 */
#include "files/index/restage.h"

#include <fcntl.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <iterator>
#include <random>
#include <thread>

#include "engine/line_end_converter.h"
#include "files/rules/child_process.h"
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
    // One byte is asked for to prove the end: a longer file gives 1 and a read error is not 0, so
    // both count as different.
    if (size == 0) {
        unsigned char more = 0;
        return readSome(fd, &more, 1) == 0;
    }
    // A read may bring fewer bytes than asked, so it goes on until size bytes are in; an end or
    // error before that means the file differs.
    for (std::size_t at = 0; at < size;) {
        const ssize_t got = readSome(fd, room.data() + at, size - at);
        if (got <= 0) return false;
        at += static_cast<std::size_t>(got);
    }
    return std::memcmp(room.data(), bytes, size) == 0;
}

}  // namespace

bool Restage::start(std::string& error) {
    // Set before anything can fail, so a later batch does not make a second set of files.
    started_ = true;
    // Names of this run's own (each made with O_EXCL below).
    std::random_device random;
    const std::string ours =
        gitDir_ + "/lnmap-files-renormalize-" + std::to_string(random()) + std::to_string(random());
    infoPath_ = ours + ".info";
    listPath_ = ours + ".list";
    for (std::size_t k = 0; k < writers_.size(); ++k) writers_[k].path = ours + ".blob" + std::to_string(k);
    std::vector<std::string*> paths{&infoPath_, &listPath_};
    std::transform(writers_.begin(), writers_.end(), std::back_inserter(paths),
                   [](Writer& writer) { return &writer.path; });
    for (std::string* path : paths) {
        Descriptor fd(sys().openat(AT_FDCWD, path->c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600));
        if (!fd.open()) {
            error = *path + ": " + reasonOf(errno);
            path->clear();  // not ours to remove
            return false;
        }
        if (path == &listPath_) {
            list_ = std::move(fd);
        } else if (path == &infoPath_) {
            // The blob files are only made here: write() opens them again by name for each blob,
            // and git reads them by name.
            info_ = std::move(fd);
        } else if (sys().close(fd.release()) != 0) {
            error = *path + ": " + reasonOf(errno);
            return false;
        }
    }
    return true;
}

bool Restage::stage(const std::vector<Entry>& entries, const std::vector<std::string>& names,
                    const std::vector<GitBlobs*>& readers, std::string& error) {
    std::string why;
    if (!failed() && !started_ && !start(why)) fail(why);
    // A writer (its git hash-object started) for every few blobs.
    const std::size_t count =
        std::min({writers_.size(), readers.size(), (entries.size() + kLeastBlobsEach - 1) / kLeastBlobsEach});
    if (!failed() && count != 0) {
        std::vector<std::vector<std::size_t>> shares(count);
        // Dealt in turn: with 3 writers, the first takes entries 0, 3, 6 and so on. Writer k and
        // reader k belong to one thread, so neither needs a lock.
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

std::string Restage::hashed(Writer& writer) {
    std::string why;
    if (!writer.started) {
        writer.started = true;
        std::vector<std::string> args = gitCommand(top_);
        // --no-filters keeps git from converting the bytes again by the file's attributes, and -w
        // stores the blob, so that the index can name it.
        args.insert(args.end(), {"hash-object", "-w", "--no-filters", "--stdin-paths"});
        if (!writer.hasher.start(args, why, &stop_)) {
            fail("git hash-object: " + why);
            return {};
        }
    }
    std::string reply;
    if (!writer.hasher.exchangeUntil(
            writer.path + '\n', [](const std::string& r) { return r.find('\n') != std::string::npos; }, reply, why)) {
        fail("git hash-object: " + why);
        return {};
    }
    std::string object = reply.substr(0, reply.find('\n'));
    // The name goes into the info file as it is, so anything but lowercase hex is refused; the
    // length is left open.
    if (object.empty() || object.find_first_not_of("0123456789abcdef") != std::string::npos) {
        fail("git hash-object: an unexpected answer");
        return {};
    }
    return object;
}

void Restage::write(Writer& writer, GitBlobs& blobs, const std::vector<std::size_t>& share,
                    const std::vector<Entry>& entries, const std::vector<std::string>& names) {
    std::vector<std::string> objects;
    objects.reserve(share.size());
    std::transform(share.begin(), share.end(), std::back_inserter(objects),
                   [&entries](std::size_t i) { return entries[i].object; });
    std::string why;
    // The whole share is asked for at once, and the loop below reads the blobs in that same order.
    if (!blobs.ask(objects, why)) {
        fail(why);
        return;
    }
    if (writer.converted.empty()) writer.converted.resize(LineEndConverter::outputRoom(1 << 16));
    if (writer.compared.empty()) writer.compared.resize(1 << 16);
    for (std::size_t i : share) {
        if (failed() || stopped(stop_)) return;
        const Entry& entry = entries[i];
        // The blob as git add stores it: each CR LF an LF.
        Descriptor out(sys().openat(AT_FDCWD, writer.path.c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC, 0));
        if (!out.open()) {
            fail(writer.path + ": " + reasonOf(errno));
            return;
        }
        LineEndConverter converter(kCrLfPair, kLfLineEnd);
        unsigned char* const made = writer.converted.data();
        int written = 0;
        // Its working copy is as staged where it holds the old blob's
        // bytes, read beside them (no filter of git's is run to say so).
        Descriptor copy(sys().openat(AT_FDCWD, (top_ + entry.path).c_str(),
                                     O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC, 0));
        bool same = copy.open();
        const bool read = blobs.read(
            entry.object,
            [&](const unsigned char* piece, std::size_t size) {
                // written holds the first write error, 0 while there is none; once it is set,
                // later pieces are no longer written.
                if (written == 0) written = writeAllTo(out.get(), made, converter.convert(piece, size, made));
                if (same) same = holdsNext(copy.get(), piece, size, writer.compared);
            },
            why);
        if (same) same = holdsNext(copy.get(), nullptr, 0, writer.compared);  // and no more
        if (!read) {
            fail(why);
            return;
        }
        if (written == 0) written = writeAllTo(out.get(), made, converter.finish(made));
        // Closed before git is asked to hash it, since a close can still report a failed write.
        if (written == 0 && sys().close(out.release()) != 0) written = errno;
        if (written != 0) {
            fail(writer.path + ": " + reasonOf(written));
            return;
        }
        const std::string object = hashed(writer);
        if (object.empty()) return;
        // One record as update-index -z reads it: "100644", a space, the object name, a tab, the
        // path and a NUL. The mode is the old entry's, so an executable file stays one.
        const std::string info = entry.mode + ' ' + object + '\t' + entry.path + '\0';
        const std::string name = names[i] + '\0';
        // Held to the end of this pass, so that records from different threads do not mix.
        const std::lock_guard<std::mutex> lock(mutex_);
        if (int err = writeAllTo(info_.get(), reinterpret_cast<const unsigned char*>(info.data()), info.size());
            err != 0) {
            // Set directly: fail() would take the mutex this thread already holds.
            if (failure_.empty()) failure_ = infoPath_ + ": " + reasonOf(err);
            return;
        }
        ++staged_;
        if (!same) continue;
        if (int err = writeAllTo(list_.get(), reinterpret_cast<const unsigned char*>(name.data()), name.size());
            err != 0) {
            if (failure_.empty()) failure_ = listPath_ + ": " + reasonOf(err);
            return;
        }
        ++listed_;
    }
}

bool Restage::finish(std::string& error, std::string& list) {
    list.clear();
    if (!started_) return !failed();
    for (Writer& writer : writers_) writer.hasher.hangUp();
    for (Writer& writer : writers_) writer.hasher.finish();
    // Where anything failed, or the run was stopped, nothing is staged.
    for (Descriptor* written : {&info_, &list_}) {
        // Both are closed before git reads the records, and an error told only at the close still
        // keeps them from being staged.
        if (written->open() && sys().close(written->release()) != 0 && failure_.empty())
            failure_ = (written == &info_ ? infoPath_ : listPath_) + ": " + reasonOf(errno);
    }
    // The last look at stop: once update-index has started, it is waited for to its end.
    if (failure_.empty() && stopped(stop_)) failure_ = "stopped";
    if (failure_.empty()) {
        // All of it at once, as git's index lock has it.
        const Descriptor in(sys().openat(AT_FDCWD, infoPath_.c_str(), O_RDONLY | O_CLOEXEC, 0));
        std::vector<std::string> args = gitCommand(top_);
        args.insert(args.end(), {"update-index", "-z", "--index-info"});
        pid_t child = -1;
        int status = 0;
        int e = in.open() ? startChild(args, {in.get(), -1, -1}, child) : errno;
        if (e == 0) e = waitFor(child, status);
        if (e != 0 || status != 0) failure_ = "git update-index: " + (e != 0 ? reasonOf(e) : endOf(status));
    }
    // Blobs hash-object has already stored stay in git's object store, but the index does not name
    // them.
    if (!failure_.empty()) failure_ += "; nothing staged";
    error = failure_;
    if (failure_.empty() && listed_ != 0) list = listPath_;
    return failure_.empty();
}

void Restage::removeFiles() {
    std::vector<std::string> paths{infoPath_, listPath_};
    std::transform(writers_.begin(), writers_.end(), std::back_inserter(paths),
                   [](const Writer& writer) { return writer.path; });
    // An empty path was never made, or was found to exist already and so belongs to someone else.
    for (const std::string& path : paths) {
        if (!path.empty()) (void)sys().unlinkat(AT_FDCWD, path.c_str(), 0);  // ours; gone already is as well
    }
}

}  // namespace lnmap::files
