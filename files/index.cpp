#include "files/index.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <random>
#include <string>
#include <thread>
#include <unordered_map>
#include <vector>

#include "engine/line_end_converter.h"
#include "files/rules/child_process.h"
#include "files/rules/git_blobs.h"
#include "files/run.h"
#include "files/system/descriptor.h"
#include "files/system/io.h"
#include "files/system/system.h"
#include "files/text/file_kinds.h"
#include "files/text/git_text_test.h"
#include "files/text/line_finder.h"
#include "files/text/stream_conversion.h"

namespace lnmap::files {

namespace {

// The entries judged at once: their attributes are one exchange with git,
// their blobs shared among the readers.
constexpr std::size_t kBatch = 1024;
// The most git cat-files reading blobs at once, and the least blobs each
// takes of a batch (so that a small batch starts few).
constexpr unsigned kMostReaders = 8;
constexpr std::size_t kLeastBlobsEach = 32;
// The operands given to one git ls-files (a command line has its limits).
constexpr std::size_t kNamesAtOnce = 256;

// One entry of the index, as git ls-files -s gives it.
struct Entry {
    std::string mode;
    std::string object;
    char stage = '0';
    std::string path;  // from the working tree's top
};

// The path as given from the current folder: prefix is the current
// folder's path from the top ("" at the top, else ending in "/").
std::string shownName(const std::string& path, const std::string& prefix) {
    if (path.compare(0, prefix.size(), prefix) == 0) return path.substr(prefix.size());
    std::string up;
    for (char c : prefix) {
        if (c == '/') up += "../";
    }
    return up + path;
}

// Renormalizing: each blob that should change written anew by git
// hash-object (from a file of ours in the git folder, rewritten for each),
// its entry written to another such file, which one git update-index
// stages at the end, under git's index lock: a run killed before leaves the
// index as it was, and git's own write is whole. The working copies git's
// checkout would now write otherwise are listed (in a third) to be
// converted once it has.
// Whether the next bytes read from fd are these (size 0: whether it has
// ended), into room of at least size bytes.
bool holdsNext(int fd, const unsigned char* bytes, std::size_t size, std::vector<unsigned char>& room) {
    if (size == 0) {
        unsigned char more = 0;
        return readSome(fd, &more, 1) == 0;
    }
    for (std::size_t at = 0; at < size;) {
        const ssize_t got = readSome(fd, room.data() + at, size - at);
        if (got <= 0) return false;
        at += static_cast<std::size_t>(got);
    }
    return std::memcmp(room.data(), bytes, size) == 0;
}

class Restage {
public:
    // writers: the blobs written at once, each by a git hash-object.
    Restage(std::string top, const std::atomic<int>& stop, std::size_t writers)
        : top_(std::move(top)), stop_(stop), writers_(std::max<std::size_t>(1, writers)) {}
    ~Restage() { removeFiles(); }
    Restage(const Restage&) = delete;
    Restage& operator=(const Restage&) = delete;

    // Stages the entries (from one batch) with their blobs renormalized,
    // each share read from one of readers (as many as writers) by a thread
    // of its own: false with error set where git failed. names: each as
    // the user would write it, for the list.
    bool stage(const std::vector<Entry>& entries, const std::vector<std::string>& names,
               const std::vector<GitBlobs*>& readers, std::string& error);
    // Ends the staging (git update-index of all of it); list: the file of
    // the working copies to convert (empty where none).
    bool finish(std::string& error, std::string& list);
    std::size_t staged() const { return staged_; }

private:
    // A blob written: the file of ours it is written to, and its hasher.
    struct Writer {
        std::string path;
        GitConversation hasher;
        bool started = false;
        std::vector<unsigned char> converted;
        std::vector<unsigned char> compared;  // a working copy's bytes
    };
    bool start(std::string& error);
    // One share of a batch, by one writer and reader.
    void write(Writer& writer, GitBlobs& blobs, const std::vector<std::size_t>& share,
               const std::vector<Entry>& entries, const std::vector<std::string>& names);
    // The object name git gives the blob in writer's file; empty where it failed (failure set).
    std::string hashed(Writer& writer);
    void fail(const std::string& why) {
        const std::lock_guard<std::mutex> lock(mutex_);
        if (failure_.empty()) failure_ = why;
    }
    bool failed() {
        const std::lock_guard<std::mutex> lock(mutex_);
        return !failure_.empty();
    }
    void removeFiles();

