#pragma once
// The walks over a compiled predicate tree that several answers share,
// each on an explicit stack and parameterised by what its leaves answer:
//   - combine_results: three-valued all/any/not over leaf results (the
//     name-only evaluation and the evaluation on a file's read bytes);
//   - may_hold_walk: whether the leaves through all/any leave the predicate
//     a chance to hold (for a snapshot node and for a bare file);
//   - walk_reachable: every leaf with whether it can decide the predicate
//     for the entry under test (content evidence needs, probe reads).

#include <optional>
#include <vector>

#include "fsclassify/predicate.hpp"
#include "fsclassify/predicate_result.hpp"

namespace qv::walks {

// `leaf(p)` answers every predicate but all, any and not (for which it
// gives nothing); all gives no as soon as an item does, any yes as soon as
// an item does, else unknown when an item was unknown; not negates.
template <class Leaf>
PredicateResult combine_results(const Predicate& predicate, Leaf&& leaf) {
  auto answer = [&](const Predicate& p) -> std::optional<PredicateResult> {
    switch (p.type()) {
      case PredicateType::all:
      case PredicateType::any:
      case PredicateType::not_:
        return std::nullopt;
      default:
        return leaf(p);
    }
  };
  if (std::optional<PredicateResult> direct = answer(predicate)) return *direct;
  struct Frame {
    const Predicate* p;
    uint32_t index;
    bool unknown;
  };
  std::vector<Frame> stack{{&predicate, 0, false}};
  // The last finished result, for the frame on top (when `has_handed`).
  PredicateResult handed = PredicateResult::no;
  bool has_handed = false;
  for (;;) {
    Frame& f = stack.back();
    const Predicate* next = nullptr;
    bool done = false;
    PredicateResult result = PredicateResult::no;
    if (const auto* n = std::get_if<NotPredicate>(&f.p->node)) {
      if (has_handed) {
        done = true;
        result = negate(handed);
      } else {
        next = n->sub.get();
      }
    } else {
      const bool is_all = f.p->type() == PredicateType::all;
      const auto& items = is_all ? std::get<AllPredicate>(f.p->node).items : std::get<AnyPredicate>(f.p->node).items;
      const PredicateResult deciding = is_all ? PredicateResult::no : PredicateResult::yes;
      if (has_handed && handed == deciding) {
        done = true;
        result = deciding;
      } else {
        if (has_handed && handed == PredicateResult::unknown) f.unknown = true;
        if (f.index == items.size()) {
          done = true;
          result = f.unknown ? PredicateResult::unknown : negate(deciding);
        } else {
          next = &items[f.index++];
        }
      }
    }
    has_handed = false;
    if (done) {
      stack.pop_back();
      if (stack.empty()) return result;
      handed = result;
      has_handed = true;
      continue;
    }
    if (std::optional<PredicateResult> r = answer(*next)) {
      handed = *r;
      has_handed = true;
      continue;
    }
    stack.push_back({next, 0, false});
  }
}

// `leaf(p)` answers kind, name and extensions with whether they may hold;
// every other kind but all and any may hold. all: every item may hold (an
// empty list does); any: some item may (an empty list does not). The
// stack is the thread's own, kept for its capacity: many nodes and rules
// ask this while a plan is made.
template <class Leaf>
bool may_hold_walk(const Predicate& predicate, Leaf&& leaf) {
  auto answer = [&](const Predicate& p) -> std::optional<bool> {
    switch (p.type()) {
      case PredicateType::kind:
      case PredicateType::name:
      case PredicateType::extensions:
        return leaf(p);
      case PredicateType::all:
      case PredicateType::any:
        return std::nullopt;
      default:
        return true;
    }
  };
  if (std::optional<bool> direct = answer(predicate)) return *direct;
  struct Frame {
    const Predicate* p;
    uint32_t index;
  };
  thread_local std::vector<Frame> stack;
  stack.clear();
  stack.push_back({&predicate, 0});
  bool handed = false;  // the last finished result, when has_handed
  bool has_handed = false;
  for (;;) {
    Frame& f = stack.back();
    const bool is_all = f.p->type() == PredicateType::all;
    const auto& items = is_all ? std::get<AllPredicate>(f.p->node).items : std::get<AnyPredicate>(f.p->node).items;
    // all: one item that cannot hold decides; any: one that can.
    bool done = false;
    bool result = false;
    if (has_handed && handed != is_all) {
      done = true;
      result = handed;
    } else if (f.index == items.size()) {
      done = true;
      result = is_all;
    }
    has_handed = false;
    if (done) {
      stack.pop_back();
      if (stack.empty()) return result;
      handed = result;
      has_handed = true;
      continue;
    }
    const Predicate& next = items[f.index++];
    if (std::optional<bool> r = answer(next)) {
      handed = *r;
      has_handed = true;
      continue;
    }
    stack.push_back({&next, 0});
  }
}

// Visits every leaf (every kind but not, entries, parent, ancestor, all and
// any) with whether it is reached active: not keeps the flag; an entries
// path of depth one makes it `entry_matches(path)`, any other entries path
// true; parent and ancestor make it true; all and any keep it only while
// `may_hold(p)` holds for them. The order of the visits is not specified.
template <class EntryMatches, class MayHold, class Visit>
void walk_reachable(const Predicate& predicate, bool active, EntryMatches&& entry_matches, MayHold&& may_hold,
                    Visit&& visit) {
  struct Item {
    const Predicate* p;
    bool active;
  };
  std::vector<Item> stack{{&predicate, active}};
  while (!stack.empty()) {
    const Item item = stack.back();
    stack.pop_back();
    const Predicate* p = item.p;
    switch (p->type()) {
      case PredicateType::not_:
        stack.push_back({std::get<NotPredicate>(p->node).sub.get(), item.active});
        break;
      case PredicateType::entries: {
        const auto& e = std::get<EntriesPredicate>(p->node);
        stack.push_back({e.entry.get(), e.path.depth() == 1 ? bool(entry_matches(e.path)) : true});
        break;
      }
      case PredicateType::parent:
        stack.push_back({std::get<ParentPredicate>(p->node).sub.get(), true});
        break;
      case PredicateType::ancestor:
        stack.push_back({std::get<AncestorPredicate>(p->node).sub.get(), true});
        break;
      case PredicateType::all:
      case PredicateType::any: {
        const bool items_active = item.active && may_hold(*p);
        const auto& items = p->type() == PredicateType::all ? std::get<AllPredicate>(p->node).items
                                                             : std::get<AnyPredicate>(p->node).items;
        for (const Predicate& q : items) stack.push_back({&q, items_active});
        break;
      }
      default:
        visit(*p, item.active);
        break;
    }
  }
}

}  // namespace qv::walks
