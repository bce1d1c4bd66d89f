#include "files/index/staged_check.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstring>
#include <iterator>
#include <thread>
#include <unordered_map>

#include "files/decide/decision.h"
#include "files/decide/findings.h"
#include "files/editorconfig/editorconfig.h"
#include "files/facts/file_kinds.h"
#include "files/facts/inspect.h"
#include "files/facts/line_finder.h"
#include "files/properties/properties.h"
#include "files/rules/file_rule.h"
#include "files/system/child_process.h"
#include "files/system/descriptor.h"
#include "files/system/io.h"
#include "files/system/processors.h"
#include "files/system/system.h"
#include "files/text/git_text_test.h"

namespace lnmap::files {

namespace {

// The entries judged at once: their attributes are one exchange with git,
// their blobs shared among the readers.
constexpr std::size_t kBatch = 1024;
// The most git cat-files reading blobs at once, and the least blobs each
// takes of a batch (so that a small batch starts few).
constexpr unsigned kMostReaders = 8;
constexpr std::size_t kLeastBlobsEach = 24;
// The bytes of a blob looked at a time.
constexpr std::size_t kBlobHead = 1 << 16;
// The operands given to one git ls-files (a command line has its limits).
constexpr std::size_t kNamesAtOnce = 256;
// The descriptors each reader takes beyond the spare ones (kSpareDescriptors)
// with its writer: its cat-file and hash-object, a blob written and a
// working copy read.
constexpr std::size_t kDescriptorsEach = 4;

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

}  // namespace

IndexCheck::IndexCheck(const Settings& settings, Report& report, const std::atomic<int>& stop, GitAttributes& git,
                       std::string prefix)
    : settings_(settings),
      report_(report),
      stop_(stop),
      git_(git),
      prefix_(std::move(prefix)),
      edgeRules_(settings.editorconfig || settings.namesAnotherProperty()) {
    // As many readers as jobs, within the descriptors this process may open.
    const unsigned jobs = settings.jobs != 0 ? settings.jobs : usableProcessors();
    std::size_t readers = std::min<std::size_t>(jobs, kMostReaders);
    if (const std::size_t limit = openFileLimit(); limit != 0)
        readers = std::clamp<std::size_t>(
            (limit > kSpareDescriptors ? limit - kSpareDescriptors : 0) / kDescriptorsEach, 1, readers);
    for (std::size_t k = 0; k < readers; ++k) {
        readers_.push_back(std::make_unique<GitBlobs>(git.top(), &stop));
        buffers_.emplace_back();  // made by the reader's first blob
    }
    if (!settings.checking()) restage_.emplace(git.top(), git.gitDir(), stop, readers_.size());
}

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
    // Every stage of the paths, each named from the top, with its tag (-v):
    // S for skip-worktree, lower case for assume-unchanged; a path is
    // literal. A sparse index's folders outside the cone are listed by
    // their files, each skip-worktree.
    std::vector<std::string> args = gitCommand(".");
    args.insert(args.end(), {"ls-files", "-z", "-v", "--stage", "--full-name", "--"});
    std::transform(names.begin(), names.end(), std::back_inserter(args),
                   [](const std::string& name) { return ":(literal)" + name; });
    // "TAG MODE OBJECT STAGE\tPATH" and a NUL, a batch judged at a time as
    // they come: what is held never grows with the index.
    std::string pending;
    Ran ran;
    const int e = streamChild(
        args,
        [&](const char* piece, std::size_t size) {
            pending.append(piece, size);
            std::size_t from = 0;
            for (std::size_t end; (end = pending.find('\0', from)) != std::string::npos; from = end + 1) {
                if (end - from < 2 || pending[from + 1] != ' ') continue;
                const char tag = pending[from];
                const std::string record = pending.substr(from + 2, end - from - 2);
                const std::size_t tab = record.find('\t');
                const std::size_t space = record.find(' ');
                const std::size_t space2 = space == std::string::npos ? space : record.find(' ', space + 1);
                if (tab == std::string::npos || space2 == std::string::npos || space2 + 2 != tab) continue;
                const char stage = record[space2 + 1];
                if (stage < '0' || stage > '3') continue;
                batch_.push_back({record.substr(0, space), record.substr(space + 1, space2 - space - 1),
                                  static_cast<Entry::Stage>(stage - '0'), record.substr(tab + 1), tag});
                listed(batch_.back().path);
                if (batch_.size() == kBatch) judgeBatch();
            }
            pending.erase(0, from);
        },
        ran, &stop_);
    if (e != 0 && !stopped(stop_)) {
        failure = "git ls-files: " + reasonOf(e);
    } else if (e == 0 && ran.status != 0) {
        const std::string said = ran.err.substr(0, ran.err.find('\n'));
        failure = "git ls-files: " + (said.empty() ? endOf(ran.status) : said);
    }
    judgeBatch();
}