    const std::string top_;
    const std::atomic<int>& stop_;
    std::vector<Writer> writers_;
    bool started_ = false;
    std::mutex mutex_;  // failure_, info_, list_ and the counts, from the writers' threads
    std::string failure_;
    std::string infoPath_;  // in the git folder, ours
    std::string listPath_;
    Descriptor info_;
    Descriptor list_;
    std::size_t listed_ = 0;
    std::size_t staged_ = 0;
};

bool Restage::start(std::string& error) {
    started_ = true;
    Ran ran;
    std::vector<std::string> args;
    args = gitCommand(top_);
    args.insert(args.end(), {"rev-parse", "--absolute-git-dir"});
    if (int e = runChild(args, ran = Ran{}, 1 << 16, &stop_); e != 0 || ran.status != 0) {
        error = "git rev-parse: " + (e != 0 ? reasonOf(e) : endOf(ran.status));
        return false;
    }
    const std::string gitDir = ran.out.substr(0, ran.out.find('\n'));
    // Names of this run's own (each made with O_EXCL below).
    std::random_device random;
    const std::string ours = gitDir + "/lnmap-files-renormalize-" + std::to_string(random()) + std::to_string(random());
    infoPath_ = ours + ".info";
    listPath_ = ours + ".list";
    for (std::size_t k = 0; k < writers_.size(); ++k) writers_[k].path = ours + ".blob" + std::to_string(k);
    std::vector<std::string*> paths{&infoPath_, &listPath_};
    for (Writer& writer : writers_) paths.push_back(&writer.path);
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
    const std::size_t count = std::min({writers_.size(), readers.size(), entries.size()});
    if (!failed() && count != 0) {
        std::vector<std::vector<std::size_t>> shares(count);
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
    const std::string object = reply.substr(0, reply.find('\n'));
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
    for (std::size_t i : share) objects.push_back(entries[i].object);
    std::string why;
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
        if (written == 0 && sys().close(out.release()) != 0) written = errno;
        if (written != 0) {
            fail(writer.path + ": " + reasonOf(written));
            return;
        }
        const std::string object = hashed(writer);
        if (object.empty()) return;
        const std::string info = entry.mode + ' ' + object + '\t' + entry.path + '\0';
        const std::string name = names[i] + '\0';
        const std::lock_guard<std::mutex> lock(mutex_);
        if (int err = writeAllTo(info_.get(), reinterpret_cast<const unsigned char*>(info.data()), info.size());
            err != 0) {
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
    for (Writer& writer : writers_) writer.hasher.finish();
    // Where anything failed, or the run was stopped, nothing is staged.
    for (Descriptor* written : {&info_, &list_}) {
        if (written->open() && sys().close(written->release()) != 0 && failure_.empty())
            failure_ = (written == &info_ ? infoPath_ : listPath_) + ": " + reasonOf(errno);
    }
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
    if (!failure_.empty()) failure_ += "; nothing staged";
    error = failure_;
    if (failure_.empty() && listed_ != 0) list = listPath_;
    return failure_.empty();
}

void Restage::removeFiles() {
    std::vector<std::string> paths{infoPath_, listPath_};
    for (const Writer& writer : writers_) paths.push_back(writer.path);
    for (const std::string& path : paths) {
        if (!path.empty()) (void)sys().unlinkat(AT_FDCWD, path.c_str(), 0);  // ours; gone already is as well
    }
}

class IndexCheck {
public:
    IndexCheck(const Settings& settings, Report& report, const std::atomic<int>& stop, GitAttributes& git,
               std::string prefix)
        : settings_(settings), report_(report), stop_(stop), git_(git), prefix_(std::move(prefix)) {
        const unsigned jobs = settings.jobs != 0 ? settings.jobs : std::max(1U, std::thread::hardware_concurrency());
        for (unsigned k = 0; k < std::min(jobs, kMostReaders); ++k)
            readers_.push_back(std::make_unique<GitBlobs>(git.top(), &stop));
        if (!settings.check) restage_.emplace(git.top(), stop, readers_.size());
    }

    // Judges the entries of the operands (told where git can't list them,
    // or has none of one), and renormalizes them unless --check.
    void operands(const std::vector<std::string>& given);
    // Renormalizing: ends the staging, then converts the working copies
    // that were as staged to what git's checkout of the new blobs gives.
    void finish();

private:
    // The operand's path from the top of the working tree, where it is in
    // it ("" for the top).
    bool fromTop(const std::string& given, std::string& path) const;
    // Lists the entries of the names (listed told each path), judged a
    // batch at a time; failure says where git failed.
    void list(const std::vector<std::string>& names, std::string& failure,
              const std::function<void(const std::string&)>& listed);
    void judgeBatch();
    // Whether an entry's blob is read: a file's, staged whole, that git may
    // take as text.
    static bool readsBlob(const Entry& entry, const GitRule& rule) {
        return entry.stage == '0' && (entry.mode == "100644" || entry.mode == "100755") &&
               (rule.kind == GitRule::Kind::text || rule.kind == GitRule::Kind::autoText);
    }
    // Judges an entry, its blob (where read) the next that blobs answers.
    void judge(const Entry& entry, const GitRule& rule, GitBlobs* blobs);
    // The entries of a batch whose blobs one reader reads, in turn.
    void readBlobs(GitBlobs& blobs, const std::vector<std::size_t>& which, const std::vector<GitRule>& rules);

    const Settings& settings_;
    Report& report_;
    const std::atomic<int>& stop_;
    GitAttributes& git_;
    // Each reader a git cat-file, started at its first blob: started by
    // the batches as they need them, each read by a thread of its own.
    std::vector<std::unique_ptr<GitBlobs>> readers_;
    const std::string prefix_;
    std::vector<Entry> batch_;
    std::string lastUnmerged_;        // told once for its stages
    std::optional<Restage> restage_;  // renormalizing (not --check)
    std::mutex mutex_;
    std::vector<Entry> toStage_;  // of the batch, by the readers' threads
};

void IndexCheck::operands(const std::vector<std::string>& given) {
    // Each operand's path from the top, where it is one; a folder named
    // without -r is refused.
    std::vector<std::string> named;
    std::unordered_map<std::string, std::vector<std::size_t>> wanted;  // from the top: which of named
    for (const std::string& name : given) {
        FileStatus st{};
        if (!settings_.recursive && sys().fstatat(AT_FDCWD, name.c_str(), &st, 0) == 0 && S_ISDIR(st.st_mode)) {
            report_.refused(name, "is a folder: -r converts the files in it");
            continue;
        }
        std::string path;
        if (!fromTop(name, path)) {
            report_.error(name, "outside git's working tree");
            continue;
        }
        wanted[path].push_back(named.size());
        named.push_back(name);
    }
    std::vector<bool> matched(named.size());
    for (std::size_t first = 0; first < named.size() && !stopped(stop_); first += kNamesAtOnce) {
        const std::size_t end = std::min(named.size(), first + kNamesAtOnce);
        std::string failure;
        list({named.begin() + static_cast<std::ptrdiff_t>(first), named.begin() + static_cast<std::ptrdiff_t>(end)},
             failure, [&](const std::string& path) {
                 // The operand it is, or a folder of it (and the top's).
                 auto mark = [&](const std::string& part) {
                     auto found = wanted.find(part);
                     if (found == wanted.end()) return;
                     for (std::size_t k : found->second) matched[k] = true;
                 };
                 mark(path);
                 for (std::size_t slash = path.find('/'); slash != std::string::npos; slash = path.find('/', slash + 1))
                     mark(path.substr(0, slash));
                 mark("");
             });
        if (stopped(stop_)) return;
        for (std::size_t k = first; k < end; ++k) {
            if (!matched[k]) report_.error(named[k], failure.empty() ? "not in git's index" : failure);
        }
    }
}

bool IndexCheck::fromTop(const std::string& given, std::string& path) const {
    std::string joined;
    if (!given.empty() && given[0] == '/') {
        const std::string& top = git_.top();  // links resolved, as git's own path
        std::string resolved;
        if (resolvePath(given, resolved) != 0) resolved = given;
        if ((resolved + "/").compare(0, top.size(), top) != 0) return false;
        joined = resolved.substr(std::min(resolved.size(), top.size()));
    } else {
        joined = prefix_ + given;
    }
    // Its parts, "." and ".." taken as they go.
    std::vector<std::string> parts;
    for (std::size_t at = 0; at <= joined.size();) {
        std::size_t slash = joined.find('/', at);
        if (slash == std::string::npos) slash = joined.size();
        const std::string part = joined.substr(at, slash - at);
        if (part == "..") {
            if (parts.empty()) return false;
            parts.pop_back();
        } else if (!part.empty() && part != ".") {
            parts.push_back(part);
        }
        at = slash + 1;
    }
    path.clear();
    for (const std::string& part : parts) path += (path.empty() ? "" : "/") + part;
    return true;
}

void IndexCheck::list(const std::vector<std::string>& names, std::string& failure,
                      const std::function<void(const std::string&)>& listed) {
    // Every stage of the paths, each named from the top; a path is literal.
    std::vector<std::string> args = gitCommand(".");
    args.insert(args.end(), {"ls-files", "-z", "--stage", "--full-name", "--"});
    for (const std::string& name : names) args.push_back(":(literal)" + name);
    int out[2] = {-1, -1};
    int err[2] = {-1, -1};
    if (sys().pipe(out) != 0 || sys().pipe(err) != 0) {
        failure = "git ls-files: " + reasonOf(errno);
        for (int fd : {out[0], out[1], err[0], err[1]}) {
            if (fd >= 0) (void)sys().close(fd);  // never written: nothing to lose
        }
        return;
    }
    pid_t child = -1;
    int e = startChild(args, {-1, out[1], err[1]}, child);
    (void)sys().close(out[1]);  // the child's ends: ours never wrote to them
    (void)sys().close(err[1]);
    std::string pending;
    std::string errors;
    if (e == 0) {
        // "MODE OBJECT STAGE\tPATH" and a NUL, a batch judged at a time as
        // they come: what is held never grows with the index.
        char buffer[65536];
        for (;;) {
            const ssize_t got = readSome(out[0], buffer, sizeof buffer, &stop_);
            if (got <= 0) {
                if (got < 0) e = errno;
                break;
            }
            pending.append(buffer, static_cast<std::size_t>(got));
            std::size_t from = 0;
            for (std::size_t end; (end = pending.find('\0', from)) != std::string::npos; from = end + 1) {
                const std::string record = pending.substr(from, end - from);
                const std::size_t tab = record.find('\t');
                const std::size_t space = record.find(' ');
                const std::size_t space2 = space == std::string::npos ? space : record.find(' ', space + 1);
                if (tab == std::string::npos || space2 == std::string::npos || space2 + 2 != tab) continue;
                batch_.push_back({record.substr(0, space), record.substr(space + 1, space2 - space - 1),
                                  record[space2 + 1], record.substr(tab + 1)});
                listed(batch_.back().path);
                if (batch_.size() == kBatch) judgeBatch();
            }
            pending.erase(0, from);
        }
        if (e == 0) e = readAll(err[0], errors, 1 << 16, nullptr, &stop_);
        if (e == EINTR) (void)sys().endChild(child);  // stopped: not waited on to finish
        int status = 0;
        if (const int e2 = waitFor(child, status); e == 0) e = e2;
        if (e == 0 && status != 0) {
            const std::string said = errors.substr(0, errors.find('\n'));
            failure = "git ls-files: " + (said.empty() ? endOf(status) : said);
        }
    }
    (void)sys().close(out[0]);  // read only
    (void)sys().close(err[0]);
    if (e != 0 && !stopped(stop_)) failure = "git ls-files: " + reasonOf(e);
    judgeBatch();
}

void IndexCheck::judgeBatch() {
    if (batch_.empty()) return;
    std::vector<std::string> paths;
    paths.reserve(batch_.size());
    for (const Entry& entry : batch_) paths.push_back(git_.top() + entry.path);
    const std::vector<GitRule> rules = git_.rulesFor(paths);
    // The blobs of the text files shared among the readers in turn; the
    // rest judged here.
    std::vector<std::size_t> reads;
    for (std::size_t i = 0; i < batch_.size(); ++i) {
        if (readsBlob(batch_[i], rules[i])) {
            reads.push_back(i);
        } else {
            judge(batch_[i], rules[i], nullptr);
        }
    }
    const std::size_t readers =
        std::max<std::size_t>(1, std::min(readers_.size(), (reads.size() + kLeastBlobsEach - 1) / kLeastBlobsEach));
    std::vector<std::vector<std::size_t>> shares(readers);
    for (std::size_t k = 0; k < reads.size(); ++k) shares[k % readers].push_back(reads[k]);
    if (readers == 1) {
        readBlobs(*readers_[0], shares[0], rules);
    } else {
        std::vector<std::thread> threads;
        threads.reserve(readers);
        for (std::size_t r = 0; r < readers; ++r)
            threads.emplace_back([this, r, &shares, &rules] { readBlobs(*readers_[r], shares[r], rules); });
        for (std::thread& t : threads) t.join();
    }
    batch_.clear();
    if (!restage_ || toStage_.empty() || stopped(stop_)) return;
    std::vector<std::string> names;
    names.reserve(toStage_.size());
    for (const Entry& entry : toStage_) names.push_back(shownName(entry.path, prefix_));
    std::string error;
    std::vector<GitBlobs*> writing;
    for (const auto& reader : readers_) writing.push_back(reader.get());
    if (restage_->stage(toStage_, names, writing, error)) {
        for (const std::string& name : names) report_.told(name, Outcome::converted, {}, false);
    } else if (!stopped(stop_)) {
        report_.error("git's index", error);
    }
    toStage_.clear();
}

void IndexCheck::finish() {
    if (!restage_) return;
    std::string error;
    std::string list;
    if (!restage_->finish(error, list)) {
        if (!stopped(stop_) && restage_->staged() != 0) report_.error("git's index", error);
        return;
    }
    if (!list.empty()) {
        // The working copies that were as staged, as git's checkout of the
        // new blobs gives them: by git's rule, now that the index holds them.
        Settings working = settings_;
        working.index = working.check = working.recursive = false;
        working.gitattributes = true;
        working.operands.clear();
        working.files0From = list;
        working.verbose = false;
        GitAttributes tree;
        if (!tree.start(error, &stop_)) {
            report_.error("git's working tree", error);
        } else {
            // Told where they fail alone: each was counted as its blob was.
            Report copies(report_.failuresOnly());
            convertFiles(working, copies, stop_, &tree);
            if (copies.exitStatus() != 0) report_.failedQuietly();
        }
    }
}

void IndexCheck::readBlobs(GitBlobs& blobs, const std::vector<std::size_t>& which, const std::vector<GitRule>& rules) {
    if (which.empty()) return;
    std::vector<std::string> objects;
    objects.reserve(which.size());
    for (std::size_t i : which) objects.push_back(batch_[i].object);
    std::string error;
    const bool asked = blobs.ask(objects, error);
    for (std::size_t i : which) {
        if (stopped(stop_)) return;
        if (!asked) {
            report_.error(shownName(batch_[i].path, prefix_), error);
            continue;
        }
        judge(batch_[i], rules[i], &blobs);
    }
}

void IndexCheck::judge(const Entry& entry, const GitRule& rule, GitBlobs* blobs) {
    const std::string name = shownName(entry.path, prefix_);
    if (entry.stage != '0') {
        // Each stage of a conflict listed: told once, at its first.
        if (entry.stage == '1' || entry.stage == '2' || entry.stage == '3') {
            if (lastUnmerged_ != entry.path) report_.error(name, "unmerged in git's index: left alone");
            lastUnmerged_ = entry.path;
        }
        return;
    }
    // Symbolic links and submodules are no files' content.
    if (entry.mode != "100644" && entry.mode != "100755") {
        report_.told(name, entry.mode == "120000" ? Outcome::symlink : Outcome::notRegular, {}, false);
        return;
    }
    switch (rule.kind) {
        case GitRule::Kind::failed: report_.error(name, rule.source); return;
        case GitRule::Kind::open:
            report_.told(name, Outcome::noRule, "left alone: .gitattributes gives it no text attribute", false);
            return;
        case GitRule::Kind::notText:
            report_.told(name, Outcome::notText, "left alone: not text by .gitattributes (" + rule.source + ")", false);
            return;
        case GitRule::Kind::text:
        case GitRule::Kind::autoText: break;
    }
    LineEndCounter counter;
    LineFinder finder(kCrLfPair);
    GitTextTest textTest;
    std::string error;
    const bool read = blobs->read(
        entry.object,
        [&](const unsigned char* piece, std::size_t size) {
            const LineEndCounter before = counter;
            counter.add(piece, size);
            finder.look(before, counter, piece, size);
            textTest.add(piece, size);
            report_.read(size);
        },
        error);
    if (!read) {
        if (!stopped(stop_)) report_.error(name, error);
        return;
    }
    finder.ended(counter);
    const LineEndCounts counts = counter.counts();
    if (counts.nul && !settings_.convertBinary) {
        report_.told(name, Outcome::binary, {}, false);
        return;
    }
    const std::string source = rule.source.substr(0, rule.source.find("; "));
    if (rule.kind == GitRule::Kind::autoText && !textTest.isText(counts)) {
        report_.told(name, Outcome::notText, "left alone: not text by git's test (" + source + ")", false);
        return;
    }
    if (counts.pairs == 0) {
        report_.told(name, Outcome::unchanged, {}, false);
        return;
    }
    // What git add stores: LF where CR LF is.
    const std::string where = source.rfind("core.", 0) == 0 ? source : ".gitattributes (" + source + ")";
    if (restage_) {
        const std::lock_guard<std::mutex> lock(mutex_);
        toStage_.push_back(entry);
        return;
    }
    const std::string message =
        "CR LF in the index where " + where + " stores LF (" + std::to_string(counts.pairs) + " CR LF)";
    report_.wouldChange(name, lineEndsHeld(counts) + "; in the index; lf by " + where, {{finder.line(), message}});
}

}  // namespace

void checkIndex(const Settings& settings, Report& report, const std::atomic<int>& stop, GitAttributes& git) {
    Ran ran;
    std::vector<std::string> args = gitCommand(".");
    args.insert(args.end(), {"rev-parse", "--show-prefix"});
    if (int e = runChild(args, ran, 1 << 16, &stop); e != 0 || ran.status != 0) {
        report.error(".", "git rev-parse: " + (e != 0 ? reasonOf(e) : endOf(ran.status)));
        return;
    }
    std::string prefix = ran.out.substr(0, ran.out.find('\n'));
    IndexCheck check(settings, report, stop, git, prefix);
    check.operands(settings.operands);
    check.finish();
}

}  // namespace lnmap::files
