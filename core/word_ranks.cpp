#include "core/word_ranks.hpp"

#include <cassert>
#include <functional>
#include <queue>

namespace quarn::core {

// A treap: ordered by word, heap-ordered by a priority taken from the word's hash, so the shape
// is a random one (expected depth O(log words)) without a random generator to seed or store.
struct WordRanks::Node {
    std::string word;
    std::size_t count = 0;
    std::size_t priority = 0;
    // The best entry of this subtree, itself included.
    const Node* best = this;
    std::unique_ptr<Node> left;
    std::unique_ptr<Node> right;

    Node(std::string_view w, std::size_t n)
        : word(w), count(n), priority(std::hash<std::string_view>{}(w)) {}
};

namespace {

using Node = WordRanks::Node;

// Best first: higher count, then smaller word.
[[nodiscard]] bool better(const Node* a, const Node* b) {
    return a->count != b->count ? a->count > b->count : a->word < b->word;
}

void refresh(Node& node) {
    node.best = &node;
    if (node.left && better(node.left->best, node.best)) node.best = node.left->best;
    if (node.right && better(node.right->best, node.best)) node.best = node.right->best;
}

void rotate_right(std::unique_ptr<Node>& at) {
    std::unique_ptr<Node> left = std::move(at->left);
    at->left = std::move(left->right);
    refresh(*at);
    left->right = std::move(at);
    at = std::move(left);
    refresh(*at);
}

void rotate_left(std::unique_ptr<Node>& at) {
    std::unique_ptr<Node> right = std::move(at->right);
    at->right = std::move(right->left);
    refresh(*at);
    right->left = std::move(at);
    at = std::move(right);
    refresh(*at);
}

// True when a word was added.
bool add_at(std::unique_ptr<Node>& at, std::string_view word, std::size_t n) {
    if (!at) {
        at = std::make_unique<Node>(word, n);
        return true;
    }
    const int order = word.compare(at->word);
    if (order == 0) {
        at->count += n;
        refresh(*at);
        return false;
    }
    std::unique_ptr<Node>& child = order < 0 ? at->left : at->right;
    const bool added = add_at(child, word, n);
    if (child->priority > at->priority) {
        if (order < 0)
            rotate_right(at);
        else
            rotate_left(at);
    } else {
        refresh(*at);
    }
    return added;
}

// Removes `at`'s node, keeping the heap order by rotating it down to a leaf.
void drop(std::unique_ptr<Node>& at) {
    if (!at->left) {
        at = std::move(at->right);
        return;
    }
    if (!at->right) {
        at = std::move(at->left);
        return;
    }
    if (at->left->priority > at->right->priority) {
        rotate_right(at);
        drop(at->right);
    } else {
        rotate_left(at);
        drop(at->left);
    }
    refresh(*at);
}

enum class Removed { Absent, Counted, Dropped };

Removed remove_at(std::unique_ptr<Node>& at, std::string_view word) {
    if (!at) return Removed::Absent;
    const int order = word.compare(at->word);
    Removed result = Removed::Counted;
    if (order == 0) {
        if (--at->count == 0) {
            drop(at);
            return Removed::Dropped;
        }
    } else {
        result = remove_at(order < 0 ? at->left : at->right, word);
        if (result == Removed::Absent) return result;
    }
    refresh(*at);
    return result;
}

// A subtree whose words all have the prefix, or one node that has it.
struct Candidate {
    const Node* node;
    bool whole;
    [[nodiscard]] const Node* best() const { return whole ? node->best : node; }
};

// Splits the words with `prefix` under `node` into O(depth) candidates. `above_low`: every word
// here is known to be at least the prefix; `below_high`: every word here is known to be below the
// first word past the prefix's range.
void gather(const Node* node, std::string_view prefix, bool above_low, bool below_high,
            std::vector<Candidate>& out) {
    while (node != nullptr) {
        if (above_low && below_high) {
            out.push_back({node, true});
            return;
        }
        const std::string_view word = node->word;
        if (word.starts_with(prefix)) {
            out.push_back({node, false});
            gather(node->left.get(), prefix, above_low, true, out);
            node = node->right.get();
            above_low = true;
        } else if (word < prefix) {
            node = node->right.get();
        } else {
            node = node->left.get();
        }
    }
}

}  // namespace

WordRanks::WordRanks() = default;
WordRanks::WordRanks(WordRanks&&) noexcept = default;
WordRanks& WordRanks::operator=(WordRanks&&) noexcept = default;

WordRanks::~WordRanks() { clear(); }

void WordRanks::clear() noexcept {
    // Iteratively, so that a deep (unlucky) tree cannot overflow the stack on the way out.
    std::vector<std::unique_ptr<Node>> pending;
    if (root_) pending.push_back(std::move(root_));
    while (!pending.empty()) {
        std::unique_ptr<Node> node = std::move(pending.back());
        pending.pop_back();
        if (node->left) pending.push_back(std::move(node->left));
        if (node->right) pending.push_back(std::move(node->right));
    }
    size_ = 0;
}

void WordRanks::add(std::string_view word, std::size_t n) {
    assert(n > 0);
    if (add_at(root_, word, n)) ++size_;
}

bool WordRanks::remove(std::string_view word) {
    const Removed result = remove_at(root_, word);
    if (result == Removed::Dropped) --size_;
    return result != Removed::Absent;
}

std::size_t WordRanks::count(std::string_view word) const {
    const Node* node = root_.get();
    while (node != nullptr) {
        const int order = word.compare(node->word);
        if (order == 0) return node->count;
        node = order < 0 ? node->left.get() : node->right.get();
    }
    return 0;
}

std::vector<WordCount> WordRanks::top(std::string_view prefix, std::size_t limit) const {
    std::vector<WordCount> best;
    if (limit == 0) return best;
    std::vector<Candidate> candidates;
    gather(root_.get(), prefix, prefix.empty(), prefix.empty(), candidates);
    const auto worse = [](const Candidate& a, const Candidate& b) {
        return better(b.best(), a.best());
    };
    std::priority_queue<Candidate, std::vector<Candidate>, decltype(worse)> queue(
        worse, std::move(candidates));
    while (!queue.empty() && best.size() < limit) {
        const Candidate next = queue.top();
        queue.pop();
        if (next.whole) {
            queue.push({next.node, false});
            if (next.node->left) queue.push({next.node->left.get(), true});
            if (next.node->right) queue.push({next.node->right.get(), true});
            continue;
        }
        const Node& node = *next.node;
        if (node.count == 1 && node.word == prefix) continue;
        best.emplace_back(node.word, node.count);
    }
    return best;
}

std::vector<WordCount> WordRanks::entries() const {
    std::vector<WordCount> out;
    out.reserve(size_);
    std::vector<const Node*> path;
    const Node* node = root_.get();
    while (node != nullptr || !path.empty()) {
        while (node != nullptr) {
            path.push_back(node);
            node = node->left.get();
        }
        node = path.back();
        path.pop_back();
        out.emplace_back(node->word, node->count);
        node = node->right.get();
    }
    return out;
}

}  // namespace quarn::core
