#pragma once
// Why a node is classified as it is, in the interface's language: its class
// labels and the lines of evidence behind them, from the snapshot's
// current index, its stored observations and the rules' descriptions.
//
// The lines come in this order: at most one of "unknown" or "no match"
// (only for a node without classes), each rule line (evidence, ": ",
// description) followed by its "inherited from" line, then "incomplete",
// "content observed" and "covered by". Texts are looked up through the
// message table (l10n); a class id without a label message shows the
// table's text for an unknown id.

#include <string>
#include <string_view>

#include "fstree/snapshot.hpp"

namespace qv {

struct EvidenceText {
  std::string labels;    // labels joined with ", ", or "—" without classes
  std::string evidence;  // lines joined with "\n"
};

// For a node of the snapshot; never waits: without a usable index (none
// yet, its slot busy) the node is shown as unknown with the incomplete
// line. Needs the snapshot's read lock; meant for the interface thread.
EvidenceText classification_evidence_lines(const Snapshot& snapshot, NodeId node);

// The label of a class id: "unknown" is the unknown text; any other id C
// is the message "classification-class-" + C with '.' as '-'.
std::string class_label(std::string_view class_id);

}  // namespace qv
