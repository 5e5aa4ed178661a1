#pragma once

#include <QExplicitlySharedDataPointer>
#include <QList>
#include <QSharedData>
#include <algorithm>
#include <compare>
#include <initializer_list>
#include <iterator>

namespace cloud {

// A list whose copies share their elements, like QList, kept as a tree of small blocks:
// inserting, removing or replacing one element anywhere changes one block and the few on
// the way to it (copying those that a copy of the list still shares), instead of moving
// every element after it or copying the whole list. Live query results hold thousands of
// documents, change by one document per write and give a copy to every listener each time.
// Reading by index walks the tree (a few steps); iterating is as cheap as QList's.
template <typename T>
class SharedSequence {
    // Small blocks keep the copy a shared block needs short; a few levels reach 100,000s.
    static constexpr qsizetype maxItems = 32;
    static constexpr qsizetype maxChildren = 32;

    struct Node;
    using NodePointer = QExplicitlySharedDataPointer<Node>;
    struct Node : QSharedData {
        bool leaf = true;
        qsizetype count = 0;         // elements under this node
        QList<T> items;              // a leaf's
        QList<NodePointer> children;  // an inner node's, with the elements under each
        QList<qsizetype> counts;
    };

public:
    class const_iterator {
    public:
        using iterator_category = std::random_access_iterator_tag;
        using value_type = T;
        using difference_type = qsizetype;
        using pointer = const T*;
        using reference = const T&;

        const_iterator() = default;

        reference operator*() const { return *element(); }
        pointer operator->() const { return element(); }
        reference operator[](difference_type n) const { return *(*this + n); }

        const_iterator& operator++() { return *this += 1; }
        const_iterator operator++(int)
        {
            const_iterator before = *this;
            *this += 1;
            return before;
        }
        const_iterator& operator--() { return *this -= 1; }
        const_iterator operator--(int)
        {
            const_iterator before = *this;
            *this -= 1;
            return before;
        }
        const_iterator& operator+=(difference_type n)
        {
            index += n;
            // Found now rather than on reading: a reverse iterator reads through a copy, which
            // would otherwise look the block up again for every element.
            if (index >= 0 && index < sequence->size())
                element();
            return *this;
        }
        const_iterator& operator-=(difference_type n) { return *this += -n; }
        friend const_iterator operator+(const_iterator i, difference_type n) { return i += n; }
        friend const_iterator operator+(difference_type n, const_iterator i) { return i += n; }
        friend const_iterator operator-(const_iterator i, difference_type n) { return i -= n; }
        friend difference_type operator-(const const_iterator& a, const const_iterator& b) { return a.index - b.index; }
        friend bool operator==(const const_iterator& a, const const_iterator& b) { return a.index == b.index; }
        friend auto operator<=>(const const_iterator& a, const const_iterator& b) { return a.index <=> b.index; }

    private:
        friend class SharedSequence;
        const_iterator(const SharedSequence* sequence, qsizetype index) : sequence(sequence), index(index) {}

        const T* element() const
        {
            if (!block || index < blockStart || index >= blockStart + block->items.size()) {
                qsizetype within = index;
                block = sequence->leafAt(within);
                blockStart = index - within;
            }
            return block->items.constData() + (index - blockStart);
        }

        const SharedSequence* sequence = nullptr;
        qsizetype index = 0;
        // The block holding the element last read, and the index of its first element.
        mutable const Node* block = nullptr;
        mutable qsizetype blockStart = 0;
    };
    using iterator = const_iterator;
    using const_reverse_iterator = std::reverse_iterator<const_iterator>;
    using value_type = T;
    using size_type = qsizetype;

    SharedSequence() = default;
    SharedSequence(std::initializer_list<T> elements) : SharedSequence(QList<T>(elements)) {}
    // Made of full blocks, level by level; a list of one block's size becomes that block.
    SharedSequence(const QList<T>& elements)
    {
        if (elements.isEmpty())
            return;
        QList<NodePointer> level;
        for (qsizetype i = 0; i < elements.size(); i += maxItems) {
            NodePointer leaf(new Node);
            leaf->items = elements.size() <= maxItems ? elements : elements.sliced(i, std::min(maxItems, elements.size() - i));
            leaf->count = leaf->items.size();
            level.append(leaf);
        }
        while (level.size() > 1) {
            QList<NodePointer> above;
            for (qsizetype i = 0; i < level.size(); i += maxChildren) {
                NodePointer node(new Node);
                node->leaf = false;
                node->children = level.sliced(i, std::min(maxChildren, level.size() - i));
                for (const NodePointer& child : std::as_const(node->children)) {
                    node->counts.append(child->count);
                    node->count += child->count;
                }
                above.append(node);
            }
            level = above;
        }
        root = level.first();
    }

    qsizetype size() const { return root ? root->count : 0; }
    qsizetype count() const { return size(); }
    bool isEmpty() const { return size() == 0; }
    bool empty() const { return isEmpty(); }

    const T& at(qsizetype index) const
    {
        Q_ASSERT(index >= 0 && index < size());
        const Node* leaf = leafAt(index);
        return leaf->items.at(index);
    }
    const T& operator[](qsizetype index) const { return at(index); }
    T value(qsizetype index, const T& fallback = T()) const
    {
        return index >= 0 && index < size() ? at(index) : fallback;
    }
    const T& first() const { return at(0); }
    const T& last() const { return at(size() - 1); }
    const T& constFirst() const { return first(); }
    const T& constLast() const { return last(); }
    const T& front() const { return first(); }
    const T& back() const { return last(); }

