#include "files/properties/charset.h"

#include "files/encoding/text_encoding.h"
#include "files/facts/inspect.h"
#include "files/properties/properties.h"
#include "files/properties/rule.h"
#include "files/text/stream_conversion.h"

namespace lnmap::files {

void charsetRule(const RuleSources& from, FileRule& rule) {
    const Settings& settings = from.settings;
    const EditorconfigRule& found = from.editorconfig;
    CharsetRule& charset = rule.charset;
    // .editorconfig's where it gives one, else the command line's.
    if (from.editorconfigAsked && found.bom != Edge::keep) {
        charset.bom = found.bom;
        charset.bomWords = "charset = " + found.charset + " (.editorconfig)";
        charset.utf8 = true;
    } else if (settings.bom != Edge::keep) {
        charset.bom = settings.bom;
        charset.bomWords = std::string("--bom=") + edgeName(settings.bom);
    }
    // git's working-tree-encoding with --gitattributes (another encoding of
    // git's, ISO-8859-1 or Shift JIS, is read as bytes), else .editorconfig's
    // charset, else --encoding.
    const std::string& gitEncoding = from.git.encoding;
    Encoding named = Encoding::bytes;
    if (settings.gitattributes && !gitEncoding.empty()) {
        if (utf16Named(gitEncoding, named)) {
            charset.encoding = named;
            charset.encodingWords = "working-tree-encoding=" + gitEncoding + " by .gitattributes";
        }
    } else if (from.editorconfigAsked && found.encoding != Encoding::bytes) {
        charset.encoding = found.encoding;
        charset.encodingWords = "charset = " + found.charset + " by .editorconfig";
    } else if (settings.encoding != Encoding::bytes) {
        charset.encoding = settings.encoding;
        charset.encodingWords = settings.encoding == Encoding::utf16le ? "--encoding=utf-16le" : "--encoding=utf-16be";
    }
}

bool charsetNamed(const FileRule& rule, const RuleSources& /*from*/) { return rule.charset.bom != Edge::keep; }

void charsetLooking(const FileRule& rule, Looking& looking) {
    // A mark is added only to valid UTF-8: all of the file is read first.
    const bool addingMark = rule.charset.bom == Edge::add;
    looking.readAll = looking.readAll || addingMark;
    looking.checkUtf8 = looking.checkUtf8 || addingMark || rule.charset.utf8;
    looking.encoding = rule.charset.encoding;
}

void charsetChanges(const FileRule& rule, const Inspection& seen, EdgeChanges& edges) {
    const Edge bom = rule.charset.bom;
    const std::uint64_t text = textAfterMark(seen);
    edges.dropMark = bom == Edge::remove && seen.mark && !seen.utf16;
    if (bom == Edge::add && !seen.mark && text != 0 && !seen.utf16) {
        edges.addMark = seen.validUtf8;
        edges.notUtf8 = !seen.validUtf8;
    }
    // Text a rule names UTF-8 is judged where it was checked (--check): not
    // where a mark is to be added, whose finding says it already.
    edges.notUtf8Text = rule.charset.utf8 && seen.utf8Checked && !seen.validUtf8 && !edges.notUtf8;
}

void charsetConversion(const FileRule& rule, const Inspection& seen, StreamConversion& how) {
    // A UTF-8 mark removed is left out; a mark kept is no text.
    const bool dropMark = !seen.utf16 && rule.charset.bom == Edge::remove && seen.mark;
    how.skip = dropMark ? kUtf8MarkSize : 0;
    how.markBytes = !seen.mark || dropMark ? 0 : seen.utf16 ? kUtf16MarkSize : kUtf8MarkSize;
}

void charsetFindings(const FileRule& rule, const LineEndCounts& /*counts*/, const EdgeChanges& edges,
                     std::vector<Finding>& found) {
    const std::string& words = rule.charset.bomWords;
    if (edges.dropMark) found.push_back({1, "byte order mark where " + words});
    if (edges.addMark) found.push_back({1, "no byte order mark where " + words});
    if (edges.notUtf8) found.push_back({1, "no byte order mark where " + words + ", and not valid UTF-8 to take one"});
    if (edges.notUtf8Text) found.push_back({1, "not UTF-8 where " + words});
}

}  // namespace lnmap::files
