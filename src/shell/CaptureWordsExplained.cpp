/*
 * Watches the capture program's lines for two fixed failure phrases and adds a plain sentence
 * after each. Single lines and batches both go through Pass, which first settles the sentence held
 * from the line before, then forwards the line itself and may hold a new sentence. An explanation
 * therefore always waits for the next line, and Finish has to follow the last one or a held
 * sentence is never shown. Refusals seen in lines or error boxes set a lasting flag that adds the
 * advice on rights.
 */
#include "shell/CaptureWordsExplained.h"

#include <string_view>
#include <vector>

namespace vellox {

namespace {

bool Contains(std::string_view text, std::string_view part) {
    return text.find(part) != std::string_view::npos;
}

// A line that already tells which right to grant.
bool NamesTheGrant(std::string_view line) {
    return Contains(line, "cap_net_raw") || Contains(line, "grant-capture") ||
           Contains(line, "group vellox") || Contains(line, "vellox group");
}

// What the kernel says when capture is not allowed.
bool IsRefusal(std::string_view text) {
    // The search is case-sensitive: upper-case CAP_NET_RAW counts as a refusal here, while
    // lower-case cap_net_raw counts as advice in NamesTheGrant.
    return Contains(text, "Operation not permitted") || Contains(text, "permission to capture") ||
           Contains(text, "CAP_NET_RAW");
}

std::string Folder(const std::string& program) {
    // "/opt/bin/prog" gives "/opt/bin", "/prog" gives "/" and a bare "prog" gives ".", so the
    // script path built from the result never starts with an empty folder.
    const std::size_t slash = program.find_last_of('/');
    if (slash == std::string::npos) return ".";
    return slash == 0 ? "/" : program.substr(0, slash);
}

}  // namespace

CaptureWordsExplained::CaptureWordsExplained(ReportTarget& window, std::string program)
    : window_(window), program_(std::move(program)) {}

std::string CaptureWordsExplained::ExplanationOf(const std::string& line, bool rightsMissing,
                                                 const std::string& program) {
    std::string meaning;
    // rfind with position 0 matches only at the start of the line; the same words further in are
    // not explained.
    if (line.rfind("Failed to SetOid95(...) with NDIS_PACKET_TYPE_PROMISCUOUS", 0) == 0) {
        meaning =
            "the adapter could not be switched to promiscuous mode (receiving every frame "
            "on the network)";
    } else if (line.rfind("localbuffer is NULL in Query802_395(...)", 0) == 0) {
        meaning = "the adapter's hardware (MAC) address could not be read";
    } else {
        return {};
    }
    if (!rightsMissing) return "That is: " + meaning + ".";
    return "That is: " + meaning + ", because " + program +
           " lacks the right to capture. Grant it cap_net_raw and make yourself a member of the "
           "group vellox (sudo scripts/grant-capture.sh " +
           Folder(program) +
           " does the first, sudo usermod -aG vellox $USER the second), then log out and in "
           "again.";
}

void CaptureWordsExplained::Pass(const std::string& line, std::vector<std::string>& out) {
    if (!held_.empty()) {
        // The program's own line after the term says it already.
        if (!NamesTheGrant(line)) out.push_back(held_);
        held_.clear();
    }
    // Set before the explanation is built, so a line holding both the term and the refusal gets
    // the advice. A refusal in the following line comes too late for a sentence already held.
    rightsMissing_ = rightsMissing_ || IsRefusal(line);
    out.push_back(line);
    held_ = ExplanationOf(line, rightsMissing_, program_);
}

void CaptureWordsExplained::AddLine(const std::string& line) { AddLines(&line, 1); }

void CaptureWordsExplained::AddLines(const std::string* lines, std::size_t count) {
    // Collected first so that the window gets one call per batch. held_ outlives the batch, so a
    // term in its last line is settled by the first line of the next.
    std::vector<std::string> out;
    for (std::size_t i = 0; i < count; ++i) Pass(lines[i], out);
    if (!out.empty()) window_.AddLines(out.data(), out.size());
}

void CaptureWordsExplained::ShowError(const std::string& text, const std::string& caption) {
    // An error box does not release a held sentence; it only affects explanations built
    // afterwards.
    rightsMissing_ = rightsMissing_ || IsRefusal(text);
    window_.ShowError(text, caption);
}

void CaptureWordsExplained::Finish() {
    if (held_.empty()) return;
    window_.AddLine(held_);
    held_.clear();
}

}  // namespace vellox
