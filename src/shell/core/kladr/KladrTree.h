#pragma once
// The address tree of the project's region, without any widget: one root for
// the region and one child for every district and every town directly under
// it, the code of every node, the look-ups from a code to its address text,
// the selection and the walk from node to node.
#include <QHash>
#include <QString>
#include <QStringList>
#include <QVector>
#include <functional>

class Tdmk;

class KladrAddressTree {
public:
    // Images of a node: a district or town with land-use units, one without.
    static constexpr int ImageWithUnits = 34;
    static constexpr int ImageWithoutUnits = 36;

    struct Node {
        QString code;
        QString text;
        int parent = -1; // index of the parent node, -1 for a root
        int image = -1;
    };

    // Called with the code and the full address text of the node chosen by
    // SelectNextNode (and by a pick in the drop-down tree).
    using SelectAddress = std::function<void(const QString& code, const QString& address)>;
    // Number of land-use units that carry exactly that code.
    using LandUseCount = std::function<int(const QString& code)>;
    using StatusSink = std::function<void(const QString& text)>;

    // Rebuilds the tree for the region whose code is regionSetting (the
    // project setting "KLADR"). Returns false, with an empty tree, when the
    // classifier has no such region. Database errors are thrown.
    bool Load(Tdmk& kladr, const QString& regionSetting, const LandUseCount& landUseCount,
              const StatusSink& status = {});

    void Clear();
    // Nodes are added in tree order: a parent before its children, and each
    // node's subtree before its next sibling. Returns the node's index.
    int AddNode(const QString& code, const QString& text, int parent, int image = -1);
    void SetImage(int node, int image);

    int Count() const { return int(nodes_.size()); }
    bool IsEmpty() const { return nodes_.isEmpty(); }
    const Node& NodeAt(int node) const { return nodes_[node]; }
    // The code of every node in tree order (node i holds code i).
    QStringList KLADRCodes() const;
    // The node of a 13-character code, or -1.
    int IndexOfCode(const QString& code) const;

    // The address text of a code: the node's own text, with ancestors the
    // texts of the ancestors below the root in front, each followed by ", ".
    // Codes of 11 characters get "00" appended; any other length than 13, an
    // unknown code or an empty tree give an empty text. A hash look-up.
    QString GetAddressByCode(const QString& code, bool withAncestors = true) const;
    // The node's text preceded by the texts of all its ancestors, the root
    // included, joined by ", ".
    QString GetNodeAddress(int node) const;

    int Selected() const { return selected_; }
    // -1 clears the selection.
    void Select(int node);
    QString GetSelectedCode() const;
    // Selects the node of that code; nothing happens for an unknown code.
    void SelectByCode(const QString& code);
    // Selects the node after the selected one in tree order (the second node
    // when none is selected) and calls onSelect with its code and its
    // GetNodeAddress text; returns false, changing nothing, at the last node.
    bool SelectNextNode(const SelectAddress& onSelect = {});

    // Told of every change of the selection (the drop-down mirrors it).
    std::function<void(int node)> selectionChanged;

private:
    QVector<Node> nodes_;
    QHash<QString, int> byCode_;
    int selected_ = -1;
};

// The program's one address tree, behind the drop-down tree window and the
// address texts of every dataset with a KLADR column.
KladrAddressTree& ProgramKladrTree();
