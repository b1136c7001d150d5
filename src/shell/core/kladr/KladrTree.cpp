/*
 * Keeps the address tree as a flat list of nodes that name their parent by index, with a hash from
 * code to index beside it. Load fills both from the classifier: the region first, then its
 * districts and towns, each marked by whether land-use units carry its code. The look-ups go from
 * a code to an index and climb the parent indexes to build the address text. The selection is an
 * index into the same list, so Clear resets it together with the nodes.
 */
#include "shell/kladr/KladrTree.h"

#include "shell/kladr/DataModeKLADR.h"

namespace {

// "Загрузка КЛАДР" followed by one to seven dots, one more at every step.
class LoadingStatus {
public:
    explicit LoadingStatus(const KladrAddressTree::StatusSink& sink) : sink_(sink) { }
    void start()
    {
        text_ = base();
        send();
    }
    void step()
    {
        // The base is 14 characters, so seven dots make 21: the next step returns to the base and
        // shows one dot again.
        if (text_.size() > 20)
            text_ = base();
        text_ += u'.';
        send();
    }

private:
    static QString base() { return QStringLiteral("Загрузка КЛАДР"); }
    void send()
    {
        if (sink_)
            sink_(text_);
    }
    // A reference, not a copy: the sink must outlive this object, as Load's parameter does.
    const KladrAddressTree::StatusSink& sink_;
    QString text_;
};

} // namespace

bool KladrAddressTree::Load(Tdmk& kladr, const QString& regionSetting, const LandUseCount& landUseCount,
                            const StatusSink& status)
{
    Clear();
    // The setting must match a region by its whole code, though the queries below use just its
    // first two characters.
    if (!kladr.LocateRegion(regionSetting))
        return false;

    LoadingStatus loading(status);
    loading.start();
    const QVector<KladrRow> level1 = kladr.OpenLevel1(regionSetting.left(2));
    loading.step();
    int root = -1;
    for (const KladrRow& row : level1) {
        loading.step();
        // Only the region itself becomes a node; the regional centres are
        // among its children.
        if (row.CODE.mid(5, 6) != u"000000")
            continue;
        root = AddNode(row.CODE, row.NAMESCR, -1);
        const QVector<KladrRow> level2 = kladr.OpenLevel2(row.CODE.left(2));
        for (const KladrRow& child : level2) {
            loading.step();
            const bool hasUnits = landUseCount && landUseCount(child.CODE) > 0;
            AddNode(child.CODE, child.NAMESCR, root, hasUnits ? ImageWithUnits : ImageWithoutUnits);
        }
    }
    // The root's image waits for its children, since one child with units is enough to mark the
    // region.
    if (root >= 0) {
        bool anyUnits = false;
        for (const Node& n : nodes_)
            anyUnits = anyUnits || (n.parent == root && n.image == ImageWithUnits);
        SetImage(root, anyUnits ? ImageWithUnits : ImageWithoutUnits);
        Select(0);
    }
    return true;
}

void KladrAddressTree::Clear()
{
    nodes_.clear();
    byCode_.clear();
    // Comes last, so that selectionChanged hears -1 when the nodes are already gone.
    Select(-1);
}

int KladrAddressTree::AddNode(const QString& code, const QString& text, int parent, int image)
{
    const int index = int(nodes_.size());
    nodes_.append({code, text, parent, image});
    // A code met twice is found at its first node.
    if (!byCode_.contains(code))
        byCode_.insert(code, index);
    return index;
}

void KladrAddressTree::SetImage(int node, int image)
{
    if (node >= 0 && node < Count())
        nodes_[node].image = image;
}

QStringList KladrAddressTree::KLADRCodes() const
{
    QStringList codes;
    codes.reserve(nodes_.size());
    for (const Node& n : nodes_)
        codes.append(n.code);
    return codes;
}

int KladrAddressTree::IndexOfCode(const QString& code) const
{
    return byCode_.value(code, -1);
}

QString KladrAddressTree::GetAddressByCode(const QString& code, bool withAncestors) const
{
    if (nodes_.isEmpty())
        return {};
    int node = -1;
    // An 11-character code such as 50000001000 is looked up as 5000000100000.
    if (code.size() == 11)
        node = IndexOfCode(code + QStringLiteral("00"));
    else if (code.size() == 13)
        node = IndexOfCode(code);
    if (node < 0)
        return {};
    QString text = nodes_[node].text;
    // Under a tree built by Load a district's parent is the root itself, so the loop ends at once
    // and the text stays the district's own.
    if (withAncestors) {
        // Ancestors below the root: a root has no parent.
        for (int p = nodes_[node].parent; p >= 0 && nodes_[p].parent >= 0; p = nodes_[p].parent)
            text = nodes_[p].text + QStringLiteral(", ") + text;
    }
    return text;
}

QString KladrAddressTree::GetNodeAddress(int node) const
{
    if (node < 0 || node >= Count())
        return {};
    QString text = nodes_[node].text;
    for (int p = nodes_[node].parent; p >= 0; p = nodes_[p].parent)
        text = nodes_[p].text + QStringLiteral(", ") + text;
    return text;
}

void KladrAddressTree::Select(int node)
{
    // An index outside the list leaves the old selection and tells nobody; -1 passes.
    if (node < -1 || node >= Count())
        return;
    selected_ = node;
    // Called even when node was already the selected one.
    if (selectionChanged)
        selectionChanged(node);
}

QString KladrAddressTree::GetSelectedCode() const
{
    return selected_ >= 0 ? nodes_[selected_].code : QString();
}

void KladrAddressTree::SelectByCode(const QString& code)
{
    const int node = IndexOfCode(code);
    if (node >= 0)
        Select(node);
}

bool KladrAddressTree::SelectNextNode(const SelectAddress& onSelect)
{
    // With nothing selected the walk starts from the first node.
    const int from = selected_ >= 0 ? selected_ : 0;
    const int next = from + 1;
    if (next >= Count())
        return false;
    Select(next);
    // By now selectionChanged has already been told of the same node.
    if (onSelect)
        onSelect(nodes_[next].code, GetNodeAddress(next));
    return true;
}

KladrAddressTree& ProgramKladrTree()
{
    static KladrAddressTree tree;
    return tree;
}