void IndexCheck::judgeBatch() {
    if (batch_.empty()) return;
    std::vector<std::string> paths;
    paths.reserve(batch_.size());
    std::transform(batch_.begin(), batch_.end(), std::back_inserter(paths),
                   [this](const Entry& entry) { return git_.top() + entry.path; });
    // The readers the batch may need start while git tells its attributes,
    // each from a thread of its own (a start holds its thread until git
    // runs).
    std::vector<std::thread> starting;
    for (std::size_t r = 0; r < readersFor(batch_.size()); ++r) {
        if (!readers_[r]->started()) starting.emplace_back([this, r] { readers_[r]->start(); });
    }
    const std::vector<GitRule> rules = git_.rulesFor(paths);
    for (std::thread& t : starting) t.join();
    // The blobs of the text files shared among the readers in turn; the
    // rest judged here.
    std::vector<std::size_t> reads;
    for (std::size_t i = 0; i < batch_.size(); ++i) {
        if (readsBlob(batch_[i], rules[i])) {
            reads.push_back(i);
        } else {
            judge(batch_[i], rules[i], nullptr, nullptr);
        }
    }
    const std::size_t readers = readersFor(reads.size());
    std::vector<std::vector<std::size_t>> shares(readers);
    for (std::size_t k = 0; k < reads.size(); ++k) shares[k % readers].push_back(reads[k]);
    if (readers == 1) {
        readBlobs(0, shares[0], rules);
    } else {
        std::vector<std::thread> threads;
        threads.reserve(readers);
        for (std::size_t r = 0; r < readers; ++r)
            threads.emplace_back([this, r, &shares, &rules] { readBlobs(r, shares[r], rules); });
        for (std::thread& t : threads) t.join();
    }
    batch_.clear();
    compareCopies();
    if (!restage_ || toStage_.empty() || stopped(stop_)) return;
    std::vector<std::string> names;
    names.reserve(toStage_.size());
    std::transform(toStage_.begin(), toStage_.end(), std::back_inserter(names),
                   [this](const Entry& entry) { return shownName(entry.path, prefix_); });
    std::string error;
    std::vector<GitBlobs*> writing;
    std::transform(readers_.begin(), readers_.end(), std::back_inserter(writing),
                   [](const std::unique_ptr<GitBlobs>& reader) { return reader.get(); });
    if (!restage_->stage(toStage_, names, writing, error) && !stopped(stop_)) {
        report_.error("git's index", error);
    }
    toStage_.clear();
}
bool IndexCheck::mayBeLeftCopy(const Entry& entry, const GitRule& rule, const LineEndCounts& counts) {
    FileStatus st{};
    if (sys().fstatat(AT_FDCWD, (git_.top() + entry.path).c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0 ||
        !S_ISREG(st.st_mode))
        return false;
    // Git's checkout makes each LF of the blob (which holds no CR LF) its
    // line end; a copy that holds the blob with some of its LFs CR LF is
    // longer than the blob, no longer than all of them so, and not the
    // checkout's length.
    const auto size = static_cast<std::uint64_t>(st.st_size);
    const bool crlf = rule.end.length == 2;
    const std::uint64_t checkout = counts.bytes + (crlf ? counts.loneLfs : 0);
    if (size == checkout || size <= counts.bytes || size > counts.bytes + counts.loneLfs) return false;
    const std::lock_guard<std::mutex> lock(mutex_);
    copiesToCompare_.push_back(entry);
    return true;
}

void IndexCheck::compareCopies() {
    if (copiesToCompare_.empty() || stopped(stop_)) {
        copiesToCompare_.clear();
        return;
    }
    std::vector<std::string> objects;
    std::transform(copiesToCompare_.begin(), copiesToCompare_.end(), std::back_inserter(objects),
                   [](const Entry& entry) { return entry.object; });
    GitBlobs& blobs = *readers_[0];
    std::string error;
    if (!blobs.ask(objects, error)) {
        report_.error("git's index", error);
        copiesToCompare_.clear();
        return;
    }
    std::vector<unsigned char> read(1 << 16);
    std::vector<unsigned char> made(LineEndConverter::outputRoom(read.size()));
    for (const Entry& entry : copiesToCompare_) {
        const std::string name = shownName(entry.path, prefix_);
        // The copy with its CR LF made LF, beside the blob.
        Descriptor copy(sys().openat(AT_FDCWD, (git_.top() + entry.path).c_str(),
                                     O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC, 0));
        LineEndConverter converter(kCrLfPair, kLfLineEnd);
        std::size_t at = 0;
        std::size_t end = 0;
        bool ended = false;
        bool same = copy.open();
        // Converting leaves a copy of several links alone (as a run
        // without --index does): judged on the copy opened.
        FileStatus st{};
        const bool hardLinked = same && sys().fstat(copy.get(), &st) == 0 && st.st_nlink > 1;
        // The copy's next normalized bytes, false at its end.
        const auto more = [&] {
            while (at == end && !ended) {
                const ssize_t got = readSome(copy.get(), read.data(), read.size());
                if (got < 0) return false;
                at = 0;
                end = got == 0 ? converter.finish(made.data())
                               : converter.convert(read.data(), static_cast<std::size_t>(got), made.data());
                ended = got == 0;
            }
            return at != end;
        };
        const bool found = blobs.read(
            entry.object,
            [&](const unsigned char* piece, std::size_t size) {
                while (same && size != 0) {
                    if (!more()) {
                        same = false;
                        break;
                    }
                    const std::size_t n = std::min(size, end - at);
                    same = std::memcmp(made.data() + at, piece, n) == 0;
                    at += n;
                    piece += n;
                    size -= n;
                }
            },
            error);
        if (!found) {
            if (!stopped(stop_)) report_.error(name, error);
            continue;
        }
        same = same && !more();  // and nothing after
        copyCompared(entry, name, same, hardLinked);
    }
    copiesToCompare_.clear();
}

void IndexCheck::copyCompared(const Entry& entry, const std::string& name, bool same, bool hardLinked) {
    if (!same) {
        report_.told(name, Outcome::unchanged, {}, Origin::found);  // an edit of the user's: not ours to touch
    } else if (restage_ && hardLinked) {
        report_.told(name, Outcome::hardLinked, {}, Origin::found);
    } else if (restage_) {
        // Its blob as it should be, its copy left as it was by a run stopped
        // before it was converted: converted now.
        std::string error;
        if (restage_->addCopy(entry, name, error)) {
            report_.told(name, Outcome::converted, "its working copy, as git's checkout gives it", Origin::found);
        } else {
            report_.error(name, error);
        }
    } else {
        report_.wouldChange(name,
                            std::string("its working copy holds its blob with other line ends than git's checkout") +
                                (hardLinked ? "; has more than one hard link, so converting leaves it alone" : ""),
                            {{1,
                              "working copy with other line ends than git's checkout of its blob (--index "
                              "converts it)"}});
    }
}

std::size_t IndexCheck::readersFor(std::size_t blobs) const {
    return std::max<std::size_t>(1, std::min(readers_.size(), (blobs + kLeastBlobsEach - 1) / kLeastBlobsEach));
}

void IndexCheck::finish(std::string& list, std::size_t& listed) {
    list.clear();
    listed = 0;
    for (const std::unique_ptr<GitBlobs>& reader : readers_) reader->hangUp();
    readers_.clear();  // their descriptors free for the conversion that follows
    buffers_.clear();
    if (!restage_) return;
    std::string error;
    // Told converted once git's index holds them, each named in turn.
    const bool staged = restage_->finish(
        error, list, [this](const std::string& name) { report_.told(name, Outcome::converted, {}, Origin::found); });
    if (!staged && restage_->staged() != 0) {
        if (!stopped(stop_)) {
            report_.error("git's index", error);
        } else {
            report_.warn("git's index", "stopped: " + std::to_string(restage_->staged()) +
                                            " blobs to renormalize left unstaged; the index is as it was");
        }
    }
    for (const std::string& name : staged ? restage_->linkedCopies() : std::vector<std::string>{})
        report_.warn(name, "its working copy left alone: has more than one hard link");
    if (!list.empty()) listed = restage_->listed();
}

void IndexCheck::readBlobs(std::size_t reader, const std::vector<std::size_t>& which,
                           const std::vector<GitRule>& rules) {
    if (which.empty()) return;
    GitBlobs& blobs = *readers_[reader];
    // A blob is looked at as it streams: a small head is enough.
    if (!buffers_[reader])
        buffers_[reader] = std::make_unique<JobBuffers>(
            JobBuffers{.head = Bytes(kBlobHead), .block = {}, .blanks = {}, .nextHead = {}, .kept = {}});
    std::vector<std::string> objects;
    objects.reserve(which.size());
    std::transform(which.begin(), which.end(), std::back_inserter(objects),
                   [this](std::size_t i) { return batch_[i].object; });
    std::string error;
    const bool asked = blobs.ask(objects, error);
    for (std::size_t i : which) {
        if (stopped(stop_)) return;
        if (!asked) {
            report_.error(shownName(batch_[i].path, prefix_), error);
            continue;
        }
        judge(batch_[i], rules[i], &blobs, buffers_[reader].get());
    }
}

bool IndexCheck::leftUnread(const Entry& entry, const GitRule& rule, const std::string& name) {
    if (entry.stage != Entry::Stage::merged) {
        // Each stage of a conflict listed: told once, at its first.
        if (lastUnmerged_ != entry.path) report_.error(name, "unmerged in git's index: left alone");
        lastUnmerged_ = entry.path;
        return true;
    }
    // Outside the sparse checkout, as git add leaves it.
    if (entry.skipWorktree()) {
        report_.note(name, "left alone: outside the sparse checkout (skip-worktree)");
        return true;
    }
    // Symbolic links and submodules are no files' content.
    if (!entry.regularFile()) {
        report_.told(name, entry.symlink() ? Outcome::symlink : Outcome::notRegular, {}, Origin::found);
        return true;
    }
    switch (rule.kind) {
        case GitRule::Kind::failed: report_.error(name, rule.error); return true;
        case GitRule::Kind::open:
            if (edgeRules_) return false;  // git stores it as it is: its other rules alone
            report_.told(name, Outcome::noRule, "left alone: .gitattributes gives it no text attribute", Origin::found);
            return true;
        case GitRule::Kind::notText:
            if (edgeRules_ && !rule.binary) return false;  // -text: stored as it is, its other rules alone
            report_.told(name, Outcome::notText, "left alone: not text by .gitattributes (" + rule.words() + ")",
                         Origin::found);
            return true;
        case GitRule::Kind::text:
        case GitRule::Kind::autoText: return false;
    }
    return false;
}

bool IndexCheck::edgeRuleFor(const Entry& entry, const GitRule& rule, const std::string& name, FileRule& edgeRule) {
    if (!edgeRules_) return true;
    const EditorconfigRule editorconfig =
        settings_.editorconfig ? editorconfigRuleOf(git_.top() + entry.path) : EditorconfigRule{};
    if (editorconfig.failed) {
        report_.error(name, editorconfig.error);
        return false;
    }
    edgeRule = ruleOf(settings_, rule, editorconfig, entry.path.substr(entry.path.rfind('/') + 1));
    if (!edgeRule.read && rule.kind == GitRule::Kind::notText) {
        report_.told(name, Outcome::notText, "left alone: not text by .gitattributes (" + rule.words() + ")",
                     Origin::found);
        return false;
    }
    return true;
}

IndexCheck::Verdict IndexCheck::verdictOf(const GitRule& rule, const FileRule& edgeRule, const Inspection& seen,
                                          bool storedAsItIs, const std::string& where) const {
    // What git add stores: LF where CR LF is; UTF-8 where the working file
    // is of another encoding.
    const LineEndCounts& counts = seen.counts;
    Verdict verdict;
    verdict.lineEnds = (rule.kind == GitRule::Kind::text || rule.kind == GitRule::Kind::autoText) && !storedAsItIs;
    if (verdict.lineEnds && counts.pairs != 0) {
        verdict.findings.push_back(
            {seen.firstLine != 0 ? seen.firstLine : 1,
             "CR LF in the index where " + where + " stores LF (" + std::to_string(counts.pairs) + " CR LF)"});
    }
    verdict.notUtf8 = !rule.encoding.empty() && !seen.validUtf8;
    if (verdict.notUtf8) {
        verdict.findings.push_back({1, "not UTF-8 in the index where .gitattributes (working-tree-encoding=" +
                                           rule.encoding + ") stores UTF-8"});
    }
    const EdgeChanges edges = edgesSeen(edgeRule, seen);
    const std::vector<Finding> atEdges = propertyFindings(edgeRule, counts, edges);
    verdict.findings.insert(verdict.findings.end(), atEdges.begin(), atEdges.end());
    return verdict;
}

void IndexCheck::judge(const Entry& entry, const GitRule& rule, GitBlobs* blobs, JobBuffers* buffers) {
    const std::string name = shownName(entry.path, prefix_);
    if (leftUnread(entry, rule, name)) return;
    // The blob's other rules, where asked: the final line end, trailing
    // whitespace and mark .editorconfig (or an option) gives the file.
    FileRule edgeRule;
    if (!edgeRuleFor(entry, rule, name, edgeRule)) {
        // A blob asked for is read even where it is not judged: the
        // reader answers the blobs in turn.
        if (blobs != nullptr) {
            std::string error;
            (void)blobs->find(
                entry.object, [](const unsigned char*, std::size_t) {}, error);
        }
        return;
    }
    // Git stores a file of another working-tree-encoding as UTF-8.
    const bool utf8 = !rule.encoding.empty();
    const Looking looking{.from = kCrLfPair,
                          .to = kLfLineEnd,
                          .readAll = true,
                          .judged = rule.kind == GitRule::Kind::autoText,
                          .convertBinary = settings_.convertBinary,
                          .checkUtf8 = utf8 || edgeRule.charset.bom != Edge::keep,
                          .findLine = true,
                          .findBlanks = edgeRule.blanks.trim,
                          .keepBreaks = edgeRule.blanks.keepBreaks,
                          .stop = &stop_};
    std::string error;
    const Inspection seen = inspectPieces([&](const TakePiece& take) { return blobs->read(entry.object, take, error); },
                                          looking, *buffers, report_);
    if (seen.readError != 0) {
        if (!stopped(stop_)) report_.error(name, error);
        return;
    }
    const LineEndCounts& counts = seen.counts;
    if (counts.nul && !settings_.convertBinary) {
        report_.told(name, Outcome::binary, {}, Origin::found);
        return;
    }
    // UTF-16 text git's test takes for binary is stored as it is, its other
    // rules alone.
    const bool storedAsItIs = seen.notText && seen.utf16 && edgeRules_ && edgeRule.namesOthers;
    if (seen.notText && !storedAsItIs) {
        report_.told(name, Outcome::notText, "left alone: not text by git's test (" + rule.judgedBy() + ")",
                     Origin::found);
        return;
    }
    const std::string where = rule.attributes.empty() ? rule.configured : ".gitattributes (" + rule.attributes + ")";
    const Verdict verdict = verdictOf(rule, edgeRule, seen, storedAsItIs, where);
    const std::vector<Finding>& findings = verdict.findings;
    if (findings.empty()) {
        if (verdict.lineEnds && !utf8 && !seen.utf16 && mayBeLeftCopy(entry, rule, counts)) return;
        report_.told(name, Outcome::unchanged, {}, Origin::found);
        return;
    }
    if (restage_) {
        // Never transcoded: a blob git's checkout can't encode stays as it is.
        if (verdict.notUtf8) {
            report_.told(name, Outcome::notUtf8, "left alone: " + findings.back().message, Origin::named);
            return;
        }
        const std::lock_guard<std::mutex> lock(mutex_);
        toStage_.push_back(entry);
        return;
    }
    std::string held = lineEndsHeld(counts) + "; in the index" + (verdict.lineEnds ? "; lf by " + where : "");
    for (std::size_t k = verdict.lineEnds && counts.pairs != 0 ? 1 : 0; k < findings.size(); ++k)
        held += "; " + findings[k].message;
    report_.wouldChange(name, held, findings);
}

}  // namespace lnmap::files