    const_iterator begin() const { return const_iterator(this, 0); }
    const_iterator end() const { return const_iterator(this, size()); }
    const_iterator cbegin() const { return begin(); }
    const_iterator cend() const { return end(); }
    const_iterator constBegin() const { return begin(); }
    const_iterator constEnd() const { return end(); }
    const_reverse_iterator rbegin() const { return const_reverse_iterator(end()); }
    const_reverse_iterator rend() const { return const_reverse_iterator(begin()); }
    const_reverse_iterator crbegin() const { return rbegin(); }
    const_reverse_iterator crend() const { return rend(); }

    void insert(qsizetype index, T element)
    {
        Q_ASSERT(index >= 0 && index <= size());
        if (!root)
            root = NodePointer(new Node);
        // Appending fills each block before starting the next, so a list built in order is
        // made of full blocks.
        const bool appending = index == size();
        if (NodePointer sibling = insertInto(writable(root), index, std::move(element), appending)) {
            NodePointer above(new Node);
            above->leaf = false;
            above->count = root->count + sibling->count;
            above->counts = {root->count, sibling->count};
            above->children = {root, sibling};
            root = above;
        }
    }
    void append(T element) { insert(size(), std::move(element)); }
    void push_back(T element) { append(std::move(element)); }
    void prepend(T element) { insert(0, std::move(element)); }

    void removeAt(qsizetype index)
    {
        Q_ASSERT(index >= 0 && index < size());
        removeFrom(writable(root), index);
        // Blocks that run empty are dropped, so no path ends in an empty block; a root
        // left with one child gives way to it.
        while (root && !root->leaf && root->children.size() == 1)
            root = NodePointer(root->children.first());
        if (root && root->count == 0)
            root.reset();
    }
    void removeFirst() { removeAt(0); }
    void removeLast() { removeAt(size() - 1); }

    void replace(qsizetype index, T element)
    {
        Q_ASSERT(index >= 0 && index < size());
        Node* node = writable(root);
        while (!node->leaf) {
            const qsizetype child = childHolding(node, index);
            node = writable(node->children[child]);
        }
        node->items[index] = std::move(element);
    }

    void clear() { root.reset(); }

    QList<T> toList() const
    {
        if (root && root->leaf)
            return root->items;
        QList<T> elements;
        elements.reserve(size());
        appendLeaves(root.data(), elements);
        return elements;
    }
    operator QList<T>() const { return toList(); }

    friend bool operator==(const SharedSequence& a, const SharedSequence& b)
    {
        if (a.root == b.root)
            return true;
        return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin());
    }

private:
    // Makes the node this list's own (copying it when a copy of the list shares it).
    static Node* writable(NodePointer& node)
    {
        node.detach();
        return node.data();
    }

    // The child of an inner node holding the element at `index`, which becomes the
    // element's index within that child.
    static qsizetype childHolding(const Node* node, qsizetype& index)
    {
        qsizetype child = 0;
        while (index >= node->counts[child]) {
            index -= node->counts[child];
            ++child;
        }
        return child;
    }

    const Node* leafAt(qsizetype& index) const
    {
        const Node* node = root.data();
        while (!node->leaf)
            node = node->children[childHolding(node, index)].data();
        return node;
    }

    // Inserts below `node`; returns the new right half when the node had to split.
    static NodePointer insertInto(Node* node, qsizetype index, T&& element, bool appending)
    {
        ++node->count;
        if (node->leaf) {
            node->items.insert(index, std::move(element));
            return node->items.size() > maxItems ? split(node, appending) : NodePointer();
        }
        // At a boundary between two children the element joins the end of the first.
        qsizetype child = 0;
        while (child + 1 < node->children.size() && index > node->counts[child]) {
            index -= node->counts[child];
            ++child;
        }
        Node* target = writable(node->children[child]);
        NodePointer sibling = insertInto(target, index, std::move(element), appending);
        node->counts[child] = target->count;
        if (!sibling)
            return {};
        node->children.insert(child + 1, sibling);
        node->counts.insert(child + 1, sibling->count);
        return node->children.size() > maxChildren ? split(node, appending) : NodePointer();
    }

    // Moves the upper part of an overfull node into a new one: half of it, or only the
    // last entry while appending (the node then stays full).
    static NodePointer split(Node* node, bool appending)
    {
        NodePointer right(new Node);
        right->leaf = node->leaf;
        if (node->leaf) {
            const qsizetype keep = appending ? node->items.size() - 1 : node->items.size() / 2;
            right->items = node->items.sliced(keep);
            node->items.remove(keep, right->items.size());
            right->count = right->items.size();
        } else {
            const qsizetype keep = appending ? node->children.size() - 1 : node->children.size() / 2;
            right->children = node->children.sliced(keep);
            right->counts = node->counts.sliced(keep);
            node->children.remove(keep, right->children.size());
            node->counts.remove(keep, right->counts.size());
            for (const qsizetype under : std::as_const(right->counts))
                right->count += under;
        }
        node->count -= right->count;
        return right;
    }

    static void removeFrom(Node* node, qsizetype index)
    {
        --node->count;
        if (node->leaf) {
            node->items.removeAt(index);
            return;
        }
        const qsizetype child = childHolding(node, index);
        removeFrom(writable(node->children[child]), index);
        if (--node->counts[child] == 0) {
            node->children.removeAt(child);
            node->counts.removeAt(child);
        }
    }

    static void appendLeaves(const Node* node, QList<T>& elements)
    {
        if (!node)
            return;
        if (node->leaf) {
            elements.append(node->items);
            return;
        }
        for (const NodePointer& child : node->children)
            appendLeaves(child.data(), elements);
    }

    NodePointer root;
};

}  // namespace cloud
